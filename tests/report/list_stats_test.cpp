// SPDX-License-Identifier: MIT
// userbbs list and stats over a small board with today fixed.
#include "report_fixture.h"

#include <filesystem>

#include "common/file_set.h"
#include "tests/support/program_run.h"

namespace {

// The record numbers that a list shows, in its order.
std::vector<int> listed(const std::vector<std::string>& options) {
  std::vector<std::string> args = {"list"};
  args.insert(args.end(), options.begin(), options.end());
  UserbbsRun run = userbbs(args);
  // ASSERT_EQ needs a function that returns void, so a failed run is only recorded here and the
  // caller goes on to compare whatever was printed.
  EXPECT_EQ(run.code, 0) << run.err;
  std::vector<int> numbers;
  std::istringstream lines(run.out);
  std::string line;
  // Its first word would make std::stoi throw. Each later line begins with the record number,
  // right-aligned in six characters: "     3  Gone Away" gives 3.
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) numbers.push_back(std::stoi(line.substr(0, 6)));
  return numbers;
}

// Six users whose positions in USER.BBS, 0 to 5, are the record numbers the tests expect. The
// dates lie on both sides of the century, two users tie at 40 calls, one never called and one is
// deleted.
class BoardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UserRecord gone = user("Gone Away", 2, "01 Jan 20", 3);
    // Bit 0 marks the record as deleted; the record itself stays in the file and keeps number 3.
    gone.status_flags |= 1;
    UserRecord owing = user("Owes Money", 0, "17 Dec 26", 9);
    // Exactly seven days before the fixed today, to test the edge of --older-than.
    owing.debit_cents = -150;
    owing.credit_cents = 1234;
    write_file_bytes("USER.BBS", user_file_bytes({user("Sysop", 10, "24 Dec 26", 500),
                                                  user("John Smith", 2, "31 Dec 99", 40),
                                                  user("mary smith", -2, "", 0), gone,
                                                  user("Zed Adams", 2, "01 Jan 00", 40), owing}));
  }

  // Built before SetUp runs, so USER.BBS is written into the scratch folder and each test starts
  // from a new board.
  ScratchDir dir_;
};

// Last calls must be older than the number given, not equal to it: record 5 is 7 days old, so 7
// leaves it out and 6 takes it in. Record 2, who never called, passes both. Level letters and name
// parts match in either case.
TEST_F(BoardTest, FiltersAndSortsChooseTheUsers) {
  struct Case {
    std::vector<std::string> options;
    std::vector<int> records;
  } cases[] = {
      {{}, {0, 1, 2, 3, 4, 5}},
      {{"--level", "N,t"}, {1, 2, 3, 4}},
      {{"--never-called"}, {2}},
      {{"--deleted"}, {3}},
      {{"--not-deleted", "--level", "N"}, {1, 4}},
      {{"--name", "SMITH"}, {1, 2}},
      {{"--older-than", "7"}, {1, 2, 3, 4}},
      {{"--older-than", "6"}, {1, 2, 3, 4, 5}},
      // Deleted users last, as the sorter puts them; ties keep file order.
      {{"--sort", "C-"}, {0, 1, 4, 5, 2, 3}},
      {{"--sort", "s+n+"}, {0, 4, 5, 1, 2, 3}},
      {{"--sort", "V+C+"}, {2, 5, 1, 4, 0, 3}},
      // 2000 is after 1999 under the two-digit-year rule; never called is oldest.
      {{"--sort", "D-"}, {0, 5, 4, 1, 2, 3}},
      {{"--sort", "D+", "--level", "N"}, {1, 4, 3}},
  };
  // The vectors are compared in order, so the cases without --sort also prove that filtering keeps
  // file order.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    EXPECT_EQ(listed(c.options), c.records);
  }
}

// "nE" is found in both Gone and Money. Days count back from 24 Dec 26: six years from 01 Jan 20
// are 2192 days with two leap days, and 357 more make 2549. Cents print as dollars with the sign
// after the $, so -150 is $-1.50.
TEST_F(BoardTest, ALineShowsEveryColumnAligned) {
  UserbbsRun run = userbbs({"list", "--name", "nE"});
  EXPECT_EQ(
      run.out,
      "Record  Name                                 Level        Last call               Days  Calls"
      "    Up KB  Down KB     Credit      Debit\n"
      "     3  Gone Away                            Normal       01 Jan 20               2549      3"
      "        0        0      $0.00      $0.00  deleted\n"
      "     5  Owes Money                           Disgrace     17 Dec 26                  7      9"
      "        0        0     $12.34     $-1.50\n");
  // Without a last call the date column stays blank and "never" stands in the Days column.
  EXPECT_NE(
      userbbs({"list", "--never-called"})
          .out.find(
              "mary smith                           Twit                                never"),
      std::string::npos);
}

TEST_F(BoardTest, BadFiltersAreUsageErrors) {
  // The first list names its type because a nested brace list alone gives the loop no element type
  // to deduce.
  for (std::vector<std::string> args : {std::vector<std::string>{"list", "--level", "X"},
                                        {"list", "--level", "NN"},
                                        {"list", "--sort", "P+"},
                                        {"list", "--sort", "C"},
                                        {"list", "--sort", "C*"},
                                        {"list", "--older-than", "-1"},
                                        {"list", "--deleted", "--not-deleted"},
                                        {"list", "--bogus"},
                                        {"frobnicate"},
                                        {}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    UserbbsRun run = userbbs(args);
    EXPECT_EQ(run.code, 2);
    EXPECT_FALSE(run.err.empty());
  }
}

TEST_F(BoardTest, StatsCountEachLevelAndDrawTheAges) {
  UserbbsRun run = userbbs({"stats"});
  EXPECT_EQ(run.code, 0);
  // Cuts at the first blank line but keeps the newline that ends the Total row.
  const std::string table = run.out.substr(0, run.out.find("\n\n") + 1);
  // Deleted users count in Users too, so Normal has 3. Record 5 has both a credit and a debit yet
  // counts once in the last column.
  EXPECT_EQ(table,
            "Level        Users  Deleted  Never called   Credit/debit\n"
            "Twit             1        0             1              0\n"
            "Disgrace         1        0             0              1\n"
            "Normal           3        1             0              0\n"
            "Privileged       0        0             0              0\n"
            "Extra            0        0             0              0\n"
            "Asst. Sysop      0        0             0              0\n"
            "Sysop            1        0             0              0\n"
            "Hidden           0        0             0              0\n"
            "Total            6        1             1              1\n");
  // All three Normal users, the deleted one included, last called more than 365 days ago, so one
  // bar holds them all.
  EXPECT_NE(
      run.out.find("\nNormal\n"
                   "  up to a week (7)             0\n"
                   "  up to a month (30)           0\n"
                   "  up to a quarter (91)         0\n"
                   "  up to a year (365)           0\n"
                   "  older                        3 ########################################\n"
                   "  never called                 0\n"),
      std::string::npos)
      << run.out;
  // A level without users keeps its row in the table but gets no chart.
  EXPECT_EQ(run.out.find("\nPrivileged\n"), std::string::npos);
  UserbbsRun utf8 = userbbs({"stats"}, true);
  EXPECT_NE(utf8.out.find("  older                        3 \u2588\u2588\u2588"),
            std::string::npos);
}

// A board an emulator keeps in lower case reads as the same board; one
// with USER.BBS beside user.bbs is refused.
TEST_F(BoardTest, ALowerCaseBoardReadsTheSameAndTwoSpellingsAreRefused) {
  // Taken before the rename, as the output the lower-case board has to match.
  const UserbbsRun upper = userbbs({"stats"});
  std::filesystem::rename("USER.BBS", "user.bbs");
  const UserbbsRun lower = userbbs({"stats"});
  EXPECT_EQ(lower.code, 0) << lower.err;
  EXPECT_EQ(lower.out, upper.out);
  // An empty file is enough: the second spelling is refused for being there, whatever it holds.
  write_file_bytes("USER.BBS", "");
  const UserbbsRun twice = userbbs({"list"});
  use_file_names({});
  // 3 sets this refusal apart from a usage error, which ends with 2.
  EXPECT_EQ(twice.code, 3);
  EXPECT_EQ(twice.err,
            "userbbs: USER.BBS and user.bbs are here side by side, one file to DOS; keep only one "
            "of them.\n");
  EXPECT_EQ(twice.out, "");
}

// The dates a board holds, odd ones too: list --sort shows them in the
// order that RAV_TESK writes them.
TEST(ListSort, OrdersDatesAsTheSorterDoes) {
  ScratchDir dir;
  const char* const dates[] = {"01 Jan 99", "01 Jan -5", "",          "14 Spt 89",
                               "01 Jan 01", "31 Dec -1", "14 Sep 89", "14     89",
                               "01 Jan 89", "07 xyz 01", "01 Jan 00", "-1 Jan 00"};
  std::vector<UserRecord> users;
  // Each name carries the user's starting position, "User 0" to "User 11", which still identifies
  // the record after sorting.
  for (const char* date : dates)
    users.push_back(user("User " + std::to_string(users.size()), 2, date));
  for (const char* keys : {"D+", "D-", "D+N-"}) {
    SCOPED_TRACE(keys);
    // Written anew for each key, since the sorter reorders USER.BBS itself.
    write_file_bytes("USER.BBS", user_file_bytes(users));
    // Has to come before the sorter runs: list shows positions in the file, and these equal the
    // numbers in the names only while the file is unsorted.
    const std::vector<int> shown = listed({"--sort", keys});
    const ProgramRun sorted = run_program(RAV_TESK_PATH, {"-s0", keys}, ".");
    ASSERT_EQ(sorted.code, 0) << sorted.out;
    const std::string file = read_file_bytes("USER.BBS");
    // Reads the starting positions back from the sorted file: "User 11" without its first five
    // characters gives 11.
    std::vector<int> written;
    for (std::size_t at = 0; at + RECORD_SIZE <= file.size(); at += RECORD_SIZE)
      written.push_back(
          std::stoi(text_of(decode_record(reinterpret_cast<const unsigned char*>(&file[at])).name)
                        .substr(5)));
    EXPECT_EQ(shown, written);
  }
}

}  // namespace
