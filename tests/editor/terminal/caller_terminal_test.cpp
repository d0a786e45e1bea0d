// SPDX-License-Identifier: MIT
// What start-up learns of the caller's terminal: its window, from the
// answer to the size question where the line does not tell it, and its
// character set, which decides what reaches the line.
#include "editor/caller_terminal.h"

#include <gtest/gtest.h>

#include <string>

#include "editor/terminal.h"
#include "editor/window_fit.h"
#include "tests/support/fake_platform.h"

namespace {

std::optional<WindowSize> report_of(const std::string& bytes) {
  PositionReport report;
  std::optional<WindowSize> size;
  for (char c : bytes) {
    if (std::optional<WindowSize> s = report.take(static_cast<std::uint8_t>(c))) size = s;
  }
  return size;
}

TEST(PositionReport, RowsAndColumnsOfTheCursorAfterTheMove) {
  struct Case {
    const char* bytes;
    std::optional<WindowSize> size;
  };
  const Case cases[] = {
      {"\033[24;80R", WindowSize{80, 24}},
      {"typed\033[25;132Rmore", WindowSize{132, 25}},
      {"\033[2\033[30;100R", WindowSize{100, 30}},  // an ESC starts again
      {"\033[24R", std::nullopt},
      {"\033[;80R", std::nullopt},
      {"\033[24;R", std::nullopt},
      {"\033[0;0R", std::nullopt},
      {"\033[24;80;1R", std::nullopt},
      {"\033[99999;80R", std::nullopt},
      {"\033[24;8xR", std::nullopt},
      {"\033O24;80R", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(report_of(c.bytes), c.size) << c.bytes;
}

struct CallerTerminal : ::testing::Test {
  FakeEditor f;
  EditorState& ed = f.ed;
  const std::string question = WINDOW_SIZE_QUESTION;
  CallerTerminal() { ed.offline = false; }
  // The terminal answers once the whole question has reached it.
  void answer_with(std::string answer) {
    f.line.on_call = [this, answer](FakeFossil& line, std::uint8_t) {
      if (line.sent == question && line.input.empty()) line.type(answer);
    };
  }
};

TEST_F(CallerTerminal, ATerminalThatAnswersTellsItsWindow) {
  answer_with("ab\033[24;80R");
  learn_caller_terminal(ed);
  EXPECT_EQ(f.line.sent, question);
  EXPECT_EQ(ed.caller_window, (WindowSize{80, 24}));
  EXPECT_EQ(display_size(ed), (WindowSize{80, 24}));
  EXPECT_FALSE(enter_full_screen(ed)) << "a caller's 24 rows are too few for the form";
  EXPECT_EQ(f.console.output,
            "Full-screen mode needs a window of at least 80x25; this one is 80x24.\r\n");
}

TEST_F(CallerTerminal, ATerminalThatDoesNotAnswerIsTakenFor80By25) {
  learn_caller_terminal(ed);
  EXPECT_EQ(f.line.sent, question);
  EXPECT_FALSE(ed.caller_window);
  EXPECT_EQ(display_size(ed), (WindowSize{80, 25}));
  EXPECT_GE(f.clock.milliseconds_slept, SIZE_ANSWER_WAIT_MS);
  EXPECT_LE(f.clock.milliseconds_slept, SIZE_ANSWER_WAIT_MS + 20);
}

TEST_F(CallerTerminal, ALineThatTellsTheWindowIsNotAsked) {
  f.line.caller_window = WindowSize{100, 30};
  learn_caller_terminal(ed);
  EXPECT_EQ(f.line.sent, "");
  EXPECT_EQ(display_size(ed), (WindowSize{100, 30}));
}

TEST_F(CallerTerminal, ACarrierLostWhileWaitingEndsAsEverywhere) {
  f.line.on_call = [](FakeFossil& line, std::uint8_t function) {
    if (function == fossil::STATUS && !line.sent.empty()) line.carrier = false;
  };
  EXPECT_THROW(learn_caller_terminal(ed), CarrierLost);
}

// A telnet client names its terminal a moment after the connection: the
// editor waits for it, and a UTF-8 terminal gets the code page's
// characters in UTF-8 (one character on the screen for each) and types in
// UTF-8 what the editor takes as CP437.
TEST_F(CallerTerminal, AUtf8TerminalGetsUtf8BothWays) {
  f.line.caller_window = WindowSize{80, 25};
  f.line.caller_terminal_known = false;
  int polls = 0;
  f.line.on_call = [&polls](FakeFossil& line, std::uint8_t function) {
    if (function == fossil::STATUS && ++polls == 5) {
      line.caller_terminal_known = true;
      line.caller_character_set = CharacterSet::Utf8;
    }
  };
  learn_caller_terminal(ed);
  ASSERT_NE(ed.line_code_page, nullptr);
  put_text(ed, "M\x81ller J\x94rg \xff.");
  EXPECT_EQ(f.line.sent, "M\u00fcller J\u00f6rg \u00a0.");
  EXPECT_EQ(f.console.output, "M\x81ller J\x94rg \xff.") << "the console keeps its own translation";
  f.line.type("\xc3\xbc\xe2\x82\xac");  // u-umlaut, and the euro sign CP437 lacks
  EXPECT_EQ(poll_key(ed), 0x81);
  EXPECT_EQ(poll_key(ed), 0);
  EXPECT_TRUE(f.line.input.empty());
}

TEST_F(CallerTerminal, AClientThatNeverAnswersIsWaitedForOnlyBriefly) {
  f.line.caller_window = WindowSize{80, 25};
  f.line.caller_terminal_known = false;
  learn_caller_terminal(ed);
  EXPECT_EQ(ed.line_code_page, nullptr);
  EXPECT_GE(f.clock.milliseconds_slept, NEGOTIATION_WAIT_MS);
  EXPECT_LE(f.clock.milliseconds_slept, NEGOTIATION_WAIT_MS + 20);
}

}  // namespace
