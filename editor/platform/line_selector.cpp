// SPDX-License-Identifier: MIT
#include "editor/platform/line_selector.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "editor/platform/stdio_fossil.h"
#include "editor/platform/telnet_fossil.h"
#include "editor/platform/telnet_listener.h"
#include "editor/platform/tty_fossil.h"

namespace {

// DOOR32.SYS comm type 0: the caller sits at the console, so the line is
// always there and takes everything; it only answers once activated.
class LocalLine : public FossilDriver {
 public:
  // Until INITIALIZE sets active_, even STATUS answers 0, so probe_status, which asks a fresh
  // object, sees no carrier on a local line.
  std::uint16_t fossil_call(std::uint8_t function, std::uint8_t, std::int16_t) override {
    if (function == fossil::INITIALIZE) {
      active_ = true;
      return fossil::SIGNATURE;
    }
    if (function == fossil::STATUS && active_) return fossil::STATUS_CARRIER | fossil::STATUS_ROOM;
    return 0;
  }
  bool caller_at_console() override { return true; }

 private:
  bool active_ = false;
};

// A drop file is a few short lines; more than this is not one.
constexpr std::size_t DROP_FILE_LIMIT = 4096;

bool read_small_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // A longer file is cut, not refused; the two lines that parse_door32 needs must lie within the
  // limit.
  if (text.size() > DROP_FILE_LIMIT) text.resize(DROP_FILE_LIMIT);
  return !in.bad();
}

bool is_open_terminal(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) >= 0 && isatty(fd); }

}  // namespace

std::uint16_t LineSelector::fossil_call(std::uint8_t function, std::uint8_t argument,
                                        std::int16_t port) {
  if (port < 0 || port > FOSSIL_MAX_PORT) return 0;
  if (function == fossil::INITIALIZE) return activate(port);
  // A call for another port never reaches the active line: STATUS probes that port and the rest
  // answer 0.
  if (active_ && port == port_) return active_->fossil_call(function, argument, port);
  // Before activation only the carrier can be asked for.
  return function == fossil::STATUS ? probe_status(port) : 0;
}

std::optional<WindowSize> LineSelector::window_size() {
  return active_ ? active_->window_size() : std::nullopt;
}

CharacterSet LineSelector::character_set() {
  if (forced_character_set_) return *forced_character_set_;
  return active_ ? active_->character_set() : CharacterSet::Cp437;
}

bool LineSelector::terminal_known() { return !active_ || active_->terminal_known(); }

bool LineSelector::caller_at_console() { return active_ && active_->caller_at_console(); }

std::uint16_t LineSelector::activate(std::int16_t port) {
  // A repeated INITIALIZE goes to the driver already there. Opening the line again would make
  // telnet: wait for a new caller and connect: ask for a second connection.
  if (active_ && port == port_) return active_->fossil_call(fossil::INITIALIZE, 0, port);
  // The old driver is destroyed before the new line is opened, so a failed activation leaves no
  // line at all: active_ is null, port_ is -1, and problem_ holds no reason from an earlier
  // attempt.
  active_.reset();
  port_ = -1;
  problem_.clear();
  std::unique_ptr<FossilDriver> line = open_line(port, true);
  if (!line) return 0;
  const std::uint16_t answer = line->fossil_call(fossil::INITIALIZE, 0, port);
  if (answer != fossil::SIGNATURE) {
    if (const std::string why = line->activation_problem(); !why.empty())
      report(variable_ + "=" + fossil_device_name(port) + ": " + why);
    return answer;
  }
  // Stored only after the driver has answered SIGNATURE, so later calls cannot reach a line that
  // failed to activate.
  active_ = std::move(line);
  port_ = port;
  // Comes last, so a stdio line that fails to activate never triggers the hand-over.
  if (on_standard_streams_) console_.hand_over_to_line();
  return answer;
}

// The automatic online option asks for carrier before any activation: a
// listener has no caller yet, and nothing is reported.
std::uint16_t LineSelector::probe_status(std::int16_t port) {
  // This driver lives for one question and is destroyed on return; active_ and port_ stay as they
  // were. A null line answers 0, which means no carrier.
  std::unique_ptr<FossilDriver> line = open_line(port, false);
  return line ? line->fossil_call(fossil::STATUS, 0, port) : 0;
}

// Makes the driver for the port's setting but does not initialise it. The caller owns the result,
// and null means there is no line. With activating false it must neither wait, connect nor report,
// so telnet: and connect: give null at once.
std::unique_ptr<FossilDriver> LineSelector::open_line(std::int16_t port, bool activating) {
  variable_ = "COM" + std::to_string(port + 1);
  const std::string value = fossil_device_name(port);
  const LineSetting setting = parse_line_setting(value);
  // These two describe the line being activated, so a probe must not touch them: asking for the
  // status of COM2 while COM1 is active would otherwise change the character set answered for
  // COM1.
  if (activating) {
    forced_character_set_ = setting.character_set;
    on_standard_streams_ = setting.kind == LineKind::Stdio;
  }
  const std::string named = variable_ + "=" + value;
  switch (setting.kind) {
    case LineKind::Stdio:
      return std::make_unique<StdioFossil>();
    case LineKind::Connect: {
      if (!activating) return nullptr;
      CallerWait board = connect_to_board(setting, console_);
      if (board.fd < 0) {
        report(named + ": " + board.problem);
        return nullptr;
      }
      // The second argument is true for sockets obtained here, by connect: and telnet:, and false
      // for those a board handed over.
      return std::make_unique<TelnetFossil>(board.fd, true, SocketProtocol::Raw);
    }
    case LineKind::Device:
      return std::make_unique<TtyFossil>(setting.text);
    case LineKind::Invalid:
      if (activating) report(named + ": " + setting.problem);
      return nullptr;
    case LineKind::Socket:
      if (is_connected_stream_socket(setting.handle))
        return std::make_unique<TelnetFossil>(setting.handle, false);
      if (activating)
        report(named + ": handle " + std::to_string(setting.handle) + " is not a connected socket");
      return nullptr;
    case LineKind::Door32:
      return open_drop_file(setting.text, activating);
    case LineKind::Telnet: {
      if (!activating) return nullptr;
      CallerWait wait = wait_for_caller(setting, console_);
      // The text and the descriptor are tested apart: a wait that ends with neither a caller nor a
      // problem returns null and leaves problem_ empty.
      if (!wait.problem.empty()) report(named + ": " + wait.problem);
      if (wait.fd < 0) return nullptr;
      return std::make_unique<TelnetFossil>(wait.fd, true);
    }
  }
  return nullptr;
}

std::unique_ptr<FossilDriver> LineSelector::open_drop_file(const std::string& path,
                                                           bool activating) {
  const std::string file = find_door32(path);
  std::string text;
  if (file.empty() || !read_small_file(file, text)) {
    if (activating) report(variable_ + ": no drop file " + path + " (DOOR32.SYS or door32.sys)");
    return nullptr;
  }
  const DropFile drop = parse_door32(text);
  std::string problem = drop.problem;
  std::unique_ptr<FossilDriver> line;
  const std::string handle = std::to_string(drop.handle);
  // A DropFile with a problem still holds its defaults, and its comm, Local, would yield a working
  // LocalLine for an unusable file.
  if (problem.empty()) {
    switch (drop.comm) {
      case DoorComm::Local:
        line = std::make_unique<LocalLine>();
        break;
      case DoorComm::Serial:
        // Opened anew through /proc, so the board's own descriptor and its
        // settings stay as they are.
        if (is_open_terminal(drop.handle))
          line = std::make_unique<TtyFossil>("/proc/self/fd/" + handle);
        else
          problem = "handle " + handle + " on line 2 is not an open serial line";
        break;
      case DoorComm::Telnet:
        if (is_connected_stream_socket(drop.handle))
          line = std::make_unique<TelnetFossil>(drop.handle, false);
        else
          problem = "handle " + handle + " on line 2 is not a connected socket";
        break;
    }
  }
  // Here either line or problem is set, not both, so null comes with a reason, which a probe keeps
  // to itself.
  if (!problem.empty() && activating) report("drop file " + file + ": " + problem);
  return line;
}

// Kept for the editor, which tells it after its own "Error: no FOSSIL
// present.".
void LineSelector::report(const std::string& problem) { problem_ = problem; }
