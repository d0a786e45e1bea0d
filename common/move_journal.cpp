// SPDX-License-Identifier: MIT
#include "common/move_journal.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "common/text.h"
#include "common/file_io.h"
#include "common/file_set.h"
#include "common/journal_file.h"

namespace {

// Large enough for any journal this suite writes, with names of any
// reasonable length; anything longer is not one of ours.
constexpr std::uint64_t MAX_JOURNAL_BYTES = 8192;
// The longest receiver name a journal holds.
constexpr std::size_t MAX_NAME = 255;

// Fails for a missing file as for one that is not plain, and then leaves *id alone. The reason is
// dropped, so a caller that reports the failure words its own.
bool identity_of(const std::string& path, file_io::Identity* id) {
  file_io::Status st;
  std::string ignored;
  if (!file_io::status_of(path, &st, &ignored) || st.kind != file_io::Kind::Plain) return false;
  *id = st.id;
  return true;
}

// The newlines are taken off, and a final newline adds no empty line: "move\nend\n" gives two
// lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));  // not ended: parse refuses it
      // The added NUL makes a last line "end" without its newline differ from "end", so a text cut
      // off by that one byte is still refused.
      lines.back().push_back('\0');
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The journal holds each name unquoted on a line of its own, so a line break inside one would
// shift every line after it.
bool printable(const std::string& name) {
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return is_control_byte(static_cast<unsigned char>(c)); });
}

}  // namespace

// Asked when the receiver is opened, when the journal is written and when it is read back, so that
// a name accepted for a move is not refused by the recovery.
bool is_receiver_name(const std::string& name, const std::string& rewritten) {
  if (!file_io::is_plain_name(name) || name.size() > MAX_NAME || !printable(name)) return false;
  const std::string upper = fold_upper(name);
  // USER.OLD receives a purge; USER.BBS a transfer out of USER.OLD.
  const std::string allowed = rewritten == USER_OLD ? USER_BBS : USER_OLD;
  for (const std::string& fixed : fixed_file_names()) {
    if (upper == fixed && fixed != allowed) return false;
  }
  // Message files are renamed and deleted by the renumbering.
  return message_file_number(name) < 0;
}

// The order of the lines must stay that of KEYS in parse_move_journal, which finds each value by
// its position.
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
       << "receiver_device " << j.receiver_id.device << '\n'
       << "receiver_inode " << j.receiver_id.inode << '\n'
       << "end\n";
  return text.str();
}

// *j is assigned only after every check has passed; after a false it is as the caller left it.
bool parse_move_journal(const std::string& text, MoveJournal* j, std::string* err) {
  const std::vector<std::string> lines = lines_of(text);
  static const char* const KEYS[] = {"receiver",        "existed",       "length", "rewritten",
                                     "aside",           "scratch",       "device", "inode",
                                     "receiver_device", "receiver_inode"};
  constexpr std::size_t KEY_COUNT = sizeof KEYS / sizeof KEYS[0];
  // Ten keys between "move" and "end" make twelve lines; one more or one fewer refuses the whole
  // text.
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
  // The chain stops at the first bad number and leaves the later fields unread; the return on
  // !numbers below keeps them from being used.
  const bool numbers = read_journal_number(value[1], &existed) && existed <= 1 &&
                       read_journal_number(value[2], &parsed.receiver_length) &&
                       read_journal_number(value[6], &parsed.device) &&
                       read_journal_number(value[7], &parsed.inode) &&
                       read_journal_number(value[8], &parsed.receiver_id.device) &&
                       read_journal_number(value[9], &parsed.receiver_id.inode);
  parsed.receiver_existed = existed == 1;
  parsed.rewritten = value[3];
  parsed.aside = value[4];
  parsed.scratch = value[5];
  if (!numbers) {
    *err = "its numbers are out of range";
    return false;
  }
  // The recovery renames and deletes files by these names, so only the two pairs that the swaps
  // use are accepted: USER.BBS with USER.BAK, USER.OLD with USER.O$$.
  const bool names = parsed.scratch == USER_SCRATCH &&
                     ((parsed.rewritten == USER_BBS && parsed.aside == USER_BAK) ||
                      (parsed.rewritten == USER_OLD && parsed.aside == USER_OLD_ASIDE)) &&
                     is_receiver_name(parsed.receiver, parsed.rewritten);
  if (!names) {
    *err = "it names files that are not the ones a move uses";
    return false;
  }
  *j = parsed;
  return true;
}

// The identities are still to be filled in: the caller sets receiver_id, begin_move the device and
// inode.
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

// Must run before the swap, while the rewritten name still belongs to the old file. A false can
// come after part of the journal was written, so the caller still has to remove it.
bool begin_move(MoveJournal* j, std::string* err) {
  if (!is_receiver_name(j->receiver, j->rewritten)) {
    *err = "the name " + j->receiver + " cannot be recorded";
    return false;
  }
  file_io::Identity id;
  if (!identity_of(j->rewritten, &id)) {
    *err = j->rewritten + " is not a plain file";
    return false;
  }
  j->device = id.device;
  j->inode = id.inode;
  return write_journal(USER_MOVE_JOURNAL, format_move_journal(*j), err);
}

bool end_move(std::string* err) { return remove_journal(USER_MOVE_JOURNAL, err); }

bool move_journal_present() { return file_io::file_exists(USER_MOVE_JOURNAL); }

// A rename keeps device and inode, so the old file is recognised under either name: a match on
// j.rewritten means the swap has not begun, a match on j.aside that the old file was already set
// aside.
bool is_recorded_file(const MoveJournal& j, const std::string& path) {
  file_io::Identity id;
  return identity_of(path, &id) && id.device == j.device && id.inode == j.inode;
}

// *journal is filled only for Read, and *err explains only Unusable, which stands both for a file
// that could not be read and for one that does not parse.
JournalRead read_move_journal(MoveJournal* journal, std::string* err) {
  std::string text;
  if (!read_trusted_journal(USER_MOVE_JOURNAL, MAX_JOURNAL_BYTES, &text, err)) {
    return JournalRead::Unusable;
  }
  // Created and not yet written: nothing can have been appended, since
  // the append waits until the journal is on the disk.
  if (text.empty()) return JournalRead::Empty;
  return parse_move_journal(text, journal, err) ? JournalRead::Read : JournalRead::Unusable;
}
