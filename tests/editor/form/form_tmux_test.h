// SPDX-License-Identifier: MIT
// The fixture of the tmux tests: a generated user file of 40 records in a
// scratch folder, the editor in a tmux window, and waits for screens.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_set.h"
#include "tests/editor/form/form_support.h"
#include "tests/editor/form/tmux_window.h"
#include "tests/support/record_checks.h"
#include "tests/support/scratch_dir.h"

// The window's rows and, last, the cursor as "row,column".
using Rows = std::vector<std::string>;

class FormInTmux : public ::testing::Test {
 protected:
  ScratchDir dir;
  TmuxWindow window{(dir.path() / "tmux.socket").string()};
  std::vector<UserRecord> users;
  Rows last;
  std::string last_form_row_1;

  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not installed";
    ASSERT_EQ(std::system((quoted(MKUSERS_PATH) + " -s 7 -o USER.BBS 40").c_str()), 0);
    users = read_users();
    ASSERT_EQ(users.size(), 40u);
  }

  // The editor in full-screen mode in a UTF-8 locale, then the exit code.
  void start_editor(int columns, int rows) {
    ASSERT_TRUE(window.start(dir.path().string(),
                             "LC_ALL=C.UTF-8 " + std::string(RAV_KOLM_PATH) +
                                 " -F; echo \"exit $?\"; exec cat",
                             columns, rows));
  }

  void resize_to(int columns, int rows) {
    window.resize(columns, rows);
    const std::string want = std::to_string(columns) + "x" + std::to_string(rows);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (window.size() != want && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(window.size(), want);
  }

  std::string users_name(int n) const { return text_of(users[n].name); }

  static std::vector<UserRecord> read_users() {
    std::vector<UserRecord> records;
    for (const std::string& r : records_in(read_file_bytes(USER_BBS)))
      records.push_back(decode_record(reinterpret_cast<const unsigned char*>(r.data())));
    return records;
  }

  // Polls the window until the predicate holds; false after the deadline.
  bool wait_for(const std::function<bool(const Rows&)>& ok) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      last = window.rows();
      if (ok(last)) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The form of record n, with the command prompt under it.
  void expect_form_of(int n, const std::string& when) {
    Rows expected = without_known_differences(
        whole_drawing(ShownState{.record_count = 40,
                                 .current_index = static_cast<std::int16_t>(n),
                                 .record = users[n]}));
    expected.resize(15);
    const bool ok = wait_for([&](const Rows& rows) {
      Rows form = without_known_differences(rows);
      form.resize(15);
      return form == expected && waiting_for_command(rows);
    });
    EXPECT_TRUE(ok) << when << ": expected record " << n << "\n"
                    << numbered(expected) << "window:\n"
                    << numbered(last);
    last_form_row_1 = last[0];
  }

  // The expanded TTY screen of record n ending in the prompt, the cursor
  // after it.
  static bool shows_tty_record(const Rows& rows, int n) {
    int prompt = static_cast<int>(rows.size()) - 2;
    while (prompt > 0 && rows[prompt].empty()) --prompt;
    return prompt >= 13 && rows[prompt] == "Command?" &&
           rows.back() == std::to_string(prompt + 1) + ",10" &&
           rows[prompt - 13] == "Record " + std::to_string(n);
  }

  // The prompt is the last thing written before the editor reads a key.
  static bool waiting_for_command(const Rows& rows) {
    return rows[16] == "Command?" && rows.back() == "17,10";
  }

  // Waits for row r to read the text and the cursor to stand at its end (or
  // at the given place).
  void expect_row(int r, const std::string& text, const std::string& when,
                  const std::string& cursor = "") {
    const std::string at =
        cursor.empty() ? std::to_string(r) + "," + std::to_string(text.size() + 1) : cursor;
    const bool ok =
        wait_for([&](const Rows& rows) { return rows[r - 1] == text && rows.back() == at; });
    EXPECT_TRUE(ok) << when << ": row " << r << " should read \"" << text << "\", cursor at " << at
                    << "\n"
                    << numbered(last);
  }

  // Types a jump entry key by key, each once the editor has shown the last.
  void jump(const std::string& digits) {
    window.keys("J");
    expect_row(18, "Jump to record number:", "jump prompt", "18,24");
    for (std::size_t i = 0; i < digits.size(); ++i) {
      window.keys(std::string(1, digits[i]));
      expect_row(18, "Jump to record number: " + digits.substr(0, i + 1), "jump entry");
    }
    window.keys("Enter");
  }
};
