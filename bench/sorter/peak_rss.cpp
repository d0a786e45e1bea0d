// tesk_peak_rss RECORDS PROGRAM [ARGUMENT...]: runs the program, waits for
// it, and prints its peak resident memory next to the size of the sort
// data that RAV_TESK keeps for RECORDS records, so that the bench can tell
// how much beyond that table the run used.  The program's own output goes
// to /dev/null; its exit code is passed on.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "sorter/load_and_sort.h"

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
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) {
    std::perror("tesk_peak_rss");
    return 2;
  }
  // The keys, the order and its inverse: what the sorter holds per record.
  long table = records * static_cast<long>(sizeof(SortKey) + 2 * sizeof(std::uint16_t));
  std::printf("%ld %ld\n", static_cast<long>(usage.ru_maxrss) * 1024, table);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
