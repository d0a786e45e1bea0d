// SPDX-License-Identifier: MIT
// How the sorted file leaves the program: in whole buffers of up to 182
// records, handed over a batch of buffers per write call, every record in
// its place, also in a file of many buffers with a purge tail of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "common/file_io.h"
#include "sorter/run_sorter.h"
#include "sorter/write_sorted_file.h"
#include "tests/sorter/tesk_run.h"
#include "tests/support/fault_plan.h"

namespace {

// Runs the sorter in the current folder within this process, so that the
// file layer's counters can be read afterwards.
int run_here(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  file_io::set_fault_plan({});
  file_io::reset_counters();
  return static_cast<int>(run_sorter(args, out, err));
}

// The write sizes of one target: full buffers, then what is left.
std::vector<std::size_t> whole_buffers(std::size_t records) {
  std::vector<std::size_t> sizes(records / WRITE_BUFFER_LIMIT, WRITE_BUFFER_LIMIT * RECORD_SIZE);
  if (records % WRITE_BUFFER_LIMIT) sizes.push_back(records % WRITE_BUFFER_LIMIT * RECORD_SIZE);
  return sizes;
}

TEST(WritePattern, WholeBuffersLeaveABatchAtATime) {
  const std::size_t batch = WRITE_BATCH * WRITE_BUFFER_LIMIT;
  for (std::size_t count : {std::size_t{1}, std::size_t{182}, std::size_t{183}, batch, batch + 5}) {
    ScratchDir dir;
    std::vector<UserFields> users(count);
    for (std::size_t i = 0; i < count; ++i) users[i].times_called = static_cast<std::uint16_t>(i);
    write_user_bbs(users);
    ASSERT_EQ(run_here({"-s0", "C-"}), 0) << count;
    if (count == 1) {
      EXPECT_TRUE(file_io::write_sizes().empty());  // one record is always in order
      continue;
    }
    const std::vector<std::size_t> buffers = whole_buffers(count);
    EXPECT_EQ(file_io::write_sizes(), buffers) << count;
    const long calls = static_cast<long>((buffers.size() + WRITE_BATCH - 1) / WRITE_BATCH);
    EXPECT_EQ(file_io::operation_count(file_io::Op::Write), calls) << count;
  }
  // 183 records: a buffer of 182 and one of 1.
  EXPECT_EQ(whole_buffers(183), (std::vector<std::size_t>{182 * 180, 180}));
}

TEST(WritePattern, RecordsReachTheirPlacesAcrossManyBuffers) {
  const std::size_t count = 40000;
  std::vector<std::uint16_t> calls(count);
  for (std::size_t i = 0; i < count; ++i) calls[i] = static_cast<std::uint16_t>(i);
  std::shuffle(calls.begin(), calls.end(), std::mt19937(42));
  std::vector<UserFields> users(count);
  for (std::size_t i = 0; i < count; ++i) {
    users[i].times_called = calls[i];
    users[i].address = "record " + std::to_string(i);
    if (calls[i] % 3 == 0) users[i].status = MARKED;
  }
  ScratchDir dir;
  std::vector<std::string> records = write_user_bbs(users);
  ASSERT_EQ(run_here({"-s0", "-!", "C+"}), 0);

  std::vector<std::size_t> by_calls(count);
  for (std::size_t i = 0; i < count; ++i) by_calls[calls[i]] = i;
  std::vector<std::size_t> kept, purged;
  for (std::size_t i : by_calls) (users[i].status == MARKED ? purged : kept).push_back(i);
  EXPECT_TRUE(read_file_bytes("USER.BBS") == join_records(records, kept));
  EXPECT_TRUE(read_file_bytes("USER.OLD") == join_records(records, purged));

  std::vector<std::size_t> expected = whole_buffers(kept.size());
  const std::size_t journal_write = expected.size();
  for (std::size_t size : whole_buffers(purged.size())) expected.push_back(size);
  // Between the two files, the one small write of the journal of the move.
  std::vector<std::size_t> written = file_io::write_sizes();
  ASSERT_GT(written.size(), journal_write);
  EXPECT_LT(written[journal_write], 1024u);
  written.erase(written.begin() + static_cast<std::ptrdiff_t>(journal_write));
  EXPECT_EQ(written, expected);
}

}  // namespace
