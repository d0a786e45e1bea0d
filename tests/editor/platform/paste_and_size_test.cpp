// SPDX-License-Identifier: MIT
// The pieces of the console that need no terminal: the window size it
// settles on, the paste markers and the queue of marked keys.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editor/platform/key_decoder.h"
#include "editor/platform/key_queue.h"
#include "editor/platform/window_size.h"

namespace {

TEST(WindowSize, TheTerminalsReportWinsThenColumnsAndLinesThen80By25) {
  struct Case {
    const char* what;
    std::optional<WindowSize> reported;
    const char* columns;
    const char* lines;
    WindowSize chosen;
  };
  const Case cases[] = {
      {"a terminal's report", WindowSize{132, 43}, "100", "30", {132, 43}},
      {"80x24 as reported", WindowSize{80, 24}, nullptr, nullptr, {80, 24}},
      {"no terminal, no variables", std::nullopt, nullptr, nullptr, {80, 25}},
      {"no terminal, the variables", std::nullopt, "100", "30", {100, 30}},
      {"no terminal, LINES only", std::nullopt, nullptr, "50", {80, 50}},
      {"a 0x0 report", WindowSize{0, 0}, nullptr, nullptr, {80, 25}},
      {"a 0x0 report, the variables", WindowSize{0, 0}, "90", "40", {90, 40}},
      {"a half report", WindowSize{120, 0}, nullptr, nullptr, {80, 25}},
      {"a huge report", WindowSize{65535, 65535}, nullptr, nullptr, {80, 25}},
      {"variables that are no size", std::nullopt, "wide", "-3", {80, 25}},
      {"variables with more after the number", std::nullopt, "100x", "30 ", {80, 25}},
      {"huge variables", std::nullopt, "99999", "10001", {80, 25}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_window_size(c.reported, c.columns, c.lines), c.chosen) << c.what;
}

// What the decoder makes of a paste: the markers say where it begins and
// ends, the keys in between decode as typed ones.
TEST(KeyDecoder, BracketedPasteMarkers) {
  KeyDecoder decoder;
  std::string events;
  KeyCode key = NO_KEY;
  for (unsigned char c : std::string("a\033[200~b\033[A\033[201~\033[2~")) {
    switch (decoder.feed(c, &key)) {
      case DecodeStatus::Complete:
        events += std::to_string(key) + " ";
        break;
      case DecodeStatus::PasteBegin:
        events += "[ ";
        break;
      case DecodeStatus::PasteEnd:
        events += "] ";
        break;
      default:
        break;
    }
  }
  EXPECT_EQ(events, "97 [ 98 328 ] 338 ");
}

TEST(KeyQueue, PastedKeysAreMarkedAndADroppedPasteTakesWhatItStillBrings) {
  KeyQueue q;
  q.add('a');
  q.paste_begins();
  q.add('b');
  q.add('c');
  EXPECT_FALSE(q.front_pasted());
  EXPECT_EQ(q.take(), 'a');
  EXPECT_TRUE(q.front_pasted());
  q.drop_paste();
  EXPECT_TRUE(q.empty());
  q.add('d');  // still the same paste
  EXPECT_TRUE(q.empty());
  q.paste_ends();
  q.add('e');
  EXPECT_FALSE(q.front_pasted());
  EXPECT_EQ(q.take(), 'e');

  // A paste that has ended is dropped only as far as it is queued; the
  // typed key behind it stays.
  q.paste_begins();
  q.add('f');
  q.paste_ends();
  q.add('g');
  q.drop_paste();
  q.add('h');
  EXPECT_EQ(q.take(), 'g');
  EXPECT_EQ(q.take(), 'h');
  EXPECT_EQ(q.room(), KeyQueue::CAPACITY);
}

}  // namespace
