// SPDX-License-Identifier: MIT
// The maintenance menu: full-screen toggle, mark and unmark all, switching
// between USER.BBS and USER.OLD, the password display limit and the
// privilege shift.
#include "editor/commands/maintenance.h"

#include <array>
#include <functional>
#include <string>

#include "common/reason.h"
#include "common/text.h"
#include "common/vocabulary.h"
#include "editor/ansi.h"
#include "editor/commands/commands.h"
#include "editor/line_input.h"
#include "editor/terminal.h"
#include "editor/user_file.h"
#include "editor/window_fit.h"

namespace {

constexpr const char* PRIVILEGE_KEYS = "TDNPEASHtdnpeash";

// Value -> stored value, indexed by value + 2.
constexpr std::array<std::int16_t, PRIVILEGE_SLOTS> NORMALISED = {-2, 0, 0, 2, 2,  4,  4,
                                                                  6,  6, 8, 8, 10, 10, 11};

void clear_rows_in_full_screen(EditorState& ed) {
  if (ed.full_screen) clear_from_row(ed, 18);
}

void send_privilege_list(EditorState& ed) {
  put_text(ed, "[T]wit, [D]isgrace, [N]ormal, [P]rivileged,\n");
  put_text(ed, "[E]xtra, [A]sst. Sysop, [S]ysop, [H]idden\n\n");
}

// One privilege letter; none when the entry was refused.
std::optional<std::int16_t> read_privilege_letter(EditorState& ed) {
  std::array<char, 2> answer{};
  if (line_input(ed, 2, answer.data(), PRIVILEGE_KEYS) != LineEnd::Entered) return std::nullopt;
  return privilege_from_letter(answer[0]);
}

// Writes back the current record before a pass; false when that failed
// (write_back has said so, and the change stays in memory).
bool saved_before_pass(EditorState& ed) {
  write_back(ed);
  return !ed.record_changed;
}

bool pass_stopped(EditorState& ed, std::int16_t n) {
  ed.text_buffer.format("Stopped at record %d; it and the records after it are unchanged.\n", n);
  put_buffer(ed);
  return false;
}

// What a pass finds at a position: a record, a position the file does not
// hold (a new record never written, which the pass leaves alone), or a
// failed read, which stops the pass.
enum class PassRead { Read, NotInFile, Failed };

PassRead pass_read(EditorState& ed, std::int16_t n, UserRecord* record) {
  std::string err;
  if (std::optional<UserRecord> got = read_record(ed, n, &err)) {
    *record = *got;
    return PassRead::Read;
  }
  if (!record_in_file(ed, n)) return PassRead::NotInFile;
  put_text(ed, "\nError: could not read record " + std::to_string(n) + " of " + ed.open_file_name +
                   ".\n" + reason_line(err));
  pass_stopped(ed, n);
  return PassRead::Failed;
}

// Writes back record n after the pass changed it; the current record, when
// it is the one, takes the change too.  A failed write stops the pass: the
// files keep every record written so far, and this one as it was.
bool pass_write(EditorState& ed, std::int16_t n, const UserRecord& record) {
  if (!save_record(ed, n, record)) return pass_stopped(ed, n);
  if (n == ed.current_index) ed.current_record = record;
  return true;
}

void send_pass_dot(EditorState& ed, std::int16_t n) {
  if (n % 16 == 0) put_text(ed, ".");
}

// Every record of the open file in turn, a dot before each sixteenth; the
// change tells whether the record is to be written.  Stops at the first
// record that cannot be read or written, else ends with "Done.".
void pass_over_records(EditorState& ed, const std::function<bool(UserRecord&)>& change) {
  bool completed = true;
  for (std::int16_t n = 0; completed && n < ed.record_count; ++n) {
    send_pass_dot(ed, n);
    UserRecord record{};
    const PassRead got = pass_read(ed, n, &record);
    if (got == PassRead::Failed) {
      completed = false;
    } else if (got == PassRead::Read && change(record)) {
      completed = pass_write(ed, n, record);
    }
  }
  if (completed) put_text(ed, "\nDone.\n");
}

const char* mark_all_heading(const EditorState& ed, bool set) {
  if (ed.main_file_mode) return set ? "Deleting" : "Undeleting";
  return set ? "Selecting" : "Unselecting";
}

void confirm_mark_all(EditorState& ed, const char* verb, bool set) {
  ed.text_buffer.format("%s all users in %s. Are you sure? ", verb, ed.open_file_name.c_str());
  put_buffer(ed);
  if (!ask_yes_no(ed)) return;
  put_newline(ed);
  mark_all(ed, set);
}

void set_file_names(EditorState& ed, bool main_file) {
  ed.main_file_mode = main_file;
  ed.open_file_name = main_file ? USER_BBS : USER_OLD;
  ed.other_file_name = main_file ? USER_OLD : USER_BBS;
}

// Everything the editor goes on with when USER.OLD turns out to be missing.
struct MainFilePlace {
  std::int16_t record_count, current_index;
  UserRecord current_record;
  bool expanded, quit_requested;
};

// USER.OLD is missing or was refused (old_file tells which): USER.BBS is
// opened again and the editor goes on exactly where it was, with the same
// record, number, count and layout.
void return_to_main_file(EditorState& ed, const MainFilePlace& place, OpenResult old_file) {
  set_file_names(ed, true);
  ed.record_count = place.record_count;
  ed.current_index = place.current_index;
  ed.current_record = place.current_record;
  ed.record_changed = false;
  ed.expanded = place.expanded;
  ed.quit_requested = place.quit_requested;
  std::string err;
  if (!ed.user_file.open(USER_BBS, file_io::File::Mode::ReadWrite, &err)) {
    // Gone while the editor looked for USER.OLD: with no user file open
    // the main loop ends.
    ed.text_buffer.format("Error: could not open %s.\n", USER_BBS.c_str());
    put_buffer(ed);
    put_text(ed, reason_line(err));
    return;
  }
  // Refused rather than missing: open_user_file has said why.
  if (old_file != OpenResult::Missing) {
    ed.text_buffer.format("Returning to %s.\n", USER_BBS.c_str());
  } else {
    ed.text_buffer.format("%s does not exist. Returning to %s.\n", USER_OLD.c_str(),
                          USER_BBS.c_str());
  }
  show_message(ed);
}

void open_old_file(EditorState& ed) {
  ed.main_file_mode = false;
  write_back(ed);
  if (ed.record_changed) {
    // The change could not be written; leaving the file would lose it.
    ed.main_file_mode = true;
    return;
  }
  MainFilePlace place{ed.record_count, ed.current_index, ed.current_record, ed.expanded,
                      ed.quit_requested};
  close_user_files(ed);
  set_file_names(ed, false);
  const OpenResult opened = open_user_file(ed);
  if (opened == OpenResult::Opened) {
    ed.form_drawn = false;
    return;
  }
  return_to_main_file(ed, place, opened);
}

void open_main_file(EditorState& ed) {
  write_back(ed);
  if (ed.record_changed) return;
  ed.main_file_mode = true;
  close_user_files(ed);
  set_file_names(ed, true);
  // Declined or impossible, there is then no user file to go on with:
  // open_user_file has said why, and the main loop ends.
  open_user_file(ed);
  ed.form_drawn = false;
}

void switch_files(EditorState& ed) {
  ed.text_buffer.format("Process %s.\n", ed.other_file_name.c_str());
  put_buffer(ed);
  if (ed.main_file_mode) {
    open_old_file(ed);
  } else {
    open_main_file(ed);
  }
}

void set_password_limit(EditorState& ed) {
  clear_rows_in_full_screen(ed);
  send_privilege_list(ed);
  put_text(ed, "What is the highest priv to show passwords for? ");
  if (std::optional<std::int16_t> limit = read_privilege_letter(ed)) ed.password_limit = *limit;
}

void toggle_full_screen(EditorState& ed) {
  ed.form_drawn = false;
  if (!ed.full_screen) {
    if (enter_full_screen(ed)) clear_from_row(ed, 0);
  } else {
    give_up_full_screen(ed);
    put_text(ed, "\nFull-screen mode now off (TTY mode enabled).\n\n");
  }
}

void send_menu(EditorState& ed) {
  const char* name = ed.open_file_name.c_str();
  ed.text_buffer.format("Currently processing %s.\n", name);
  put_buffer(ed);
  ed.text_buffer.format("     [F]ull-screen mode toggle (now %s)\n",
                        ed.full_screen ? "full screen" : "TTY");
  put_buffer(ed);
  ed.text_buffer.format("     %s all users in %s\n", ed.main_file_mode ? "[D]elete" : "[S]elect",
                        name);
  put_buffer(ed);
  ed.text_buffer.format("     [U]n%s all users in %s\n", ed.main_file_mode ? "delete" : "select",
                        name);
  put_buffer(ed);
  ed.text_buffer.format("     [O] Process %s\n", ed.other_file_name.c_str());
  put_buffer(ed);
  ed.text_buffer.format("     [P]assword max display (currently %s)\n",
                        std::string(privilege_name(ed.password_limit).value_or("")).c_str());
  put_buffer(ed);
  put_text(ed, "     Pri[V]ilege change for all users\n");
  put_text(ed, "     [Q]uit menu\n");
  put_text(ed, "Menu command? ");
}

}  // namespace

std::int16_t normalise_privilege(int value) {
  if (value < MIN_PRIVILEGE) return MIN_PRIVILEGE;
  if (value > MAX_PRIVILEGE) return MAX_PRIVILEGE;
  return NORMALISED[static_cast<std::size_t>(value - MIN_PRIVILEGE)];
}

CommandEnd menu_command(EditorState& ed) {
  put_text(ed, "Entering menu...\n");
  maintenance_menu(ed);
  // With no user file left open the editor ends, by way of the main loop.
  if (ed.full_screen || !ed.user_file.is_open()) return CommandEnd::Return;
  return CommandEnd::PromptAgain;
}

void maintenance_menu(EditorState& ed) {
  if (ed.full_screen) {
    // The menu and whatever runs from it fill the rows down to 25.
    ed.lower_rows_pending = true;
    clear_from_row(ed, 17);
  } else {
    put_newline(ed);
  }
  send_menu(ed);
  switch (fold_key(wait_command_key(ed))) {
    case 'D':
      clear_rows_in_full_screen(ed);
      if (ed.main_file_mode) confirm_mark_all(ed, "Delete", true);
      break;
    case 'S':
      clear_rows_in_full_screen(ed);
      if (!ed.main_file_mode) confirm_mark_all(ed, "Select", true);
      break;
    case 'U':
      clear_rows_in_full_screen(ed);
      confirm_mark_all(ed, ed.main_file_mode ? "Undelete" : "Unselect", false);
      break;
    case 'F':
      toggle_full_screen(ed);
      break;
    case 'O':
      switch_files(ed);
      break;
    case 'P':
      set_password_limit(ed);
      break;
    case 'V':
      clear_rows_in_full_screen(ed);
      change_privileges(ed);
      break;
    case 'Q':
      clear_rows_in_full_screen(ed);
      put_text(ed, "Quit Menu\n\n");
      break;
    default:
      put_newline(ed);
      break;
  }
}

void mark_all(EditorState& ed, bool set) {
  if (!saved_before_pass(ed)) return;
  ed.text_buffer.format("%s all users.", mark_all_heading(ed, set));
  put_buffer(ed);
  pass_over_records(ed, [set](UserRecord& r) {
    bool marked = (r.status_flags & STATUS_MARK) != 0;
    if (marked == set) return false;
    if (set) {
      r.status_flags |= STATUS_MARK;
    } else {
      r.status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
    }
    return true;
  });
}

void change_privileges(EditorState& ed) {
  if (!saved_before_pass(ed)) return;
  send_privilege_list(ed);
  put_text(ed, "What is the lowest priv to change? ");
  std::optional<std::int16_t> low = read_privilege_letter(ed);
  if (!low) return;
  put_text(ed, "\nWhat is the highest priv to change? ");
  std::optional<std::int16_t> high = read_privilege_letter(ed);
  if (!high) return;
  if (*low > *high) std::swap(low, high);

  put_text(ed, "\nHow many grades to increase (preceed with '-' to lower) (1-7)? ");
  std::array<char, 4> answer{};
  if (line_input(ed, 4, answer.data(), "0123456789-") != LineEnd::Entered) return;
  put_newline(ed);
  long grades = read_decimal(answer.data());
  if (grades > 7 || grades < -7 || grades == 0) {
    put_text(ed, "Incorrect number of grades; nothing done.\n");
    return;
  }
  if (ed.full_screen) {
    cursor_to(ed, 18, 1);
    clear_from_row(ed, 18);
  }

  // Levels are two values apart.  The range is compared with the stored
  // values, so an odd value inside it moves too; every record in the range
  // is written, also when its level stays.
  const int step = static_cast<int>(grades) * 2;
  pass_over_records(ed, [&](UserRecord& r) {
    if (r.privilege < *low || r.privilege > *high) return false;
    r.privilege = normalise_privilege(r.privilege + step);
    return true;
  });
}
