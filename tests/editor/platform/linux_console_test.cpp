// SPDX-License-Identifier: MIT
#include "editor/platform/linux_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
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
  return (t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN)) == 0 && (t.c_iflag & (ICRNL | IXON)) == 0 &&
         (t.c_oflag & OPOST) == 0;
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
  // clang-format off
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
  // clang-format on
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
  // clang-format off
  const Case cases[] = {
      {"C.UTF-8", "\xe2\x95\x94" "A\033[2J\033[H\xe2\x95\x9d"},
      {"C", "\xc9" "A\033[2J\033[H\xbc"},
  };
  // clang-format on
  for (const Case& c : cases) {
    int fd = slave();
    pid_t pid = start_child(fd, fd, c.locale, [] {
      LinuxConsole console;
      console.write(
          "\xc9"
          "A\033[2J\033[H\xbc|");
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
    // On its way out the console takes its paste request back; read that
    // too, or it would open the next case's screen.
    read_until(pty.master, "end\033[?2004l");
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

// The next key as "97;", or "p97;" when it was pasted; "" at the deadline.
std::string next_marked_key(Console& console) {
  auto deadline = steady_clock::now() + std::chrono::seconds(5);
  while (steady_clock::now() < deadline) {
    if (console.key_waiting()) {
      const bool pasted = console.next_key_pasted();
      return (pasted ? "p" : "") + std::to_string(console.read_key()) + ";";
    }
    poll(nullptr, 0, 2);
  }
  return "";
}

// Keys of a bracketed paste come marked, the markers themselves are no
// keys, and a paste whose end marker never comes ends after a second
// without input.
TEST_F(ConsoleOnPty, PastedKeysComeMarkedUntilTheEndMarkerOrASecondOfQuiet) {
  int fd = slave();
  pid_t pid = start_child(fd, fd, "C", [] {
    LinuxConsole console;
    console.key_waiting();
    console.write("R");
    for (std::string k = next_marked_key(console); k != "113;" && !k.empty();
         k = next_marked_key(console))
      console.write(k);
    return 0;
  });
  ::close(fd);
  read_until(pty.master, "\033[?2004hR");
  write_all(pty.master, "a\033[200~b\033[Ac\033[201~d");
  EXPECT_EQ(read_until(pty.master, "100;"), "97;p98;p328;p99;100;");
  write_all(pty.master, "\033[200~xy");
  EXPECT_EQ(read_until(pty.master, "p121;"), "p120;p121;");
  poll(nullptr, 0, PASTE_TIMEOUT_MS + 200);  // the quiet the console waits for
  write_all(pty.master, "zq");
  EXPECT_EQ(read_until(pty.master, "122;\033[?2004l"), "122;\033[?2004l");
  EXPECT_EQ(wait_child(pid), 0);
}

// Bracketed paste, asked for once keys are read, and the alternate screen
// are asked back on every way out, the normal screen first; around
// another program both are off.
TEST_F(ConsoleOnPty, TheTerminalsModesAreAskedBackOnEveryWayOut) {
  struct WayOut {
    const char* what;
    std::function<void(LinuxConsole*)> leave;
  };
  // clang-format off
  const WayOut ways[] = {
      {"destructor", [](LinuxConsole* c) { delete c; _exit(0); }},
      {"exit()", [](LinuxConsole*) { std::exit(0); }},
      {"a crash", [](LinuxConsole*) { std::abort(); }},
      {"SIGTERM", [](LinuxConsole*) { raise(SIGTERM); _exit(0); }},
  };
  // clang-format on
  for (const WayOut& way : ways) {
    int fd = slave();
    pid_t pid = start_child(fd, fd, "C", [&] {
      auto* console = new LinuxConsole;
      console->key_waiting();
      console->use_alternate_screen(true);
      console->suspend();
      console->write("|");
      console->resume();
      console->write("R");
      next_key(*console);
      way.leave(console);
      return 1;
    });
    ::close(fd);
    EXPECT_EQ(read_until(pty.master, "R\033[?2004h"),
              "\033[?2004h\033[?1049h\033[?1049l\033[?2004l|\033[?1049hR\033[?2004h")
        << way.what;
    write_all(pty.master, "g");
    EXPECT_EQ(read_until(pty.master, "\033[?2004l"), "\033[?1049l\033[?2004l") << way.what;
    EXPECT_NE(wait_child(pid), -1) << way.what;
  }
}

// The size comes from the terminal, again after SIGWINCH; a terminal that
// reports none (a fresh pseudo-terminal says 0x0) leaves it to COLUMNS and
// LINES.
TEST_F(ConsoleOnPty, WindowSizeFromTheTerminalAndItsChanges) {
  setenv("COLUMNS", "90", 1);
  setenv("LINES", "30", 1);
  for (bool sized : {false, true}) {
    if (sized) {
      winsize ws{};
      ws.ws_col = 100;
      ws.ws_row = 40;
      ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &ws), 0);
    }
    int fd = slave();
    pid_t pid = start_child(fd, fd, "C", [] {
      ioctl(STDIN_FILENO, TIOCSCTTY, 0);  // SIGWINCH goes to the terminal's session
      LinuxConsole console;
      console.key_waiting();
      auto report = [&] {
        const WindowSize s = console.window_size();
        console.write(std::to_string(s.columns) + "x" + std::to_string(s.rows) + ";");
      };
      report();
      next_key(console);
      console.write(console.window_resized() ? "resized;" : "same;");
      report();
      return 0;
    });
    ::close(fd);
    EXPECT_EQ(read_until(pty.master, ";"), sized ? "\033[?2004h100x40;" : "\033[?2004h90x30;");
    winsize ws{};
    ws.ws_col = 132;
    ws.ws_row = 43;
    ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &ws), 0);
    write_all(pty.master, "n");
    EXPECT_EQ(read_until(pty.master, "132x43;\033[?2004l"), "resized;132x43;\033[?2004l") << sized;
    EXPECT_EQ(wait_child(pid), 0);
  }
  unsetenv("COLUMNS");
  unsetenv("LINES");
}

// A paste of a megabyte while the editor only looks for keys (as its
// output path does) stays in the terminal's buffer: the console takes in
// no more than its small queue holds.
TEST_F(ConsoleOnPty, AMegabytePasteIsNotTakenIntoMemory) {
  int fd = slave();
  pid_t pid = start_child(fd, fd, "C", [] {
    LinuxConsole console;
    console.write("R");
    const auto until = steady_clock::now() + std::chrono::milliseconds(500);
    while (steady_clock::now() < until) console.key_waiting();
    console.write("|");
    for (;;) pause();
    return 0;
  });
  ::close(fd);
  read_until(pty.master, "R");
  const int flags = fcntl(pty.master, F_GETFL);
  fcntl(pty.master, F_SETFL, flags | O_NONBLOCK);
  const std::string paste = "\033[200~" + std::string(1 << 20, 'a') + "\033[201~";
  std::size_t accepted = 0;
  std::string said;
  while (said.find('|') == std::string::npos) {
    ssize_t n = ::write(pty.master, paste.data() + accepted, paste.size() - accepted);
    if (n > 0) accepted += static_cast<std::size_t>(n);
    char bytes[64];
    n = ::read(pty.master, bytes, sizeof bytes);
    if (n > 0) said.append(bytes, static_cast<std::size_t>(n));
    poll(nullptr, 0, 1);
  }
  fcntl(pty.master, F_SETFL, flags);
  kill(pid, SIGKILL);
  wait_child(pid);
  EXPECT_LT(accepted, std::size_t{256} * 1024) << "the console read on";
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
