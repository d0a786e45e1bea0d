// SPDX-License-Identifier: MIT
#include "editor/platform/line_setting.h"

#include <sys/stat.h>

#include <cctype>

#include "common/text.h"

namespace {

// Turns the value of COM<n> into a LineSetting and the text of a drop file into a DropFile. A
// setting first loses its character set suffix, then its prefix chooses the kind. Bad input comes
// back as a problem text, with kind Invalid for a setting. Numbers pass through parse_number,
// which takes one to ten digits without sign or space and checks only the upper limit, so a caller
// that cannot use 0 must test for it.
bool parse_number(std::string_view digits, long limit, long& value) {
  if (digits.empty() || digits.size() > 10) return false;
  value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= limit;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

LineSetting invalid(std::string problem) {
  LineSetting setting;
  setting.kind = LineKind::Invalid;
  setting.problem = std::move(problem);
  return setting;
}

// [ADDRESS:]PORT, after telnet: or connect:.
LineSetting parse_address_and_port(LineKind kind, std::string_view rest) {
  LineSetting setting;
  setting.kind = kind;
  setting.text = LOOPBACK_ADDRESS;
  std::string_view port = rest;
  // The last colon divides address from port, so an IPv6 address keeps its own: "[::1]:2323" gives
  // "::1" and 2323. A bare "2323" has no colon and stays on loopback.
  const std::size_t colon = rest.rfind(':');
  if (colon != std::string_view::npos) {
    std::string_view address = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
      address = address.substr(1, address.size() - 2);
    // ":2323" and "[]:2323" are refused instead of falling back to loopback.
    if (address.empty()) return invalid("no address before the port");
    setting.text = std::string(address);
    setting.address_given = true;
  }
  long number = 0;
  if (kind == LineKind::Connect) {
    if (!parse_number(port, 65535, number) || number == 0)
      return invalid("the port is not a number from 1 to 65535");
  } else if (!parse_number(port, 65535, number)) {
    return invalid("the port is not a number from 0 to 65535");
  }
  setting.port = static_cast<std::uint16_t>(number);
  return setting;
}

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
    line.remove_suffix(1);
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
    line.remove_prefix(1);
  return line;
}

// is_folder is written only when the path exists, so the caller must give it a starting value or
// test the result first.
bool exists(const std::string& path, bool* is_folder = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (is_folder) *is_folder = S_ISDIR(st.st_mode);
  return true;
}

// The character set forced at the end of the value, taken off it.
std::optional<CharacterSet> forced_character_set(std::string_view& value) {
  // The part after the last comma is cut off only when it is a known name: "/dev/ttyS0,utf8"
  // becomes "/dev/ttyS0" with Utf8, while "/dev/a,b" stays whole.
  const std::size_t comma = value.rfind(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string suffix = fold_upper(std::string(value.substr(comma + 1)));
  std::optional<CharacterSet> set;
  if (suffix == "UTF8") set = CharacterSet::Utf8;
  if (suffix == "CP437") set = CharacterSet::Cp437;
  if (set) value = value.substr(0, comma);
  return set;
}

LineSetting parse_line_kind(std::string_view value) {
  if (starts_with(value, "socket:")) {
    long fd = 0;
    // The limit of 1 << 30 keeps the number within an int for the cast below.
    if (!parse_number(value.substr(7), 1 << 30, fd)) return invalid("the handle is not a number");
    LineSetting setting;
    setting.kind = LineKind::Socket;
    setting.handle = static_cast<int>(fd);
    return setting;
  }
  if (starts_with(value, "door32:")) {
    if (value.size() == 7) return invalid("no drop file named");
    LineSetting setting;
    setting.kind = LineKind::Door32;
    setting.text = std::string(value.substr(7));
    return setting;
  }
  if (starts_with(value, "telnet:"))
    return parse_address_and_port(LineKind::Telnet, value.substr(7));
  if (starts_with(value, "connect:"))
    return parse_address_and_port(LineKind::Connect, value.substr(8));
  // kind keeps its default, Device, so a misspelt or capitalised prefix such as "Telnet:23" is
  // taken as a device path.
  LineSetting setting;
  if (value == "stdio") {
    setting.kind = LineKind::Stdio;
    return setting;
  }
  setting.text = std::string(value);
  return setting;
}

}  // namespace

LineSetting parse_line_setting(std::string_view value) {
  // Must come first, as it shortens value in place; otherwise "telnet:2323,utf8" would fail on the
  // port "2323,utf8".
  const std::optional<CharacterSet> set = forced_character_set(value);
  LineSetting setting = parse_line_kind(value);
  setting.character_set = set;
  return setting;
}

DropFile parse_door32(std::string_view text) {
  std::string_view lines[2];
  std::size_t found = 0;
  while (found < 2 && !text.empty()) {
    const std::size_t end = text.find('\n');
    // A last line without a newline counts too, and trimming removes the carriage return of DOS
    // line ends: "2\r\n5" gives "2" and "5". An empty line also counts as one of the two.
    lines[found++] = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  DropFile drop;
  if (found < 2) {
    drop.problem = "it is too short: it needs the comm type on line 1 and the handle on line 2";
    return drop;
  }
  long comm = 0, handle = 0;
  if (!parse_number(lines[0], 2, comm)) {
    drop.problem = "line 1, the comm type, is none of 0 (local), 1 (serial), 2 (telnet)";
    return drop;
  }
  // Required for each comm type, so a local drop file needs a number here as well.
  if (!parse_number(lines[1], 1 << 30, handle)) {
    drop.problem = "line 2, the handle, is not a number";
    return drop;
  }
  // The limit of 2 above leaves only 2 for the last branch.
  drop.comm = comm == 0 ? DoorComm::Local : comm == 1 ? DoorComm::Serial : DoorComm::Telnet;
  drop.handle = static_cast<int>(handle);
  return drop;
}

std::string find_door32(const std::string& path) {
  bool folder = false;
  if (exists(path, &folder) && !folder) return path;
  std::string dir;
  if (folder) {
    // folder is true only after stat succeeded, which it cannot for an empty path, so back() has a
    // character to read.
    dir = path.back() == '/' ? path : path + "/";
  } else {
    // A missing DOOR32.SYS may be there in the other case.
    const std::size_t slash = path.rfind('/');
    // dir keeps its slash: "/bbs/Door32.sys" splits into "/bbs/" and a name that folds to
    // DOOR32.SYS, so both spellings are tried there. Another missing name, such as "/bbs/my.sys",
    // gives an empty result and does not pick up a drop file beside it.
    dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    if (fold_upper(path.substr(dir.size())) != "DOOR32.SYS") return {};
  }
  for (const char* name : {"DOOR32.SYS", "door32.sys"})
    if (exists(dir + name, &folder) && !folder) return dir + name;
  return {};
}
