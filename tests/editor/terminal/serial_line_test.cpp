// SPDX-License-Identifier: MIT
// Terminal I/O over the real serial-line driver, with a pseudo-terminal
// pair standing in for the modem: the test holds the master side and plays
// the caller.
#include <poll.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "editor/fossil_link.h"
#include "editor/line_input.h"
#include "editor/platform/tty_fossil.h"
#include "editor/terminal.h"
#include "tests/editor/platform/pty_pair.h"
#include "tests/support/fake_platform.h"

namespace {

class SerialLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(pty.master, 0);
    setenv("COM1", pty.slave_name.c_str(), 1);
    f.ed.io.fossil = line.get();
    f.ed.offline = false;
    f.ed.com_port = 0;
    ASSERT_EQ(fossil_activate(f.ed), fossil::SIGNATURE);
    fossil_enable_break_check(f.ed);
    // Each wait of the editor lets a millisecond pass and, if the caller
    // still has keys to type, types the next one: keys typed ahead would be
    // swallowed by the echo of the one before.
    f.clock.on_idle = [this](FakeClock&) {
      poll(nullptr, 0, 1);
      if (!caller_keys.empty()) {
        write_all(pty.master, caller_keys.substr(0, 1));
        caller_keys.erase(0, 1);
      }
    };
  }
  void TearDown() override { unsetenv("COM1"); }

  PtyPair pty;
  std::unique_ptr<TtyFossil> line = std::make_unique<TtyFossil>();
  FakeEditor f;
  std::string caller_keys;
};

TEST_F(SerialLine, TextReachesTheCallerWithCrLfAndTheCallerTypesALine) {
  put_text(f.ed, "Name? \n");
  EXPECT_EQ(read_until(pty.master, "\n"), "Name? \r\n");

  caller_keys = "Bob\x1b[D\x7f\r";
  char dest[36] = "OLD";
  EXPECT_EQ(line_input(f.ed, 36, dest, nullptr), LineEnd::Entered);
  EXPECT_STREQ(dest, "Bo");
  EXPECT_EQ(read_until(pty.master, "\b \b"), "Bob\b \b");
  EXPECT_EQ(f.console.output, "Name? \r\nBob\b \b");
}

TEST_F(SerialLine, CallerBreakAndHangUpEndTheWait) {
  caller_keys = "\x03";
  EXPECT_THROW(wait_key(f.ed), RemoteBreak);

  pty.close_master();
  EXPECT_THROW(wait_key(f.ed), CarrierLost);
  EXPECT_THROW(put_char(f.ed, 'x'), CarrierLost);
}

}  // namespace
