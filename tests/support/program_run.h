// SPDX-License-Identifier: MIT
// Runs a built program of the suite in a folder and collects what it said,
// for the end-to-end tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct ProgramRun {
  std::string out, err;
  int code = -1;  // exit code, -1 when killed by a signal
  bool killed = false;
};

struct RunOptions {
  std::vector<std::string> env;  // "NAME=value", added to the environment
  // Run as user and group 65534 when the test runs as root, so that file
  // permissions apply to the program as they would to the sysop.
  bool unprivileged = false;
  // SIGKILL the program this many microseconds after it started; negative:
  // let it finish.
  long kill_after_us = -1;
};

// Runs program with args in dir and waits for it.  Its standard input is
// /dev/null, and a fault plan in the test's own environment is not passed on.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& dir, const RunOptions& options = {});

// Starts program in dir with its standard output and error going to the
// file out_path, and returns at once with its process id (options'
// kill_after_us is not used).
int spawn_program(const std::string& program, const std::vector<std::string>& args,
                  const std::string& dir, const std::string& out_path,
                  const RunOptions& options = {});
// Waits for a spawned program: its exit code, or -1 when a signal ended it.
int wait_program(int pid);

// A run whose standard output is a pipe that is all but full: once the
// program has written `room` bytes it stops in its next write and stays
// there, in the middle of its work, until finish() drains the pipe.
class BlockedRun {
 public:
  BlockedRun(const std::string& program, const std::vector<std::string>& args,
             const std::string& dir, std::size_t room);
  ~BlockedRun();
  BlockedRun(const BlockedRun&) = delete;
  BlockedRun& operator=(const BlockedRun&) = delete;
  int pid() const { return pid_; }
  ProgramRun finish();

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  std::size_t prefill_ = 0;
};
