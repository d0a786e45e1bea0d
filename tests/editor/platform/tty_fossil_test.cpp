// SPDX-License-Identifier: MIT
#include "editor/platform/tty_fossil.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/editor/platform/pty_pair.h"

namespace {

constexpr std::int16_t PORT = 0;

// The caller's end of a line is the master side of a pseudo-terminal; the
// editor's end is the slave, named in COM1.
class FossilOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty.master, 0);
    setenv("COM1", pty.slave_name.c_str(), 1);
  }
  void TearDown() override { unsetenv("COM1"); }

  std::uint16_t call(std::uint8_t function, std::uint8_t argument = 0) {
    return line->fossil_call(function, argument, PORT);
  }
  std::uint16_t status() { return call(fossil::STATUS); }
  void activate() { ASSERT_EQ(call(fossil::INITIALIZE), fossil::SIGNATURE); }

  // What the editor would read: every character the status calls report,
  // until n have come or the deadline passes.
  std::string receive(std::size_t n) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string got;
    while (got.size() < n && std::chrono::steady_clock::now() < deadline) {
      if (status() & fossil::STATUS_INPUT)
        got.push_back(static_cast<char>(call(fossil::RECEIVE) & 0xFF));
      else
        poll(nullptr, 0, 2);
    }
    return got;
  }

  PtyPair pty;
  std::unique_ptr<TtyFossil> line = std::make_unique<TtyFossil>();
};

TEST_F(FossilOnPty, ActivationMakesTheLineRaw8BitAndKeepsSpeedAndFlowControl) {
  termios before{};
  ASSERT_EQ(tcgetattr(pty.master, &before), 0);
  cfsetspeed(&before, B2400);
  before.c_iflag |= IXON | IXOFF;
  ASSERT_EQ(tcsetattr(pty.master, TCSANOW, &before), 0);

  activate();
  termios after{};
  ASSERT_EQ(tcgetattr(pty.master, &after), 0);
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(after.c_iflag & (ICRNL | ISTRIP), 0u);
  EXPECT_EQ(after.c_oflag & OPOST, 0u);
  EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B2400));
  EXPECT_EQ(after.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
}

TEST_F(FossilOnPty, CharactersPassUnchangedBothWays) {
  activate();
  EXPECT_TRUE(status() & fossil::STATUS_CARRIER);
  EXPECT_FALSE(status() & fossil::STATUS_INPUT);
  write_all(pty.master, "a\r\n\xff\x1b[A");
  EXPECT_EQ(receive(7), "a\r\n\xff\x1b[A");

  ASSERT_TRUE(status() & fossil::STATUS_ROOM);
  for (char c : std::string("x\n\xc9")) call(fossil::TRANSMIT, static_cast<std::uint8_t>(c));
  EXPECT_EQ(read_until(pty.master, "\xc9"), "x\n\xc9");
}

TEST_F(FossilOnPty, CtrlCAndCtrlKSetTheBreakFlagWhileCheckingIsOn) {
  activate();
  EXPECT_EQ(call(fossil::BREAK_CHECK, 1), 0);
  write_all(pty.master,
            "a\x03"
            "b\x0b"
            "c");
  EXPECT_EQ(receive(3), "abc");
  EXPECT_EQ(call(fossil::BREAK_CHECK, 1), 1);
  EXPECT_EQ(call(fossil::BREAK_CHECK, 1), 0) << "the flag is answered once";

  // With checking off they are ordinary characters.
  EXPECT_EQ(call(fossil::BREAK_CHECK, 0), 0);
  write_all(pty.master, "\x03");
  EXPECT_EQ(receive(1), "\x03");
  EXPECT_EQ(call(fossil::BREAK_CHECK, 0), 0);
}

TEST_F(FossilOnPty, CarrierGoesWhenTheFarSideHangsUp) {
  activate();
  EXPECT_TRUE(status() & fossil::STATUS_CARRIER);
  pty.close_master();
  EXPECT_FALSE(status() & fossil::STATUS_CARRIER);
  EXPECT_FALSE(status() & fossil::STATUS_CARRIER) << "a hung-up line stays down";
  EXPECT_EQ(call(fossil::RECEIVE), 0) << "receive must not wait on a dead line";
}

TEST_F(FossilOnPty, PurgingInputDropsWhatTheCallerTypedAhead) {
  activate();
  write_all(pty.master, "z");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!(status() & fossil::STATUS_INPUT) && std::chrono::steady_clock::now() < deadline)
    poll(nullptr, 0, 2);
  ASSERT_TRUE(status() & fossil::STATUS_INPUT);
  call(fossil::PURGE_INPUT);
  EXPECT_FALSE(status() & fossil::STATUS_INPUT);
}

// A transmitter held for a Ctrl-S pause must never stay stopped: not after
// the release, and not when the program ends during the pause.
TEST_F(FossilOnPty, AHeldTransmitterIsLetGo) {
  activate();
  call(fossil::BREAK_CHECK, 3);
  call(fossil::BREAK_CHECK, 1);
  call(fossil::TRANSMIT, 'r');
  EXPECT_EQ(read_until(pty.master, "r"), "r");

  call(fossil::BREAK_CHECK, 3);
  line.reset();
  int fd = ::open(pty.slave_name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  write_all(fd, "k");
  EXPECT_EQ(read_until(pty.master, "k"), "k");
  ::close(fd);
}

// The carrier test of the automatic online option comes before activation:
// it looks at the line without keeping it.
TEST_F(FossilOnPty, CarrierCanBeReadBeforeActivation) {
  EXPECT_TRUE(status() & fossil::STATUS_CARRIER);
  EXPECT_EQ(call(fossil::RECEIVE), 0) << "nothing but the carrier before activation";
  pty.close_master();
  EXPECT_FALSE(status() & fossil::STATUS_CARRIER);
}

TEST(TtyFossil, NoDeviceMeansNoDriverAndNoCarrier) {
  struct Case {
    const char* device;
    std::int16_t port;
  };
  const Case cases[] = {
      {"/nonexistent/ttyS9", 0},
      {"/dev/null", 0},  // opens, but is no terminal
      {"/dev/null", -1},
      {"/dev/null", FOSSIL_MAX_PORT + 1},
  };
  for (const Case& c : cases) {
    setenv("COM1", c.device, 1);
    TtyFossil line;
    EXPECT_FALSE(line.fossil_call(fossil::STATUS, 0, c.port) & fossil::STATUS_CARRIER)
        << c.device << " port " << c.port;
    EXPECT_NE(line.fossil_call(fossil::INITIALIZE, 0, c.port), fossil::SIGNATURE)
        << c.device << " port " << c.port;
  }
  unsetenv("COM1");
}

TEST(TtyFossil, PortNumberNamesTheDevice) {
  setenv("COM2", "/dev/pts/7", 1);
  setenv("COM1", "", 1);
  unsetenv("COM3");
  struct Case {
    std::int16_t port;
    const char* device;
  };
  // clang-format off
  const Case cases[] = {
      {1, "/dev/pts/7"},  // COM2 is the second port
      {0, "/dev/ttyS0"},  // an empty variable names nothing
      {2, "/dev/ttyS2"},
      {-1, ""},
      {FOSSIL_MAX_PORT + 1, ""},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(fossil_device_name(c.port), c.device) << c.port;
  unsetenv("COM1");
  unsetenv("COM2");
}

}  // namespace
