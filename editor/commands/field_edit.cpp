// SPDX-License-Identifier: MIT
// The commands that change one field of the current record: the typed
// entries and the single-key settings.
#include "editor/commands/field_edit.h"

#include <array>
#include <string_view>

#include "common/text.h"
#include "common/vocabulary.h"
#include "editor/ansi.h"
#include "editor/commands/commands.h"
#include "editor/line_input.h"
#include "editor/terminal.h"

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr const char* DIGITS = "0123456789";
constexpr const char* MONEY = "0123456789.";
constexpr const char* PRIVILEGE_KEYS = "TDNPEASHtdnpeash";

// A command that is done with its field: the form shows the new value in
// full-screen mode; in TTY mode the dialogue goes on under the old screen.
CommandEnd field_done(EditorState& ed) {
  if (ed.full_screen) return CommandEnd::Return;
  put_newline(ed);
  return CommandEnd::PromptAgain;
}

CommandEnd entry_refused(EditorState& ed) {
  put_newline(ed);
  return CommandEnd::PromptAgain;
}

template <std::size_t Width>
CommandEnd edit_text(EditorState& ed, const char* prompt, int size, TextField<Width>& field) {
  static_assert(Width >= 2);
  start_prompt(ed);
  put_text(ed, prompt);
  // The field itself is the destination, so that Ctrl-R brings back its
  // old text.
  if (line_input(ed, size, field.data(), nullptr) != LineEnd::Entered) return entry_refused(ed);
  std::string text = text_of(field);
  // Every byte after the new text is cleared: a short password written over
  // a long one must not leave the old one's tail readable after the NUL.
  field.fill('\0');
  set_text(field, capitalize_words(text));
  ed.record_changed = true;
  return field_done(ed);
}

CommandEnd edit_privilege(EditorState& ed) {
  start_prompt(ed);
  put_text(ed, "Privilege ([T]wit, [D]isgrace, [N]ormal, [P]rivileged,");
  if (ed.full_screen) {
    clear_line_at(ed, 19);
    ed.row19_pending = true;
  } else {
    put_newline(ed);
  }
  put_text(ed, "           [E]xtra, [A]sst. Sysop, [S]ysop, [H]idden): ");
  std::array<char, 2> answer{};
  if (line_input(ed, 2, answer.data(), PRIVILEGE_KEYS) != LineEnd::Entered)
    return entry_refused(ed);
  std::optional<std::int16_t> level = privilege_from_letter(fold_upper(answer[0]));
  // line_input admits only the letters, so a level always comes back.
  if (level) ed.current_record.privilege = *level;
  ed.record_changed = true;
  return field_done(ed);
}

// Reads a digit or money entry into text_buffer; false when refused.
bool read_number_entry(EditorState& ed, const char* prompt, int size, const char* allowed) {
  start_prompt(ed);
  put_text(ed, prompt);
  ed.text_buffer.clear();
  return line_input(ed, size, ed.text_buffer.c_str(), allowed) == LineEnd::Entered;
}

// The entry has at most 4 digits, so its value fits every field.
long typed_value(const EditorState& ed) { return read_decimal(ed.text_buffer.view()); }

template <typename Field>
CommandEnd edit_number(EditorState& ed, const char* prompt, int size, Field& field) {
  if (!read_number_entry(ed, prompt, size, DIGITS)) return entry_refused(ed);
  field = static_cast<Field>(typed_value(ed));
  ed.record_changed = true;
  return field_done(ed);
}

// Width and height are single bytes: only the low 8 bits of the value count.
CommandEnd edit_byte(EditorState& ed, const char* prompt, std::uint8_t& field) {
  if (!read_number_entry(ed, prompt, 3, DIGITS)) return entry_refused(ed);
  field = static_cast<std::uint8_t>(typed_value(ed) & 0xFF);
  ed.record_changed = true;
  return field_done(ed);
}

CommandEnd edit_money(EditorState& ed, const char* prompt, std::int16_t& field) {
  if (!read_number_entry(ed, prompt, 7, MONEY)) return entry_refused(ed);
  field = parse_money(ed.text_buffer.view());
  ed.record_changed = true;
  return field_done(ed);
}

const char* on_off(bool on) { return on ? "on" : "off"; }

}  // namespace

std::string& capitalize_words(std::string& text) {
  bool after_letter = false;
  for (char& c : text) {
    if (is_letter(c)) {
      c = after_letter ? to_lower(c) : fold_upper(c);
      after_letter = true;
    } else {
      after_letter = false;
    }
  }
  return text;
}

std::int16_t parse_money(std::string_view text) {
  std::int32_t value = 0;
  int decimals_wanted = 2;
  bool point_seen = false;
  for (char c : text) {
    if (decimals_wanted == 0) break;
    if (c == '.') {
      point_seen = true;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (point_seen) --decimals_wanted;
      // Past the clamp nothing brings the value back down; holding it there
      // keeps a long run of digits from overflowing.
      if (value > 32767) value = 32768;
    }
  }
  for (; decimals_wanted > 0; --decimals_wanted) value *= 10;
  return static_cast<std::int16_t>(value > 32767 ? 32767 : value);
}

CommandEnd edit_field(EditorState& ed, char key) {
  UserRecord& r = ed.current_record;
  switch (key) {
    case 'N':
      return edit_text(ed, "Name: ", 36, r.name);
    case 'A':
      return edit_text(ed, "Address: ", 36, r.address);
    case 'P':
      return edit_text(ed, "Password: ", 16, r.password);
    case 'V':
      return edit_privilege(ed);
    case '0':
      return edit_byte(ed, "Terminal width: ", r.screen_width);
    case '2':
      return edit_number(ed, "Number of calls: ", 5, r.times_called);
    case '6':
      return edit_number(ed, "Uploads in kilobytes: ", 5, r.upload_kb);
    case '7':
      return edit_number(ed, "Downloads in kilobytes: ", 5, r.download_kb);
    case '8':
      return edit_number(ed, "Downloads Today in kilobytes: ", 5, r.download_today_kb);
    case '9':
      return edit_byte(ed, "Terminal Height: ", r.screen_height);
    case 'T':
      return edit_number(ed, "User time online today in minutes: ", 5, r.time_today);
    case '$':
      return edit_money(ed, "User's credit ($$$.cc): ", r.credit_cents);
    case '#':
      return edit_money(ed, "User's debit ($$$.cc): ", r.debit_cents);
    case 'M':
      return edit_number(ed, "Last message area visited: ", 3, r.last_msg_area);
    case 'I':
      return edit_number(ed, "Last file area visited: ", 3, r.last_file_area);
    default:
      return entry_refused(ed);
  }
}

CommandEnd toggle_setting(EditorState& ed, char key) {
  UserRecord& r = ed.current_record;
  switch (key) {
    case 'H': {
      int level = r.help_level - 2;
      r.help_level = static_cast<std::int16_t>(level < 2 ? Novice : level);
      ed.text_buffer.format("Help level changed to %s.\n",
                            std::string(help_level_name(r.help_level).value_or("")).c_str());
      break;
    }
    case 'G':
      r.option_bits ^= OPT_GRAPHICS;
      ed.text_buffer.format("Graphics now turned %s.\n", on_off(r.option_bits & OPT_GRAPHICS));
      break;
    case '1':
      r.tabs_sent = r.tabs_sent == 0 ? 1 : 0;
      ed.text_buffer.format("Tabs are now %s.\n",
                            r.tabs_sent ? "sent unchanged" : "expanded to spaces");
      break;
    case '3':
      r.option_bits ^= OPT_MORE;
      ed.text_buffer.format("'More?' is now %s.\n", on_off(r.option_bits & OPT_MORE));
      break;
    case '4':
      r.option_bits ^= OPT_LORE;
      ed.text_buffer.format("%s editor is now enabled.\n",
                            (r.option_bits & OPT_LORE) ? "Lore" : "Oped");
      break;
    case '5':
      r.option_bits ^= OPT_CLRSCRN;
      ed.text_buffer.format("Clear Screen is now %s.\n", on_off(r.option_bits & OPT_CLRSCRN));
      break;
    default:
      return entry_refused(ed);
  }
  ed.record_changed = true;
  put_buffer(ed);
  return ed.full_screen ? CommandEnd::Return : CommandEnd::PromptAgain;
}
