// SPDX-License-Identifier: MIT
// userbbs diff: what the last rewrite did, USER.BAK against USER.BBS by
// default, in the change lines of the import.  The files carry no user
// numbers of their own, so a user is found again by the whole record, then
// by name without regard to case, then by position; a user found only in
// the old file is looked for in USER.OLD, where RAV_NIX -P and the purges
// put the users they remove.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "common/text.h"
#include "common/file_set.h"
#include "common/vocabulary.h"
#include "report/changes.h"
#include "report/json_rows.h"
#include "report/report.h"
#include "report/user_file_view.h"

namespace {

std::string folded_name(std::string_view records, std::size_t n) {
  const UserRecord user = decode_record(record_at(records, n));
  return fold_upper(text_of(user.name));
}

std::string_view record_of(std::string_view records, std::size_t n) {
  return records.substr(n * RECORD_SIZE, RECORD_SIZE);
}

// Pairs each new record not yet paired with the first unpaired old record
// of the same key, in file order; an empty key pairs nothing.
template <typename Key>
void pair_by(const UserFiles& files, Key key, UserPairing* pairing, std::vector<bool>* old_taken) {
  std::unordered_map<std::string, std::vector<std::size_t>>
      waiting;  // reversed: the first at the back
  for (std::size_t n = files.old_count(); n-- > 0;)
    if (!(*old_taken)[n])
      if (std::string k = key(files.old_records, n); !k.empty()) waiting[std::move(k)].push_back(n);
  for (std::size_t k = 0; k < files.new_count(); ++k) {
    if (pairing->old_of_new[k] >= 0) continue;
    auto found = waiting.find(key(files.new_records, k));
    if (found == waiting.end() || found->second.empty()) continue;
    const std::size_t n = found->second.back();
    found->second.pop_back();
    pairing->old_of_new[k] = static_cast<std::int32_t>(n);
    (*old_taken)[n] = true;
  }
}

}  // namespace

UserPairing match_users(const UserFiles& files) {
  const std::size_t old_count = files.old_count(), new_count = files.new_count();
  UserPairing pairing;
  pairing.old_of_new.assign(new_count, -1);
  std::vector<bool> old_taken(old_count, false);
  // A record the rewrite carried unchanged (a sort moves them whole), then
  // a user of the same name, then whoever holds the same place.
  pair_by(
      files,
      [](std::string_view records, std::size_t n) { return std::string(record_of(records, n)); },
      &pairing, &old_taken);
  pair_by(files, folded_name, &pairing, &old_taken);
  for (std::size_t k = 0; k < new_count && k < old_count; ++k) {
    if (pairing.old_of_new[k] >= 0 || old_taken[k]) continue;
    pairing.old_of_new[k] = static_cast<std::int32_t>(k);
    old_taken[k] = true;
  }
  for (std::size_t n = 0; n < old_count; ++n)
    if (!old_taken[n]) pairing.left.push_back(static_cast<std::uint32_t>(n));
  return pairing;
}

namespace {

// A record as it would stand in USER.OLD: unmarked by the move, and with
// the last byte of the name that RAV_NIX clears in a user it deletes.
std::string archived_form(std::string_view record) {
  UserRecord user = decode_record(reinterpret_cast<const unsigned char*>(record.data()));
  user.status_flags &= static_cast<std::uint16_t>(~STATUS_MARK);
  user.name.back() = '\0';
  const RecordBytes bytes = encode_record(user);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The records of USER.OLD in that form, kept as hashes: the archive may be
// large, and a hash per record is all a look-up needs.
bool archive_hashes(std::unordered_set<std::size_t>* hashes, std::string* err) {
  if (kind_of(USER_OLD, nullptr) == FileKind::Missing) return true;
  std::uint64_t stray = 0;
  return for_each_record(
      USER_OLD,
      [&](const unsigned char* record, std::uint64_t) {
        hashes->insert(std::hash<std::string>{}(
            archived_form(std::string_view(reinterpret_cast<const char*>(record), RECORD_SIZE))));
      },
      &stray, err);
}

const char* change_name(const UserChange& user) {
  if (user.new_number < 0) return "left";
  if (user.old_number < 0) return "new";
  return user.moved ? "moved" : "changed";
}

void append_row(std::string& out, std::string_view records, std::int32_t number) {
  if (number < 0) {
    out += "null";
    return;
  }
  char object[MAX_JSON_OBJECT_BYTES];
  const unsigned char* record = record_at(records, static_cast<std::size_t>(number));
  out.append(object,
             write_json_object(object, decode_record(record), static_cast<std::uint64_t>(number)));
}

std::string number_or_null(std::int32_t n) { return n < 0 ? "null" : std::to_string(n); }

// One object per user who differs: what happened, the record numbers in
// each file, the columns that changed, and the user's whole row in each
// file, as the export writes it.
std::string json_changes(const ChangeReport& report, const UserFiles& files,
                         const std::vector<bool>& archived) {
  std::string out = "[";
  for (std::size_t i = 0; i < report.users.size(); ++i) {
    const UserChange& user = report.users[i];
    out += i ? ",\n" : "\n";
    out += "{\"change\":\"" + std::string(change_name(user)) +
           "\",\"old_record\":" + number_or_null(user.old_number) +
           ",\"new_record\":" + number_or_null(user.new_number) + ",\"fields\":[";
    for (std::size_t c = 0; c < user.columns.size(); ++c)
      out += (c ? ",\"" : "\"") + std::string(COLUMNS[user.columns[c]].name) + "\"";
    out += "]";
    if (user.new_number < 0)
      out += std::string(",\"in_user_old\":") +
             (archived[static_cast<std::size_t>(user.old_number)] ? "true" : "false");
    out += ",\"old\":";
    append_row(out, files.old_records, user.old_number);
    out += ",\"new\":";
    append_row(out, files.new_records, user.new_number);
    out += "}";
  }
  out += report.users.empty() ? "]\n" : "\n]\n";
  return out;
}

std::string stray_line(const std::string& file, std::uint64_t stray) {
  return file + " ends in " + std::to_string(stray) + (stray == 1 ? " byte" : " bytes") +
         " that are no whole record\n";
}

}  // namespace

int run_diff(const DiffOptions& options, const ReportContext& context) {
  UserFileView old_file, new_file;
  std::string err;
  std::unordered_set<std::size_t> archive;
  if (!old_file.open(options.old_file, false, &err) ||
      !new_file.open(options.new_file, false, &err) || !archive_hashes(&archive, &err)) {
    context.err << "userbbs diff: " << err << "\n";
    return REPORT_FILE_ERROR;
  }
  const std::string_view old_records = old_file.records(), new_records = new_file.records();
  const std::uint64_t old_stray = old_file.stray(), new_stray = new_file.stray();
  const UserFiles files{old_records, new_records};
  const UserPairing pairing = match_users(files);
  std::vector<bool> archived(files.old_count(), false);
  for (std::uint32_t n : pairing.left)
    archived[n] = archive.count(std::hash<std::string>{}(
                      archived_form(old_records.substr(n * RECORD_SIZE, RECORD_SIZE)))) > 0;
  CompareSettings settings;
  settings.lines_kept = options.all_changes || options.json ? SIZE_MAX : CHANGE_LINES_SHOWN;
  settings.keep_users = options.json;
  settings.left_words = [&](std::uint32_t n) {
    return std::string(archived[n] ? "left; it is in USER.OLD" : "left; it is not in USER.OLD");
  };
  const ChangeReport report = compare_users(files, pairing, settings);
  const bool strays_differ = old_stray != new_stray;
  if (options.json) {
    context.out << json_changes(report, files, archived);
  } else {
    context.out << change_text(report, settings.lines_kept);
    if (strays_differ) {
      if (old_stray) context.out << stray_line(options.old_file, old_stray);
      if (new_stray) context.out << stray_line(options.new_file, new_stray);
    }
  }
  return report.any() || strays_differ ? REPORT_FINDINGS : REPORT_OK;
}
