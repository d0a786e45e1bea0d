// SPDX-License-Identifier: MIT
// The TTY record screens and the command menus.
#include "editor/screens.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <string>

#include "common/money.h"
#include "common/vocabulary.h"
#include "editor/ansi.h"
#include "editor/terminal.h"

namespace {

const char* yes_no(const UserRecord& r, std::uint16_t mask) {
  return (r.option_bits & mask) ? "Yes" : "No";
}

// The one STATUS_MARK bit is worded by mode: deleted in the main file, selected otherwise. The
// leading space belongs to the suffix, so an unmarked record line gets nothing extra.
const char* status_suffix(const EditorState& ed) {
  if (!(ed.current_record.status_flags & STATUS_MARK)) return "";
  return ed.main_file_mode ? " (Deleted)" : " (Selected)";
}

// Steps 1 and 2 of every screen: in full-screen mode a cleared screen and
// the header, then the record line.
void begin_screen(EditorState& ed, bool name_left_aligned) {
  // Outside full-screen mode nothing is cleared and no header is sent; the screen starts with the
  // record line.
  if (ed.full_screen) {
    clear_screen(ed);
    // The name is padded to 12 characters on either side: USER.BBS gets its four spaces after it
    // when left-aligned, before it otherwise.
    ed.text_buffer.format(name_left_aligned ? "File %-12s  %5d records" : "File %12s  %5d records",
                          ed.open_file_name.c_str(), ed.record_count);
    put_buffer(ed);
  }
  ed.text_buffer.format("\n\nRecord %-6d%s\n", ed.current_index, status_suffix(ed));
  put_buffer(ed);
}

// Notes which record, index, file name and count were just drawn. It has to follow the last line
// of a screen, since form_drawn declares the form complete.
void end_screen(EditorState& ed) {
  ed.shown_record = ed.current_record;
  ed.shown_index = ed.current_index;
  ed.shown_file_name = ed.open_file_name;
  ed.shown_count = ed.record_count;
  ed.form_drawn = true;
}

// The values of one record as the screens show them.
struct ShownValues {
  // The strings are owned here, so the c_str() pointers handed to the format calls stay valid as
  // long as the drawing function keeps its ShownValues.
  std::string name, address, password, privilege, date, help_level, tabs, credit, debit;
};

ShownValues shown_values(const EditorState& ed) {
  const UserRecord& r = ed.current_record;
  ShownValues v;
  v.name = field_text(r.name);
  v.address = field_text(r.address);
  // The password goes through shown_password, so every screen built from these values applies the
  // same privilege limit.
  v.password = shown_password(ed, r.privilege, field_text(r.password));
  v.privilege = privilege_label(r.privilege);
  v.date = field_text(r.last_call_date);
  v.help_level = help_level_label(r.help_level);
  v.tabs = r.tabs_sent != 0 ? "send" : "expand";
  v.credit = money_text(r.credit_cents);
  v.debit = money_text(r.debit_cents);
  return v;
}

}  // namespace

// The two expanded screens differ only in their labels; the values stand in
// the same columns on both (the form relies on it).
void draw_main_expanded(EditorState& ed) {
  begin_screen(ed, true);
  const UserRecord& r = ed.current_record;
  const ShownValues v = shown_values(ed);
  TextBuffer& t = ed.text_buffer;
  // The widths line up the right-hand values: a 12-character label, 35 for the value and 16 for
  // the next label put 63 characters before the time. The privilege row reaches the same 63 with
  // 12 + 31 + 20, so a changed label or width needs a matching change in its row.
  t.format("    [N]ame: %-35s  [T]ime today: %d\n", v.name.c_str(), r.time_today);
  put_buffer(ed);
  t.format("    [A]ddr: %-35s  [$]   Credit: %s\n", v.address.c_str(), v.credit.c_str());
  put_buffer(ed);
  t.format("    [P]ass: %-35s  [#]    Debit: %s\n", v.password.c_str(), v.debit.c_str());
  put_buffer(ed);
  t.format("    pri[V]: %-31s  Last  [M]sg Area: %d\n", v.privilege.c_str(), r.last_msg_area);
  put_buffer(ed);
  t.format("      Date: %-31s  Last f[I]le Area: %d\n", v.date.c_str(), r.last_file_area);
  put_buffer(ed);
  // The lower rows align their second value after 35 characters: 12 + 7 + 16 here, 12 + 6 + 17 in
  // the Tabs row.
  t.format("    [H]elp: %-7s    [G]raphics: %s\n", v.help_level.c_str(), yes_no(r, OPT_GRAPHICS));
  put_buffer(ed);
  t.format("[1]   Tabs: %-6s     [6]   Upld: %-6d\n", v.tabs.c_str(), r.upload_kb);
  put_buffer(ed);
  // The casts in this and the following rows give %u an unsigned argument whatever integer type
  // the field has.
  t.format("[2]  Times: %-5u      [7]   Dnld: %-6d    [+] Next (saves)  [!] Purge\n",
           static_cast<unsigned>(r.times_called), r.download_kb);
  put_buffer(ed);
  t.format("[3]  More?: %-3s        [8]  Today: %-6d    [-] Prev (saves)  [?] Help!\n",
           yes_no(r, OPT_MORE), r.download_today_kb);
  put_buffer(ed);
  t.format("[4]   Lore: %-3s        [9] Height: %-3u                         [*] Menu\n",
           yes_no(r, OPT_LORE), static_cast<unsigned>(r.screen_height));
  put_buffer(ed);
  t.format("[5]ClrScrn: %-3s        [0]  Width: %-3u       [Q]uit       [RETURN] show\n\n",
           yes_no(r, OPT_CLRSCRN), static_cast<unsigned>(r.screen_width));
  put_buffer(ed);
  end_screen(ed);
}

void draw_old_expanded(EditorState& ed) {
  begin_screen(ed, false);
  const UserRecord& r = ed.current_record;
  const ShownValues v = shown_values(ed);
  TextBuffer& t = ed.text_buffer;
  // Spaces stand where the main screen has its bracketed keys: this label is 16 characters long,
  // as "  [T]ime today: " is, which keeps the value after 63 characters.
  t.format("      Name: %-35s    Time today: %d\n", v.name.c_str(), r.time_today);
  put_buffer(ed);
  t.format("      Addr: %-35s        Credit: %s\n", v.address.c_str(), v.credit.c_str());
  put_buffer(ed);
  t.format("      Pass: %-35s         Debit: %s\n", v.password.c_str(), v.debit.c_str());
  put_buffer(ed);
  t.format("      priV: %-31s    Last Msg  Area: %d\n", v.privilege.c_str(), r.last_msg_area);
  put_buffer(ed);
  t.format("      Date: %-31s    Last File Area: %d\n", v.date.c_str(), r.last_file_area);
  put_buffer(ed);
  t.format("      Help: %-7s      Graphics: %s\n", v.help_level.c_str(), yes_no(r, OPT_GRAPHICS));
  put_buffer(ed);
  t.format("      Tabs: %-6s           Upld: %-6d\n", v.tabs.c_str(), r.upload_kb);
  put_buffer(ed);
  // As the left field narrows, the gap grows: 12 + 5 + 18 in this row and 12 + 3 + 20 in the next
  // both come to 35.
  t.format("     Times: %-5u            Dnld: %-6d\n", static_cast<unsigned>(r.times_called),
           r.download_kb);
  put_buffer(ed);
  t.format("     More?: %-3s             Today: %-6d\n", yes_no(r, OPT_MORE), r.download_today_kb);
  put_buffer(ed);
  t.format("      Lore: %-3s            Height: %-3u\n", yes_no(r, OPT_LORE),
           static_cast<unsigned>(r.screen_height));
  put_buffer(ed);
  t.format("   ClrScrn: %-3s             Width: %-3u\n\n", yes_no(r, OPT_CLRSCRN),
           static_cast<unsigned>(r.screen_width));
  put_buffer(ed);
  end_screen(ed);
}

namespace {

// The brief screens: five lines, label and value.
struct BriefLabels {
  // Each label carries its own padding and trailing space, because draw_brief puts nothing between
  // label and value.
  const char* name;
  const char* address;
  const char* password;
  const char* privilege;
  const char* date;
};

void draw_brief(EditorState& ed, const BriefLabels& labels) {
  // The brief screens right-align the file name for both label sets, the main one included.
  begin_screen(ed, false);
  const ShownValues v = shown_values(ed);
  // The first pair fixes the element type and the braced ones after it convert to that. The
  // pointers refer into v, which outlives the loop.
  for (auto [label, value] : {std::pair{labels.name, &v.name},
                              {labels.address, &v.address},
                              {labels.password, &v.password},
                              {labels.privilege, &v.privilege},
                              {labels.date, &v.date}}) {
    ed.text_buffer.format("%s%s\n", label, value->c_str());
    put_buffer(ed);
  }
  end_screen(ed);
}

const BriefLabels MAIN_BRIEF = {
    "    [N]ame: ", "    [A]ddr: ", "    [P]ass: ", "    pri[V]: ", "      Date: "};
const BriefLabels OLD_BRIEF = {
    "      Name: ", "      Addr: ", "      Pass: ", "      Priv: ", "      Date: "};
void send_menu(EditorState& ed, std::initializer_list<const char*> lines) {
  // The expanded form ends above this row: header, blank line, record line and eleven field rows
  // make 14. In scrolling mode the menu just follows the earlier output.
  if (ed.full_screen) clear_from_row(ed, 20);
  for (const char* line : lines) put_text(ed, line);
}

}  // namespace

void draw_main_brief(EditorState& ed) { draw_brief(ed, MAIN_BRIEF); }
void draw_old_brief(EditorState& ed) { draw_brief(ed, OLD_BRIEF); }

void menu_main_expanded(EditorState& ed) {
  send_menu(ed, {
                    "\n [+] Next   [F]ind          [Q]uit    e[X]pand off  [B]eginning\n",
                    " [-] Prev   [L] Find again  [D]elete  [*] Menu      [Z] End\n",
                    " [J]ump to  [!] Purge       [U]ndel   [E]nter new   [/] Edit #.BBS\n",
                    " [@] Delete #.BBS\n",
                });
}

void menu_main_brief(EditorState& ed) {
  // Here the menu is listed under [M]; the expanded screen labels its message area with that
  // letter and lists the menu under [*].
  send_menu(ed, {
                    "\n [+] Next   [F]ind          [Q]uit    e[X]pand     [B]eginning\n",
                    " [-] Prev   [L] Find again  [D]elete  [M]enu       [Z] End\n",
                    " [J]ump to  [!] Purge       [U]ndel   [E]nter new  [/] Edit #.BBS\n",
                    " [@] Delete #.BBS\n",
                });
}

void menu_old(EditorState& ed) {
  // Offers Select and Unselect where the main menus have Delete and Undel, the same split of
  // wording as in status_suffix.
  send_menu(ed, {
                    "\n [+] Next   [F]ind          [Q]uit    e[X]pand    [B]eginning\n",
                    " [-] Prev   [L] Find again  [S]elect  [M]enu      [Z] End\n",
                    " [J]ump to  [T]ransfer to USER.BBS    [U]nselect\n",
                });
}

std::string shown_password(const EditorState& ed, int privilege, const std::string& password) {
  // The limit itself is still shown: with a limit of 50, a record at 50 shows its password and one
  // at 51 shows a blank. The expanded screens pad that blank to full width, so their columns hold.
  if (privilege > ed.password_limit) return "";
  return password;
}
