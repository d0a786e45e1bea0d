// SPDX-License-Identifier: MIT
// Keys pasted at the console, and the window the full-screen form needs.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "editor/line_input.h"
#include "editor/terminal.h"
#include "editor/window_fit.h"
#include "tests/support/fake_platform.h"

namespace {

// Types RETURN at the first wait that finds no key.
void return_when_idle(FakeEditor& f) {
  f.clock.on_idle = [&f](FakeClock&) {
    if (f.console.keys.empty()) f.console.type("\r");
  };
}

std::string entered(FakeEditor& f, int size = 36) {
  std::array<char, 40> dest{};
  EXPECT_EQ(line_input(f.ed, size, dest.data(), nullptr), LineEnd::Entered);
  return dest.data();
}

// Keys that arrive together are typed faster than the echo, pasted or not:
// each is kept for the prompt and typed in its turn.
TEST(PasteAtAPrompt, KeysTypedFasterThanTheEchoAllArrive) {
  struct Case {
    bool pasted;
    const char* text;
    int size;
    const char* result;
  };
  const Case cases[] = {
      {false, "smith", 36, "smith"},
      {true, "smith", 36, "smith"},
      {true, "Maximilian Oppenheimer-Wolcott", 36, "Maximilian Oppenheimer-Wolcott"},
      {true, "Maximilian Oppenheimer-Wolcott", 5, "Maxi"},  // the rest does not fit
  };
  for (const Case& c : cases) {
    FakeEditor f;
    return_when_idle(f);
    c.pasted ? f.console.paste(c.text) : f.console.type(c.text);
    EXPECT_EQ(entered(f, c.size), c.result) << c.text << (c.pasted ? " pasted" : " typed");
  }
}

// The line ends where the pasted text's first line does; the rest of the
// paste is not run as commands, but a key typed after it still counts.
TEST(PasteAtAPrompt, ALineEndInThePasteEndsThePromptAndTheRestIsDropped) {
  for (const char* text : {"smith\rq+N", "smith\nq+N", "smith\r\nq+N"}) {
    FakeEditor f;
    f.console.paste(text);
    f.console.type("x");
    EXPECT_EQ(entered(f), "smith");
    ASSERT_EQ(f.console.keys.size(), 1u);
    EXPECT_EQ(f.console.keys.front(), 'x');
  }
}

TEST(PasteAtAPrompt, APasteWhereNoTextPromptIsOpenIsDroppedWhole) {
  FakeEditor f;
  f.console.paste("q+");
  f.console.type("x");
  EXPECT_EQ(wait_key(f.ed), 'x');
  EXPECT_TRUE(f.console.keys.empty());
  EXPECT_GE(f.console.pastes_dropped, 1);
}

const std::string REFUSAL_80_24 =
    "Full-screen mode needs a window of at least 80\u00d725; this one is 80\u00d724.\r\n";

TEST(FormWindow, FullScreenModeStartsOnlyWhereTheFormFits) {
  struct Case {
    WindowSize size;
    bool fits;
  };
  const Case cases[] = {
      {{80, 25}, true}, {{132, 43}, true}, {{80, 24}, false}, {{79, 25}, false}, {{40, 10}, false},
  };
  for (const Case& c : cases) {
    FakeEditor f;
    f.console.size = c.size;
    EXPECT_EQ(enter_full_screen(f.ed), c.fits) << c.size.columns << "x" << c.size.rows;
    EXPECT_EQ(f.ed.full_screen, c.fits);
    EXPECT_EQ(f.console.alternate, c.fits);
    const std::string refusal =
        "Full-screen mode needs a window of at least 80\u00d725; this one is " +
        std::to_string(c.size.columns) + "\u00d7" + std::to_string(c.size.rows) + ".\r\n";
    EXPECT_EQ(f.console.output, c.fits ? "" : refusal);
  }
}

// Online the caller's window counts: what the line says of it (telnet),
// else 80 by 25.  The caller's bytes stay in the code page, and the
// console's alternate screen is the console's own affair.
TEST(FormWindow, OnlineTheCallersWindowCounts) {
  FakeEditor f;
  f.ed.offline = false;
  f.console.size = {40, 10};
  EXPECT_TRUE(enter_full_screen(f.ed));
  EXPECT_EQ(f.line.sent, "");

  FakeEditor zero;  // a telnet client that reports 0 by 0
  zero.ed.offline = false;
  zero.line.caller_window = WindowSize{0, 0};
  EXPECT_TRUE(enter_full_screen(zero.ed));

  FakeEditor small;
  small.ed.offline = false;
  small.line.caller_window = WindowSize{80, 24};
  EXPECT_FALSE(enter_full_screen(small.ed));
  EXPECT_EQ(small.line.sent,
            "Full-screen mode needs a window of at least 80x25; this one is 80x24.\r\n");
  EXPECT_FALSE(small.console.alternate);
}

TEST(FormWindow, AChangedWindowRedrawsTheFormOrLeavesFullScreenMode) {
  FakeEditor f;
  ASSERT_TRUE(enter_full_screen(f.ed));
  f.ed.form_drawn = true;
  EXPECT_EQ(window_change(f.ed), WindowChange::None);
  f.console.size = {100, 30};
  EXPECT_EQ(window_change(f.ed), WindowChange::Redraw);
  EXPECT_EQ(window_change(f.ed), WindowChange::None);
  // Resized and back between two keys: the terminal may still have
  // reflowed the form.
  f.console.resized = true;
  EXPECT_EQ(window_change(f.ed), WindowChange::Redraw);
  EXPECT_TRUE(f.ed.full_screen);
  EXPECT_EQ(f.console.output, "");

  f.console.size = {80, 24};
  EXPECT_EQ(window_change(f.ed), WindowChange::TooSmall);
  EXPECT_FALSE(f.ed.full_screen);
  EXPECT_FALSE(f.ed.form_drawn);
  EXPECT_FALSE(f.console.alternate);
  EXPECT_EQ(f.console.output, REFUSAL_80_24);

  // Full-screen mode is still wanted: it comes back once the form fits,
  // unless it has been turned off meanwhile.
  EXPECT_FALSE(form_fits_again(f.ed));
  f.console.size = {80, 25};
  EXPECT_TRUE(form_fits_again(f.ed));
  give_up_full_screen(f.ed);
  EXPECT_FALSE(form_fits_again(f.ed));
}

}  // namespace
