// SPDX-License-Identifier: MIT
#include "sorter/load_and_sort.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "common/aligned_buffer.h"
#include "common/file_set.h"
#include "common/reason.h"
#include "sorter/sort_order.h"
#include "sorter/write_sorted_file.h"

namespace {

using file_io::File;

// Steps 1 to 3 of the load: true when the load can go on, otherwise false
// with the exit code in *stop, after the message.
bool open_input(SortData& data, std::ostream& out, SorterExit* stop) {
  std::string why;
  if (!data.input_file.open(USER_BBS, File::Mode::Read, &why)) {
    out << "Cannot open file USER.BBS!\n" << reason_line(why);
    *stop = SorterExit::CannotStart;
    return false;
  }
  std::uint64_t size = 0;
  if (!data.input_file.size(&size, &why)) {
    out << "Error reading USER.BBS.\n" << reason_line(why);
    *stop = SorterExit::CannotOpen;
    return false;
  }
  std::uint64_t total = records_in_size(size);
  if (total == 0) {
    out << "Empty file.\n";
    data.input_file.close();
    *stop = SorterExit::Refused;
    return false;
  }
  // The count is kept in 16 bits; a wrapped count would sort part of the
  // file and drop the rest.
  if (total > MAX_RECORDS) {
    out << "USER.BBS has " << total << " entries, more than the " << MAX_RECORDS
        << " this program can handle.\nUSER.BBS was left unchanged.\n";
    data.input_file.close();
    *stop = SorterExit::Refused;
    return false;
  }
  data.record_total = static_cast<std::uint16_t>(total);
  data.loaded_state = state_of_descriptor(data.input_file.descriptor());
  out << "File has " << total << " entries. " << std::flush;
  return true;
}

// The records mapped for the sort to read front to back, and each
// position holding its own record; false with *why when they cannot be.
// The sort maps the pages as it reads them.
bool map_records(SortData& data, std::string* why) {
  if (!data.input_records.map(data.input_file, std::uint64_t{data.record_total} * RECORD_SIZE,
                              why)) {
    return false;
  }
  data.input_records.advise(file_io::MappedFile::Access::Sequential);
  for (std::uint32_t i = 0; i < data.record_total; ++i)
    data.sorted_order[i] = static_cast<std::uint16_t>(i);
  return true;
}

void release_input(SortData& data) { data.input_records.unmap(); }

}  // namespace

SorterExit load_and_sort(const SorterSettings& settings, SortData& data, std::ostream& out,
                         std::ostream& err) {
  data.rewritten = false;
  if (SorterExit stop{}; !open_input(data, out, &stop)) return stop;

  const std::size_t total = data.record_total;
  // The sort's working room, given back as soon as the order is known.
  std::unique_ptr<std::uint64_t[]> room =
      obtain_array<std::uint64_t>(SORT_WORDS_PER_RECORD * total);
  if (room) prepare_for_filling(room.get(), SORT_WORDS_PER_RECORD * total * sizeof(std::uint64_t));
  data.sorted_order = obtain_array<std::uint16_t>(total);
  if (!room || !data.sorted_order) {
    out << "Cannot allocate enough memory!\n"
        << reason_line(no_memory_reason(
               "the sort",
               total * (SORT_WORDS_PER_RECORD * sizeof(std::uint64_t) + sizeof(std::uint16_t))));
    data.input_file.close();
    release_input(data);
    return SorterExit::CannotStart;
  }

  out << "Reading old file..." << std::flush;
  if (std::string why; !map_records(data, &why)) {
    out << "Error reading USER.BBS.\n" << reason_line(why);
    data.input_file.close();
    release_input(data);
    return SorterExit::CannotOpen;
  }

  if (settings.skip_count >= data.record_total) {
    out.flush();
    err << "\nSkipping all entries. Nothing done.\n" << std::flush;
    release_input(data);
    return SorterExit::Done;
  }
  out << "\n Skipping " << settings.skip_count << " entries. Sorting..." << std::flush;

  const SortWork work{sort_threads_for(total - settings.skip_count), &data.input_records};
  sort_range(data.input_records.data(), total, settings.skip_count,
             key_encoding(settings.sort_keys), room.get(), data.sorted_order.get(), work);
  room.reset();

  bool unchanged = true;
  for (std::size_t p = 0; p < total && unchanged; ++p) {
    unchanged = data.sorted_order[p] == p;
  }
  if (unchanged) {
    out << "\nFile already sorted! Nothing done.\n";
    data.input_file.close();
    release_input(data);
    return SorterExit::Done;
  }
  return write_sorted_file(settings, data, out);
}
