// SPDX-License-Identifier: MIT
#include "editor/platform/posix_shell.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/fake_platform.h"

namespace {

namespace fs = std::filesystem;

TEST(PosixShell, RunsTheCommandAndAnswersItsStatus) {
  FakeConsole console;
  PosixShell shell(console);
  struct Case {
    const char* command;
    int status;
  };
  const Case cases[] = {
      {"true", 0},
      {"exit 3", 3},
      {"test \"$(echo a b)\" = 'a b'", 0},  // a whole command line, quoting and all
      {"kill -TERM $$", 128 + SIGTERM},
      {"/nonexistent/editor 17.BBS", 127},
  };
  for (const Case& c : cases) EXPECT_EQ(shell.run(c.command), c.status) << c.command;
}

// The console is back in its normal mode for exactly as long as the command
// runs.
TEST(PosixShell, SuspendsTheConsoleAroundTheCommand) {
  fs::path marker = fs::temp_directory_path() / ("posix_shell_" + std::to_string(getpid()));
  fs::remove(marker);
  struct Watching : FakeConsole {
    fs::path marker;
    bool existed_at_suspend = true, existed_at_resume = false;
    void suspend() override {
      FakeConsole::suspend();
      existed_at_suspend = fs::exists(marker);
    }
    void resume() override {
      FakeConsole::resume();
      existed_at_resume = fs::exists(marker);
    }
  } console;
  console.marker = marker;
  PosixShell shell(console);
  EXPECT_EQ(shell.run("touch '" + marker.string() + "'"), 0);
  EXPECT_EQ(console.suspended, 1);
  EXPECT_EQ(console.resumed, 1);
  EXPECT_FALSE(console.existed_at_suspend);
  EXPECT_TRUE(console.existed_at_resume);
  fs::remove(marker);
}

// Ctrl-C at the terminal reaches the whole foreground group: it is meant
// for the command, and must not end the editor waiting behind it.
TEST(PosixShell, AnInterruptDuringTheCommandLeavesTheEditorAlone) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  FakeConsole console;
  PosixShell shell(console);
  EXPECT_EQ(shell.run("kill -INT $PPID; exit 4"), 4);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler) << "the editor's own handling comes back";
}

}  // namespace
