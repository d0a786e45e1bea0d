// SPDX-License-Identifier: MIT
// Key streams through line_input: what it answers, what dest holds after,
// and every byte it echoed.  The typist hands over one key each time the
// editor waits, so no key is swallowed by the echo of the one before.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/line_input.h"
#include "editor/terminal.h"
#include "tests/support/fake_platform.h"
#include "tests/support/key_typist.h"

namespace {

// Runs a table of editing cases as one parameterised test, each on its own fake editor and a
// buffer preloaded with the old value, so no case sees another's state. Separate tests follow for
// the two ways out by exception, a lost carrier and an idle typist, and for redraw_tail, which is
// called directly. The expected echoes rest on one model of the screen: a backspace only moves the
// cursor left, so a change in mid-line rewrites the text after it and then steps back.
constexpr LineEnd ENTERED = LineEnd::Entered;
// Covers a cancel with ESC ESC as well as Enter on an empty line, also one emptied again by
// Backspace or Ctrl-Y. In each such row dest keeps its old value.
constexpr LineEnd NOTHING = LineEnd::NothingEntered;

// Rows name just the fields they need and leave the others at their defaults. Designated
// initialisers must follow the order of declaration, so moving a field here means reordering the
// rows as well.
struct LineCase {
  const char* name;
  // Counts the terminating NUL, so 36 takes 35 characters and 2 takes one. With size 5 and "ab"
  // typed, two places are left, and recalling "XYZ" adds only "XY".
  int size = 36;
  // A set can only narrow the choice: bytes above 127 are refused even when it lists them. It
  // applies to typed keys, not to the old value recalled by Ctrl-R, so "ab" comes back into a line
  // that takes digits.
  const char* allowed = nullptr;  // every printable character
  // Copied into dest before the call. It is what Ctrl-R brings back, and what must remain when
  // nothing is entered.
  const char* old_value = "";
  Keys keys;
  LineEnd result;
  std::string dest_after;
  // Includes the cursor moves. Deleting the a of "abc" from the start of the line echoes "bc", a
  // blank over the old c, and three backspaces to return to the start.
  std::string echoed;
};

// 26 letters and 9 digits fill a line of size 36 exactly. The digit 9 is left out, so a 9 typed
// into the full line would show up if it were accepted.
const std::string A35 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";
// The way from the end of a full line back to its start.
const std::string B35(35, '\b');
// One step fewer than B35: after x is inserted at the start, the cursor belongs behind it. The 34
// characters that still fit are rewritten and stepped back over, and the final 8 is pushed out.
const std::string B34(34, '\b');
const char* DIGITS = "0123456789";

// clang-format off
const LineCase CASES[] = {
    // Finishing.
    {.name = "enter_on_empty_line", .old_value = "OLD", .keys = key_stream({"\r"}),
     .result = NOTHING, .dest_after = "OLD", .echoed = ""},
    {.name = "typed_line", .old_value = "OLD", .keys = key_stream({"abc\r"}),
     .result = ENTERED, .dest_after = "abc", .echoed = "abc"},
    {.name = "enter_mid_line_takes_all", .old_value = "OLD", .keys = key_stream({"abc", KEY_HOME, "\r"}),
     .result = ENTERED, .dest_after = "abc", .echoed = "abc\b\b\b"},
    {.name = "esc_esc_cancels", .old_value = "OLD", .keys = key_stream({"ab\x1b\x1b"}),
     .result = NOTHING, .dest_after = "OLD", .echoed = "ab"},
    // The escape states.
    {.name = "esc_other_drops_both", .keys = key_stream({"a\x1bxb\r"}),
     .result = ENTERED, .dest_after = "ab", .echoed = "ab"},
    {.name = "esc_O_drops_three", .keys = key_stream({"a\x1bOxb\r"}),
     .result = ENTERED, .dest_after = "ab", .echoed = "ab"},
    {.name = "esc_bracket_left", .keys = key_stream({"abc\x1b[D\x1b[DX\r"}),
     .result = ENTERED, .dest_after = "aXc", .echoed = "abc\b\bX"},
    {.name = "esc_bracket_home_end", .keys = key_stream({"abc\x1b[HX\x1b[KY\r"}),
     .result = ENTERED, .dest_after = "XbcY", .echoed = "abc\b\b\bXbcY"},
    {.name = "esc_bracket_right", .keys = key_stream({"abc\x1b[H\x1b[CX\r"}),
     .result = ENTERED, .dest_after = "aXc", .echoed = "abc\b\b\baX"},
    {.name = "esc_bracket_up_down_and_unknown", .keys = key_stream({"a\x1b[A\x1b[B\x1b[E\x1b[Z\x1b[\x1b" "b\r"}),
     .result = ENTERED, .dest_after = "ab", .echoed = "ab"},
    // Cursor movement, local and control keys alike.
    {.name = "ctrl_a_home", .keys = key_stream({"abc\x01X\r"}),
     .result = ENTERED, .dest_after = "Xbc", .echoed = "abc\b\b\bX"},
    {.name = "home_key", .keys = key_stream({"abc", KEY_HOME, "X\r"}),
     .result = ENTERED, .dest_after = "Xbc", .echoed = "abc\b\b\bX"},
    {.name = "ctrl_d_right", .keys = key_stream({"abc\x01\x04X\r"}),
     .result = ENTERED, .dest_after = "aXc", .echoed = "abc\b\b\baX"},
    {.name = "right_key_at_end", .keys = key_stream({"ab", KEY_RIGHT, "c\r"}),
     .result = ENTERED, .dest_after = "abc", .echoed = "abc"},
    {.name = "ctrl_f_end", .keys = key_stream({"abc\x01\x06X\r"}),
     .result = ENTERED, .dest_after = "abcX", .echoed = "abc\b\b\babcX"},
    {.name = "end_key", .keys = key_stream({"abc\x01", KEY_END, "X\r"}),
     .result = ENTERED, .dest_after = "abcX", .echoed = "abc\b\b\babcX"},
    {.name = "ctrl_s_left", .keys = key_stream({"ab\x13X\r"}),
     .result = ENTERED, .dest_after = "aX", .echoed = "ab\bX"},
    {.name = "left_key_at_start", .keys = key_stream({KEY_LEFT, "a\r"}),
     .result = ENTERED, .dest_after = "a", .echoed = "a"},
    {.name = "up_down_ignored", .keys = key_stream({"a", KEY_UP, KEY_DOWN, "b\r"}),
     .result = ENTERED, .dest_after = "ab", .echoed = "ab"},
    // Deleting.
    {.name = "ctrl_g_delete", .keys = key_stream({"abc\x01\x07\r"}),
     .result = ENTERED, .dest_after = "bc", .echoed = "abc\b\b\bbc \b\b\b"},
    {.name = "del_delete", .keys = key_stream({"abc\x01\x7f\r"}),
     .result = ENTERED, .dest_after = "bc", .echoed = "abc\b\b\bbc \b\b\b"},
    {.name = "delete_key", .keys = key_stream({"abc\x01", KEY_DELETE, "\r"}),
     .result = ENTERED, .dest_after = "bc", .echoed = "abc\b\b\bbc \b\b\b"},
    {.name = "delete_at_end", .keys = key_stream({"abc\x07\r"}),
     .result = ENTERED, .dest_after = "abc", .echoed = "abc"},
    {.name = "backspace_at_end", .keys = key_stream({"abc\b\r"}),
     .result = ENTERED, .dest_after = "ab", .echoed = "abc\b \b"},
    {.name = "backspace_mid_line", .keys = key_stream({"abc\x13\b\r"}),
     .result = ENTERED, .dest_after = "ac", .echoed = "abc\b\bc \b\b"},
    {.name = "backspace_at_start", .keys = key_stream({"\ba\r"}),
     .result = ENTERED, .dest_after = "a", .echoed = "a"},
    {.name = "backspace_to_empty", .old_value = "OLD", .keys = key_stream({"a\b\r"}),
     .result = NOTHING, .dest_after = "OLD", .echoed = "a\b \b"},
    // Insert mode.
    {.name = "ctrl_v_insert", .keys = key_stream({"abc\x01\x16X\r"}),
     .result = ENTERED, .dest_after = "Xabc", .echoed = "abc\b\b\bXabc\b\b\b"},
    {.name = "insert_key", .keys = key_stream({"abc\x01", KEY_INSERT, "X\r"}),
     .result = ENTERED, .dest_after = "Xabc", .echoed = "abc\b\b\bXabc\b\b\b"},
    {.name = "insert_toggled_back", .keys = key_stream({"abc\x01\x16\x16X\r"}),
     .result = ENTERED, .dest_after = "Xbc", .echoed = "abc\b\b\bX"},
    // Erase and recall.
    {.name = "ctrl_y_erases", .old_value = "OLD", .keys = key_stream({"abc\x19", "d\r"}),
     .result = ENTERED, .dest_after = "d", .echoed = "abc\b\b\b   \b\b\bd"},
    {.name = "ctrl_y_then_enter", .old_value = "OLD", .keys = key_stream({"abc\x19\r"}),
     .result = NOTHING, .dest_after = "OLD", .echoed = "abc\b\b\b   \b\b\b"},
    {.name = "ctrl_r_on_empty_line", .old_value = "OLD", .keys = key_stream({"\x12\r"}),
     .result = ENTERED, .dest_after = "OLD", .echoed = "OLD"},
    {.name = "ctrl_r_after_text", .old_value = "XY", .keys = key_stream({"ab\x12\r"}),
     .result = ENTERED, .dest_after = "abXY", .echoed = "abXY"},
    {.name = "ctrl_r_without_room", .size = 5, .old_value = "XYZ", .keys = key_stream({"ab\x12\r"}),
     .result = ENTERED, .dest_after = "abXY", .echoed = "abXY"},
    {.name = "ctrl_r_in_full_line", .size = 4, .old_value = "XY", .keys = key_stream({"abc\x12\r"}),
     .result = ENTERED, .dest_after = "abc", .echoed = "abc"},
    {.name = "ctrl_r_insert_mid_line", .old_value = "XY", .keys = key_stream({"ab\x01\x16\x12\r"}),
     .result = ENTERED, .dest_after = "XYab", .echoed = "ab\b\bXYab\b\b"},
    {.name = "ctrl_r_insert_full_line", .size = 4, .old_value = "XY", .keys = key_stream({"abc\x01\x16\x12\r"}),
     .result = ENTERED, .dest_after = "XYa", .echoed = "abc\b\b\bXYa\b"},
    {.name = "ctrl_r_skips_the_set", .size = 5, .allowed = DIGITS, .old_value = "ab", .keys = key_stream({"\x12\r"}),
     .result = ENTERED, .dest_after = "ab", .echoed = "ab"},
    // A line of one character.
    {.name = "size_2_full", .size = 2, .allowed = "TDNPEASHtdnpeash", .old_value = "N", .keys = key_stream({"xsa\r"}),
     .result = ENTERED, .dest_after = "s", .echoed = "s"},
    {.name = "size_2_overwrite", .size = 2, .keys = key_stream({"a\x13" "b\r"}),
     .result = ENTERED, .dest_after = "b", .echoed = "a\bb"},
    {.name = "size_2_insert", .size = 2, .keys = key_stream({"a\x13\x16" "b\r"}),
     .result = ENTERED, .dest_after = "b", .echoed = "a\bb"},
    // A full line of 35 characters.
    {.name = "size_36_full", .keys = key_stream({A35.c_str(), "9\r"}),
     .result = ENTERED, .dest_after = A35, .echoed = A35},
    {.name = "size_36_overwrite", .keys = key_stream({A35.c_str(), "\x01x\r"}),
     .result = ENTERED, .dest_after = "x" + A35.substr(1), .echoed = A35 + B35 + "x"},
    {.name = "size_36_insert_drops_last", .keys = key_stream({A35.c_str(), "\x01\x16x\r"}),
     .result = ENTERED, .dest_after = "x" + A35.substr(0, 34), .echoed = A35 + B35 + "x" + A35.substr(0, 34) + B34},
    // Permitted characters.
    {.name = "digits_only", .size = 5, .allowed = DIGITS, .keys = key_stream({"12a3.\r"}),
     .result = ENTERED, .dest_after = "123", .echoed = "123"},
    {.name = "controls_refused_without_set", .keys = key_stream({"a\t\x02", KEY_F1, "b\r"}),
     .result = ENTERED, .dest_after = "ab", .echoed = "ab"},
    {.name = "above_127_refused_without_set", .keys = key_stream({"a\xe9\x80", "b\r"}),
     .result = ENTERED, .dest_after = "ab", .echoed = "ab"},
    {.name = "above_127_refused_with_set", .allowed = "1\xe9\x80", .keys = key_stream({"1\xe9\x80", "1\r"}),
     .result = ENTERED, .dest_after = "11", .echoed = "11"},
};
// clang-format on

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineInputTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineInputTest, KeyStream) {
  const LineCase& c = GetParam();
  FakeEditor f;
  // A row whose keys do not finish the line leaves the editor waiting, which ends in UserTimedOut
  // as in the idle typist's test below, not in a wrong result.
  type_when_waiting(f, c.keys, {.after = AfterKeys::KeepWaiting});
  // Larger than the largest size in the table, 36, and zeroed, so the text in it is terminated
  // from the start.
  std::vector<char> dest(64, '\0');
  std::strcpy(dest.data(), c.old_value);
  EXPECT_EQ(line_input(f.ed, c.size, dest.data(), c.allowed), c.result);
  // Compares up to the first NUL, so this also checks that a shorter new line is terminated: "d"
  // over "OLD" must not read as "dLD".
  EXPECT_EQ(std::string(dest.data()), c.dest_after);
  // An exact match, so a needless redraw fails a row even when the screen would look the same.
  EXPECT_EQ(f.console.output, c.echoed);
  // With a local typist the serial driver must not be called at all, not even for its status.
  EXPECT_TRUE(f.line.calls.empty());
}

// The row's name becomes part of the test's name. GoogleTest accepts only letters, digits and
// underscores there and needs each name to be unique, so a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, LineInputTest, ::testing::ValuesIn(CASES),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(LineInputExits, CarrierLossLeavesDestUnchanged) {
  FakeEditor f;
  // Puts the caller on the line, so that keys come from there, the echo goes there and the carrier
  // matters.
  f.ed.offline = false;
  type_when_waiting(f, "ab", {.where = TypedAt::Line, .after = AfterKeys::KeepWaiting});
  // The carrier drops at the first status call after both characters have been echoed. The loss
  // thus falls in the middle of a line with text already typed, not before the first key.
  f.line.on_call = [](FakeFossil& line, std::uint8_t function) {
    if (function == fossil::STATUS && line.sent == "ab") line.carrier = false;
  };
  char dest[36] = "OLD";
  EXPECT_THROW(line_input(f.ed, 36, dest, nullptr), CarrierLost);
  // The typed "ab" must not reach dest, since no Enter confirmed it.
  EXPECT_STREQ(dest, "OLD");
  // Nothing more may be sent once the carrier is gone.
  EXPECT_EQ(f.line.sent, "ab");
}

TEST(LineInputExits, IdleTypistTimesOut) {
  FakeEditor f;
  // No Enter follows the two characters, so the wait for the next key can end only by the time
  // limit.
  type_when_waiting(f, "ab", {.after = AfterKeys::KeepWaiting});
  char dest[36] = "OLD";
  // Running out of time leaves by an exception and not by a LineEnd, so the caller cannot take it
  // for an empty line.
  EXPECT_THROW(line_input(f.ed, 36, dest, nullptr), UserTimedOut);
  EXPECT_STREQ(dest, "OLD");
}

TEST(RedrawTail, NegativeBlanksCountAsNone) {
  FakeEditor f;
  // Starts at index 1, so "bcd" is written and three backspaces return to the b. If the -4 were
  // counted, the number of steps back would be 3 - 4 = -1.
  redraw_tail(f.ed, "abcd", 1, -4);
  EXPECT_EQ(f.console.output, "bcd\b\b\b");
  f.console.output.clear();
  // Starting at the end of the text leaves nothing to rewrite: just the two blanks go out, and the
  // cursor returns over both.
  redraw_tail(f.ed, "ab", 2, 2);
  EXPECT_EQ(f.console.output, "  \b\b");
}

}  // namespace
