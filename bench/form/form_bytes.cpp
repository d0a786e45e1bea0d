// form_bytes [-n RECORDS] [-s SEED]
//
// How many bytes the editor sends for one move to the next record, in each
// display mode, over a walk with + through every record of a user file made
// by mkusers.  A caller on a slow line waits for each of them, so the table
// also gives the time per move at 2400 and 14400 bit/s (10 bits a byte).
//
// The editor runs its real main loop on the real file; only the console is
// a stand-in that counts what it is sent and types + each time the editor
// waits for a key.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/editor_state.h"
#include "editor/user_file.h"

namespace {

// Counts bytes; hands out a key only when the editor waits for one (see
// WalkClock), so none is swallowed by output in progress.
class CountingConsole : public Console {
 public:
  std::deque<KeyCode> keys;
  std::size_t bytes = 0;
  bool key_waiting() override { return !keys.empty(); }
  KeyCode read_key() override {
    const KeyCode k = keys.front();
    keys.pop_front();
    return k;
  }
  void write(std::string_view b) override { bytes += b.size(); }
  bool input_ended() override { return false; }
  void suspend() override {}
  void resume() override {}
};

// The editor idles only while it waits for a key: that is where one move
// ends and the next begins.
class WalkClock : public Clock {
 public:
  CountingConsole* console = nullptr;
  int moves_left = 0;
  std::vector<std::size_t> marks;  // console bytes at each wait for a key
  std::int64_t seconds = 1000000;

  std::int64_t now() override { return seconds; }
  void idle() override {
    ++seconds;
    if (!console->keys.empty()) return;
    marks.push_back(console->bytes);
    console->keys.push_back(moves_left-- > 0 ? '+' : 'Q');
  }
};

struct Result {
  std::size_t first_screen = 0;
  std::vector<std::size_t> per_move;
};

Result walk(bool full_screen, bool expanded, int moves) {
  CountingConsole console;
  WalkClock clock;
  clock.console = &console;
  clock.moves_left = moves;
  EditorState ed;
  ed.io = Platform{&console, nullptr, &clock, nullptr};
  ed.full_screen = full_screen;
  ed.start_expanded = expanded;
  if (open_user_file(ed) != OpenResult::Opened) {
    std::fprintf(stderr, "form_bytes: USER.BBS could not be opened\n");
    std::exit(1);
  }
  main_loop(ed);
  close_user_files(ed);

  Result r;
  if (clock.marks.empty()) return r;
  r.first_screen = clock.marks[0];
  // Each move: from one wait for a key to the next, the key's own
  // command output included.
  for (std::size_t i = 1; i < clock.marks.size() && i <= static_cast<std::size_t>(moves); ++i)
    r.per_move.push_back(clock.marks[i] - clock.marks[i - 1]);
  return r;
}

double mean(const std::vector<std::size_t>& v) {
  double sum = 0;
  for (std::size_t x : v) sum += static_cast<double>(x);
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

}  // namespace

int main(int argc, char** argv) {
  int records = 1000;
  unsigned seed = 1989;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-n" && i + 1 < argc) {
      records = std::atoi(argv[++i]);
    } else if (a == "-s" && i + 1 < argc) {
      seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: form_bytes [-n RECORDS] [-s SEED]\n");
      return 2;
    }
  }
  if (records < 2 || records > 32767) {
    std::fprintf(stderr, "form_bytes: RECORDS must be 2 to 32767\n");
    return 2;
  }

  std::string pattern = (std::filesystem::temp_directory_path() / "form_bytes.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const std::string make = std::string("'") + MKUSERS_PATH + "' -s " + std::to_string(seed) +
                           " -o USER.BBS " + std::to_string(records);
  if (std::system(make.c_str()) != 0) return 1;

  std::printf("Bytes sent per move (+) over %d records of a generated USER.BBS (seed %u)\n\n",
              records, seed);
  std::printf("%-9s %-12s %8s %8s %6s %6s %10s %10s\n", "layout", "mode", "first", "mean", "min",
              "max", "2400 bit/s", "14400 bit/s");
  for (bool expanded : {true, false}) {
    double tty_mean = 0;
    for (bool full_screen : {false, true}) {
      const Result r = walk(full_screen, expanded, records);
      const double m = mean(r.per_move);
      const auto [lo, hi] = std::minmax_element(r.per_move.begin(), r.per_move.end());
      std::printf("%-9s %-12s %8zu %8.1f %6zu %6zu %9.2fs %10.3fs\n",
                  expanded ? "expanded" : "brief", full_screen ? "full screen" : "TTY",
                  r.first_screen, m, r.per_move.empty() ? 0 : *lo, r.per_move.empty() ? 0 : *hi,
                  m * 10 / 2400, m * 10 / 14400);
      if (!full_screen) {
        tty_mean = m;
      } else if (m > 0) {
        std::printf("%-9s %-12s %8s %7.1fx fewer bytes per move in full-screen mode\n", "", "", "",
                    tty_mean / m);
      }
    }
  }

  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  return 0;
}
