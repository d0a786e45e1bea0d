// SPDX-License-Identifier: MIT
// tesk_peak_rss RECORDS PROGRAM [ARGUMENT...]: runs the program, waits for
// it, and prints its peak resident memory next to the size of the sort
// data that RAV_TESK keeps for RECORDS records, so that the bench can tell
// how much beyond that table the run used.  The program's own output goes
// to /dev/null; its exit code is passed on.
//
// Printed: the peak resident set as the kernel counts it, the sort data,
// and the peaks of its anonymous and its file-backed part.  RAV_TESK maps
// USER.BBS, and the kernel counts the mapped pages of the page cache in the
// resident set although they are no copy of the file; only the anonymous
// part is memory of the program's own.  The kernel keeps no peak of the
// parts, so they are sampled every 100 microseconds while the program runs.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "sorter/sort_order.h"

namespace {

struct Parts {
  long anon = 0, file = 0;  // bytes
};

// RssAnon and RssFile of a running process; zero once it has gone.
Parts resident_parts(pid_t pid) {
  Parts parts;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    long kb = 0;
    if (std::sscanf(line.c_str(), "RssAnon: %ld kB", &kb) == 1) parts.anon = kb * 1024;
    if (std::sscanf(line.c_str(), "RssFile: %ld kB", &kb) == 1) parts.file = kb * 1024;
  }
  return parts;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tesk_peak_rss RECORDS PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  long records = std::atol(argv[1]);
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[2], argv + 2);
    ::_exit(127);
  }
  if (pid < 0) {
    std::perror("tesk_peak_rss");
    return 2;
  }
  int status = 0;
  rusage usage{};
  Parts peak;
  for (;;) {
    pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0) {
      std::perror("tesk_peak_rss");
      return 2;
    }
    // Read while the program has not been reaped: its /proc entry stays.
    Parts now = resident_parts(pid);
    peak.anon = std::max(peak.anon, now.anon);
    peak.file = std::max(peak.file, now.file);
    timespec pause{0, 100 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  // The entries of the sort and the order: what the sorter holds per
  // record.
  long table = records * static_cast<long>(SORT_WORDS_PER_RECORD * sizeof(std::uint64_t) +
                                           sizeof(std::uint16_t));
  std::printf("%ld %ld %ld %ld\n", static_cast<long>(usage.ru_maxrss) * 1024, table, peak.anon,
              peak.file);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
