// SPDX-License-Identifier: MIT
// Choosing the line from COM<n>: the values, the drop file, the loopback
// rule, and the listener's wait at the console.
#include "editor/platform/line_selector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

#include "editor/platform/telnet_listener.h"
#include "tests/editor/network/loopback.h"
#include "tests/editor/platform/pty_pair.h"

namespace {

// Follows a COM1 value on its way to a working line. The first tests take the separate steps:
// parsing the value, parsing and finding a drop file, and judging an address. The ComLine tests
// then set COM1 and drive a LineSelector through fossil_call, with real sockets, a pseudo-terminal
// and a scripted console behind it. INITIALIZE activates the line and STATUS reports its carrier,
// room and input. For the listener the console works both ways: its output tells the test the
// port, and its polling gives the test the moment to connect.
TEST(LineSetting, TheValueOfComNamesTheLine) {
  struct Case {
    const char* value;
    LineKind kind;
    // The path of a device or drop file, or the address for telnet and connect; empty for a socket
    // or stdio.
    std::string text;
    int handle;
    int port;
    bool address_given;
    std::optional<CharacterSet> set = std::nullopt;  // forced by the value's end
  };
  constexpr auto UTF8 = CharacterSet::Utf8;
  constexpr auto CP437 = CharacterSet::Cp437;
  // A comma ending is cut off only when it names a known set, in either case. With another ending
  // a device keeps the whole text as its path (/dev/tty,odd), while telnet:2323,latin1 is refused.
  // Port 0 is valid for telnet, where the system can pick a port to listen on, but not for
  // connect, which needs a real port to reach. 65536 is one past the largest port.
  const Case cases[] = {
      {"/dev/ttyS0", LineKind::Device, "/dev/ttyS0", -1, 0, false},
      {"/tmp/socket:odd", LineKind::Device, "/tmp/socket:odd", -1, 0, false},
      {"socket:7", LineKind::Socket, "", 7, 0, false},
      {"socket:", LineKind::Invalid, "", -1, 0, false},
      {"socket:7x", LineKind::Invalid, "", -1, 0, false},
      {"door32:/bbs/node1", LineKind::Door32, "/bbs/node1", -1, 0, false},
      {"door32:", LineKind::Invalid, "", -1, 0, false},
      {"telnet:2323", LineKind::Telnet, "127.0.0.1", -1, 2323, false},
      {"telnet:0", LineKind::Telnet, "127.0.0.1", -1, 0, false},
      {"telnet:192.0.2.7:23", LineKind::Telnet, "192.0.2.7", -1, 23, true},
      {"telnet:[::1]:2323", LineKind::Telnet, "::1", -1, 2323, true},
      {"telnet:65536", LineKind::Invalid, "", -1, 0, false},
      {"telnet::23", LineKind::Invalid, "", -1, 0, false},
      {"telnet:", LineKind::Invalid, "", -1, 0, false},
      // The caller's character set, forced.
      {"telnet:2323,utf8", LineKind::Telnet, "127.0.0.1", -1, 2323, false, UTF8},
      {"telnet:[::1]:2323,CP437", LineKind::Telnet, "::1", -1, 2323, true, CP437},
      {"socket:7,utf8", LineKind::Socket, "", 7, 0, false, UTF8},
      {"door32:/bbs/node1,cp437", LineKind::Door32, "/bbs/node1", -1, 0, false, CP437},
      {"/dev/ttyUSB0,utf8", LineKind::Device, "/dev/ttyUSB0", -1, 0, false, UTF8},
      {"/dev/tty,odd", LineKind::Device, "/dev/tty,odd", -1, 0, false},
      {"telnet:2323,latin1", LineKind::Invalid, "", -1, 0, false},
      // A board's own doors: standard input and output, a connection back.
      {"stdio", LineKind::Stdio, "", -1, 0, false},
      {"stdio,utf8", LineKind::Stdio, "", -1, 0, false, UTF8},
      {"/dev/stdio", LineKind::Device, "/dev/stdio", -1, 0, false},
      {"connect:4001", LineKind::Connect, "127.0.0.1", -1, 4001, false},
      {"connect:192.0.2.7:4001,cp437", LineKind::Connect, "192.0.2.7", -1, 4001, true, CP437},
      {"connect:0", LineKind::Invalid, "", -1, 0, false},
      {"connect:", LineKind::Invalid, "", -1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const LineSetting setting = parse_line_setting(c.value);
    EXPECT_EQ(setting.kind, c.kind);
    // A refused value has to explain itself in problem; its other fields are not compared, so
    // those columns carry no meaning in the Invalid rows.
    if (c.kind == LineKind::Invalid) {
      EXPECT_NE(setting.problem, "");
      continue;
    }
    EXPECT_EQ(setting.text, c.text);
    EXPECT_EQ(setting.handle, c.handle);
    EXPECT_EQ(setting.port, c.port);
    EXPECT_EQ(setting.address_given, c.address_given);
    EXPECT_EQ(setting.character_set, c.set);
  }
}

TEST(LineSetting, ADropFileGivesTheCommTypeAndTheHandle) {
  struct Case {
    const char* text;
    bool usable;
    DoorComm comm;
    int handle;
  };
  // The first line is the comm type and the second the handle, so 2 and 5 give Telnet on handle 5.
  // Bare line feeds, blanks around the numbers and missing later lines are accepted; a missing
  // handle, type 3 or a handle in words is not.
  const Case cases[] = {
      {"2\r\n5\r\n38400\r\nBoard\r\n", true, DoorComm::Telnet, 5},
      {"1\n3\n", true, DoorComm::Serial, 3},
      {" 0 \r\n 0\r\n", true, DoorComm::Local, 0},
      {"2\r\n", false, DoorComm::Local, -1},
      {"", false, DoorComm::Local, -1},
      {"3\r\n5\r\n", false, DoorComm::Local, -1},
      {"2\r\nfive\r\n", false, DoorComm::Local, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const DropFile drop = parse_door32(c.text);
    EXPECT_EQ(drop.problem.empty(), c.usable) << drop.problem;
    if (!c.usable) continue;
    EXPECT_EQ(drop.comm, c.comm);
    EXPECT_EQ(drop.handle, c.handle);
  }
}

TEST(LineSetting, ADropFileIsFoundInEitherCase) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("door32_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "door32.sys") << "0\r\n0\r\n";
  const std::string lower = (dir / "door32.sys").string();
  EXPECT_EQ(find_door32(dir.string()), lower);
  // Both a folder and a file path are accepted, and the answer is the name as it stands on disk:
  // asking for DOOR32.SYS yields door32.sys.
  EXPECT_EQ(find_door32((dir / "DOOR32.SYS").string()), lower);
  EXPECT_EQ(find_door32(lower), lower);
  EXPECT_EQ(find_door32((dir / "other.sys").string()), "");
  std::filesystem::remove_all(dir);
  EXPECT_EQ(find_door32(dir.string()), "");
}

TEST(LineSetting, OnlyLoopbackAddressesCountAsLoopback) {
  for (const char* a : {"127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(is_loopback_address(a)) << a;
  for (const char* a : {"0.0.0.0", "::", "192.0.2.7", "128.0.0.1", "::ffff:10.0.0.1", "x"})
    EXPECT_FALSE(is_loopback_address(a)) << a;
}

// A console whose keyboard the test fills, and which can act each time the
// waiting editor looks at it.
class ScriptedConsole : public Console {
 public:
  std::deque<KeyCode> keys;
  std::string output;
  std::function<void()> on_poll;
  bool key_waiting() override {
    // The hook runs before the queue is checked, so a key it adds is seen in the same poll.
    if (on_poll) on_poll();
    return !keys.empty();
  }
  KeyCode read_key() override {
    // front() on an empty deque is undefined, so a key may be read only after key_waiting() has
    // returned true.
    KeyCode k = keys.front();
    keys.pop_front();
    return k;
  }
  void write(std::string_view bytes) override { output.append(bytes); }
  bool input_ended() override { return false; }
  void suspend() override {}
  void resume() override {}
};

class ComLine : public ::testing::Test {
 protected:
  // The environment outlives the fixture, so a value left here would reach later tests in the same
  // process.
  void TearDown() override { unsetenv("COM1"); }
  void use(const std::string& value) { setenv("COM1", value.c_str(), 1); }
  std::uint16_t call(std::uint8_t function, std::uint8_t argument = 0) {
    return line.fossil_call(function, argument, 0);
  }
  ScriptedConsole console;
  // Must stay declared after console, which it is constructed from. It is built before a test
  // calls use(), so these tests rely on COM1 being read at a later call.
  LineSelector line{console};
};

// The port the listener shows, once it shows one.
int shown_port(const std::string& output) {
  const std::string waiting = "Waiting for a caller on 127.0.0.1:";
  const std::size_t at = output.find(waiting);
  // atoi stops at the first non-digit, so text after the port does no harm. 0 means no port has
  // been shown yet.
  return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + waiting.size());
}

TEST_F(ComLine, TheListenerWaitsOnLoopbackAndTakesOneCaller) {
  use("telnet:0");
  EXPECT_FALSE(call(fossil::STATUS) & fossil::STATUS_CARRIER) << "nobody has called yet";
  int caller = -1;
  // INITIALIZE does not return until the wait ends, so the caller connects from within its
  // keyboard polls, on the same thread. Polls before the port appears do nothing, and once caller
  // is set later ones do not connect again.
  console.on_poll = [&] {
    const int port = shown_port(console.output);
    if (caller >= 0 || port == 0) return;
    caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  };
  ASSERT_EQ(call(fossil::INITIALIZE), fossil::SIGNATURE) << console.output;
  EXPECT_NE(console.output.find("(Escape gives up)...\r\nCaller connected from 127.0.0.1:"),
            std::string::npos)
      << console.output;
  EXPECT_EQ(console.output.find("Warning"), std::string::npos);
  EXPECT_TRUE(call(fossil::STATUS) & fossil::STATUS_CARRIER);

  // One caller only: the listening socket is gone.
  const int second = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<std::uint16_t>(shown_port(console.output)));
  EXPECT_NE(::connect(second, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  ::close(second);

  ::close(caller);
  // The hang-up may take a moment to show, so the carrier is polled up to 100 times, 10 ms apart,
  // before the final check.
  for (int i = 0; i < 100 && (call(fossil::STATUS) & fossil::STATUS_CARRIER); ++i) ::usleep(10000);
  EXPECT_FALSE(call(fossil::STATUS) & fossil::STATUS_CARRIER);
}

TEST_F(ComLine, EscapeGivesUpAndOtherKeysDoNot) {
  use("telnet:0");
  // The x must be read and ignored and 27, Escape, must end the wait; the empty queue at the end
  // shows that both were consumed.
  console.keys = {'x', 27};
  EXPECT_EQ(call(fossil::INITIALIZE), 0);
  EXPECT_NE(console.output.find("No caller taken."), std::string::npos);
  EXPECT_TRUE(console.keys.empty());
}

TEST_F(ComLine, AnInheritedSocketIsALineAndAClosedOneIsNot) {
  auto [mine, theirs] = tcp_pair();
  ASSERT_GE(theirs, 0);
  use("socket:" + std::to_string(theirs));
  // The socket is already connected, so carrier shows even before INITIALIZE, unlike the telnet
  // listener, which has no caller yet.
  EXPECT_TRUE(call(fossil::STATUS) & fossil::STATUS_CARRIER);
  EXPECT_EQ(call(fossil::INITIALIZE), fossil::SIGNATURE);
  EXPECT_TRUE(call(fossil::STATUS) & fossil::STATUS_ROOM);
  ::close(mine);
  for (int i = 0; i < 100 && (call(fossil::STATUS) & fossil::STATUS_CARRIER); ++i) ::usleep(10000);
  EXPECT_FALSE(call(fossil::STATUS) & fossil::STATUS_CARRIER);
  ::close(theirs);

  // A new selector meets the same COM1 value after the descriptor was closed: INITIALIZE answers
  // 0, and the problem names both the setting and the handle.
  LineSelector fresh{console};
  EXPECT_EQ(fresh.fossil_call(fossil::INITIALIZE, 0, 0), 0);
  EXPECT_EQ(fresh.activation_problem(), "COM1=socket:" + std::to_string(theirs) + ": handle " +
                                            std::to_string(theirs) + " is not a connected socket");
}

TEST_F(ComLine, ALocalDropFileIsALineThatTakesEverything) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("door32_local_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "DOOR32.SYS") << "0\r\n0\r\n";
  use("door32:" + dir.string());
  EXPECT_FALSE(call(fossil::STATUS) & fossil::STATUS_CARRIER)
      << "the automatic online option stays offline";
  ASSERT_EQ(call(fossil::INITIALIZE), fossil::SIGNATURE);
  // The mask leaves other status bits out of the comparison. Carrier and room must be set and
  // input clear, since nobody is there to send anything.
  EXPECT_EQ(call(fossil::STATUS) &
                (fossil::STATUS_CARRIER | fossil::STATUS_ROOM | fossil::STATUS_INPUT),
            fossil::STATUS_CARRIER | fossil::STATUS_ROOM);
  std::filesystem::remove_all(dir);
}

// Comm type 1: the serial descriptor the board holds is opened anew, so the
// board's own stays open and as it was.
TEST_F(ComLine, ASerialDropFileIsTheBoardsLine) {
  PtyPair pty;
  ASSERT_GE(pty.master, 0);
  const int board = ::open(pty.slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(board, 0);
  const auto dir = std::filesystem::temp_directory_path() /
                   ("door32_serial_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The handle is a descriptor number, which means something here because the selector runs in the
  // process that opened it.
  std::ofstream(dir / "DOOR32.SYS") << "1\r\n" << board << "\r\n";
  use("door32:" + (dir / "DOOR32.SYS").string());
  ASSERT_EQ(call(fossil::INITIALIZE), fossil::SIGNATURE);
  ASSERT_TRUE(call(fossil::STATUS) & fossil::STATUS_ROOM);
  // A byte above 127 shows that the line passes all eight bits: it must arrive at the master side
  // unchanged.
  call(fossil::TRANSMIT, '\xc9');
  EXPECT_EQ(read_until(pty.master, "\xc9"), "\xc9");
  // F_GETFD fails with -1 on a closed descriptor, so any other result shows that the board's own
  // is still open.
  EXPECT_GE(::fcntl(board, F_GETFD), 0);
  ::close(board);
  std::filesystem::remove_all(dir);
}

}  // namespace
