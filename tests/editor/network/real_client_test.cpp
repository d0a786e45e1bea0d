// SPDX-License-Identifier: MIT
// The built RAV_KOLM with the programs callers really use, each in a tmux
// window of its own whose screen (capture-pane) is what the caller sees:
// the telnet clients of Debian (inetutils and netkit) and PuTTY's plink
// through the editor's listener, picocom and minicom on a pseudo-terminal
// pair as the serial line.  In one session each: a caller's window of 24
// rows, a CP437 name on a UTF-8 screen, pastes at the command prompt, in a
// text prompt, in the menu and at a yes/no question, the terminal's own
// editing keys, and a short password written over a long one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/file_set.h"
#include "tests/editor/form/tmux_window.h"
#include "tests/editor/sample_users.h"
#include "tests/support/pty_session.h"
#include "tests/support/record_checks.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_text.h"
#include "tests/support/text_edit.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Rows = std::vector<std::string>;

enum class Link { Telnet, Serial };

struct Client {
  const char* name;
  const char* program;  // must be installed for the test to run
  Link link;
  // The shell command that starts it; PORT or DEVICE is put in.
  const char* command;
  // What a serial client shows once it has the port open: a caller is on
  // the line before the editor starts, as a door's caller is.
  const char* ready;
  int window_rows;  // minicom keeps a row for its status line
  bool tells_window_changes;
};

// clang-format off
const Client CLIENTS[] = {
    {"inetutils_telnet", "inetutils-telnet", Link::Telnet, "inetutils-telnet -8 -E 127.0.0.1 PORT", "", 24, true},
    {"netkit_telnet", "telnet-ssl", Link::Telnet, "telnet-ssl -8 -E 127.0.0.1 PORT", "", 24, true},
    {"plink", "plink", Link::Telnet, "plink -telnet -P PORT 127.0.0.1", "", 24, true},
    {"picocom", "picocom", Link::Serial, "picocom DEVICE", "Terminal ready", 24, false},
    {"minicom", "minicom", Link::Serial, "minicom -o -D DEVICE", "Press CTRL-A Z", 25, false},
};
// clang-format on

void PrintTo(const Client& c, std::ostream* os) { *os << c.name; }

std::string numbered(const Rows& rows) {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) out += std::to_string(i + 1) + "|" + rows[i] + "\n";
  return out;
}

bool installed(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// socat joining two pseudo-terminals: one for the editor as its serial
// line, one for the caller's program as its serial port.
class PtyLink {
 public:
  PtyLink(const std::string& editor_end, const std::string& caller_end) {
    const std::string a = "pty,link=" + editor_end + ",raw,echo=0";
    const std::string b = "pty,link=" + caller_end + ",raw,echo=0";
    const char* argv[] = {"socat", a.c_str(), b.c_str(), nullptr};
    if (posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
    for (int i = 0;
         i < 250 && !(std::filesystem::exists(editor_end) && std::filesystem::exists(caller_end));
         ++i)
      std::this_thread::sleep_for(20ms);
  }
  ~PtyLink() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

class RealClient : public ::testing::TestWithParam<Client> {
 protected:
  ScratchDir dir;
  TmuxWindow window{(dir.path() / "tmux.socket").string()};
  PtySession editor;
  std::unique_ptr<PtyLink> link;
  Rows last;

  void SetUp() override {
    for (const char* program :
         {"tmux", GetParam().program, GetParam().link == Link::Serial ? "socat" : "tmux"})
      if (!installed(program)) GTEST_SKIP() << program << " is not installed";
  }

  // The editor at the console, with -F, online on the client's line.
  void start_editor(const std::string& com1) {
    PtyOptions o = plain_terminal_options(RAV_KOLM_PATH, dir.path().string());
    o.args = {"-O1", "-F"};
    o.env.push_back({"COM1", com1});
    o.env.push_back({"HOME", dir.path().string()});
    o.separate_stderr = true;
    ASSERT_TRUE(editor.start(o)) << editor.error();
  }

  void start_client(const std::string& command) {
    ASSERT_TRUE(window.start(dir.path().string(),
                             "HOME=" + quoted(dir.path().string()) + " LC_ALL=C.UTF-8 TERM=xterm " +
                                 command,
                             80, GetParam().window_rows));
  }

  // The caller's program and the editor, each started as the line needs:
  // the editor first where it listens, the caller first on a serial line.
  void start_session() {
    const Client& c = GetParam();
    if (c.link == Link::Telnet) {
      start_editor("telnet:0");
      const std::string waiting = "Waiting for a caller on 127.0.0.1:";
      ASSERT_TRUE(editor.wait_for(" (Escape gives up)...")) << plain(editor.output());
      const std::size_t at = editor.output().find(waiting) + waiting.size();
      start_client(replaced(c.command, "PORT",
                            editor.output().substr(at, editor.output().find(' ', at) - at)));
      return;
    }
    const std::string line = (dir.path() / "com1").string(),
                      port = (dir.path() / "caller").string();
    link = std::make_unique<PtyLink>(line, port);
    ASSERT_TRUE(std::filesystem::exists(port)) << "socat made no pseudo-terminals";
    start_client(replaced(c.command, "DEVICE", port));
    ASSERT_TRUE(shows(c.ready));
    // A serial line has no way to tell the character set: it is set.
    start_editor(line + ",utf8");
  }

  // Keeps the editor's console read while the test looks at the caller's
  // screen, until the predicate holds.
  bool caller_sees(const std::function<bool(const Rows&)>& ok, const std::string& what) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      editor.read_available();
      last = window.rows();
      if (ok(last)) return true;
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "the caller should see " << what << "\n"
                      << numbered(last) << "editor: " << plain(editor.unread())
                      << editor.stderr_output();
        return false;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  // The cursor stands right after the prompt.
  bool at_prompt(const std::string& prompt) {
    return caller_sees(
        [&](const Rows& rows) {
          const std::string& cursor = rows.back();
          const std::size_t comma = cursor.find(',');
          if (comma == std::string::npos) return false;
          const int row = std::stoi(cursor.substr(0, comma)),
                    column = std::stoi(cursor.substr(comma + 1));
          if (row < 1 || row > static_cast<int>(rows.size()) - 1 || column < 1) return false;
          std::string text = rows[static_cast<std::size_t>(row - 1)];
          text.resize(static_cast<std::size_t>(column - 1), ' ');
          return text.size() >= prompt.size() &&
                 text.compare(text.size() - prompt.size(), prompt.size(), prompt) == 0;
        },
        "the prompt \"" + prompt + "\"");
  }
  bool shows(const std::string& text) {
    return caller_sees(
        [&](const Rows& rows) {
          for (const std::string& r : rows)
            if (r.find(text) != std::string::npos) return true;
          return false;
        },
        "\"" + text + "\"");
  }
  // What a paste leaves is nothing to see: the next key waits a moment, as
  // a person's would, so that it does not come together with the paste.
  void paste(const std::string& text) {
    window.paste(text, false);
    std::this_thread::sleep_for(200ms);
  }
};

TEST_P(RealClient, ACallersSession) {
  std::vector<UserRecord> users = sample_users(2);
  set_text(users[0].name, "M\x81ller J\x94rg");
  set_text(users[0].password, "LongSecretWord");
  write_users(USER_BBS, users);
  ASSERT_NO_FATAL_FAILURE(start_session());

  // 24 rows: no form, and the TTY screen as a UTF-8 terminal shows it.
  ASSERT_TRUE(shows("Full-screen mode needs a window of at least 80x25; this one is 80x24."));
  ASSERT_TRUE(shows("    [N]ame: M\u00fcller J\u00f6rg"));
  ASSERT_TRUE(at_prompt("Command? "));

  paste("Dear Sysop, +please");  // D would mark the record, + save it, E add a user
  window.keys("p");
  ASSERT_TRUE(at_prompt("Password: "));
  window.keys("ab Enter");
  ASSERT_TRUE(at_prompt("Command? "));

  window.keys("n");
  ASSERT_TRUE(at_prompt("Name: "));
  paste("hans van der berg");
  ASSERT_TRUE(at_prompt("Name: hans van der berg"));
  // The terminal's own keys: Home, Insert, End, Left, Delete.
  window.keys("Home IC d r Space End x Left DC Enter");
  ASSERT_TRUE(at_prompt("Command? "));

  window.keys("+");
  ASSERT_TRUE(shows("Record 1"));
  ASSERT_TRUE(at_prompt("Command? "));
  window.keys("'*'");
  ASSERT_TRUE(at_prompt("Menu command? "));
  paste("DY");
  window.keys("D");
  ASSERT_TRUE(at_prompt("Delete all users in USER.BBS. Are you sure? "));
  paste("Yes");
  window.keys("n");
  ASSERT_TRUE(at_prompt("Command? "));

  if (GetParam().tells_window_changes) {
    // Grown to 25 rows, the caller gets the form at the next key.
    window.resize(80, 25);
    std::this_thread::sleep_for(200ms);
    window.keys("Enter");
    ASSERT_TRUE(caller_sees(
        [](const Rows& rows) {
          return rows[0].find("File USER.BBS") == 0 && rows[16] == "Command?";
        },
        "the form"));
  }
  window.keys("q");
  std::optional<int> code;
  for (auto until = std::chrono::steady_clock::now() + 10s;
       !code && std::chrono::steady_clock::now() < until;)
    code = editor.wait_exit(100ms);
  ASSERT_TRUE(code.has_value()) << plain(editor.output());
  EXPECT_EQ(*code, 0) << editor.stderr_output();

  users[0].name.fill('\0');
  set_text(users[0].name, "Dr Hans Van Der Berg");
  users[0].password.fill('\0');
  set_text(users[0].password, "Ab");
  EXPECT_TRUE(file_holds(USER_BBS, users)) << "only the typed name and password may change";
}

INSTANTIATE_TEST_SUITE_P(Clients, RealClient, ::testing::ValuesIn(CLIENTS),
                         [](const auto& tested) { return std::string(tested.param.name); });

}  // namespace
