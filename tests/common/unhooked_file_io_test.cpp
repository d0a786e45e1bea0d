// SPDX-License-Identifier: MIT
// The file layer as the installed programs link it, without the tests'
// fault plan: a plan in the environment changes nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/file_io.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(UnhookedFileIo, IgnoresAFaultPlanInTheEnvironment) {
  ScratchDir dir;
  // Whichever operation the plan names first, the first of each kind is
  // asked to fail.
  for (const char* op : {"", "open", "write", "sync", "rename"}) {
    SCOPED_TRACE(op);
    ::setenv("USERBBS_FAIL_AT", "1", 1);
    if (*op) ::setenv("USERBBS_FAIL_OP", op, 1);
    std::string err;
    file_io::File file;
    ASSERT_TRUE(file.open("USER.$$$", file_io::File::Mode::Create, &err)) << err;
    EXPECT_TRUE(file.append("records", 7, &err)) << err;
    EXPECT_TRUE(file.sync(&err)) << err;
    file.close();
    EXPECT_TRUE(file_io::rename_noreplace("USER.$$$", "USER.BBS", &err)) << err;
    EXPECT_EQ(read_file_bytes("USER.BBS"), "records");
    EXPECT_TRUE(file_io::remove_file("USER.BBS", &err)) << err;
  }
  ::unsetenv("USERBBS_FAIL_AT");
  ::unsetenv("USERBBS_FAIL_OP");
}

}  // namespace
