// SPDX-License-Identifier: MIT
// Each failure userbbs reports carries the system's reason, for a fault
// of the system as for a file that is refused.
#include <filesystem>

#include "report_fixture.h"
#include "tests/support/fault_plan.h"

namespace {

TEST(FailureReasons, EveryFailureNamesTheSystemsReason) {
  ScratchDir dir;
  const std::string users =
      user_file_bytes({user("Old One", 2, "01 Dec 26"), user("Old Two", 0, "")});
  write_file_bytes("USER.BBS", users);
  ASSERT_EQ(userbbs({"export", "-o", "all.csv"}).code, 0);
  // The same users without the first: an import of it moves one to USER.OLD.
  std::string csv = read_file_bytes("all.csv");
  const std::size_t first_row = csv.find("\r\n") + 2;
  write_file_bytes("one.csv",
                   csv.substr(0, first_row) + csv.substr(csv.find("\r\n", first_row) + 2));

  const std::string eio = ": Input/output error";
  struct Case {
    std::vector<std::string> args;
    file_io::FaultPlan fault;
    int code;
    std::string said;
  } cases[] = {
      {{"list"}, {1, file_io::Op::Open}, 3, "userbbs list: cannot open USER.BBS" + eio + "\n"},
      {{"check"}, {1, file_io::Op::Read}, 3, "userbbs check: cannot read USER.BBS" + eio + "\n"},
      {{"export", "-o", "out.csv"},
       {1, file_io::Op::Read},
       3,
       "userbbs export: cannot read USER.BBS" + eio + "\n"},
      // The third open, after the input and USER.BBS.
      {{"import", "one.csv"},
       {3, file_io::Op::Open},
       3,
       "userbbs import: Cannot open file USER.OLD!\nError: cannot open USER.OLD" + eio +
           ".\nNothing imported; USER.BBS was left as it was.\n"},
      {{"import", "one.csv"},
       {1, file_io::Op::Write},
       3,
       "userbbs import: cannot write USER.$$$" + eio +
           "\nNothing imported; USER.BBS was left as it was.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    file_io::reset_counters();
    file_io::set_fault_plan(c.fault);
    UserbbsRun run = userbbs(c.args);
    file_io::set_fault_plan({});
    EXPECT_EQ(run.code, c.code);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_TRUE(read_file_bytes("USER.BBS") == users);
    for (const char* name : {"USER.$$$", "USER.OLD", "USER.$MV", "out.csv"})
      EXPECT_FALSE(std::filesystem::exists(name)) << name;
  }
}

}  // namespace
