// SPDX-License-Identifier: MIT
// The full-screen form: after the whole drawing, each showing rewrites only
// the values that differ from what is on the screen.  A caller on a slow
// line waits for every byte, so an unchanged value sends nothing at all and
// a changed one goes out as one cursor position and the padded value.
#include "editor/form.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/money.h"
#include "common/vocabulary.h"
#include "editor/screens.h"
#include "editor/terminal.h"

namespace {

// The table of a vocabulary: slot i holds the text of value first + i.
struct ChoiceTable {
  int first = 0;
  int size = 0;
  std::array<std::string, PRIVILEGE_SLOTS> texts;
  std::array<const char*, PRIVILEGE_SLOTS> pointers{};
};

ChoiceTable make_table(int first, int size, std::string (*text)(int)) {
  ChoiceTable t;
  t.first = first;
  t.size = size;
  for (int i = 0; i < size; ++i) {
    t.texts[i] = text(first + i);
    t.pointers[i] = t.texts[i].c_str();
  }
  return t;
}

const ChoiceTable& privilege_table() {
  static const ChoiceTable table = make_table(MIN_PRIVILEGE, PRIVILEGE_SLOTS, privilege_label);
  return table;
}

const ChoiceTable& help_level_table() {
  static const ChoiceTable table = make_table(0, Novice + 1, help_level_label);
  return table;
}

// Values inside the table are rewritten as choices; a value outside it
// (only a damaged file holds one) cannot index the table and is written as
// its text instead, which sends the same bytes a choice would.
void form_level(EditorState& ed, int old_value, int new_value, const ChoiceTable& table,
                std::string (*text)(int), int row, int column) {
  const int old_index = old_value - table.first;
  const int new_index = new_value - table.first;
  if (old_index >= 0 && old_index < table.size && new_index >= 0 && new_index < table.size) {
    form_choice(ed, old_index, new_index, table.pointers.data(), table.size, row, column);
  } else {
    form_text(ed, text(old_value), text(new_value), row, column);
  }
}

const char* const YES_NO[] = {"No", "Yes"};
const char* const TABS[] = {"Expand", "Send"};

// A damaged record can hold any 16-bit value, so an index outside the table
// reads as the empty text rather than beyond it.
std::string_view choice_text(int index, const char* const* table, int table_size) {
  if (index < 0 || index >= table_size || table[index] == nullptr) return {};
  return table[index];
}

int yes_no(std::uint16_t option_bits, std::uint16_t mask) { return (option_bits & mask) ? 1 : 0; }


void form_status(EditorState& ed, std::uint16_t old_flags, std::uint16_t new_flags) {
  if (old_flags == new_flags) return;
  const char* status = "";
  if (new_flags & STATUS_MARK) status = ed.main_file_mode ? "(Deleted)" : "(Selected)";
  // The record line puts a blank before the status, so the text runs from
  // column 15 to 24; writing it ten wide from column 14 would leave the
  // closing parenthesis of a drawn status behind when it is cleared.
  ed.text_buffer.format("\033[%d;%df %-10s", 3, 14, status);
  put_buffer(ed);
}

void form_record_count(EditorState& ed) {
  if (ed.record_count == ed.shown_count) return;
  ed.text_buffer.format("\033[%d;%df%5d", 1, 20, ed.record_count);
  put_buffer(ed);
  ed.shown_count = ed.record_count;
}

void form_times_called(EditorState& ed, std::uint16_t old_value, std::uint16_t new_value) {
  if (old_value == new_value) return;
  ed.text_buffer.format("\033[%d;%df%-6u", 11, 13, static_cast<unsigned>(new_value));
  put_buffer(ed);
}

// Rows 1 and 3 to 8, common to both layouts.
void refresh_upper_rows(EditorState& ed, bool expanded) {
  const UserRecord& shown = ed.shown_record;
  const UserRecord& current = ed.current_record;

  form_text(ed, ed.shown_file_name, ed.open_file_name, 1, 6);
  form_record_count(ed);
  form_number(ed, ed.shown_index, ed.current_index, 3, 8);
  form_status(ed, shown.status_flags, current.status_flags);

  form_text(ed, field_text(shown.name), field_text(current.name), 4, 13);
  if (expanded) form_number(ed, shown.time_today, current.time_today, 4, 64);
  form_text(ed, field_text(shown.address), field_text(current.address), 5, 13);
  if (expanded) form_money(ed, shown.credit_cents, current.credit_cents, 5, 64);
  form_text(ed, shown_password(ed, shown.privilege, field_text(shown.password)),
            shown_password(ed, current.privilege, field_text(current.password)), 6, 13);
  if (expanded) form_money(ed, shown.debit_cents, current.debit_cents, 6, 64);
  form_level(ed, shown.privilege, current.privilege, privilege_table(), privilege_label, 7, 13);
  if (expanded) form_number(ed, shown.last_msg_area, current.last_msg_area, 7, 64);
  form_text(ed, field_text(shown.last_call_date), field_text(current.last_call_date), 8, 13);
  if (expanded) form_number(ed, shown.last_file_area, current.last_file_area, 8, 64);
}

// Rows 9 to 14, the expanded layout only.
void refresh_lower_rows(EditorState& ed) {
  const UserRecord& shown = ed.shown_record;
  const UserRecord& current = ed.current_record;
  form_level(ed, shown.help_level, current.help_level, help_level_table(), help_level_label, 9, 13);
  form_choice(ed, yes_no(shown.option_bits, OPT_GRAPHICS),
              yes_no(current.option_bits, OPT_GRAPHICS), YES_NO, 2, 9, 36);
  form_choice(ed, shown.tabs_sent != 0, current.tabs_sent != 0, TABS, 2, 10, 13);
  form_number(ed, shown.upload_kb, current.upload_kb, 10, 36);
  form_times_called(ed, shown.times_called, current.times_called);
  form_number(ed, shown.download_kb, current.download_kb, 11, 36);
  form_choice(ed, yes_no(shown.option_bits, OPT_MORE), yes_no(current.option_bits, OPT_MORE),
              YES_NO, 2, 12, 13);
  form_number(ed, shown.download_today_kb, current.download_today_kb, 12, 36);
  form_choice(ed, yes_no(shown.option_bits, OPT_LORE), yes_no(current.option_bits, OPT_LORE),
              YES_NO, 2, 13, 13);
  form_number(ed, shown.screen_height, current.screen_height, 13, 36);
  form_choice(ed, yes_no(shown.option_bits, OPT_CLRSCRN), yes_no(current.option_bits, OPT_CLRSCRN),
              YES_NO, 2, 14, 13);
  form_number(ed, shown.screen_width, current.screen_width, 14, 36);
}

void record_shown_state(EditorState& ed) {
  ed.shown_index = ed.current_index;
  ed.shown_record = ed.current_record;
  ed.shown_file_name = ed.open_file_name;
}

}  // namespace

void refresh_form_expanded(EditorState& ed) {
  refresh_upper_rows(ed, true);
  refresh_lower_rows(ed);
  record_shown_state(ed);
}

void refresh_form_brief(EditorState& ed) {
  refresh_upper_rows(ed, false);
  record_shown_state(ed);
}

void form_text(EditorState& ed, std::string_view old_text, std::string_view new_text, int row,
               int column) {
  if (old_text == new_text) return;
  const int width = static_cast<int>(std::max(old_text.size(), new_text.size()));
  ed.text_buffer.format("\033[%d;%df%-*.*s", row, column, width, static_cast<int>(new_text.size()),
                        new_text.data());
  put_buffer(ed);
}

void form_number(EditorState& ed, std::int16_t old_value, std::int16_t new_value, int row,
                 int column) {
  if (old_value == new_value) return;
  const int width = std::max(number_width(old_value), number_width(new_value));
  ed.text_buffer.format("\033[%d;%df%-*d", row, column, width, new_value);
  put_buffer(ed);
}

void form_money(EditorState& ed, std::int16_t old_cents, std::int16_t new_cents, int row,
                int column) {
  if (old_cents == new_cents) return;
  // The amounts run from "$0.00" to "$-327.68", so three blanks cover any
  // longer old one.
  ed.text_buffer.format("\033[%d;%df%s   ", row, column, money_text(new_cents).c_str());
  put_buffer(ed);
}

void form_choice(EditorState& ed, int old_index, int new_index, const char* const* table,
                 int table_size, int row, int column) {
  if (old_index == new_index) return;
  const std::string_view old_text = choice_text(old_index, table, table_size);
  const std::string_view new_text = choice_text(new_index, table, table_size);
  const int width = static_cast<int>(std::max(old_text.size(), new_text.size()));
  ed.text_buffer.format("\033[%d;%df%-*.*s", row, column, width, static_cast<int>(new_text.size()),
                        new_text.data());
  put_buffer(ed);
}

int number_width(std::int16_t n) {
  const int value = n;
  const int magnitude = value < 0 ? -value : value;
  int width = value < 0 ? 2 : 1;
  for (int threshold : {10, 100, 1000, 10000}) {
    if (magnitude >= threshold) ++width;
  }
  return width;
}
