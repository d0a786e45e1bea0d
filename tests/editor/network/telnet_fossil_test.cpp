// SPDX-License-Identifier: MIT
// The telnet line's FOSSIL functions over a real loopback connection, with
// the test as the caller's side.
#include "editor/platform/telnet_fossil.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/editor/network/loopback.h"

namespace {

using namespace telnet;

// The braces choose the string constructor that takes a list of characters, so a zero option byte
// would stay in the command instead of ending it.
std::string cmd(std::uint8_t verb, std::uint8_t option) {
  return {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)};
}
std::string iac(std::uint8_t c) { return {static_cast<char>(IAC), static_cast<char>(c)}; }

// Each test gets a fresh connected pair. The driver works on editor_end but is made with false, so
// the descriptor stays the fixture's to close.
class TelnetLine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::tie(editor_end, caller) = tcp_pair();
    ASSERT_GE(caller, 0);
    line = std::make_unique<TelnetFossil>(editor_end, false);
  }
  void TearDown() override {
    // The driver goes first, while its descriptor is still open. A test that closes caller itself
    // must set it to -1, or the same number would be closed twice here.
    line.reset();
    if (editor_end >= 0) ::close(editor_end);
    if (caller >= 0) ::close(caller);
  }

  std::uint16_t call(std::uint8_t function, std::uint8_t argument = 0) {
    return line->fossil_call(function, argument, 0);
  }
  std::uint16_t status() { return call(fossil::STATUS); }
  // Also takes the offers, seven commands of three bytes, off the connection, so that a later
  // caller_reads starts with what the test itself provoked.
  void activate() {
    ASSERT_EQ(call(fossil::INITIALIZE), fossil::SIGNATURE);
    ASSERT_EQ(caller_reads(21).size(), 21u) << "the seven offers";
  }

  // What the caller's side receives, until n bytes or the deadline.
  std::string caller_reads(std::size_t n, int timeout_ms = 3000) {
    // May return more than n bytes, since whatever one recv brings is kept; surplus output
    // therefore shows up in an exact comparison. A closed connection ends the wait early with what
    // has come so far.
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
      pollfd p{caller, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      char chunk[4096];
      ssize_t r = ::recv(caller, chunk, sizeof chunk, MSG_DONTWAIT);
      if (r <= 0) break;
      got.append(chunk, static_cast<std::size_t>(r));
    }
    return got;
  }

  // The keys the editor would read, until n or the deadline.
  std::string keys(std::size_t n) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (got.size() < n && std::chrono::steady_clock::now() < until) {
      // RECEIVE is called only once the status reports input, and the key is the low byte of its
      // answer.
      if (status() & fossil::STATUS_INPUT)
        got.push_back(static_cast<char>(call(fossil::RECEIVE) & 0xFF));
      else
        ::poll(nullptr, 0, 2);
    }
    return got;
  }

  // Polls until the status shows no carrier, as the editor's key poll does.
  bool carrier_goes() {
    // Up to 300 polls 10 ms apart, about three seconds, because the close needs a moment to reach
    // the editor's end.
    for (int i = 0; i < 300; ++i) {
      if (!(status() & fossil::STATUS_CARRIER)) return true;
      ::poll(nullptr, 0, 10);
    }
    return false;
  }

  int editor_end = -1, caller = -1;
  std::unique_ptr<TelnetFossil> line;
};

TEST_F(TelnetLine, ActivationOffersTheOptionsAndKeepsTheSocketFromChildren) {
  allow_inherit(editor_end);
  EXPECT_TRUE(status() & fossil::STATUS_CARRIER) << "the automatic online option sees a caller";
  EXPECT_EQ(::fcntl(editor_end, F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_EQ(call(fossil::INITIALIZE), fossil::SIGNATURE);
  EXPECT_EQ(caller_reads(21), cmd(WILL, OPT_ECHO) + cmd(WILL, OPT_SGA) + cmd(DO, OPT_SGA) +
                                  cmd(WILL, OPT_BINARY) + cmd(DO, OPT_BINARY) + cmd(DO, OPT_NAWS) +
                                  cmd(DO, OPT_TTYPE));
  // Activation has set the close-on-exec flag that was still clear before INITIALIZE.
  EXPECT_NE(::fcntl(editor_end, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(call(fossil::INITIALIZE), fossil::SIGNATURE);
  EXPECT_EQ(caller_reads(1, 100), "") << "a second activation offers nothing again";
}

TEST_F(TelnetLine, AnInheritedSocketOutlivesTheDriverAndAnAcceptedOneDoesNot) {
  activate();
  line.reset();
  EXPECT_GE(::fcntl(editor_end, F_GETFD), 0);
  auto owned = std::make_unique<TelnetFossil>(::dup(editor_end), true);
  ASSERT_EQ(owned->fossil_call(fossil::INITIALIZE, 0, 0), fossil::SIGNATURE);
  owned.reset();
  // The driver closed just its duplicate. Shutting the socket down instead would have cut
  // editor_end off too, since both descriptors share one connection.
  EXPECT_TRUE(send_all(editor_end, "still here")) << "closing the accepted copy left ours";
}

TEST_F(TelnetLine, KeysArriveWithoutTheProtocolAndAnswersGoBack) {
  activate();
  // Covers the cases where bytes and keys differ: a doubled IAC is one 0xFF, CR NUL and CR LF each
  // give a CR, and the commands in between give no key. The window report needs an explicit length
  // because it holds zero bytes.
  const std::string sent = "a" + iac(IAC) + "b\r" + std::string(1, '\0') + cmd(DO, 24) + iac(SB) +
                           std::string("\x1f\x00\x84\x00\x2b", 5) + iac(SE) + "c\r\n";
  ASSERT_TRUE(send_all(caller, sent));
  EXPECT_EQ(keys(5),
            "a\xff"
            "b\rc");
  EXPECT_EQ(keys(1), "\r");
  EXPECT_EQ(caller_reads(3), cmd(WONT, 24));
  // Each dimension is two bytes, high byte first: 00 84 is 132 columns and 00 2b is 43 rows.
  EXPECT_EQ(line->window_size(), (WindowSize{132, 43}));

  for (char c : std::string("x\xffy\r\n")) {
    ASSERT_TRUE(status() & fossil::STATUS_ROOM);
    call(fossil::TRANSMIT, static_cast<std::uint8_t>(c));
  }
  // Five bytes go in and six come out, because 0xFF is doubled on the wire; CR LF passes
  // unchanged.
  EXPECT_EQ(caller_reads(6), "x\xff\xffy\r\n");
}

TEST_F(TelnetLine, BreakRequestsSetTheFlagOnlyWhileCheckingIsOn) {
  activate();
  struct Case {
    const char* what;
    std::string sent;
    // The argument for BREAK_CHECK, 1 for on and 0 for off. Unchecked, Ctrl-C is an ordinary key,
    // while IAC IP gives neither key nor flag.
    std::uint8_t checking;
    std::string keys;
    std::uint16_t flag;
  };
  // clang-format off
  const Case cases[] = {
      {"Ctrl-C", "a\x03" "b", 1, "ab", 1},
      {"Ctrl-K", "\x0b" "c", 1, "c", 1},
      {"IAC IP", iac(IP) + "d", 1, "d", 1},
      {"IAC BRK", iac(BRK) + "e", 1, "e", 1},
      {"Ctrl-C unchecked", "\x03" "f", 0, "\x03" "f", 0},
      {"IAC IP unchecked", iac(IP) + "g", 0, "g", 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call(fossil::BREAK_CHECK, c.checking), 0);
    ASSERT_TRUE(send_all(caller, c.sent));
    // Waiting for the key sent behind the break request makes sure the request has been handled
    // before the flag is asked for.
    EXPECT_EQ(keys(c.keys.size()), c.keys);
    EXPECT_EQ(call(fossil::BREAK_CHECK, c.checking), c.flag);
    EXPECT_EQ(call(fossil::BREAK_CHECK, c.checking), 0) << "the flag is answered once";
  }
}

TEST_F(TelnetLine, ACallerWhoClosesHasNoCarrierAtTheNextPoll) {
  activate();
  ASSERT_TRUE(status() & fossil::STATUS_CARRIER);
  ::close(caller);
  caller = -1;
  EXPECT_TRUE(carrier_goes());
  EXPECT_FALSE(status() & fossil::STATUS_CARRIER) << "a closed connection stays down";
  EXPECT_EQ(call(fossil::RECEIVE), 0) << "receive must not wait on a dead line";
}

TEST_F(TelnetLine, ACallerWhoResetsHasNoCarrierAtTheNextPoll) {
  activate();
  // Lingering for zero seconds makes close send a reset instead of an orderly end, so the driver
  // meets an error rather than an end of input.
  const linger abort_on_close{1, 0};
  ASSERT_EQ(::setsockopt(caller, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close), 0);
  ::close(caller);
  caller = -1;
  EXPECT_TRUE(carrier_goes());
}

// Room comes from the socket: a caller who stops reading leaves none, and
// one who reads again gives it back.
TEST_F(TelnetLine, ACallerWhoStopsReadingLeavesNoRoom) {
  const int small = 4096;  // small buffers, so that they fill in a moment
  ::setsockopt(editor_end, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ::setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  activate();
  std::size_t sent = 0;
  // The limit of 16 MiB ends the loop if the room never runs out, and the assertion below then
  // reports it.
  while ((status() & fossil::STATUS_ROOM) && sent < (16u << 20)) {
    call(fossil::TRANSMIT, 'z');
    ++sent;
  }
  ASSERT_FALSE(status() & fossil::STATUS_ROOM) << "no end to the room after " << sent << " bytes";
  std::string got;
  while (got.size() < sent) {
    std::string more = caller_reads(1 << 20, 500);
    // Half a second of silence ends the draining; the comparison below then shows any byte lost,
    // doubled or out of order.
    if (more.empty()) break;
    got += more;
    status();
  }
  EXPECT_EQ(got, std::string(sent, 'z'));
  EXPECT_TRUE(status() & fossil::STATUS_ROOM);
}

// A held transmitter sends nothing until released.  A purge drops what
// waits, but not the negotiation answer the caller waits for.
TEST_F(TelnetLine, PurgingOutputKeepsTheAnswersOwed) {
  activate();
  // Argument 3 holds the transmitter with checking on, and 1 releases it.
  call(fossil::BREAK_CHECK, 3);
  for (char c : std::string("held")) call(fossil::TRANSMIT, static_cast<std::uint8_t>(c));
  EXPECT_EQ(caller_reads(1, 100), "");
  call(fossil::BREAK_CHECK, 1);
  // Nothing calls the driver after the release, so the held bytes must come out without a further
  // transmit.
  EXPECT_EQ(caller_reads(4), "held");

  call(fossil::BREAK_CHECK, 3);
  for (char c : std::string("dropped")) call(fossil::TRANSMIT, static_cast<std::uint8_t>(c));
  ASSERT_TRUE(send_all(caller, cmd(WILL, 39)));
  int waiting = 0;
  // Waits until all three bytes of the request are readable at the editor's socket; otherwise the
  // status call below could miss them and no answer would be owed yet at the purge.
  for (int i = 0; i < 300 && waiting < 3; ++i) {
    ::poll(nullptr, 0, 5);
    ::ioctl(editor_end, FIONREAD, &waiting);
  }
  status();
  call(fossil::PURGE_OUTPUT);
  call(fossil::BREAK_CHECK, 1);
  call(fossil::TRANSMIT, '!');
  // The seven held bytes are gone, while the three of the answer arrive ahead of the new
  // character.
  EXPECT_EQ(caller_reads(4), cmd(DONT, 39) + "!");
}

TEST_F(TelnetLine, PurgingInputDropsTypedAheadKeysButNotTheirCommands) {
  activate();
  const std::string typed = "typed ahead" + cmd(DO, 5);
  ASSERT_TRUE(send_all(caller, typed));
  int waiting = 0;
  // All 14 bytes, 11 keys and a three-byte command, must have arrived before the purge, or late
  // keys would survive it.
  for (int i = 0; i < 300 && waiting < static_cast<int>(typed.size()); ++i) {
    ::poll(nullptr, 0, 5);
    ::ioctl(editor_end, FIONREAD, &waiting);
  }
  // No driver call has come since the bytes were sent, so the purge has to deal with input still
  // in the socket and answer the command found there.
  call(fossil::PURGE_INPUT);
  EXPECT_FALSE(status() & fossil::STATUS_INPUT);
  EXPECT_EQ(caller_reads(3), cmd(WONT, 5));
}

}  // namespace
