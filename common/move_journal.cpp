// SPDX-License-Identifier: MIT
#include "common/move_journal.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "common/file_io.h"
#include "common/file_set.h"

namespace {

using file_io::File;

// Large enough for any journal this suite writes, with names of any
// reasonable length; anything longer is not one of ours.
constexpr std::uint64_t MAX_JOURNAL_BYTES = 8192;

bool identity_of(const std::string& path, std::uint64_t* device, std::uint64_t* inode) {
  struct stat st;
  if (::lstat(file_io::disk_name(path).c_str(), &st) != 0) return false;
  *device = static_cast<std::uint64_t>(st.st_dev);
  *inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool read_number(const std::string& text, std::uint64_t* out) {
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  *out = n;
  return true;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));  // not ended: parse refuses it
      lines.back().push_back('\0');
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool read_journal_file(std::string* text, std::string* err) {
  File file;
  std::uint64_t size = 0;
  if (!file.open(USER_MOVE_JOURNAL, File::Mode::Read, err) || !file.size(&size, err)) return false;
  if (size > MAX_JOURNAL_BYTES) {
    *err = "it is " + std::to_string(size) + " bytes long";
    return false;
  }
  text->assign(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  if (size > 0 && !file.read_at(0, text->data(), text->size(), &got, err)) return false;
  text->resize(got);
  return true;
}

}  // namespace

std::string format_move_journal(const MoveJournal& j) {
  std::ostringstream text;
  text << "move\n"
       << "receiver " << j.receiver << '\n'
       << "existed " << (j.receiver_existed ? 1 : 0) << '\n'
       << "length " << j.receiver_length << '\n'
       << "rewritten " << j.rewritten << '\n'
       << "aside " << j.aside << '\n'
       << "scratch " << j.scratch << '\n'
       << "device " << j.device << '\n'
       << "inode " << j.inode << '\n'
       << "end\n";
  return text.str();
}

bool parse_move_journal(const std::string& text, MoveJournal* j, std::string* err) {
  const std::vector<std::string> lines = lines_of(text);
  static const char* const KEYS[] = {"receiver", "existed", "length", "rewritten",
                                     "aside",    "scratch", "device", "inode"};
  constexpr std::size_t KEY_COUNT = sizeof KEYS / sizeof KEYS[0];
  if (lines.size() != KEY_COUNT + 2 || lines.front() != "move" || lines.back() != "end") {
    *err = "it is not a complete move record";
    return false;
  }
  std::string value[KEY_COUNT];
  for (std::size_t k = 0; k < KEY_COUNT; ++k) {
    const std::string key = std::string(KEYS[k]) + ' ';
    const std::string& line = lines[k + 1];
    if (line.compare(0, key.size(), key) != 0 || line.size() == key.size() ||
        line.find('\0') != std::string::npos) {
      *err = "line " + std::to_string(k + 2) + " is not \"" + KEYS[k] + " ...\"";
      return false;
    }
    value[k] = line.substr(key.size());
  }
  MoveJournal parsed;
  parsed.receiver = value[0];
  std::uint64_t existed = 0;
  const bool numbers = read_number(value[1], &existed) && existed <= 1 &&
                       read_number(value[2], &parsed.receiver_length) &&
                       read_number(value[6], &parsed.device) && read_number(value[7], &parsed.inode);
  parsed.receiver_existed = existed == 1;
  parsed.rewritten = value[3];
  parsed.aside = value[4];
  parsed.scratch = value[5];
  const bool names = parsed.scratch == USER_SCRATCH &&
                     ((parsed.rewritten == USER_BBS && parsed.aside == USER_BAK) ||
                      (parsed.rewritten == USER_OLD && parsed.aside == USER_OLD_ASIDE)) &&
                     parsed.receiver != parsed.rewritten && parsed.receiver != parsed.aside &&
                     parsed.receiver != parsed.scratch;
  if (!numbers || !names) {
    *err = "its values are out of range";
    return false;
  }
  *j = parsed;
  return true;
}

MoveJournal move_out_of(const std::string& rewritten, const std::string& receiver, bool existed,
                        std::uint64_t length) {
  MoveJournal journal;
  journal.receiver = receiver;
  journal.receiver_existed = existed;
  journal.receiver_length = length;
  journal.rewritten = rewritten;
  journal.aside = rewritten == USER_OLD ? USER_OLD_ASIDE : USER_BAK;
  return journal;
}

bool begin_move(MoveJournal* j, std::string* err) {
  if (j->receiver.find('\n') != std::string::npos) {
    *err = "the name " + j->receiver + " cannot be recorded";
    return false;
  }
  if (!identity_of(j->rewritten, &j->device, &j->inode)) {
    *err = j->rewritten + ": " + std::strerror(errno);
    return false;
  }
  const std::string text = format_move_journal(*j);
  File file;
  if (!file.open(USER_MOVE_JOURNAL, File::Mode::Create, err) ||
      !file.write_at(0, text.data(), text.size(), err) || !file.sync(err)) {
    return false;
  }
  file.close();
  return file_io::sync_directory(".", err);
}

bool end_move(std::string* err) {
  bool missing = false;
  if (!file_io::remove_file(USER_MOVE_JOURNAL, err, &missing)) return missing;
  // Best effort: a journal that a power loss brings back describes a move
  // already settled, and the next start only drops it again.
  std::string ignored;
  file_io::sync_directory(".", &ignored);
  return true;
}

bool move_journal_present() { return file_io::file_exists(USER_MOVE_JOURNAL); }

bool is_recorded_file(const MoveJournal& j, const std::string& path) {
  std::uint64_t device = 0, inode = 0;
  return identity_of(path, &device, &inode) && device == j.device && inode == j.inode;
}

JournalRead read_move_journal(MoveJournal* journal, std::string* err) {
  std::string text;
  if (!read_journal_file(&text, err)) return JournalRead::Unusable;
  // Created and not yet written: nothing can have been appended, since
  // the append waits until the journal is on the disk.
  if (text.empty()) return JournalRead::Empty;
  return parse_move_journal(text, journal, err) ? JournalRead::Read : JournalRead::Unusable;
}
