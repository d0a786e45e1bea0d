// SPDX-License-Identifier: MIT
// COMPORT, the options, and what start-up asks of the line, against fakes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/caller_terminal.h"
#include "common/version.h"
#include "editor/editor.h"
#include "editor/options.h"
#include "editor/user_file.h"
#include "tests/editor/sample_users.h"
#include "tests/support/fake_platform.h"
#include "tests/support/fault_plan.h"
#include "tests/support/key_typist.h"
#include "tests/support/program_texts.h"
#include "tests/support/record_checks.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(Startup, ComportSetting) {
  struct Case {
    const char* value;  // nullptr: not set
    int port;
  };
  // clang-format off
  const Case cases[] = {
      {nullptr, 0}, {"", 0},      {"1", 0},      {"2", 1},         {"COM2", 1},
      {"com8", 7},  {"x", 0},     {"9", 0},      {"COM19", 18},    {"0", -1},
      {"a3b4", 2},  {" 4 ", 3},   {"89999999999999", 32767},
  };
  // clang-format on
  for (const Case& c : cases) {
    FakeEditor f;
    f.ed.com_port = 5;
    read_comport_setting(f.ed, c.value);
    EXPECT_EQ(f.ed.com_port, c.port) << (c.value ? c.value : "(unset)");
  }
}

TEST(Startup, Options) {
  struct Case {
    std::vector<std::string> args;
    bool carrier;  // what the line shows to -C
    bool offline;
    int port;
    bool full_screen;
  };
  const Case cases[] = {
      {{}, true, true, 0, false},
      {{"-B"}, false, false, 0, false},
      {{"-K", "-B"}, false, false, 0, false},
      {{"-B", "-K"}, false, true, 0, false},
      {{"-c3"}, true, false, 2, false},
      {{"-C3"}, false, true, 2, false},
      {{"/F"}, false, true, 0, true},
      {{"-f"}, false, true, 0, true},
      {{"-O9"}, false, false, 0, false},
      {{"-O2x"}, false, false, 1, false},
      {{"-P0"}, false, false, 0, false},
      {{"-O1"}, false, false, 0, false},
      {{"-P7"}, false, false, 7, false},
      {{"-P8"}, false, false, 0, false},
      {{"-O3", "-P"}, false, false, 2, false},
      {{"B", "?", "", "-", "-Z", "-X3"}, false, true, 0, false},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += "[" + a + "] ";
    SCOPED_TRACE(trace);
    FakeEditor f;
    f.line.carrier = c.carrier;
    for (const std::string& a : c.args) parse_option(f.ed, a);
    EXPECT_EQ(f.ed.offline, c.offline);
    EXPECT_EQ(f.ed.com_port, c.port);
    EXPECT_EQ(f.ed.full_screen, c.full_screen);
    EXPECT_EQ(f.ed.start_expanded, c.full_screen);
    EXPECT_FALSE(f.ed.editor_given);
  }
}

// -C tests the carrier on the port chosen so far, then takes its own digit.
TEST(Startup, AutomaticModeTestsThePortChosenBefore) {
  FakeEditor f;
  read_comport_setting(f.ed, "3");
  parse_option(f.ed, "-C1");
  ASSERT_EQ(f.line.calls.size(), 1u);
  EXPECT_EQ(f.line.calls[0].function, fossil::STATUS);
  EXPECT_EQ(f.line.calls[0].port, 2);
  EXPECT_EQ(f.ed.com_port, 0);
  EXPECT_FALSE(f.ed.offline);
}

TEST(Startup, EditorCommandIsTakenWhole) {
  const std::string long_command = "/usr/bin/env EDITOR_OPTIONS=--no-backup " +
                                   std::string(80, 'x');
  struct Case {
    std::string arg, command;
  };
  const Case cases[] = {{"-E", ""},
                        {"-Evi", "vi"},
                        {"/enano -w", "nano -w"},
                        {"-E" + long_command, long_command}};
  for (const Case& c : cases) {
    FakeEditor f;
    parse_option(f.ed, c.arg);
    EXPECT_TRUE(f.ed.editor_given) << c.arg;
    EXPECT_EQ(f.ed.editor_command, c.command);
  }
}

TEST(Startup, UsageAndVersionEndAtOnce) {
  struct Case {
    std::vector<std::string> args;
    bool usage;
  };
  const Case cases[] = {{{"?"}, true},  {{"?x", "-B"}, true}, {{"--help"}, true},
                        {{"-?"}, true}, {{"/?"}, true},       {{"--version"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ScratchDir dir;
    FakeEditor f;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(run_editor(f.ed, c.args), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (c.usage) {
      EXPECT_EQ(out.rfind(KOLM_USAGE_START, 0), 0u) << out;
      EXPECT_NE(out.find("   the com port: SET COMPORT=#. # is from 1 to 8.\n"), std::string::npos);
      EXPECT_EQ(out.find(KOLM_BANNER), std::string::npos);
    } else {
      EXPECT_EQ(out, version_line("RAV_KOLM") + "\n");
    }
    EXPECT_EQ(f.console.output, "");
    EXPECT_TRUE(f.line.calls.empty());
    EXPECT_FALSE(file_io::file_exists(USER_BBS));
  }
}

// Online: the driver is activated, break checking turned on, the caller's
// terminal asked for its size and the input purged before anything is
// shown; at the end the files are closed and the
// input purged again.
TEST(Startup, OnlineSessionTalksToTheDriverInOrder) {
  ScratchDir dir;
  write_users(USER_BBS, sample_users(2));
  FakeEditor f;
  type_when_waiting(f, "q", {.where = TypedAt::Line, .after = AfterKeys::KeepWaiting});
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_editor(f.ed, {"-O2"}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), KOLM_BANNER);

  ASSERT_GE(f.line.calls.size(), 4u);
  EXPECT_EQ(f.line.calls[0].function, fossil::INITIALIZE);
  EXPECT_EQ(f.line.calls[1].function, fossil::BREAK_CHECK);
  EXPECT_EQ(f.line.calls[1].argument, 1);
  EXPECT_EQ(f.line.calls.back().function, fossil::PURGE_INPUT);
  for (const FakeFossil::Call& c : f.line.calls) EXPECT_EQ(c.port, 1);
  // The caller's terminal is asked for its size (the line does not tell
  // it), then what it typed meanwhile is purged, before the first screen.
  const std::string question = WINDOW_SIZE_QUESTION;
  ASSERT_EQ(f.line.sent.rfind(question, 0), 0u);
  std::size_t transmits = 0, purge = 0;
  for (std::size_t i = 0; i < f.line.calls.size() && !purge; ++i) {
    if (f.line.calls[i].function == fossil::TRANSMIT) ++transmits;
    if (f.line.calls[i].function == fossil::PURGE_INPUT) purge = i;
  }
  EXPECT_EQ(transmits, question.size()) << "the purge comes between the question and the screen";
  EXPECT_EQ(f.line.sent.substr(question.size())
                .rfind("\r\nOnline mode: com port 2.\r\n\r\nFile size is 2 records.\r\n", 0),
            0u);
  EXPECT_EQ(f.line.sent.substr(question.size()), f.console.output);
  EXPECT_FALSE(f.ed.user_file.is_open());
}

TEST(Startup, EndsAndTheirCodes) {
  struct Case {
    const char* what;
    std::vector<std::string> args{};
    bool present = true, carrier = true, user_file = true;
    const char* keys = "";  // typed at the console when it waits; then input ends
    int code;
    const char* error = "";  // on standard error
  };
  // clang-format off
  const Case cases[] = {
      {.what = "quit", .keys = "q", .code = 0},
      {.what = "declined to create", .user_file = false, .keys = "n", .code = 1},
      {.what = "no FOSSIL", .args = {"-B"}, .present = false, .code = 248,
       .error = "Error: no FOSSIL present.\n"},
      {.what = "no carrier", .args = {"-B"}, .carrier = false, .code = 252,
       .error = "Lost Carrier.\n"},
      {.what = "nobody types", .code = 250, .error = "User timed out.\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (c.user_file) write_users(USER_BBS, sample_users(2));
    FakeEditor f;
    f.line.present = c.present;
    f.line.carrier = c.carrier;
    type_when_waiting(f, c.keys);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_editor(f.ed, c.args), c.code);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.error);
    EXPECT_FALSE(f.ed.user_file.is_open());
    if (!c.user_file) {
      EXPECT_FALSE(file_io::file_exists(USER_BBS));
    }
  }
}

// After a purge USER.BBS is opened again; when that fails there is no
// file to go on with, and the editor ends as when it could not open it.
TEST(Startup, ReopenFailingAfterAPurgeEndsWith1) {
  ScratchDir dir;
  std::vector<UserRecord> users = sample_users(3);
  users[1].status_flags |= 1;
  write_users(USER_BBS, users);
  FakeEditor f;
  type_when_waiting(f, "!");
  file_io::reset_counters();
  // Start-up's open, the scratch file, USER.OLD, the journal of the move,
  // then the reopen.
  file_io::set_fault_plan({5, file_io::Op::Open});
  ::testing::internal::CaptureStdout();
  const int code = run_editor(f.ed, {});
  ::testing::internal::GetCapturedStdout();
  file_io::set_fault_plan({});
  EXPECT_EQ(code, 1);
  EXPECT_NE(f.console.output.find("Purged 1 record.\r\nError: could not open USER.BBS.\r\n"),
            std::string::npos)
      << f.console.output;
  EXPECT_FALSE(f.ed.user_file.is_open());
  EXPECT_TRUE(file_holds(USER_BBS, {users[0], users[2]}));
}

// A break before the user file is open has no record to go back to.
TEST(Startup, BreakBeforeTheFileIsOpenEndsWith251) {
  ScratchDir dir;
  FakeEditor f;
  // After start-up's own break-check request, which would take it.
  f.line.on_call = [](FakeFossil& line, std::uint8_t function) {
    if (function == fossil::PURGE_INPUT) line.break_received = true;
  };
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run_editor(f.ed, {"-B"}), 251);
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(file_io::file_exists(USER_BBS));
}

}  // namespace
