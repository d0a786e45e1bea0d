// SPDX-License-Identifier: MIT
#include "editor/caller_terminal.h"

#include "common/code_page_437.h"
#include "editor/fossil_link.h"
#include "editor/terminal.h"

namespace {

// Learns the caller's terminal by polling the line: learn_caller_terminal first waits for the link
// to know the terminal, then settles the character set, and last asks for the window size if the
// link has none. Both waits sleep STEP_MS between looks and read the status through line_status,
// so a hang-up goes to abort_io. The answer to the size question passes byte by byte through a
// PositionReport.
constexpr int STEP_MS = 10;

// The line's status, with a lost carrier raised as everywhere else.
std::uint16_t line_status(EditorState& ed) {
  const std::uint16_t status = fossil_request(ed, fossil::STATUS);
  if (!(status & fossil::STATUS_CARRIER)) abort_io(ed, ExitKind::CarrierLost);
  return status;
}

// Sleeps only while time is left, so the caller looks at the line once more after each sleep.
bool waited_out(EditorState& ed, std::int64_t began, std::int64_t limit) {
  if (ed.io.clock->milliseconds() - began >= limit) return true;
  ed.io.clock->sleep_ms(STEP_MS);
  return false;
}

// A telnet client answers the opening's questions (window, terminal type)
// a moment after the connection.
void wait_for_negotiation(EditorState& ed) {
  const std::int64_t began = ed.io.clock->milliseconds();
  while (!ed.io.fossil->terminal_known()) {
    line_status(ed);
    if (waited_out(ed, began, NEGOTIATION_WAIT_MS)) return;
  }
}

std::optional<WindowSize> ask_window_size(EditorState& ed) {
  for (const char* p = WINDOW_SIZE_QUESTION; *p != '\0'; ++p)
    fossil_request(ed, fossil::TRANSMIT, static_cast<std::uint8_t>(*p));
  PositionReport report;
  const std::int64_t began = ed.io.clock->milliseconds();
  for (;;) {
    // Empties the waiting input before the next sleep. Bytes that are not part of a report are
    // used up here too.
    while (line_status(ed) & fossil::STATUS_INPUT) {
      const auto byte = static_cast<std::uint8_t>(fossil_request(ed, fossil::RECEIVE) & 0xFF);
      if (std::optional<WindowSize> size = report.take(byte)) return size;
    }
    if (waited_out(ed, began, SIZE_ANSWER_WAIT_MS)) return std::nullopt;
  }
}

}  // namespace

std::optional<WindowSize> PositionReport::take(std::uint8_t byte) {
  // An ESC starts a new report even in the middle of one, so a sequence that was cut off does not
  // spoil the next.
  if (byte == 27) {
    report_.assign(1, '\033');
    return std::nullopt;
  }
  if (report_.empty()) return std::nullopt;
  const bool fits = (report_.size() == 1 && byte == '[') ||
                    (report_.size() > 1 && ((byte >= '0' && byte <= '9') || byte == ';'));
  if (report_.size() > 12 || !(fits || byte == 'R')) {
    report_.clear();
    return std::nullopt;
  }
  if (byte != 'R') {
    report_.push_back(static_cast<char>(byte));
    return std::nullopt;
  }
  const std::string numbers = report_.substr(2);
  report_.clear();
  const std::size_t semicolon = numbers.find(';');
  // "24;80" passes; ";80", "24;" and "24;80;1" do not.
  if (semicolon == std::string::npos || semicolon == 0 || semicolon + 1 == numbers.size() ||
      numbers.find(';', semicolon + 1) != std::string::npos)
    return std::nullopt;
  // The row comes first in the report: "24;80" means 24 rows and 80 columns, while WindowSize
  // takes the columns first.
  const std::optional<int> rows = cells_from(numbers.substr(0, semicolon).c_str());
  const std::optional<int> columns = cells_from(numbers.substr(semicolon + 1).c_str());
  if (!rows || !columns || !usable_window(*columns, *rows)) return std::nullopt;
  return WindowSize{*columns, *rows};
}

void learn_caller_terminal(EditorState& ed) {
  if (ed.offline || ed.io.fossil == nullptr) return;
  wait_for_negotiation(ed);
  const CodePageHalf* table = cp437_upper_half();
  if (ed.io.fossil->character_set() == CharacterSet::Utf8 && table != nullptr) {
    // Output and key decoding get the same table; with only one of them set, the two directions
    // would disagree about bytes from 128 up.
    ed.line_code_page = table;
    ed.caller_keys.set_utf8_input(table);
  }
  // Without an answer in time caller_window is left empty.
  if (!ed.io.fossil->window_size()) ed.caller_window = ask_window_size(ed);
}
