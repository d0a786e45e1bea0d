// SPDX-License-Identifier: MIT
// The built RAV_KOLM with the Debian telnet client, itself on a
// pseudo-terminal, as the caller: once through the editor's own listener on
// loopback, and once through a socket the editor inherits as a board's door
// would pass it, with a relay in between that shows the bytes on the wire.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_set.h"
#include "tests/editor/sample_users.h"
#include "tests/editor/network/loopback.h"
#include "tests/support/pty_session.h"
#include "tests/support/record_checks.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_text.h"

namespace {

using namespace std::chrono_literals;

const std::string IAC = "\xff";
const std::string LEFT = "\033[D", RIGHT = "\033[C";

class TelnetCaller : public ::testing::Test {
 protected:
  PtyOptions editor_options(const std::string& com1, std::vector<std::string> args) const {
    PtyOptions o = plain_terminal_options(RAV_KOLM_PATH, dir.path().string());
    o.args = std::move(args);
    o.env.emplace_back("LANG", std::nullopt);
    o.env.emplace_back("COM1", com1);
    o.separate_stderr = true;
    return o;
  }

  void start_client(std::uint16_t port) {
    PtyOptions o;
    o.program = TELNET_PATH;
    // 8-bit both ways, and no escape character that a test key could hit.
    o.args = {"-8", "-E", "127.0.0.1", std::to_string(port)};
    o.env = {{"LC_ALL", "C"}, {"TERM", client_term}};
    ASSERT_TRUE(client.start(o)) << client.error();
  }

  // Keeps every party moving while the test waits on one of them.
  void step() {
    editor.read_available();
    if (relay) relay->pump();
  }

  // What the caller's terminal shows, past what an earlier wait found.
  bool caller_sees(const std::string& text, PtySession::Duration deadline = 5000ms) {
    const bool seen = client.wait_until(
        [&] {
          step();
          return client.output().find(text, client_mark) != std::string::npos;
        },
        deadline);
    if (seen) client_mark = client.output().find(text, client_mark) + text.size();
    return seen;
  }

  // One key, once its echo (if any) is back: keys typed while the editor
  // writes are dropped, as on any line.
  void type(const std::string& key, const std::string& echo) {
    client.send(key);
    if (echo.empty()) return;
    ASSERT_TRUE(caller_sees(echo)) << "after " << plain(key) << ": " << plain(client.unread());
  }

  void expect_editor_exit(int code) {
    std::optional<int> got;
    const auto until = PtySession::Clock::now() + 5s;
    while (!got && PtySession::Clock::now() < until) {
      if (relay) relay->pump();
      got = editor.wait_exit(20ms);
    }
    ASSERT_TRUE(got.has_value()) << plain(editor.output());
    EXPECT_EQ(*got, code) << plain(editor.output()) << editor.stderr_output();
  }

  // The telnet client connects to the test, and the editor gets the other
  // end of a TCP connection that the relay joins to it, as `socket:FD` or
  // through a drop file.
  void start_through_relay(const std::string& com1_prefix, std::vector<std::string> args,
                           const std::string& drop_file = "") {
    LoopbackListener listener;
    ASSERT_NE(listener.port, 0);
    start_client(listener.port);
    int from_client = listener.accept_one(5000);
    ASSERT_GE(from_client, 0) << plain(client.output());
    auto [mine, theirs] = tcp_pair();
    ASSERT_GE(theirs, 0);
    allow_inherit(theirs);
    board_end = theirs;
    std::string com1 = com1_prefix + std::to_string(theirs);
    if (!drop_file.empty()) {
      std::ofstream(dir.path() / drop_file) << "2\r\n" << theirs << "\r\n38400\r\nBoard\r\n";
      com1 = com1_prefix + (dir.path() / "DOOR32.SYS").string();
    }
    relay = std::make_unique<Relay>(from_client, mine);
    ASSERT_TRUE(editor.start(editor_options(com1, std::move(args)))) << editor.error();
  }

  ~TelnetCaller() override {
    if (board_end >= 0) ::close(board_end);
  }

  ScratchDir dir;
  PtySession editor, client;
  std::unique_ptr<Relay> relay;
  int board_end = -1;  // the board's own copy of the socket it passed
  std::size_t client_mark = 0;
  std::string client_term = "xterm";  // the terminal type the client names
};

// Through the listener: the console shows where it waits; the caller sees
// the first screen, pages, edits a name with cursor keys and a 255 byte
// (IAC IAC, one key that the line refuses while the text around it arrives
// whole), and the name is written back.
TEST_F(TelnetCaller, ThroughTheLoopbackListenerEditsANameThatIsWrittenBack) {
  std::vector<UserRecord> users = sample_users(3);
  write_users(USER_BBS, users);
  ASSERT_TRUE(editor.start(editor_options("telnet:0", {"-O1"}))) << editor.error();
  const std::string waiting = "Waiting for a caller on 127.0.0.1:";
  ASSERT_TRUE(editor.wait_for(" (Escape gives up)...\r\n")) << plain(editor.output());
  const std::size_t at = editor.output().find(waiting);
  ASSERT_NE(at, std::string::npos) << plain(editor.output());
  const std::string port = editor.output().substr(at + waiting.size(), 5);
  EXPECT_EQ(editor.output().find("not a loopback address"), std::string::npos);

  start_client(static_cast<std::uint16_t>(std::stoi(port)));
  ASSERT_TRUE(caller_sees("\r\nOnline mode: com port 1.\r\n\r\nFile size is 3 records.\r\n"))
      << plain(client.output());
  ASSERT_TRUE(caller_sees("[N]ame: User Number0"));
  ASSERT_TRUE(caller_sees("Command? "));
  type("+", "Record 1 ");
  ASSERT_TRUE(caller_sees("Command? "));
  type("-", "Record 0 ");
  ASSERT_TRUE(caller_sees("Command? "));

  type("n", "Name: ");
  type("Z", "Z");
  type("e", "e");
  client.send(IAC);
  type("d", "d");
  type(LEFT, "\b");
  type(LEFT, "\b");
  type(RIGHT, "e");
  type("x", "x");
  type("\r", "Command? ");
  type("+", "Record 1 ");
  ASSERT_TRUE(caller_sees("Command? "));
  type("q", "Quit");
  expect_editor_exit(0);
  EXPECT_NE(editor.output().find("Caller connected from 127.0.0.1:"), std::string::npos);

  const std::string bytes = read_file_bytes(USER_BBS);
  ASSERT_GE(bytes.size(), RECORD_SIZE);
  const UserRecord first = decode_record(reinterpret_cast<const unsigned char*>(bytes.data()));
  EXPECT_EQ(text_of(first.name), "Zex");
  users[0].name = first.name;
  EXPECT_TRUE(file_holds(USER_BBS, users)) << "only the name may change";
}

// A stored name with byte 255 goes over the wire doubled and reaches the
// caller's screen as one byte (a BBS terminal, which shows CP437); a
// resized window sends NAWS, which never turns into a key.
TEST_F(TelnetCaller, ThroughAnInheritedSocketIacIsDoubledAndResizingIsNoKey) {
  std::vector<UserRecord> users = sample_users(2);
  set_text(users[0].name, "Ann\xffLee");
  write_users(USER_BBS, users);
  client_term = "ansi";
  ASSERT_NO_FATAL_FAILURE(start_through_relay("socket:", {"-O1"}));
  ASSERT_TRUE(caller_sees("Command? ")) << plain(client.output()) << editor.stderr_output();
  EXPECT_NE(relay->to_client.find("Ann\xff\xffLee"), std::string::npos);
  EXPECT_NE(client.output().find("Ann\xffLee"), std::string::npos);

  ASSERT_TRUE(client.resize(30, 100));
  const std::string naws = IAC + "\xfa\x1f" + std::string("\0\x64\0\x1e", 4) + IAC + "\xf0";
  ASSERT_TRUE(client.wait_until([&] {
    step();
    return relay->to_editor.find(naws) != std::string::npos;
  })) << "the client sent no NAWS for 100x30";
  const std::size_t before = client.output().size();
  type("+", "Record 1 ");
  EXPECT_EQ(client.output().find("Command? ", before),
            client.output().find("Command? ", client_mark))
      << "a prompt came before the + was taken: the NAWS was read as a key";
  ASSERT_TRUE(caller_sees("Command? "));
  type("q", "Quit");
  expect_editor_exit(0);
}

// The caller's window counts for the full-screen form: shrunk to 80x24, it
// gets TTY mode at the next key, told in the code page's letters.  The
// console's alternate screen and bracketed paste never reach the caller.
TEST_F(TelnetCaller, ACallersWindowTooSmallForTheFormGetsTtyMode) {
  write_users(USER_BBS, sample_users(2));
  ASSERT_NO_FATAL_FAILURE(start_through_relay("socket:", {"-O1", "-F"}));
  ASSERT_TRUE(caller_sees("Command? ")) << plain(client.output()) << editor.stderr_output();
  ASSERT_TRUE(client.resize(24, 80));
  const std::string naws = IAC + "\xfa\x1f" + std::string("\0\x50\0\x18", 4) + IAC + "\xf0";
  ASSERT_TRUE(client.wait_until([&] {
    step();
    return relay->to_editor.find(naws) != std::string::npos;
  })) << "the client sent no NAWS for 80x24";
  type("+", "Full-screen mode needs a window of at least 80x25; this one is 80x24.\r\n");
  ASSERT_TRUE(caller_sees("Record 1 ")) << plain(client.unread());
  ASSERT_TRUE(caller_sees("Command? "));
  type("q", "Quit");
  expect_editor_exit(0);
  EXPECT_EQ(relay->to_client.find("\033[?1049"), std::string::npos);
  EXPECT_EQ(relay->to_client.find("\033[?2004"), std::string::npos);
}

// The caller hangs up in the middle of an edit: the editor ends as on a
// lost carrier and the edit is not written back.
TEST_F(TelnetCaller, HangingUpEndsWithLostCarrierAndWritesNothingBack) {
  const std::vector<UserRecord> users = sample_users(2);
  write_users(USER_BBS, users);
  ASSERT_NO_FATAL_FAILURE(start_through_relay("socket:", {"-O1"}));
  ASSERT_TRUE(caller_sees("Command? ")) << plain(client.output()) << editor.stderr_output();
  type("d", "Command? ");  // marked, not yet written back
  ::kill(client.pid(), SIGKILL);
  ::close(board_end);  // the board lets go too
  board_end = -1;
  expect_editor_exit(252);
  EXPECT_EQ(editor.stderr_output(), "Lost Carrier.\n");
  EXPECT_TRUE(file_holds(USER_BBS, users));
}

// A board's door through a lower-case door32.sys: the external editor of -E
// does not inherit the caller's socket, and the socket is still the board's
// after the editor ends.
TEST_F(TelnetCaller, ADoorThroughDoor32SysKeepsTheSocketFromTheExternalEditorAndTheBoard) {
  write_users(USER_BBS, sample_users(1));
  ASSERT_NO_FATAL_FAILURE(start_through_relay(
      "door32:", {"-O1", "-Els -l /proc/self/fd >fds.txt 2>&1; true"}, "door32.sys"));
  ASSERT_TRUE(caller_sees("Command? ")) << plain(client.output()) << editor.stderr_output();
  type("/", "Editing 0.BBS.");
  ASSERT_TRUE(caller_sees("Command? "));
  type("q", "Quit");
  expect_editor_exit(0);

  std::ifstream fds(dir.path() / "fds.txt");
  std::stringstream listing;
  listing << fds.rdbuf();
  ASSERT_NE(listing.str(), "");
  EXPECT_EQ(listing.str().find("socket:"), std::string::npos) << listing.str();

  ASSERT_TRUE(send_all(board_end, "Back at the board.\r\n"));
  EXPECT_TRUE(caller_sees("Back at the board.")) << "the editor closed the board's socket";
}

// Every line that cannot be had ends as a failed activation, after one line
// that says why.
TEST_F(TelnetCaller, ALineThatCannotBeHadEndsWith248) {
  struct Case {
    const char* what;
    std::string com1;
    const char* drop_file;  // written as DOOR32.SYS when not null
    std::string error;      // the reason after "Error: no FOSSIL present."
  };
  const std::string d = dir.path().string();
  const std::string closed_port = std::to_string(LoopbackListener().port);
  // clang-format off
  const Case cases[] = {
      {"no drop file", "door32:" + d + "/none/DOOR32.SYS", nullptr,
       ("Error: COM1: no drop file " + d + "/none/DOOR32.SYS (DOOR32.SYS or door32.sys).\n")},
      {"short drop file", "door32:" + d, "2\r\n",
       ("Error: drop file " + d + "/DOOR32.SYS: it is too short: it needs the comm type on line 1 "
        "and the handle on line 2.\n")},
      {"closed handle", "door32:" + d + "/DOOR32.SYS", "2\r\n977\r\n",
       ("Error: drop file " + d + "/DOOR32.SYS: handle 977 on line 2 is not a connected socket.\n")},
      {"closed socket", "socket:977", nullptr,
       "Error: COM1=socket:977: handle 977 is not a connected socket.\n"},
      {"nobody at the board's port", "connect:" + closed_port, nullptr,
       "Error: COM1=connect:" + closed_port + ": cannot connect to 127.0.0.1:" + closed_port +
           ": Connection refused.\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    std::filesystem::remove(dir.path() / "DOOR32.SYS", ec);
    if (c.drop_file) std::ofstream(dir.path() / "DOOR32.SYS") << c.drop_file;
    PtySession p;
    ASSERT_TRUE(p.start(editor_options(c.com1, {"-O1"}))) << p.error();
    std::optional<int> code = p.wait_exit();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 248);
    EXPECT_EQ(p.stderr_output(), "Error: no FOSSIL present.\n" + c.error);
  }
}

TEST_F(TelnetCaller, EscapeAtTheConsoleGivesUpWaitingWith248) {
  write_users(USER_BBS, sample_users(1));
  ASSERT_TRUE(editor.start(editor_options("telnet:0", {"-O1"}))) << editor.error();
  ASSERT_TRUE(editor.wait_for(" (Escape gives up)...\r\n")) << plain(editor.output());
  editor.send("\033");
  std::optional<int> code = editor.wait_exit();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 248);
  EXPECT_NE(editor.output().find("No caller taken."), std::string::npos);
  EXPECT_EQ(editor.stderr_output(), "Error: no FOSSIL present.\n");
}

}  // namespace
