// SPDX-License-Identifier: MIT
// Output, polling and waiting against a fake console, line and clock.  Time
// moves only by FakeClock::idle, so every limit is checked to the second.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "editor/ansi.h"
#include "editor/fossil_link.h"
#include "editor/terminal.h"
#include "tests/support/fake_platform.h"
#include "tests/support/key_typist.h"

namespace {

constexpr char CTRL_S = 19;

// Tests start offline with a clock that moves only when the editor idles. A test preloads keys or
// schedules an event, calls the editor, then compares the console output, the driver calls and the
// elapsed seconds. The members depend on their order: ed refers into f, and start reads f's clock,
// so f has to be declared first.
class TerminalTest : public ::testing::Test {
 protected:
  FakeEditor f;
  EditorState& ed = f.ed;
  const std::int64_t start = f.clock.seconds;

  // A test is offline until it calls this; from then on polling and output also go through the
  // driver.
  void go_online() {
    ed.offline = false;
    ed.com_port = 2;
  }
  std::int64_t elapsed() const { return f.clock.seconds - start; }
  // Something happens once the clock reaches start + at.  A wait that never
  // ends fails the test instead of hanging it.
  void at_second(std::int64_t at, std::function<void()> what) {
    // There is one idle hook, so a second at_second replaces the first event. The time counts from
    // start, not from this call, and is matched by equality: a clock that steps over that second
    // never triggers the event.
    f.clock.on_idle = [this, at, what](FakeClock& c) {
      if (c.seconds - start == at && what) what();
      // The longest wait expected here is 880 seconds, far below this bound.
      if (c.idles > 100000) throw std::runtime_error("the wait never ends");
    };
  }
  // Installs only the guard against endless waits; the empty function is never called, whatever
  // the clock says.
  TerminalTest() { at_second(-1, nullptr); }
  // Counts the driver calls in which both the function and its argument match.
  int calls_with(std::uint8_t function, std::uint8_t argument) const {
    int n = 0;
    for (const auto& c : f.line.calls) n += c.function == function && c.argument == argument;
    return n;
  }
};

TEST_F(TerminalTest, OfflineSendsNothingToTheDriver) {
  f.console.type("k");
  put_text(ed, "hi\n");
  // The "k" typed before the output is gone, swallowed by put_text, so only a key typed afterwards
  // is seen.
  EXPECT_EQ(poll_key(ed), 0);
  f.console.type("y");
  EXPECT_EQ(wait_key(ed), 'y');
  fossil_enable_break_check(ed);
  fossil_purge_input(ed);
  EXPECT_TRUE(f.line.calls.empty());
  EXPECT_EQ(f.console.output, "hi\r\n");
}

TEST_F(TerminalTest, OnlineTheCallerGetsEachCharacterBeforeTheConsole) {
  go_online();
  std::string local_when_sent;
  f.line.on_call = [&](FakeFossil&, std::uint8_t function) {
    // Notes how much the console already shows at each transmit. The four bytes of "a\r\nb" give
    // 0, 1, 2, 3; if the console came first, the list would begin with 1.
    if (function == fossil::TRANSMIT) local_when_sent += std::to_string(f.console.output.size());
  };
  put_text(ed, "a\nb");
  EXPECT_EQ(f.line.sent, "a\r\nb");
  EXPECT_EQ(f.console.output, "a\r\nb");
  EXPECT_EQ(local_when_sent, "0123");
  for (const auto& c : f.line.calls) EXPECT_EQ(c.port, 2);
}

TEST_F(TerminalTest, ThePortOnlyRequestsWorkOnlineAndStatusAlways) {
  // Still offline here: status is the one request that reaches the driver anyway.
  fossil_status(ed);
  EXPECT_EQ(f.line.count(fossil::STATUS), 1);
  go_online();
  fossil_enable_break_check(ed);
  fossil_purge_input(ed);
  EXPECT_EQ(calls_with(fossil::BREAK_CHECK, 1), 1);
  EXPECT_EQ(f.line.count(fossil::PURGE_INPUT), 1);
}

TEST_F(TerminalTest, KeysTypedDuringOutputAreSwallowed) {
  go_online();
  f.console.type("xyz");
  f.line.type("abc");
  put_text(ed, "hello!");
  // The keys waiting on both sides were dropped during the six characters, and none of them leaked
  // into the output.
  EXPECT_EQ(poll_key(ed), 0);
  EXPECT_EQ(f.line.sent, "hello!");
  EXPECT_EQ(f.console.output, "hello!");
}

TEST_F(TerminalTest, LocalKeyWinsAndCarrierIsTestedOnlyWithoutOne) {
  go_online();
  f.line.carrier = false;
  f.line.type("R");
  f.console.type("L");
  EXPECT_EQ(poll_key(ed), 'L');
  // The local key was returned without a single driver call, so the lost carrier went unnoticed
  // until the next poll. That poll throws although "R" is still waiting: carrier is tested before
  // the caller's input is taken.
  EXPECT_TRUE(f.line.calls.empty());
  EXPECT_THROW(poll_key(ed), CarrierLost);
  EXPECT_EQ(f.line.count(fossil::PURGE_OUTPUT), 1);
}

TEST_F(TerminalTest, KeyCodesFromBothSides) {
  go_online();
  f.console.keys.push_back(KEY_HOME);
  // Extended keys lie above the byte range, at 256 plus a code: 327 is 256 + 71.
  EXPECT_EQ(poll_key(ed), 327);
  f.line.input.push_back(0);
  // A zero byte from the caller is consumed but counts as no key.
  EXPECT_EQ(poll_key(ed), 0);
  EXPECT_TRUE(f.line.input.empty());

  // Only the low byte of a receive answer is the caller's character.
  struct NoisyLine : FakeFossil {
    std::uint16_t fossil_call(std::uint8_t function, std::uint8_t argument,
                              std::int16_t port) override {
      const std::uint16_t answer = FakeFossil::fossil_call(function, argument, port);
      // The extra bit makes a missing mask visible: 'G' is 71, and 71 + 256 would come back as
      // 327, the Home key.
      return function == fossil::RECEIVE ? static_cast<std::uint16_t>(answer | 0x0100) : answer;
    }
  } noisy;
  noisy.type("G");
  ed.io.fossil = &noisy;
  EXPECT_EQ(poll_key(ed), 'G');

  // A caller's escape sequence is one key, the console's own; a lone ESC
  // is the ESC key once the rest of a sequence has not come in time.
  noisy.type("\033[1~\033OF\033[1;5C");
  EXPECT_EQ(poll_key(ed), KEY_HOME);
  EXPECT_EQ(poll_key(ed), KEY_END);
  EXPECT_EQ(poll_key(ed), 0) << "an unknown sequence is no key";
  EXPECT_TRUE(noisy.input.empty());
  noisy.type("\033");
  // The first poll takes the ESC but reports no key, because the rest of a sequence could still
  // follow.
  EXPECT_EQ(poll_key(ed), 0);
  f.clock.sleep_ms(ESC_TIMEOUT_MS);
  EXPECT_EQ(poll_key(ed), 27);
}

TEST_F(TerminalTest, BreakFlagIsReadOnlyWhenTheCallerHasNothingWaiting) {
  go_online();
  f.line.break_received = true;
  f.line.type("a");
  EXPECT_EQ(poll_key(ed), 'a');
  EXPECT_EQ(f.line.count(fossil::BREAK_CHECK), 0);
  // A plain EXPECT_THROW would not give access to the exception's value, which decides the exit
  // status.
  try {
    poll_key(ed);
    FAIL() << "no RemoteBreak";
  } catch (const RemoteBreak& b) {
    EXPECT_EQ(exit_status(b.value), 251);
  }
  EXPECT_EQ(f.line.count(fossil::PURGE_OUTPUT), 1);
}

TEST_F(TerminalTest, HangUpOfTheConsoleEndsAsCarrierLoss) {
  struct HungUpConsole : FakeConsole {
    bool hung_up() override { return true; }
  } console;
  console.type("k");
  ed.io.console = &console;
  // The hang-up is tested before the keyboard: "k" is waiting, yet the poll throws, and it does so
  // offline too.
  EXPECT_THROW(poll_key(ed), CarrierLost);
  EXPECT_TRUE(f.line.calls.empty());
}

// A Ctrl-S before a character, from either side, holds that character back.
struct PauseCase {
  const char* name;
  bool online;
  bool from_line;
  std::int64_t key_at;  // 0: nobody ends the pause
  std::int64_t expected_elapsed;
};

// Makes googletest print the case's name in failure messages instead of the raw bytes of the
// struct.
void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

class PauseTest : public TerminalTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseTest, PauseEndsAfter180SecondsOrAtAKey) {
  const PauseCase& c = GetParam();
  if (c.online) go_online();
  if (c.from_line) {
    f.line.input.push_back(CTRL_S);
  } else {
    f.console.keys.push_back(CTRL_S);
  }
  // The key that ends the pause comes from the console even in the case where the caller began it.
  if (c.key_at) at_second(c.key_at, [&] { f.console.type("k"); });
  put_char(ed, 'x');
  EXPECT_EQ(elapsed(), c.expected_elapsed);
  EXPECT_EQ(f.console.output, "x");
  EXPECT_EQ(poll_key(ed), 0) << "the key that ends the pause is discarded";
  if (c.online) {
    EXPECT_EQ(f.line.sent, "x");
    // However an online pause ends, it makes exactly one request with argument 3, and the
    // transmitter must not stay held afterwards.
    EXPECT_EQ(calls_with(fossil::BREAK_CHECK, 3), 1);
    EXPECT_FALSE(f.line.transmitter_held);
  }
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PauseTest,
                         ::testing::Values(PauseCase{"local_offline_no_key", false, false, 0, 180},
                                           PauseCase{"local_offline_key", false, false, 7, 7},
                                           PauseCase{"caller_no_key", true, true, 0, 180},
                                           PauseCase{"caller_key", true, true, 42, 42}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(TerminalTest, CarrierLossDuringAPauseEndsAtTheNextPoll) {
  go_online();
  f.line.input.push_back(CTRL_S);
  at_second(10, [&] { f.line.carrier = false; });
  // The character held back by the pause is neither sent nor shown once the carrier is gone.
  EXPECT_THROW(put_char(ed, 'x'), CarrierLost);
  EXPECT_EQ(elapsed(), 10);
  EXPECT_EQ(f.line.sent, "");
  EXPECT_EQ(f.console.output, "");
}

TEST_F(TerminalTest, OutputStallTimesOutAfter600Seconds) {
  go_online();
  f.line.room = false;
  EXPECT_THROW(put_char(ed, 'x'), UserTimedOut);
  // The stall limit strikes at 600 seconds exactly, unlike wait_key, whose limit of 300 must be
  // exceeded and so strikes at 301.
  EXPECT_EQ(elapsed(), 600);
  EXPECT_EQ(f.line.count(fossil::PURGE_OUTPUT), 1);
  EXPECT_EQ(f.line.sent, "");
}

TEST_F(TerminalTest, OutputThatDrainsJustInTimeGoesOut) {
  go_online();
  f.line.room = false;
  at_second(599, [&] { f.line.room = true; });
  put_char(ed, 'x');
  EXPECT_EQ(f.line.sent, "x");
  EXPECT_EQ(f.console.output, "x");
}

TEST_F(TerminalTest, StallClockRestartsAtTheEndOfAPause) {
  go_online();
  f.line.room = false;
  at_second(100, [&] { f.line.input.push_back(CTRL_S); });
  EXPECT_THROW(put_char(ed, 'x'), UserTimedOut);
  // Ctrl-S is noticed even while output is stalled. The 100 seconds stalled before the pause do
  // not count: after the 180 of the pause a full 600 begin again, 880 in all.
  EXPECT_EQ(elapsed(), 100 + 180 + 600);
}

TEST_F(TerminalTest, WaitKeyTakesAKeyUntil300SecondsHavePassed) {
  // A key that arrives at second 300 itself is still accepted.
  at_second(300, [&] { f.console.type("k"); });
  EXPECT_EQ(wait_key(ed), 'k');
}

TEST_F(TerminalTest, WaitKeyTimesOutAtTheFirstPollAfter300Seconds) {
  go_online();
  EXPECT_THROW(wait_key(ed), UserTimedOut);
  EXPECT_EQ(elapsed(), 301);
  EXPECT_EQ(f.line.count(fossil::PURGE_OUTPUT), 1);
}

TEST_F(TerminalTest, WaitKeyTimesOutWhenTheClockIsSetBack) {
  // Each idle sets the clock back an hour. A negative waiting time counts as expired at the first
  // idle; otherwise the wait would last until the clock had caught up.
  f.clock.idle_step = -3600;
  EXPECT_THROW(wait_key(ed), UserTimedOut);
  EXPECT_EQ(f.clock.idles, 1);
}

TEST_F(TerminalTest, EndedInputTimesOutAtOnceOfflineOnly) {
  f.console.ended = true;
  EXPECT_THROW(wait_key(ed), UserTimedOut);
  EXPECT_EQ(f.clock.idles, 0);

  f.console.ended = false;
  at_second(20, [&] { f.console.ended = true; });
  EXPECT_THROW(wait_key(ed), UserTimedOut);
  EXPECT_EQ(elapsed(), 20) << "input that ends during the wait ends it too";

  go_online();
  // The console's input is still ended, but online the caller can type, so the wait goes on. The
  // event falls at second 30, since at_second counts from start.
  at_second(elapsed() + 10, [&] { f.line.type("c"); });
  EXPECT_EQ(wait_key(ed), 'c');
}

TEST_F(TerminalTest, AskYesNoWaitsForYOrNWithoutEcho) {
  // Other keys, among them RETURN, ESC and space, are passed over until a y or n comes. The
  // extended key typed first has 'Y' as its low byte, so cutting key codes to a byte would answer
  // yes too early.
  const struct {
    const char* typed;
    bool answer;
  } cases[] = {{"y", true},  {"Y", true},        {"n", false},
               {"N", false}, {"x\r\x1bY", true}, {"q n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // One key at a time, an extended key (no answer) first.
    type_when_waiting(f, key_stream({KeyCode{256 + 'Y'}, c.typed}),
                      {.after = AfterKeys::KeepWaiting});
    EXPECT_EQ(ask_yes_no(ed), c.answer);
    EXPECT_TRUE(f.console.keys.empty());
  }
  EXPECT_EQ(f.console.output, "");
}

// The console is told while exits are held, so that a hang-up signal's
// deadline waits for the section too.
struct HoldingConsole : FakeConsole {
  // One letter per call, h for hold and r for release, so that a comparison checks both number and
  // order.
  std::string holds;
  void hold_exits(bool hold) override { holds += hold ? "h" : "r"; }
};

TEST_F(TerminalTest, CriticalSectionHoldsAnExitUntilItsOutermostEnd) {
  HoldingConsole console;
  ed.io.console = &console;
  go_online();
  {
    CriticalSection outer(ed);
    {
      CriticalSection inner(ed);
      put_char(ed, 'a');
      f.line.carrier = false;
      put_text(ed, "bc");
      EXPECT_EQ(f.line.sent, "a");
      EXPECT_EQ(console.output, "abc") << "the local screen still shows the progress";
      // Taken after the loss has been noticed, so the polls and prompts below must add nothing to
      // it.
      const auto requests = f.line.calls.size();
      EXPECT_EQ(poll_key(ed), 0);
      EXPECT_EQ(wait_key(ed), 27) << "a prompt in the section is abandoned, not waited on";
      EXPECT_FALSE(ask_yes_no(ed));
      EXPECT_EQ(f.line.calls.size(), requests) << "no requests to a lost line";
      EXPECT_EQ(f.line.count(fossil::PURGE_OUTPUT), 1);
      // Ending the inner section throws nothing, because the outer one still holds the exit.
      inner.end();
    }
    // Two nested sections tell the console only once.
    EXPECT_EQ(console.holds, "h");
    EXPECT_THROW(outer.end(), CarrierLost);
  }
  EXPECT_FALSE(ed.pending_exit);
  EXPECT_EQ(ed.critical_depth, 0);
  // The release is reported once, although the destructor of outer also ran after its end() had
  // thrown.
  EXPECT_EQ(console.holds, "hr");
}

TEST_F(TerminalTest, CriticalSectionKeepsTheFirstExitAndSkipsTheStallWait) {
  go_online();
  f.line.room = false;
  CriticalSection section(ed);
  put_char(ed, 'a');  // stalls, then the time-out is held
  EXPECT_EQ(elapsed(), 600);
  // A second reason to exit arises while the time-out is already held. It must not replace the
  // first, and 'b' must not wait another 600 seconds.
  f.line.carrier = false;
  put_char(ed, 'b');
  EXPECT_EQ(elapsed(), 600);
  EXPECT_EQ(f.console.output, "ab");
  EXPECT_THROW(section.end(), UserTimedOut);
}

// An exception that leaves the section (not one of the exits) still lets
// go of the exits; the exit held back meanwhile comes at the next poll.
TEST_F(TerminalTest, ASectionLeftByAnExceptionLetsGoOfTheExits) {
  HoldingConsole console;
  ed.io.console = &console;
  go_online();
  try {
    CriticalSection section(ed);
    f.line.carrier = false;
    put_char(ed, 'a');
    // The section's destructor runs during unwinding, where throwing the held exit would terminate
    // the program. It therefore only releases the hold and leaves pending_exit for the next poll.
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  EXPECT_EQ(ed.critical_depth, 0);
  EXPECT_EQ(console.holds, "hr");
  EXPECT_THROW(poll_key(ed), CarrierLost);
  EXPECT_FALSE(ed.pending_exit);
}

TEST_F(TerminalTest, ScreenOperationsSendTheirSequences) {
  // Clearing from 24 erases rows 24 and 25 and returns to 24. Row 26 lies below the last row, so
  // nothing is erased and only the cursor moves.
  const struct {
    const char* name;
    bool full_screen;
    void (*op)(EditorState&);
    const char* sent;
  } cases[] = {
      {"clear_from_24", false, [](EditorState& e) { clear_from_row(e, 24); },
       "\033[24;1f\033[0K\033[25;1f\033[0K\033[24;1f"},
      {"clear_from_26", false, [](EditorState& e) { clear_from_row(e, 26); }, "\033[26;1f"},
      {"cursor_to", false, [](EditorState& e) { cursor_to(e, 3, 17); }, "\033[3;17f"},
      {"prompt_tty", false, start_prompt, "\r\n"},
      {"prompt_full_screen", true, start_prompt, "\033[18;1f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f.console.output.clear();
    ed.full_screen = c.full_screen;
    c.op(ed);
    EXPECT_EQ(f.console.output, c.sent);
  }
  f.console.output.clear();
  clear_from_row(ed, 0);
  // Row 0 is sent as given, not raised to 1; only the start of the output is compared.
  EXPECT_EQ(f.console.output.find("\033[0;1f\033[0K\033[1;1f\033[0K"), 0u);
}

TEST_F(TerminalTest, CursorToDestroysTheTextBufferAndShowMessageDoesNot) {
  ed.full_screen = true;
  ed.text_buffer.format("%d records.", 12);
  show_message(ed);
  EXPECT_EQ(f.console.output, "\033[16;1f\033[0K12 records.");
  EXPECT_EQ(ed.text_buffer.view(), "12 records.");
  EXPECT_TRUE(ed.row16_pending);

  cursor_to(ed, 5, 1);
  // The cursor sequence replaces whatever the buffer held, so a message must be shown or copied
  // before the cursor is moved.
  EXPECT_EQ(ed.text_buffer.view(), "\033[5;1f");

  ed.full_screen = false;
  ed.row16_pending = false;
  f.console.output.clear();
  ed.text_buffer.set("Saved.");
  show_message(ed);
  EXPECT_EQ(f.console.output, "Saved.");
  // Outside full-screen mode the text goes out without positioning, but the flag is set all the
  // same.
  EXPECT_TRUE(ed.row16_pending);
}

TEST_F(TerminalTest, TextBufferCutsOverlongTextAt149) {
  const std::string long_text(200, 'x');
  // Both ways of filling the buffer keep the first 149 of the 200 characters, and a later short
  // text leaves no remainder of the long one.
  ed.text_buffer.format("%s", long_text.c_str());
  EXPECT_EQ(ed.text_buffer.view(), long_text.substr(0, 149));
  ed.text_buffer.set(long_text);
  EXPECT_EQ(ed.text_buffer.view(), long_text.substr(0, 149));
  ed.text_buffer.set("ok");
  EXPECT_EQ(ed.text_buffer.view(), "ok");
}

}  // namespace
