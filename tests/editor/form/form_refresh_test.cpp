// SPDX-License-Identifier: MIT
// The full-screen form kept up to date in place, checked as a person sees
// it: what the editor sends goes through a terminal emulator, and the
// screen after in-place updates must be the screen a whole drawing of the
// same record gives.
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "tests/editor/form/form_support.h"

namespace {

// Drives one editor through successive records and compares the terminal it leaves behind with a
// fresh drawing of the same state. ShownState values go into the editor through apply, show_record
// writes to the fake console, and those bytes feed a TerminalScreen that keeps whatever was there
// before, so stale characters show up as differences. Other tests compare the raw bytes of a
// single move, or what a caller on the line receives. The fixture's screen and its count of bytes
// already fed belong together: output must reach that screen once and in order.
class FormRefresh : public ::testing::Test {
 protected:
  // Declared before ed, which refers into it: members are initialised in the order they are
  // declared.
  FakeEditor fx;
  EditorState& ed = fx.ed;
  TerminalScreen screen;
  // Length of the console output already fed to screen. The console keeps all its output, so
  // feeding it from the start again would replay old drawings over the current one.
  std::size_t sent = 0;

  // Shows the state the way the main loop does; returns the bytes sent.
  std::string show(const ShownState& s) {
    // apply only changes the state; show_record then decides what has to be written. The terminal
    // is not reset between calls, which is what lets remains of an earlier record survive to be
    // found.
    apply(ed, s);
    show_record(ed);
    std::string bytes = fx.console.output.substr(sent);
    sent = fx.console.output.size();
    screen.feed(bytes);
    return bytes;
  }

  // The reference comes from a new editor and an empty terminal, so it cannot carry anything over
  // from earlier steps. Call it after show with the same state, since it compares the fixture's
  // screen as it stands. Both sides pass through without_known_differences, or the capital letter
  // of the tabs value would fail the comparison.
  void expect_whole_drawing_of(const ShownState& s, const std::string& step) {
    const std::vector<std::string> whole = whole_drawing(s);
    EXPECT_EQ(without_known_differences(screen.rows()), without_known_differences(whole))
        << step << "\nin place:\n"
        << screen.dump() << "whole drawing:\n"
        << numbered(whole);
  }
};

// Takes the record by value and returns the changed copy, so several variants can be built from
// one base without affecting each other.
UserRecord with(UserRecord r, const std::function<void(UserRecord&)>& change) {
  change(r);
  return r;
}

// Records that differ in every field, in the longest and the shortest forms
// their values take, including values only a damaged file holds.
std::vector<ShownState> walk_steps(bool expanded, bool main_file_mode) {
  const UserRecord base = typical_record();
  // Mostly values at the ends of their ranges, so that the records after it have the most old text
  // to cover: 65535 calls, and signed fields at 32767 and -32768, the latter six characters wide.
  const UserRecord wide = with(base, [](UserRecord& r) {
    set_text(r.name, "Christopher Montgomery-Smith Junior");
    set_text(r.address, "1234 Long Meadow Road, Georgetown 99");
    set_text(r.password, "Zmodem99Zmodem9");
    set_text(r.last_call_date, "01 Jan 00  00:00:00");
    r.privilege = Sysop;  // above the password limit: no password shown
    r.help_level = Expert;
    r.status_flags = STATUS_MARK | 0x0100;
    r.tabs_sent = 5;
    r.times_called = 65535;
    r.time_today = -32768;
    r.credit_cents = 32767;
    r.debit_cents = 5;
    r.last_msg_area = -32768;
    r.last_file_area = 32767;
    r.option_bits = OPT_LORE | OPT_MORE | OPT_GRAPHICS | OPT_CLRSCRN | 0x0100;
    r.upload_kb = 32767;
    r.download_kb = -1;
    r.download_today_kb = -32768;
    r.screen_width = 255;
    r.screen_height = 0;
  });
  // Follows wide in the walk, so the two-letter name has to blank out a 35-character one, and the
  // levels without a name have to replace levels that had one.
  const UserRecord odd = with(base, [](UserRecord& r) {
    set_text(r.name, "Bo");
    r.privilege = 3;   // between two levels: no name
    r.help_level = 5;  // not a help level
    r.debit_cents = 12345;
    // The record before has this bit together with STATUS_MARK, so the mark text must disappear
    // although the flags are still not zero.
    r.status_flags = 0x0100;  // only a bit that is never shown
  });
  // Here the danger is reading past a field or looking up a name with an index out of range:
  // neither text field has a terminator, and the levels are 99 and -7.
  const UserRecord damaged = with(base, [](UserRecord& r) {
    r.name.fill('X');  // no NUL inside the field
    r.last_call_date.fill('9');
    r.privilege = 99;
    r.help_level = -7;
    r.tabs_sent = -1;
    r.credit_cents = -32768;
    r.debit_cents = -5;
  });
  // Leaves password_limit at its default of 6, the limit that hides the password of wide.
  auto at = [&](std::int16_t count, std::int16_t index, const UserRecord& r) {
    return ShownState{.expanded = expanded,
                      .main_file_mode = main_file_mode,
                      .record_count = count,
                      .current_index = index,
                      .record = r};
  };
  // The order matters, since each step is drawn over the one before. Records 5 and 6 are
  // identical, so only the number changes; wide comes back after the new user to go from short
  // values to long ones; the last two steps raise the record count to 2001 and then shrink the
  // number from 2000 to 0.
  return {
      at(2000, 1234, base), at(2000, 5, wide),    at(2000, 6, wide),
      at(2000, 7, odd),     at(2000, 8, damaged), at(2000, 9, new_user_record()),
      at(2000, 10, wide),   at(2001, 2000, base), at(2001, 0, base),
  };
}

class FormWalk : public FormRefresh,
                 public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

// All steps share one editor and one terminal, so a fault in an early step can also show in later
// ones; the first failing step is the one to look at. The step counter tells apart steps whose
// records look alike.
TEST_P(FormWalk, InPlaceUpdatesLookLikeAWholeDrawing) {
  const auto [expanded, main_file_mode] = GetParam();
  int step = 0;
  for (const ShownState& s : walk_steps(expanded, main_file_mode)) {
    show(s);
    expect_whole_drawing_of(s, "step " + std::to_string(step++) + ", record " +
                                   std::to_string(s.current_index));
  }
  // After the whole walk the editor must still regard the form as being on the screen.
  EXPECT_TRUE(ed.form_drawn);
}

// Runs the walk for all four pairs of layout and file mode. The names must be unique and made of
// letters and digits, for example BriefUserOld for false, false.
INSTANTIATE_TEST_SUITE_P(Layouts, FormWalk,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& tested) {
                           return std::string(std::get<0>(tested.param) ? "Expanded" : "Brief") +
                                  (std::get<1>(tested.param) ? "UserBbs" : "UserOld");
                         });

// Both records are built from the same base, so an empty change in the second one means a return
// to the typical value: "marked to unmarked" relies on this. Most cases move from record 1 to 2,
// keeping the number one digit wide, so that only the named field can leave remains.
TEST_F(FormRefresh, NoRemainsOfALongerOldValue) {
  const UserRecord base = typical_record();
  struct Case {
    const char* what;
    std::int16_t from_index, to_index;
    std::function<void(UserRecord&)> from, to;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"name of 10 characters to 2", 1, 2,
       [](UserRecord& r) { set_text(r.name, "Abcdefghij"); },
       [](UserRecord& r) { set_text(r.name, "Ab"); }},
      {"record number 1234 to 5", 1234, 5, [](UserRecord&) {}, [](UserRecord&) {}},
      {"-32768 to 7 on the right of the upper rows", 1, 2,
       [](UserRecord& r) { r.time_today = -32768; }, [](UserRecord& r) { r.time_today = 7; }},
      {"-32768 to 7 on the right of the lower rows", 1, 2,
       [](UserRecord& r) { r.download_kb = -32768; }, [](UserRecord& r) { r.download_kb = 7; }},
      {"number of calls 65535 to 1", 1, 2, [](UserRecord& r) { r.times_called = 65535; },
       [](UserRecord& r) { r.times_called = 1; }},
      {"credit $327.67 to $0.05", 1, 2, [](UserRecord& r) { r.credit_cents = 32767; },
       [](UserRecord& r) { r.credit_cents = 5; }},
      {"debit $12.34 to $0.00", 1, 2, [](UserRecord& r) { r.debit_cents = 1234; },
       [](UserRecord& r) { r.debit_cents = 0; }},
      {"debit of a damaged file, -$327.68, to $0.00", 1, 2,
       [](UserRecord& r) { r.debit_cents = -32768; }, [](UserRecord& r) { r.debit_cents = 0; }},
      {"privilege Asst. Sysop to Twit", 1, 2, [](UserRecord& r) { r.privilege = AsstSysop; },
       [](UserRecord& r) { r.privilege = Twit; }},
      {"shown password to a hidden one", 1, 2,
       [](UserRecord& r) { set_text(r.password, "Longpassword12"); },
       [](UserRecord& r) { r.privilege = Hidden; }},
      {"marked to unmarked", 1, 2, [](UserRecord& r) { r.status_flags = STATUS_MARK; },
       [](UserRecord&) {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new editor for each case, so that its first record is drawn whole and nothing from the
    // previous case can hide or cause a difference.
    FakeEditor local;
    TerminalScreen local_screen;
    const ShownState from{.record_count = 2000,
                          .current_index = c.from_index,
                          .record = with(base, c.from)};
    const ShownState to{.record_count = 2000,
                        .current_index = c.to_index,
                        .record = with(base, c.to)};
    apply(local.ed, from);
    show_record(local.ed);
    apply(local.ed, to);
    show_record(local.ed);
    // Both drawings are fed in one go; the terminal handles the bytes in order, so the second
    // still lands on top of the first.
    local_screen.feed(local.console.output);
    EXPECT_EQ(without_known_differences(local_screen.rows()),
              without_known_differences(whole_drawing(to)))
        << c.what << "\n"
        << local_screen.dump();
  }
}

// On a slow line every byte is a wait for the caller: a move between two
// records sends the new record number and the fields that differ, nothing
// else.
TEST_F(FormRefresh, AMoveSendsOnlyTheRecordNumberAndTheChangedField) {
  // Leaves the record as it is, for cases where one side needs no change.
  const auto same = [](UserRecord&) {};
  struct Case {
    const char* what;
    bool expanded;
    bool main_file_mode;
    std::function<void(UserRecord&)> from, to;
    // What follows the record number; empty when the change concerns something that is not on the
    // screen.
    std::string field_bytes;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"nothing differs", true, true, same, same, ""},
      {"name, 10 characters to 2", true, true,
       [](UserRecord& r) { set_text(r.name, "Abcdefghij"); },
       [](UserRecord& r) { set_text(r.name, "Ab"); }, "\033[4;13fAb        "},
      {"privilege", true, true, same, [](UserRecord& r) { r.privilege = Extra; },
       "\033[7;13fExtra "},
      {"help level", true, true, same, [](UserRecord& r) { r.help_level = Expert; },
       "\033[9;13fExpert"},
      {"mark in USER.BBS", true, true, same,
       [](UserRecord& r) { r.status_flags |= STATUS_MARK; }, "\033[3;14f (Deleted) "},
      {"mark in USER.OLD", false, false, same,
       [](UserRecord& r) { r.status_flags |= STATUS_MARK; }, "\033[3;14f (Selected)"},
      {"tabs", true, true, same, [](UserRecord& r) { r.tabs_sent = 1; }, "\033[10;13fSend  "},
      {"number of calls", true, true, same, [](UserRecord& r) { r.times_called = 12; },
       "\033[11;13f12    "},
      {"credit", true, true, same, [](UserRecord& r) { r.credit_cents = 1234; },
       "\033[5;64f$12.34   "},
      {"uploads to -32768", true, true, same, [](UserRecord& r) { r.upload_kb = -32768; },
       "\033[10;36f-32768"},
      {"uploads from -32768", true, true, [](UserRecord& r) { r.upload_kb = -32768; },
       [](UserRecord& r) { r.upload_kb = 5; }, "\033[10;36f5     "},
      {"width", true, true, same, [](UserRecord& r) { r.screen_width = 255; },
       "\033[14;36f255"},
      {"graphics", true, true, same, [](UserRecord& r) { r.option_bits |= OPT_GRAPHICS; },
       "\033[9;36fYes"},
      {"password of a user above the limit", true, true,
       [](UserRecord& r) { r.privilege = Sysop; },
       [](UserRecord& r) { set_text(r.password, "Other"); }, ""},
      {"a field the brief layout does not show", false, true, same,
       [](UserRecord& r) { r.time_today = 59; }, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    FakeEditor local;
    const UserRecord from = with(typical_record(), c.from);
    apply(local.ed, ShownState{.expanded = c.expanded,
                               .main_file_mode = c.main_file_mode,
                               .record_count = 20,
                               .current_index = 7,
                               .record = from});
    show_record(local.ed);
    // Drops the first drawing, so that only the bytes of the move are compared.
    local.console.output.clear();
    apply(local.ed, ShownState{.expanded = c.expanded,
                               .main_file_mode = c.main_file_mode,
                               .record_count = 20,
                               .current_index = 8,
                               .record = with(from, c.to)});
    // Here the second record is built on the first, not on the typical one: the user above the
    // limit is still Sysop when the password changes, so nothing may be sent for it.
    show_record(local.ed);
    // Going from 7 to 8 keeps the number one digit wide, so a single character at row 3, column 8
    // is enough and no blanks follow it.
    EXPECT_EQ(local.console.output, "\033[3;8f8" + c.field_bytes) << c.what;
  }
}

// The refresh records what it put on the screen, just as the whole drawing
// does, so showing the same record again sends nothing.
TEST(FormRefreshSame, ShowingTheSameRecordAgainSendsNothing) {
  UserRecord other = typical_record();
  set_text(other.name, "Bob Brown");
  other.privilege = Extra;
  other.upload_kb = 1;
  for (bool expanded : {true, false}) {
    FakeEditor local;
    apply(local.ed, ShownState{.expanded = expanded,
                               .record_count = 20,
                               .current_index = 7,
                               .record = typical_record()});
    show_record(local.ed);
    local.console.output.clear();
    show_record(local.ed);
    EXPECT_EQ(local.console.output, "") << (expanded ? "expanded" : "brief") << ", after drawing";
    apply(
        local.ed,
        ShownState{.expanded = expanded, .record_count = 21, .current_index = 8, .record = other});
    show_record(local.ed);
    // The move itself does send bytes; clearing them here leaves only what the repeated call
    // writes.
    local.console.output.clear();
    show_record(local.ed);
    EXPECT_EQ(local.console.output, "") << (expanded ? "expanded" : "brief") << ", after a move";
  }
}

TEST_F(FormRefresh, ACallerOnTheLineSeesTheSameScreen) {
  // Must be set before the first record is shown, or the line would lack the drawing that later
  // updates build on.
  ed.offline = false;
  for (const ShownState& s : walk_steps(true, true)) show(s);
  TerminalScreen caller;
  caller.feed(fx.line.sent);
  EXPECT_EQ(caller.rows(), screen.rows()) << caller.dump();
}

// A caller whose terminal shows UTF-8 gets each CP437 character as one
// character on the screen, so a shorter value leaves no remains of a
// longer one with more letters outside ASCII.
TEST_F(FormRefresh, AUtf8CallerSeesNoRemainsOfAnOldValue) {
  ed.offline = false;
  ed.line_code_page = cp437_upper_half();
  ASSERT_NE(ed.line_code_page, nullptr);
  ShownState s{.record_count = 2, .record = typical_record()};
  set_text(s.record.name, "J\x94rg M\x81ller");
  // The literal is split because a hex escape takes in every hex digit after it: the "e" of the
  // street name would become part of \xe1.
  set_text(s.record.address,
           "Stra\xe1"
           "e 5, K\x94ln");
  show(s);
  TerminalScreen before(true);
  before.feed(fx.line.sent);
  // rfind with position 0 matches only at the start of the row, so this tests a prefix. The name
  // takes 11 columns but 13 bytes in UTF-8, so counting bytes as columns would misplace what
  // follows.
  EXPECT_EQ(before.row(4).rfind("    [N]ame: J\u00f6rg M\u00fcller   ", 0), 0u) << before.dump();
  EXPECT_EQ(before.row(5).rfind("    [A]ddr: Stra\u00dfe 5, K\u00f6ln   ", 0), 0u) << before.dump();
  s.current_index = 1;
  set_text(s.record.name, "Ann");
  set_text(s.record.address, "Gasse 1");
  show(s);
  // A fresh terminal that gets everything sent since the start, the first record included, so
  // remains of the longer name would be visible.
  TerminalScreen caller(true);
  caller.feed(fx.line.sent);
  EXPECT_EQ(caller.row(4).substr(0, 16), "    [N]ame: Ann ") << caller.dump();
  // The first character after the short name that is not blank must be the start of the next
  // label; anything earlier would be left over from "Müller".
  EXPECT_EQ(caller.row(4).find_first_not_of(' ', 16), caller.row(4).find("[T]ime"))
      << caller.dump();
  EXPECT_EQ(caller.row(5).substr(0, 19), "    [A]ddr: Gasse 1") << caller.dump();
  EXPECT_EQ(caller.row(5).find_first_not_of(' ', 19), caller.row(5).find("[$]")) << caller.dump();
}

// The values sit on both sides of the points where the width changes: 9 and 10, 9999 and 10000,
// and the same with a sign, where -9999 takes five columns and -10000 six. Zero still takes one
// digit, and -32768 has no positive counterpart in 16 bits.
TEST(FormNumberWidth, CountsDigitsAndSign) {
  // clang-format off
  const std::vector<std::pair<std::int16_t, int>> cases = {
      {0, 1},     {9, 1},     {10, 2},    {99, 2},     {100, 3},    {9999, 4},
      {10000, 5}, {32767, 5}, {-1, 2},    {-10, 3},    {-9999, 5},  {-10000, 6},
      {-32767, 6}, {-32768, 6},
  };
  // clang-format on
  for (const auto& [n, width] : cases) EXPECT_EQ(number_width(n), width) << n;
}

}  // namespace
