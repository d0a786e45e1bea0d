// The real program in a real terminal: RAV_KOLM -F runs in an 80x25 tmux
// window on a generated user file, keys go in with send-keys, and the
// window's contents (capture-pane) must become the screen a whole drawing
// of the record gives.  Every wait is for an expected screen, against a
// deadline.  Like an operator, the test types the next key only once the
// editor has finished writing and asks for it: keys typed while it writes
// are swallowed by design.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "tests/editor/form/form_support.h"
#include "tests/support/scratch_dir.h"

namespace {

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char chunk[512];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    ::pclose(p);
  }
  return out;
}

// One tmux server on a socket of its own (in the scratch folder, so nothing
// is left behind), killed at the end whatever happened.
class TmuxWindow {
 public:
  explicit TmuxWindow(std::string socket_path) : socket_(std::move(socket_path)) {}
  ~TmuxWindow() { std::system((tmux() + " kill-server >/dev/null 2>&1").c_str()); }

  bool start(const std::string& directory, const std::string& command) {
    const std::string line = tmux() + " -f /dev/null start-server \\; set-option -g status off \\;" +
                             " new-session -d -s form -x 80 -y 25 -c " + quoted(directory) + " " +
                             quoted(command);
    return std::system(line.c_str()) == 0;
  }
  void keys(const std::string& tmux_keys) {
    std::system((tmux() + " send-keys -t form " + tmux_keys).c_str());
  }
  // The 25 rows, then the cursor as "row,column" (1-based) in a 26th.
  std::vector<std::string> rows() const {
    std::vector<std::string> rows;
    std::string text = run_output(tmux() + " capture-pane -p -t form");
    const std::string cursor =
        run_output(tmux() + " display-message -p -t form '#{e|+:#{cursor_y},1},#{e|+:#{cursor_x},1}'");
    std::size_t start = 0;
    while (start < text.size() && rows.size() < 25) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      rows.push_back(line);
      start = end + 1;
    }
    rows.resize(25);
    rows.push_back(cursor.substr(0, cursor.find('\n')));
    return rows;
  }

 private:
  std::string tmux() const { return "tmux -S " + quoted(socket_); }
  std::string socket_;
};

class FormInTmux : public ::testing::Test {
 protected:
  ScratchDir dir;
  TmuxWindow window{(dir.path() / "tmux.socket").string()};
  std::vector<UserRecord> users;
  std::vector<std::string> last;

  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not installed";
    ASSERT_EQ(std::system((quoted(MKUSERS_PATH) + " -s 7 -o USER.BBS 40").c_str()), 0);
    users = read_users();
    ASSERT_EQ(users.size(), 40u);
    ASSERT_TRUE(window.start(dir.path().string(),
                             std::string(RAV_KOLM_PATH) + " -F; echo \"exit $?\"; exec cat"));
  }

  static std::vector<UserRecord> read_users() {
    std::vector<UserRecord> records;
    file_io::File f;
    std::string err;
    if (!f.open(USER_BBS, file_io::File::Mode::Read, &err)) return records;
    file_io::RecordReader reader(f);
    RecordBytes bytes{};
    while (reader.next(bytes.data(), &err) == file_io::RecordReader::Next::Record)
      records.push_back(decode_record(bytes));
    return records;
  }

  // Polls the window until the predicate holds; false after the deadline.
  bool wait_for(const std::function<bool(const std::vector<std::string>&)>& ok) {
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
    std::vector<std::string> expected = without_known_differences(
        whole_drawing(ShownState{.record_count = 40,
                                 .current_index = static_cast<std::int16_t>(n),
                                 .record = users[n]}));
    expected.resize(15);
    const bool ok = wait_for([&](const std::vector<std::string>& rows) {
      std::vector<std::string> form = without_known_differences(rows);
      form.resize(15);
      return form == expected && waiting_for_command(rows);
    });
    EXPECT_TRUE(ok) << when << ": expected record " << n << "\n"
                    << numbered(expected) << "window:\n"
                    << numbered(last);
  }

  // The prompt is the last thing written before the editor reads a key.
  static bool waiting_for_command(const std::vector<std::string>& rows) {
    return rows[16] == "Command?" && rows[25] == "17,10";
  }

  // Waits for row r to read the text and the cursor to stand at its end (or
  // at the given place).
  void expect_row(int r, const std::string& text, const std::string& when,
                  const std::string& cursor = "") {
    const std::string at =
        cursor.empty() ? std::to_string(r) + "," + std::to_string(text.size() + 1) : cursor;
    const bool ok = wait_for(
        [&](const std::vector<std::string>& rows) { return rows[r - 1] == text && rows[25] == at; });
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

TEST_F(FormInTmux, MovesJumpsMessagesMenuAndQuit) {
  expect_form_of(0, "at start");
  window.keys("+");
  expect_form_of(1, "after +");
  window.keys("+");
  expect_form_of(2, "after a second +");
  window.keys("-");
  expect_form_of(1, "after -");
  jump("39");
  expect_form_of(39, "after a jump to the last record");
  window.keys("+");
  expect_form_of(0, "after + from the last record");
  jump("99");
  expect_row(16, "No such record! High record is 39.", "after a refused jump", "17,10");
  window.keys("Z");
  expect_form_of(39, "after Z");
  EXPECT_EQ(last[15], "") << "the message is cleared at the next key";
  window.keys("?");
  expect_row(21, " [+] Next   [F]ind          [Q]uit    e[X]pand off  [B]eginning", "menu",
             "17,10");
  expect_row(24, " [@] Delete #.BBS", "menu", "17,10");
  window.keys("q");
  expect_row(19, "exit 0", "after q", "20,1");
  EXPECT_EQ(last[17], "Quit");
}

}  // namespace
