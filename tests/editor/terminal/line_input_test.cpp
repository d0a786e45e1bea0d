// Key streams through line_input: what it answers, what dest holds after,
// and every byte it echoed.  The typist hands over one key each time the
// editor waits, so no key is swallowed by the echo of the one before.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "editor/line_input.h"
#include "editor/terminal.h"
#include "tests/support/fake_platform.h"

namespace {

// A key stream written as text pieces and extended keys.
struct Piece {
  Piece(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) keys.push_back(static_cast<unsigned char>(*p));
  }
  Piece(KeyCode key) : keys{key} {}
  std::vector<KeyCode> keys;
};

std::deque<KeyCode> stream(std::initializer_list<Piece> pieces) {
  std::deque<KeyCode> all;
  for (const Piece& p : pieces) all.insert(all.end(), p.keys.begin(), p.keys.end());
  return all;
}

// Types the script one key per idle wait, into the console or the line.
void attach_typist(FakeEditor& f, std::deque<KeyCode> script, bool on_line = false) {
  f.clock.on_idle = [&f, script, on_line](FakeClock&) mutable {
    if (script.empty()) return;
    if (on_line) {
      f.line.input.push_back(static_cast<std::uint8_t>(script.front()));
    } else {
      f.console.keys.push_back(script.front());
    }
    script.pop_front();
  };
}

constexpr LineEnd ENTERED = LineEnd::Entered;
constexpr LineEnd NOTHING = LineEnd::NothingEntered;

struct LineCase {
  const char* name;
  int size;
  const char* allowed;
  const char* old_value;
  std::deque<KeyCode> keys;
  LineEnd result;
  std::string dest_after;
  std::string echoed;
};

const std::string A35 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";
const std::string B35(35, '\b');
const std::string B34(34, '\b');
const char* DIGITS = "0123456789";

const LineCase CASES[] = {
    // Finishing.
    {"enter_on_empty_line", 36, nullptr, "OLD", stream({"\r"}), NOTHING, "OLD", ""},
    {"typed_line", 36, nullptr, "OLD", stream({"abc\r"}), ENTERED, "abc", "abc"},
    {"enter_mid_line_takes_all", 36, nullptr, "OLD", stream({"abc", KEY_HOME, "\r"}), ENTERED, "abc", "abc\b\b\b"},
    {"esc_esc_cancels", 36, nullptr, "OLD", stream({"ab\x1b\x1b"}), NOTHING, "OLD", "ab"},
    // The escape states.
    {"esc_other_drops_both", 36, nullptr, "", stream({"a\x1bxb\r"}), ENTERED, "ab", "ab"},
    {"esc_O_drops_three", 36, nullptr, "", stream({"a\x1bOxb\r"}), ENTERED, "ab", "ab"},
    {"esc_bracket_left", 36, nullptr, "", stream({"abc\x1b[D\x1b[DX\r"}), ENTERED, "aXc", "abc\b\bX"},
    {"esc_bracket_home_end", 36, nullptr, "", stream({"abc\x1b[HX\x1b[KY\r"}), ENTERED, "XbcY", "abc\b\b\bXbcY"},
    {"esc_bracket_right", 36, nullptr, "", stream({"abc\x1b[H\x1b[CX\r"}), ENTERED, "aXc", "abc\b\b\baX"},
    {"esc_bracket_up_down_and_unknown", 36, nullptr, "", stream({"a\x1b[A\x1b[B\x1b[E\x1b[Z\x1b[\x1b" "b\r"}), ENTERED,
     "ab", "ab"},
    // Cursor movement, local and control keys alike.
    {"ctrl_a_home", 36, nullptr, "", stream({"abc\x01X\r"}), ENTERED, "Xbc", "abc\b\b\bX"},
    {"home_key", 36, nullptr, "", stream({"abc", KEY_HOME, "X\r"}), ENTERED, "Xbc", "abc\b\b\bX"},
    {"ctrl_d_right", 36, nullptr, "", stream({"abc\x01\x04X\r"}), ENTERED, "aXc", "abc\b\b\baX"},
    {"right_key_at_end", 36, nullptr, "", stream({"ab", KEY_RIGHT, "c\r"}), ENTERED, "abc", "abc"},
    {"ctrl_f_end", 36, nullptr, "", stream({"abc\x01\x06X\r"}), ENTERED, "abcX", "abc\b\b\babcX"},
    {"end_key", 36, nullptr, "", stream({"abc\x01", KEY_END, "X\r"}), ENTERED, "abcX", "abc\b\b\babcX"},
    {"ctrl_s_left", 36, nullptr, "", stream({"ab\x13X\r"}), ENTERED, "aX", "ab\bX"},
    {"left_key_at_start", 36, nullptr, "", stream({KEY_LEFT, "a\r"}), ENTERED, "a", "a"},
    {"up_down_ignored", 36, nullptr, "", stream({"a", KEY_UP, KEY_DOWN, "b\r"}), ENTERED, "ab", "ab"},
    // Deleting.
    {"ctrl_g_delete", 36, nullptr, "", stream({"abc\x01\x07\r"}), ENTERED, "bc", "abc\b\b\bbc \b\b\b"},
    {"del_delete", 36, nullptr, "", stream({"abc\x01\x7f\r"}), ENTERED, "bc", "abc\b\b\bbc \b\b\b"},
    {"delete_key", 36, nullptr, "", stream({"abc\x01", KEY_DELETE, "\r"}), ENTERED, "bc", "abc\b\b\bbc \b\b\b"},
    {"delete_at_end", 36, nullptr, "", stream({"abc\x07\r"}), ENTERED, "abc", "abc"},
    {"backspace_at_end", 36, nullptr, "", stream({"abc\b\r"}), ENTERED, "ab", "abc\b \b"},
    {"backspace_mid_line", 36, nullptr, "", stream({"abc\x13\b\r"}), ENTERED, "ac", "abc\b\bc \b\b"},
    {"backspace_at_start", 36, nullptr, "", stream({"\ba\r"}), ENTERED, "a", "a"},
    {"backspace_to_empty", 36, nullptr, "OLD", stream({"a\b\r"}), NOTHING, "OLD", "a\b \b"},
    // Insert mode.
    {"ctrl_v_insert", 36, nullptr, "", stream({"abc\x01\x16X\r"}), ENTERED, "Xabc", "abc\b\b\bXabc\b\b\b"},
    {"insert_key", 36, nullptr, "", stream({"abc\x01", KEY_INSERT, "X\r"}), ENTERED, "Xabc", "abc\b\b\bXabc\b\b\b"},
    {"insert_toggled_back", 36, nullptr, "", stream({"abc\x01\x16\x16X\r"}), ENTERED, "Xbc", "abc\b\b\bX"},
    // Erase and recall.
    {"ctrl_y_erases", 36, nullptr, "OLD", stream({"abc\x19", "d\r"}), ENTERED, "d", "abc\b\b\b   \b\b\bd"},
    {"ctrl_y_then_enter", 36, nullptr, "OLD", stream({"abc\x19\r"}), NOTHING, "OLD", "abc\b\b\b   \b\b\b"},
    {"ctrl_r_on_empty_line", 36, nullptr, "OLD", stream({"\x12\r"}), ENTERED, "OLD", "OLD"},
    {"ctrl_r_after_text", 36, nullptr, "XY", stream({"ab\x12\r"}), ENTERED, "abXY", "abXY"},
    {"ctrl_r_without_room", 5, nullptr, "XYZ", stream({"ab\x12\r"}), ENTERED, "abXY", "abXY"},
    {"ctrl_r_in_full_line", 4, nullptr, "XY", stream({"abc\x12\r"}), ENTERED, "abc", "abc"},
    {"ctrl_r_insert_mid_line", 36, nullptr, "XY", stream({"ab\x01\x16\x12\r"}), ENTERED, "XYab", "ab\b\bXYab\b\b"},
    {"ctrl_r_insert_full_line", 4, nullptr, "XY", stream({"abc\x01\x16\x12\r"}), ENTERED, "XYa", "abc\b\b\bXYa\b"},
    {"ctrl_r_skips_the_set", 5, DIGITS, "ab", stream({"\x12\r"}), ENTERED, "ab", "ab"},
    // A line of one character.
    {"size_2_full", 2, "TDNPEASHtdnpeash", "N", stream({"xsa\r"}), ENTERED, "s", "s"},
    {"size_2_overwrite", 2, nullptr, "", stream({"a\x13" "b\r"}), ENTERED, "b", "a\bb"},
    {"size_2_insert", 2, nullptr, "", stream({"a\x13\x16" "b\r"}), ENTERED, "b", "a\bb"},
    // A full line of 35 characters.
    {"size_36_full", 36, nullptr, "", stream({A35.c_str(), "9\r"}), ENTERED, A35, A35},
    {"size_36_overwrite", 36, nullptr, "", stream({A35.c_str(), "\x01x\r"}), ENTERED, "x" + A35.substr(1),
     A35 + B35 + "x"},
    {"size_36_insert_drops_last", 36, nullptr, "", stream({A35.c_str(), "\x01\x16x\r"}), ENTERED,
     "x" + A35.substr(0, 34), A35 + B35 + "x" + A35.substr(0, 34) + B34},
    // Permitted characters.
    {"digits_only", 5, DIGITS, "", stream({"12a3.\r"}), ENTERED, "123", "123"},
    {"controls_refused_without_set", 36, nullptr, "", stream({"a\t\x02", KEY_F1, "b\r"}), ENTERED, "ab", "ab"},
    {"above_127_refused_without_set", 36, nullptr, "", stream({"a\xe9\x80", "b\r"}), ENTERED, "ab", "ab"},
    {"above_127_refused_with_set", 36, "1\xe9\x80", "", stream({"1\xe9\x80", "1\r"}), ENTERED, "11", "11"},
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineInputTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineInputTest, KeyStream) {
  const LineCase& c = GetParam();
  FakeEditor f;
  attach_typist(f, c.keys);
  std::vector<char> dest(64, '\0');
  std::strcpy(dest.data(), c.old_value);
  EXPECT_EQ(line_input(f.ed, c.size, dest.data(), c.allowed), c.result);
  EXPECT_EQ(std::string(dest.data()), c.dest_after);
  EXPECT_EQ(f.console.output, c.echoed);
  EXPECT_TRUE(f.line.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, LineInputTest, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LineInputExits, CarrierLossLeavesDestUnchanged) {
  FakeEditor f;
  f.ed.offline = false;
  attach_typist(f, stream({"ab"}), true);
  f.line.on_call = [](FakeFossil& line, std::uint8_t function) {
    if (function == fossil::STATUS && line.sent == "ab") line.carrier = false;
  };
  char dest[36] = "OLD";
  EXPECT_THROW(line_input(f.ed, 36, dest, nullptr), CarrierLost);
  EXPECT_STREQ(dest, "OLD");
  EXPECT_EQ(f.line.sent, "ab");
}

TEST(LineInputExits, IdleTypistTimesOut) {
  FakeEditor f;
  attach_typist(f, stream({"ab"}));
  char dest[36] = "OLD";
  EXPECT_THROW(line_input(f.ed, 36, dest, nullptr), UserTimedOut);
  EXPECT_STREQ(dest, "OLD");
}

TEST(RedrawTail, NegativeBlanksCountAsNone) {
  FakeEditor f;
  redraw_tail(f.ed, "abcd", 1, -4);
  EXPECT_EQ(f.console.output, "bcd\b\b\b");
  f.console.output.clear();
  redraw_tail(f.ed, "ab", 2, 2);
  EXPECT_EQ(f.console.output, "  \b\b");
}

}  // namespace
