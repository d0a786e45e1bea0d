// SPDX-License-Identifier: MIT
// The built RAV_KOLM as the door of today's boards, each started by a small
// launcher the way the board starts it: a stdio door on a pseudo-terminal
// (the board's terminal for the caller) and on pipes, a door that connects
// back to a port the board opened, and the local session of a DOOR32.SYS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/file_set.h"
#include "editor/caller_terminal.h"
#include "tests/editor/network/loopback.h"
#include "tests/editor/sample_users.h"
#include "tests/support/pty_session.h"
#include "tests/support/record_checks.h"
#include "tests/support/run_environment.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_text.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The test's environment, without what would change the editor's line,
// locale or file layer, and with the door's line.
std::vector<std::string> door_environment(const std::string& com1) {
  const auto set_here = [](const std::string& entry) {
    const auto named = [&](const char* name) {
      return entry.rfind(std::string(name) + "=", 0) == 0;
    };
    return std::any_of(std::begin(RUN_VARIABLES), std::end(RUN_VARIABLES), named) ||
           named("COM1") || named("COMPORT") || named("LC_ALL") || named("LANG");
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!set_here(*e)) env.push_back(*e);
  env.push_back("COM1=" + com1);
  env.push_back("LC_ALL=C");
  return env;
}

// A board that passes its door the caller as bytes on pipes: the door's
// standard input, output and error are pipes whose other ends the board
// holds.
class PipeDoor {
 public:
  bool start(const std::string& directory, const std::string& com1, std::vector<std::string> args) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
      return false;
    std::vector<std::string> env = door_environment(com1);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      if (::chdir(directory.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv{const_cast<char*>(RAV_KOLM_PATH)};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (std::string& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      ::execve(RAV_KOLM_PATH, argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    to_door_ = in[1];
    from_door_ = out[0];
    errors_ = err[0];
    return pid_ > 0;
  }
  ~PipeDoor() {
    close_input();
    if (from_door_ >= 0) ::close(from_door_);
    if (errors_ >= 0) ::close(errors_);
    if (pid_ > 0 && !code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void send(const std::string& keys) { (void)!::write(to_door_, keys.data(), keys.size()); }
  // The caller goes: the board closes the door's input.
  void close_input() {
    if (to_door_ >= 0) ::close(to_door_);
    to_door_ = -1;
  }
  bool wait_for(const std::string& text) {
    const auto until = Clock::now() + 5s;
    while (output_.find(text, mark_) == std::string::npos) {
      if (Clock::now() > until || !pump(20)) return false;
    }
    mark_ = output_.find(text, mark_) + text.size();
    return true;
  }
  std::optional<int> wait_exit() {
    const auto until = Clock::now() + 10s;
    while (!code_ && Clock::now() < until) {
      pump(20);
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_)
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pump(0);
    return code_;
  }
  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_text_; }

 private:
  bool pump(int wait_ms) {
    pollfd p[2] = {{from_door_, POLLIN, 0}, {errors_, POLLIN, 0}};
    if (::poll(p, 2, wait_ms) < 0) return false;
    bool open = false;
    for (int i = 0; i < 2; ++i) {
      char chunk[4096];
      if (p[i].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = ::read(p[i].fd, chunk, sizeof chunk);
        if (n > 0) (i == 0 ? output_ : errors_text_).append(chunk, static_cast<std::size_t>(n));
        if (n != 0) open = true;
      } else {
        open = true;
      }
    }
    return open;
  }

  pid_t pid_ = -1;
  int to_door_ = -1, from_door_ = -1, errors_ = -1;
  std::string output_, errors_text_;
  std::size_t mark_ = 0;
  std::optional<int> code_;
};

struct Door : ::testing::Test {
  ScratchDir dir;
  std::vector<UserRecord> users = sample_users(2);
  Door() { write_users(USER_BBS, users); }

  PtyOptions door_on_terminal(const std::string& com1, std::vector<std::string> args) const {
    PtyOptions o = plain_terminal_options(RAV_KOLM_PATH, dir.path().string());
    o.args = std::move(args);
    o.env.push_back({"COM1", com1});
    o.separate_stderr = true;
    return o;
  }
  std::string name_in_file() const {
    return text_of(
        decode_record(reinterpret_cast<const unsigned char*>(read_file_bytes(USER_BBS).data()))
            .name);
  }
};

// A stdio door on the terminal the board gives the caller: raw mode, the
// window the board set on it, and every screen once (nothing drawn twice by
// a local console).
TEST_F(Door, AStdioDoorOnATerminal) {
  PtySession door;
  PtyOptions o = door_on_terminal("stdio", {"-O1", "-F"});
  o.rows = 24;
  ASSERT_TRUE(door.start(o)) << door.error();
  ASSERT_TRUE(
      door.wait_for("Full-screen mode needs a window of at least 80x25; this one is 80x24.\r\n"))
      << plain(door.output()) << door.stderr_output();
  ASSERT_TRUE(door.wait_for("Command? ")) << plain(door.output());
  EXPECT_EQ(count_of(door.output(), "Online mode: com port 1."), 1u) << plain(door.output());
  EXPECT_EQ(door.output().find(WINDOW_SIZE_QUESTION), std::string::npos)
      << "the terminal's window was known, and not asked for";
  EXPECT_EQ(door.output().find("\033[?2004h"), std::string::npos) << "no console requests";
  door.send("n");
  ASSERT_TRUE(door.wait_for("Name: "));
  door.send("zed\r");
  ASSERT_TRUE(door.wait_for("Command? "));
  door.send("+");
  ASSERT_TRUE(door.wait_for("Record 1"));
  ASSERT_TRUE(door.wait_for("Command? "));
  door.send("q");
  std::optional<int> code = door.wait_exit();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << door.stderr_output();
  EXPECT_EQ(name_in_file(), "Zed");
}

// A stdio door on pipes: bytes as they are, the size question answered on
// them, and the end of the input as a lost carrier.
TEST_F(Door, AStdioDoorOnPipes) {
  PipeDoor door;
  ASSERT_TRUE(door.start(dir.path().string(), "stdio", {"-O1", "-F"}));
  ASSERT_TRUE(door.wait_for(WINDOW_SIZE_QUESTION)) << plain(door.output()) << door.errors();
  door.send("\033[30;100R");
  ASSERT_TRUE(door.wait_for("\r\nOnline mode: com port 1.\r\n")) << plain(door.output());
  ASSERT_TRUE(door.wait_for("\033[2J")) << "a 100x30 window takes the form";
  ASSERT_TRUE(door.wait_for("Command? "));
  door.send("n");
  ASSERT_TRUE(door.wait_for("Name: "));
  door.send("zed\r");  // changed, never written back
  ASSERT_TRUE(door.wait_for("Command? "));
  door.close_input();
  std::optional<int> code = door.wait_exit();
  ASSERT_TRUE(code.has_value()) << plain(door.output());
  EXPECT_EQ(*code, 252);
  EXPECT_EQ(door.errors(), "Lost Carrier.\n");
  EXPECT_TRUE(file_holds(USER_BBS, users));
}

// A door that connects back to the port the board opened for it: raw
// bytes (the board does the telnet), while the console shows the session
// as with any other line.
TEST_F(Door, ADoorThatConnectsBackToTheBoard) {
  LoopbackListener board;
  ASSERT_NE(board.port, 0);
  PtySession door;
  ASSERT_TRUE(door.start(door_on_terminal("connect:" + std::to_string(board.port), {"-O1"})));
  const int caller = board.accept_one(5000);
  ASSERT_GE(caller, 0) << plain(door.output()) << door.stderr_output();
  std::string seen;
  auto caller_sees = [&](const std::string& text) {
    const auto until = Clock::now() + 5s;
    while (seen.find(text) == std::string::npos && Clock::now() < until) {
      door.read_available();
      pollfd p{caller, POLLIN, 0};
      char chunk[4096];
      if (::poll(&p, 1, 20) > 0) {
        const ssize_t n = ::recv(caller, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        seen.append(chunk, static_cast<std::size_t>(n));
      }
    }
    return seen.find(text) != std::string::npos;
  };
  ASSERT_TRUE(caller_sees(WINDOW_SIZE_QUESTION)) << plain(seen);
  EXPECT_EQ(seen.rfind(WINDOW_SIZE_QUESTION, 0), 0u) << "no telnet negotiation on a raw line";
  ASSERT_TRUE(send_all(caller, "\033[25;80R"));
  ASSERT_TRUE(caller_sees("Command? ")) << plain(seen);
  ASSERT_TRUE(door.wait_for("Command? ")) << "the console shows the session too";
  ASSERT_TRUE(send_all(caller, "q"));
  ASSERT_TRUE(caller_sees("Quit\r\n"));
  std::optional<int> code = door.wait_exit();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << door.stderr_output();
  ::close(caller);
}

// The local session of a DOOR32.SYS (comm type 0): nobody is on a line, the
// editor runs offline for the operator at the console.
TEST_F(Door, ALocalDropFileRunsOffline) {
  std::ofstream(dir.path() / "DOOR32.SYS") << "0\r\n0\r\n38400\r\nBoard\r\n";
  PtySession door;
  ASSERT_TRUE(door.start(door_on_terminal("door32:" + dir.path().string(), {"-O1"})));
  ASSERT_TRUE(door.wait_for("\r\nOffline mode.\r\n\r\n"))
      << plain(door.output()) << door.stderr_output();
  ASSERT_TRUE(door.wait_for("Command? "));
  door.send("q");
  std::optional<int> code = door.wait_exit();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
}

}  // namespace
