// SPDX-License-Identifier: MIT
// form_bytes [-n RECORDS] [-s SEED]
//
// How many bytes the editor sends for one move to the next record, in each
// display mode, over a walk with + through every record of a user file made
// by mkusers.  A caller on a slow line waits for each of them, so the table
// also gives the time per move at 2400 and 14400 bit/s (10 bits a byte).
//
// The editor runs its real main loop on the real file; only the console is
// a stand-in that counts what it is sent and types + each time the editor
// waits for a key.  The telnet rows run the same walk online, on the real
// telnet line over a socket pair, and count what arrives at the far end:
// the bytes a telnet caller waits for, against the serial line's (which
// are the console's).
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/editor_state.h"
#include "editor/platform/telnet_fossil.h"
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
// The caller's end of a telnet line: counts what arrives.
struct FarEnd {
  int fd = -1;
  std::size_t bytes = 0;
  void drain() {
    char chunk[65536];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0)
      bytes += static_cast<std::size_t>(n);
  }
};

class WalkClock : public Clock {
 public:
  CountingConsole* console = nullptr;
  FarEnd* far_end = nullptr;
  FossilDriver* line = nullptr;
  int moves_left = 0;
  std::vector<std::size_t> marks;  // bytes at each wait for a key
  std::int64_t seconds = 1000000;
  std::int64_t slept = 0;

  std::int64_t now() override { return seconds; }
  std::int64_t milliseconds() override { return seconds * 1000 + slept; }
  void sleep_ms(int ms) override { slept += ms; }
  void idle() override {
    ++seconds;
    if (line && !line_settled()) return;
    if (!console->keys.empty()) return;
    marks.push_back(far_end ? far_end->bytes : console->bytes);
    console->keys.push_back(moves_left-- > 0 ? '+' : 'Q');
  }

 private:
  // The editor also idles while the line has no room; then the far end
  // reads and the walk goes on without a key.  Otherwise everything sent
  // so far is brought over before the bytes are counted.
  bool line_settled() {
    const bool room = line->fossil_call(fossil::STATUS, 0, 0) & fossil::STATUS_ROOM;
    constexpr std::uint16_t OUTPUT_EMPTY = 0x4000;
    do far_end->drain();
    while (!(line->fossil_call(fossil::STATUS, 0, 0) & OUTPUT_EMPTY));
    far_end->drain();
    return room;
  }
};

// A telnet client's answers to the editor's offers, window size included.
std::string client_answers() {
  const std::string iac = "\xff";
  return iac + "\xfd\x01" + iac + "\xfd\x03" + iac + "\xfb\x03" + iac + "\xfd" +
         std::string(1, '\0') + iac + "\xfb" + std::string(1, '\0') + iac + "\xfb\x1f" + iac +
         "\xfa\x1f" + std::string("\0\x50\0\x19", 4) + iac + "\xf0";
}

struct Result {
  std::size_t first_screen = 0;
  std::vector<std::size_t> per_move;
};

Result walk(bool full_screen, bool expanded, int moves, bool telnet) {
  CountingConsole console;
  WalkClock clock;
  clock.console = &console;
  clock.moves_left = moves;
  int pair[2] = {-1, -1};
  FarEnd far_end;
  std::unique_ptr<TelnetFossil> line;
  if (telnet) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::exit(1);
    line = std::make_unique<TelnetFossil>(pair[0], true);
    line->fossil_call(fossil::INITIALIZE, 0, 0);
    far_end.fd = pair[1];
    const std::string answers = client_answers();
    if (::send(pair[1], answers.data(), answers.size(), 0) < 0) std::exit(1);
    line->fossil_call(fossil::STATUS, 0, 0);
    far_end.drain();
    far_end.bytes = 0;  // the negotiation is no part of the walk
    clock.far_end = &far_end;
    clock.line = line.get();
  }
  EditorState ed;
  ed.io = Platform{&console, line.get(), &clock, nullptr};
  ed.offline = !telnet;
  ed.full_screen = full_screen;
  ed.start_expanded = expanded;
  if (open_user_file(ed) != OpenResult::Opened) {
    std::fprintf(stderr, "form_bytes: USER.BBS could not be opened\n");
    std::exit(1);
  }
  main_loop(ed);
  close_user_files(ed);
  line.reset();
  if (pair[1] >= 0) ::close(pair[1]);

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

void print_row(bool expanded, const char* mode, const Result& r) {
  const double m = mean(r.per_move);
  const auto [lo, hi] = std::minmax_element(r.per_move.begin(), r.per_move.end());
  std::printf("%-9s %-12s %8zu %8.1f %6zu %6zu %9.2fs %10.3fs\n", expanded ? "expanded" : "brief",
              mode, r.first_screen, m, r.per_move.empty() ? 0 : *lo, r.per_move.empty() ? 0 : *hi,
              m * 10 / 2400, m * 10 / 14400);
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
      const Result r = walk(full_screen, expanded, records, false);
      const double m = mean(r.per_move);
      print_row(expanded, full_screen ? "full screen" : "TTY", r);
      const Result t = walk(full_screen, expanded, records, true);
      print_row(expanded, full_screen ? "full telnet" : "TTY telnet", t);
      std::printf("%-9s %-12s %8s %+7.2f bytes per move over telnet\n", "", "", "",
                  mean(t.per_move) - m);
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
