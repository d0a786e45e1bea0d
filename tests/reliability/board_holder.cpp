// SPDX-License-Identifier: MIT
// Stands in for a running board in the tests: holds a file as the BBS does
// while a caller is on, until its standard input ends or, when given, for
// a number of seconds.
//
//   board_holder read|write|ofd-lock|posix-lock FILE [SECONDS]
//
//   read        open for reading only (a backup, a pager)
//   write       open for reading and writing (dosemu2, DOSBox)
//   ofd-lock    open for reading, with an OFD read lock on record 1, as
//               dosemu2 turns a DOS program's record lock into one
//   posix-lock  the same with a POSIX lock
//
// Prints "holding" on a line of its own once it holds the file.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool lock_record_one(int fd, int command) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 180;
  lock.l_len = 180;
  return ::fcntl(fd, command, &lock) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: board_holder read|write|ofd-lock|posix-lock FILE [SECONDS]\n");
    return 2;
  }
  const std::string mode = argv[1];
  const int fd = ::open(argv[2], mode == "write" ? O_RDWR : O_RDONLY);
  if (fd < 0) {
    std::perror(argv[2]);
    return 1;
  }
  if ((mode == "ofd-lock" && !lock_record_one(fd, F_OFD_SETLK)) ||
      (mode == "posix-lock" && !lock_record_one(fd, F_SETLK))) {
    std::perror("lock");
    return 1;
  }
  std::printf("holding\n");
  std::fflush(stdout);
  const int timeout_ms = argc > 3 ? static_cast<int>(std::atof(argv[3]) * 1000) : -1;
  pollfd input{0, POLLIN, 0};
  char byte;
  // Until the input ends (or the time is over): the test lets go by closing it.
  while (::poll(&input, 1, timeout_ms) > 0 && ::read(0, &byte, 1) > 0) {
  }
  return 0;
}
