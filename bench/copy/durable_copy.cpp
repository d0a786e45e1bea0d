// SPDX-License-Identifier: MIT
// durable_copy FROM TO: copies FROM to TO in large blocks and syncs TO
// before closing it.  This is the least any program must do to replace a
// file safely, and so the yardstick for the whole runs of RAV_NIX and RAV_TESK.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "common/aligned_buffer.h"

namespace {

int fail(const char* what, const char* path) {
  std::fprintf(stderr, "durable_copy: %s %s: %s\n", what, path, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: durable_copy FROM TO\n");
    return 2;
  }
  int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail("cannot open", argv[1]);
  int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return fail("cannot create", argv[2]);
  // Page-aligned, as a careful copy tool allocates it: the kernel copies to
  // a merely 16-byte aligned buffer markedly slower, and the yardstick
  // should not be handicapped.
  const std::size_t size = 1 << 20;
  AlignedBuffer block(size, std::nothrow);
  if (block.empty()) return fail("cannot allocate a buffer for", argv[1]);
  unsigned char* buffer = block.data();
  for (;;) {
    ssize_t got = ::read(in, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("cannot read", argv[1]);
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t n = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail("cannot write", argv[2]);
      done += n;
    }
  }
  if (::fsync(out) != 0) return fail("cannot sync", argv[2]);
  if (::close(out) != 0) return fail("cannot close", argv[2]);
  ::close(in);
  return 0;
}
