// SPDX-License-Identifier: MIT
// The file layer: buffered record reading and writing, the rename that
// never replaces, and the injected faults that the reliability tests use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "tests/support/fault_plan.h"
#include "tests/support/scratch_dir.h"

namespace {

using file_io::File;
using file_io::Op;

// Clears the process-wide fault plan and operation counters before each test, so a fault is
// counted from that test's own first operation. Bare file names in the tests land in the scratch
// directory, which is set up before SetUp runs and outlives TearDown.
class FileIo : public ::testing::Test {
 protected:
  void SetUp() override {
    file_io::set_fault_plan({});
    file_io::reset_counters();
  }
  // A plan left armed would fail an operation in whichever test runs next in this process.
  void TearDown() override { file_io::set_fault_plan({}); }

  // The length is also the seed, so a failure repeats with the same bytes, and two calls with
  // equal lengths return equal strings.
  static std::string random_bytes(std::size_t n) {
    std::mt19937 rng(static_cast<unsigned>(n));
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  }

  // Every record RecordReader delivers, concatenated; "ERROR" on a failure.
  static std::string read_records(const std::string& path, std::size_t buffer_records) {
    File f;
    std::string err;
    if (!f.open(path, File::Mode::Read, &err)) return "OPEN " + err;
    file_io::RecordReader reader(f, 0, buffer_records);
    std::string all;
    unsigned char rec[180];
    file_io::RecordReader::Next got;
    // Both the end of the file and a failed read leave this loop, so the last value of got decides
    // the result. After a failure the records already gathered are dropped in favour of "ERROR".
    while ((got = reader.next(rec, &err)) == file_io::RecordReader::Next::Record)
      all.append(reinterpret_cast<char*>(rec), 180);
    return got == file_io::RecordReader::Next::Failed ? "ERROR" : all;
  }

  ScratchDir dir;
};

TEST_F(FileIo, RecordReaderOverEveryLengthDeliversWholeRecordsOnly) {
  const std::size_t records = 7;
  const std::string full = random_bytes(records * 180);
  // Counts down from 1260 to 0 inclusive; testing before the decrement keeps the unsigned length
  // from wrapping at zero.
  for (std::size_t len = full.size() + 1; len-- > 0;) {
    write_file_bytes("USER.BBS", full.substr(0, len));
    // Integer division drops a partial record at the end: 359 bytes give 180, and 179 give none.
    std::string whole = full.substr(0, len / 180 * 180);
    // One record at a time, a buffer that does not divide the seven records evenly, and one larger
    // than the whole file.
    for (std::size_t buffer : {1, 3, 1024}) {
      ASSERT_EQ(read_records("USER.BBS", buffer), whole)
          << "length " << len << ", buffer " << buffer;
    }
  }
}

TEST_F(FileIo, RecordReaderReportsAFailedRead) {
  write_file_bytes("USER.BBS", random_bytes(5 * 180));
  // Five records do not fit in one two-record buffer, so a second read is needed. Its failure must
  // not pass for the end of the file after the records already delivered.
  file_io::set_fault_plan({2, Op::Read});
  EXPECT_EQ(read_records("USER.BBS", 2), "ERROR");
}

TEST_F(FileIo, MappedFileShowsTheBytesAskedForAndCountsAsOneRead) {
  const std::string full = random_bytes(3 * 180 + 50);
  write_file_bytes("USER.BBS", full);
  File f;
  std::string err;
  ASSERT_TRUE(f.open("USER.BBS", File::Mode::Read, &err)) << err;
  file_io::MappedFile mapped;
  ASSERT_TRUE(mapped.map(f, 3 * 180, &err)) << err;
  mapped.advise(file_io::MappedFile::Access::Sequential);
  mapped.populate(200, 4096);  // a part reaching past the end is cut short
  // The file has 590 bytes, but size() is the 540 asked for, neither the file's length nor a whole
  // number of pages.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.data()), mapped.size()),
            full.substr(0, 3 * 180));
  // Neither advise nor populate adds to the read count.
  EXPECT_EQ(file_io::operation_count(Op::Read), 1);
  ASSERT_TRUE(mapped.map(f, 0, &err));  // nothing to map is no error
  EXPECT_EQ(mapped.size(), 0u);

  file_io::set_fault_plan({.fail_at = 1, .only = Op::Read});
  // The first map was already counted as a read; starting again from zero makes the next one
  // number 1, the one set to fail.
  file_io::reset_counters();
  EXPECT_FALSE(mapped.map(f, 180, &err));
  EXPECT_EQ(mapped.data(), nullptr);
  EXPECT_NE(err.find("USER.BBS"), std::string::npos) << err;
}

TEST_F(FileIo, RecordWriterWritesWholeBuffersAtARunningOffset) {
  const std::string data = random_bytes(10 * 180);
  File f;
  std::string err;
  ASSERT_TRUE(f.open("USER.$$$", File::Mode::Create, &err)) << err;
  file_io::RecordWriter writer(f, false, 0, 4);
  for (int n = 0; n < 10; ++n) {
    ASSERT_TRUE(writer.put(reinterpret_cast<const unsigned char*>(data.data()) + n * 180, &err));
  }
  // Ten records fill two buffers of four; the last two stay in memory until flush, so it has to
  // come before close.
  ASSERT_TRUE(writer.flush(&err));
  f.close();
  // Four records make 720 bytes and the remaining two make 360.
  EXPECT_EQ(file_io::write_sizes(), (std::vector<std::size_t>{720, 720, 360}));
  EXPECT_EQ(read_file_bytes("USER.$$$"), data);
}

// Several pieces in one call land in order at the end, after what the
// file held and what plain appends and positioned writes put there.
TEST_F(FileIo, AppendPiecesWritesThemInOrderInOneCall) {
  const std::string a = random_bytes(700), b = random_bytes(5), c = random_bytes(70000);
  for (File::Mode mode : {File::Mode::Create, File::Mode::Append}) {
    write_file_bytes("OUT", "earlier");
    File f;
    std::string err;
    ASSERT_TRUE(f.open("OUT", mode, &err)) << err;
    ASSERT_TRUE(f.append("x", 1, &err)) << err;
    // Leaves the one-byte append out of the figures checked below.
    file_io::reset_counters();
    const File::Piece pieces[] = {{a.data(), a.size()},
                                  {b.data(), 0},
                                  {b.data(), b.size()},
                                  {c.data(), c.size()}};
    ASSERT_TRUE(f.append_pieces(pieces, 4, &err)) << err;
    EXPECT_EQ(file_io::operation_count(Op::Write), 1);
    // One operation still lists a size for each piece, including the empty one.
    EXPECT_EQ(file_io::write_sizes(), (std::vector<std::size_t>{700, 0, 5, 70000}));
    ASSERT_TRUE(f.append("y", 1, &err)) << err;
    f.close();
    // Create empties the existing file, while Append keeps its seven bytes.
    const std::string before = mode == File::Mode::Create ? "" : "earlier";
    EXPECT_EQ(read_file_bytes("OUT"), before + "x" + a + b + c + "y");
  }
  File f;
  std::string err;
  ASSERT_TRUE(f.open("OUT", File::Mode::Create, &err)) << err;
  file_io::set_fault_plan({.fail_at = 1, .only = Op::Write});
  file_io::reset_counters();
  const File::Piece piece{a.data(), a.size()};
  EXPECT_FALSE(f.append_pieces(&piece, 1, &err));
  EXPECT_NE(err.find("OUT"), std::string::npos) << err;
}

TEST_F(FileIo, RecordWriterAppendsAfterWhatIsThere) {
  write_file_bytes("USER.OLD", "earlier");
  const std::string data = random_bytes(3 * 180);
  File f;
  std::string err;
  ASSERT_TRUE(f.open("USER.OLD", File::Mode::Append, &err)) << err;
  // In append mode the offset of 0 does not send records to the start: they follow the seven bytes
  // already there, so they need not begin at a multiple of 180.
  file_io::RecordWriter writer(f, true, 0, 2);
  for (int n = 0; n < 3; ++n) {
    ASSERT_TRUE(writer.put(reinterpret_cast<const unsigned char*>(data.data()) + n * 180, &err));
  }
  ASSERT_TRUE(writer.flush(&err));
  f.close();
  EXPECT_EQ(read_file_bytes("USER.OLD"), "earlier" + data);
}

TEST_F(FileIo, RecordWriterReportsFailedWritesAndFlushes) {
  for (Op op : {Op::Write, Op::Flush}) {
    SCOPED_TRACE(std::string(file_io::op_name(op)));
    // SetUp covers only the first pass; without this the second would start from the first one's
    // counts.
    file_io::reset_counters();
    file_io::set_fault_plan({1, op});
    File f;
    std::string err;
    ASSERT_TRUE(f.open("USER.$$$", File::Mode::Create, &err));
    file_io::RecordWriter writer(f, false, 0, 2);
    unsigned char rec[180] = {};
    // The first two puts only fill the two-record buffer, so a failure surfaces on a later call
    // than the record it concerns. Callers have to check every put and the flush.
    EXPECT_TRUE(writer.put(rec, &err));
    EXPECT_TRUE(writer.put(rec, &err));
    EXPECT_FALSE(writer.put(rec, &err));  // the third needs the first buffer written
    EXPECT_NE(err.find("USER.$$$"), std::string::npos) << err;
  }
}

TEST_F(FileIo, FaultPlanCountsAllOperationsOrOneKind) {
  std::string err;
  File f;
  // Without a kind, opens, writes and syncs share one count. The fault strikes once, at the third
  // operation, and the failed operation is counted too, hence four in all.
  file_io::set_fault_plan({3, std::nullopt});
  EXPECT_TRUE(f.open("A", File::Mode::Create, &err));  // 1
  EXPECT_TRUE(f.write_at(0, "x", 1, &err));            // 2
  EXPECT_FALSE(f.sync(&err));                          // 3
  EXPECT_TRUE(f.sync(&err));                           // 4
  EXPECT_EQ(file_io::operation_count(), 4);

  file_io::reset_counters();
  file_io::set_fault_plan({2, Op::Sync});
  EXPECT_TRUE(f.sync(&err));
  // A write does not advance a plan limited to syncs, so the next sync is the second.
  EXPECT_TRUE(f.write_at(0, "y", 1, &err));
  EXPECT_FALSE(f.sync(&err));
  EXPECT_EQ(err, "cannot sync A: Input/output error");
  EXPECT_EQ(file_io::operation_count(Op::Sync), 2);
}

TEST_F(FileIo, OpenModes) {
  std::string err;
  File f;
  EXPECT_FALSE(f.open("missing", File::Mode::Read, &err));
  EXPECT_FALSE(f.open("missing", File::Mode::ReadWrite, &err));
  std::filesystem::create_directory("folder");
  // POSIX lets a directory be opened for reading, so the refusal has to come from the file layer
  // itself.
  EXPECT_FALSE(f.open("folder", File::Mode::Read, &err));
  EXPECT_FALSE(f.open("folder", File::Mode::Create, &err));

  write_file_bytes("old", "contents");
  ASSERT_TRUE(f.open("old", File::Mode::Create, &err));
  f.close();
  EXPECT_EQ(read_file_bytes("old"), "");

  // Append creates a missing file, unlike Read and ReadWrite above.
  ASSERT_TRUE(f.open("new", File::Mode::Append, &err));
  ASSERT_TRUE(f.append("ab", 2, &err));
  ASSERT_TRUE(f.append("cd", 2, &err));
  std::uint64_t size = 0;
  ASSERT_TRUE(f.size(&size, &err));
  EXPECT_EQ(size, 4u);
  ASSERT_TRUE(f.truncate(1, &err));
  f.close();
  EXPECT_EQ(read_file_bytes("new"), "a");
}

// A file not opened for appending keeps its own end: appends go after
// whatever was written, read there, or cut off, in any order.
TEST_F(FileIo, AppendWritesAtTheEndInEveryMode) {
  std::string err;
  File f;
  ASSERT_TRUE(f.open("created", File::Mode::Create, &err));
  ASSERT_TRUE(f.append("ab", 2, &err));
  ASSERT_TRUE(f.write_at(5, "x", 1, &err));  // beyond the end: a hole up to it
  ASSERT_TRUE(f.append("cd", 2, &err));
  ASSERT_TRUE(f.write_at(0, "A", 1, &err));  // inside: the end stays
  ASSERT_TRUE(f.append("e", 1, &err));
  // The end has moved from 2 to 6, 8 and 9 by now; cutting to 2 leaves "Ab", and the next append
  // must land at 2, not 9.
  ASSERT_TRUE(f.truncate(2, &err));
  ASSERT_TRUE(f.append("f", 1, &err));
  f.close();
  EXPECT_EQ(read_file_bytes("created"), std::string("Abf"));

  write_file_bytes("existing", "earlier");
  ASSERT_TRUE(f.open("existing", File::Mode::ReadWrite, &err));
  // The end starts at the existing length, so the two signs go to offsets 7 and 8.
  ASSERT_TRUE(f.append("+", 1, &err));
  ASSERT_TRUE(f.append("+", 1, &err));
  f.close();
  EXPECT_EQ(read_file_bytes("existing"), "earlier++");
}

TEST(AlignedBuffer, StartsOnAPageZeroFilled) {
  for (std::size_t size : {std::size_t{1}, std::size_t{180}, std::size_t{1024 * 180}}) {
    AlignedBuffer buffer(size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.data()) % AlignedBuffer::PAGE, 0u);
    // The size reported is the one requested, not rounded up to a page.
    EXPECT_EQ(buffer.size(), size);
    EXPECT_EQ(std::count(buffer.data(), buffer.data() + size, 0), static_cast<long>(size));
  }
}

TEST_F(FileIo, RenameNeverReplaces) {
  std::string err;
  write_file_bytes("FROM", "from");
  write_file_bytes("TO", "to");
  // A plain POSIX rename would silently replace TO; here both files must keep their contents.
  EXPECT_FALSE(file_io::rename_noreplace("FROM", "TO", &err));
  EXPECT_EQ(read_file_bytes("FROM"), "from");
  EXPECT_EQ(read_file_bytes("TO"), "to");

  std::filesystem::create_directory("DIR");
  EXPECT_FALSE(file_io::rename_noreplace("FROM", "DIR", &err));
  EXPECT_EQ(read_file_bytes("FROM"), "from");

  EXPECT_FALSE(file_io::rename_noreplace("NOWHERE", "ELSEWHERE", &err));
  EXPECT_FALSE(file_io::file_exists("ELSEWHERE"));

  EXPECT_TRUE(file_io::rename_noreplace("FROM", "FREE", &err)) << err;
  EXPECT_FALSE(file_io::file_exists("FROM"));
  EXPECT_EQ(read_file_bytes("FREE"), "from");
}

TEST_F(FileIo, RemoveFileTellsAMissingFileApart) {
  std::string err;
  bool missing = false;
  EXPECT_FALSE(file_io::remove_file("NONE", &err, &missing));
  EXPECT_TRUE(missing);
  std::filesystem::create_directory("DIR");
  // The flag is still true from the call before, so this also shows that a different failure sets
  // it back to false. An empty directory is refused, though C's remove would delete it on POSIX.
  EXPECT_FALSE(file_io::remove_file("DIR", &err, &missing));
  EXPECT_FALSE(missing);
  write_file_bytes("F", "x");
  EXPECT_TRUE(file_io::remove_file("F", &err, &missing));
  EXPECT_FALSE(file_io::file_exists("F"));
}

}  // namespace
