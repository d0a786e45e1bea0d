#include "editor/platform/linux_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/editor/platform/pty_pair.h"

namespace {

using std::chrono::steady_clock;

// Runs body in a child with input_fd as standard input and output_fd as
// standard output and error, in the given locale; body's answer is the
// child's exit code.
pid_t start_child(int input_fd, int output_fd, const char* locale,
                  const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  dup2(input_fd, STDIN_FILENO);
  dup2(output_fd, STDOUT_FILENO);
  dup2(output_fd, STDERR_FILENO);
  setenv("LC_ALL", locale, 1);
  _exit(body());
}

// The child's wait status, or -1 when it did not end by the deadline.
int wait_child(pid_t pid, int timeout_ms = 10000) {
  auto deadline = steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  while (steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    poll(nullptr, 0, 5);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Waits, in the child, for a key, with a deadline so that a broken console
// cannot hang the test.
KeyCode next_key(Console& console) {
  auto deadline = steady_clock::now() + std::chrono::seconds(5);
  while (steady_clock::now() < deadline) {
    if (console.key_waiting()) return console.read_key();
    poll(nullptr, 0, 2);
  }
  return NO_KEY;
}

bool is_raw(const termios& t) {
  return (t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 &&
         (t.c_iflag & (ICRNL | IXON)) == 0 && (t.c_oflag & OPOST) == 0;
}

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
         a.c_cflag == b.c_cflag;
}

class ConsoleOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty.master, 0);
    ASSERT_EQ(tcgetattr(pty.master, &cooked), 0);
  }
  int slave() { return ::open(pty.slave_name.c_str(), O_RDWR | O_NOCTTY); }
  termios mode() {
    termios t{};
    tcgetattr(pty.master, &t);
    return t;
  }
  PtyPair pty;
  termios cooked{};
};

// Each way out of the program gives the terminal its own mode back.
TEST_F(ConsoleOnPty, RawModeIsRestoredOnEveryWayOut) {
  struct WayOut {
    const char* what;
    std::function<void(LinuxConsole*)> leave;
    bool signal_it;
  };
  const WayOut ways[] = {
      {"destructor", [](LinuxConsole* c) { delete c; _exit(0); }, false},
      {"exit() without the destructor", [](LinuxConsole*) { std::exit(0); }, false},
      {"a crash", [](LinuxConsole*) { std::abort(); }, false},
      // The handler restores the terminal at once; the editor, seeing
      // hung_up(), ends by itself (here: without any further cleanup).
      {"SIGTERM",
       [](LinuxConsole* c) {
         while (!c->hung_up()) poll(nullptr, 0, 2);
         _exit(0);
       },
       true},
  };
  for (const WayOut& way : ways) {
    int fd = slave();
    pid_t pid = start_child(fd, fd, "C", [&] {
      auto* console = new LinuxConsole;
      console->write("R");
      if (!way.signal_it) next_key(*console);
      way.leave(console);
      return 1;
    });
    ::close(fd);
    ASSERT_NE(read_until(pty.master, "R").find('R'), std::string::npos) << way.what;
    EXPECT_TRUE(is_raw(mode())) << way.what;
    if (way.signal_it)
      kill(pid, SIGTERM);
    else
      write_all(pty.master, "g");
    EXPECT_NE(wait_child(pid), -1) << way.what;
    EXPECT_TRUE(same_mode(mode(), cooked)) << way.what;
  }
}

// When the editor cannot come back to its key poll (it waits for the
// external editor), a hang-up still ends it, as a lost carrier does.
TEST_F(ConsoleOnPty, HangUpEndsAProgramThatDoesNotPoll) {
  int fd = slave();
  pid_t pid = start_child(fd, fd, "C", [] {
    LinuxConsole console;
    console.write("R");
    for (;;) pause();
    return 0;
  });
  ::close(fd);
  read_until(pty.master, "R");
  kill(pid, SIGHUP);
  // The terminal has its own mode back, so the newline arrives as CR LF.
  std::string said = read_until(pty.master, "Lost Carrier.\r\n",
                                (static_cast<int>(HANGUP_GRACE_SECONDS) + 5) * 1000);
  int status = wait_child(pid);
  EXPECT_NE(said.find("Lost Carrier.\r\n"), std::string::npos);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 252);
  EXPECT_TRUE(same_mode(mode(), cooked));
}

// Keys arrive decoded; output bytes 128-255 are CP437 and a UTF-8 terminal
// gets their characters, while ASCII and escape sequences pass unchanged.
TEST_F(ConsoleOnPty, DecodesKeysAndShowsTheCodePage) {
  struct Case {
    const char* locale;
    std::string shown;
  };
  const Case cases[] = {
      {"C.UTF-8", "\xe2\x95\x94" "A\033[2J\033[H\xe2\x95\x9d"},
      {"C", "\xc9" "A\033[2J\033[H\xbc"},
  };
  for (const Case& c : cases) {
    int fd = slave();
    pid_t pid = start_child(fd, fd, c.locale, [] {
      LinuxConsole console;
      console.write("\xc9" "A\033[2J\033[H\xbc|");
      std::string report;
      for (KeyCode k = next_key(console); k != 'q' && k != NO_KEY; k = next_key(console)) {
        report = std::to_string(k) + ";";
        console.write(report);
      }
      console.write("end");
      return 0;
    });
    ::close(fd);
    // Looking for keys asks the terminal for bracketed paste first.
    std::string shown = read_until(pty.master, "|\033[?2004h");
    EXPECT_EQ(shown, c.shown + "|\033[?2004h") << c.locale;
    // Up, a letter, Delete split over two writes, then a lone ESC, which
    // becomes a key only after its timeout.
    write_all(pty.master, "\033[Ax\033[3");
    write_all(pty.master, "~\033");
    std::string keys = read_until(pty.master, "27;");
    EXPECT_EQ(keys, "328;120;339;27;") << c.locale;
    write_all(pty.master, "q");
    read_until(pty.master, "end");
    EXPECT_EQ(wait_child(pid), 0) << c.locale;
  }
}

// Typed on a UTF-8 terminal, a character comes back as its CP437 byte.
TEST_F(ConsoleOnPty, TypedCharactersComeBackInTheCodePage) {
  if (cp437_upper_half() == nullptr) GTEST_SKIP() << "the C library has no CP437 converter";
  int fd = slave();
  pid_t pid = start_child(fd, fd, "C.UTF-8", [] {
    LinuxConsole console;
    console.write("R");
    KeyCode k = next_key(console);
    console.write(std::to_string(k) + ";");
    return 0;
  });
  ::close(fd);
  read_until(pty.master, "R\033[?2004h");
  write_all(pty.master, "\xc3\xa4");
  // The child ends at once, and the terminal gets its normal paste back.
  EXPECT_EQ(read_until(pty.master, ";\033[?2004l"), "132;\033[?2004l");
  EXPECT_EQ(wait_child(pid), 0);
}

// From a pipe every byte is a key as it stands, and the end of the pipe
// says that no key can come any more.
TEST(ConsoleOnPipe, BytesAreKeysUntilTheInputEnds) {
  int keys_in[2], report[2];
  ASSERT_EQ(pipe(keys_in), 0);
  ASSERT_EQ(pipe(report), 0);
  write_all(keys_in[1], std::string("\033[A\0x\xc9", 6));
  ::close(keys_in[1]);
  pid_t pid = start_child(keys_in[0], report[1], "C.UTF-8", [] {
    LinuxConsole console;
    std::string got;
    auto deadline = steady_clock::now() + std::chrono::seconds(5);
    while (!console.input_ended() && steady_clock::now() < deadline) {
      if (console.key_waiting()) got += std::to_string(console.read_key()) + ";";
    }
    got += console.input_ended() ? "ended" : "not ended";
    console.write(got);
    return 0;
  });
  ::close(keys_in[0]);
  ::close(report[1]);
  EXPECT_EQ(read_until(report[0], "ended"), "27;91;65;120;201;ended");
  ::close(report[0]);
  EXPECT_EQ(wait_child(pid), 0);
}

}  // namespace
