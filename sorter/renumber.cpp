// SPDX-License-Identifier: MIT
#include "sorter/renumber.h"

#include <algorithm>
#include <memory>
#include <new>
#include <unordered_map>

#include "common/command_line.h"
#include "common/file_io.h"
#include "common/file_set.h"

namespace {

// The directory as the BBS's own platform sees it: names match without
// regard to case, and a rename fails when its target exists in any case.
// Without this a file named 5.bbs would be counted for record 5 and then
// never moved, or 5.BBS would be moved in beside it.
struct DirectoryView {
  std::unordered_map<std::string, std::string> on_disk;  // upper case → real name
  // Files that stayed where they were although they had to move or go: the
  // run must not end as if every user still had the right file.
  std::vector<std::string> left_behind;
};

DirectoryView make_directory_view(const std::vector<std::string>& names) {
  DirectoryView view;
  for (const std::string& name : names) view.on_disk.emplace(fold_upper(name), name);
  return view;
}

// The new name keeps the case of the old one, so that 17.bbs becomes 3.bbs
// on a board that the emulator keeps in lower case.
bool rename_file(DirectoryView& view, const std::string& from, const std::string& to) {
  auto source = view.on_disk.find(fold_upper(from));
  if (source == view.on_disk.end()) return false;
  const std::string target = in_case_of(source->second, to);
  if (view.on_disk.count(fold_upper(to)) != 0 ||
      !file_io::rename_noreplace(source->second, target, nullptr)) {
    view.left_behind.push_back(source->second);
    return false;
  }
  view.on_disk.erase(source);
  view.on_disk.emplace(fold_upper(to), target);
  return true;
}

void delete_file(DirectoryView& view, const std::string& name) {
  auto found = view.on_disk.find(fold_upper(name));
  if (found == view.on_disk.end()) return;
  if (file_io::remove_file(found->second, nullptr)) {
    view.on_disk.erase(found);
  } else {
    view.left_behind.push_back(found->second);
  }
}

std::string temporary_name(std::uint16_t number) { return std::to_string(number) + ".TMP"; }

// Follows the cycle of the permutation that starts at position p: the file
// of the record now at p waits under a ".TMP" name while every other file
// of the cycle moves into the name that the previous one vacated.
void move_cycle(std::unique_ptr<RenumberEntry[]>& map, std::uint16_t p, DirectoryView& view) {
  RenumberEntry& start = map[p];
  bool waiting =
      rename_file(view, message_file_name(start.old_number), temporary_name(start.old_number));
  std::uint16_t c = p;
  for (;;) {
    std::uint16_t q = map[c].old_number;
    if (q == p) {
      // When the ".TMP" name was taken the file never left its old name.
      // When its new name is still taken (by a record's several files,
      // which are never moved) it goes back to the old name, which no step
      // of the walk has filled since.
      if (waiting && !rename_file(view, temporary_name(start.old_number), message_file_name(p))) {
        // Back under its old name, which is the name to report.
        view.left_behind.pop_back();
        const std::string old_name = message_file_name(start.old_number);
        if (rename_file(view, temporary_name(start.old_number), old_name)) {
          view.left_behind.push_back(view.on_disk[fold_upper(old_name)]);
        }
      }
      start.file_state = FILE_MOVED;
      return;
    }
    RenumberEntry& e = map[q];
    if (e.file_state == 1) {
      rename_file(view, message_file_name(e.old_number), message_file_name(q));
      e.file_state = FILE_MOVED;
    } else if (e.file_state == FILE_PURGED + 1) {
      delete_file(view, message_file_name(e.old_number));
      e.file_state = FILE_DELETED;
    }
    c = q;
  }
}

}  // namespace

long message_file_number(const std::string& name) {
  std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string::npos) return -1;
  long n = 0;
  for (std::size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

std::vector<std::string> list_matching_files(const std::vector<std::string>& directory) {
  std::vector<std::string> found;
  for (const std::string& name : directory) {
    if (name.size() < 5 || name.size() > 8) continue;
    std::size_t stem = name.size() - 4;
    if (fold_upper(name.substr(stem)) != ".BBS") continue;
    if (name.substr(0, stem).find('.') != std::string::npos) continue;
    if (file_io::is_directory(name)) continue;
    found.push_back(name);
  }
  return found;
}

bool renumber_message_files(const SorterSettings& settings, SortData& data, std::ostream& out) {
  out << "Renaming #.BBS files... " << std::flush;
  const std::uint16_t total = data.record_total;
  std::unique_ptr<RenumberEntry[]> map(new (std::nothrow) RenumberEntry[total]());
  if (!map) {
    out << "Cannot allocate enough memory!\n";
    return false;
  }
  for (std::uint32_t p = 0; p < total; ++p) {
    std::uint16_t old = data.sorted_order[p];
    // Only the records that left the file are purged; a marked record among
    // the unsorted leading ones stays, and so does its file.
    if (settings.purge_mode != PurgeMode::Keep && p >= data.kept_count) {
      map[p].file_state = FILE_PURGED;
    }
    map[p].old_number = old;
    map[old].new_number = static_cast<std::uint16_t>(p);
  }

  std::vector<std::string> directory;
  std::string why;
  if (!file_io::list_directory(".", &directory, &why)) {
    out << "Cannot read the directory!\n";
    return false;
  }
  std::vector<std::string> found_names = list_matching_files(directory);
  long found = 0;
  std::unordered_map<long, int> files_of_record;
  for (const std::string& name : found_names) {
    long n = message_file_number(name);
    // A number that is no record belongs to nobody; such a file is left
    // alone and not counted.
    if (n < 0 || n >= total) continue;
    ++found;
    ++files_of_record[n];
    ++map[map[n].new_number].file_state;
  }
  if (found == 0) {
    out << "No files to rename.\n";
    return true;
  }
  out << "found " << found << " files... " << std::flush;

  DirectoryView view = make_directory_view(directory);
  for (std::uint32_t i = 0; i < total; ++i) {
    auto p = static_cast<std::uint16_t>(i);
    RenumberEntry& e = map[p];
    if (e.file_state == FILE_PURGED + 1) {
      delete_file(view, message_file_name(e.old_number));
      e.file_state = FILE_DELETED;
    } else if (e.file_state == 1 && e.old_number != p) {
      move_cycle(map, p, view);
    }
  }
  // A record with several files keeps them under their old names; when the
  // record moved or left the file, they now stand at another user's number.
  for (const std::string& name : found_names) {
    long n = message_file_number(name);
    if (n < 0 || n >= total || files_of_record[n] < 2) continue;
    const std::uint16_t now = map[n].new_number;
    if (now != n || map[now].file_state >= FILE_PURGED) view.left_behind.push_back(name);
  }
  if (!view.left_behind.empty()) {
    std::sort(view.left_behind.begin(), view.left_behind.end());
    out << "\nError: " << view.left_behind.size() << " message file"
        << (view.left_behind.size() == 1 ? " was" : "s were")
        << " not renamed or deleted and may now belong to other users:";
    for (const std::string& name : view.left_behind) out << ' ' << name;
    out << "\n";
    return false;
  }
  out << "done.\n";
  return true;
}
