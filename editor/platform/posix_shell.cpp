// SPDX-License-Identifier: MIT
#include "editor/platform/posix_shell.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace {

// Signals whose disposition the editor changes for itself; the command gets
// the defaults back.
constexpr std::array<int, 6> RESET_IN_CHILD = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGALRM};

}  // namespace

int PosixShell::run(const std::string& command_line) {
  std::fflush(nullptr);
  console_.suspend();

  // While the command runs the terminal makes Ctrl-C and Ctrl-\ into
  // signals for the whole foreground group: they are meant for the command,
  // not for the editor waiting behind it.
  struct sigaction ignore {
  }, old_int, old_quit;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);

  int status = -1;
  pid_t child = fork();
  if (child == 0) {
    for (int sig : RESET_IN_CHILD) signal(sig, SIG_DFL);
    execl("/bin/sh", "sh", "-c", command_line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child > 0) {
    int wait_status = 0;
    pid_t done;
    do {
      done = waitpid(child, &wait_status, 0);
    } while (done < 0 && errno == EINTR);
    if (done == child) {
      if (WIFEXITED(wait_status))
        status = WEXITSTATUS(wait_status);
      else if (WIFSIGNALED(wait_status))
        status = 128 + WTERMSIG(wait_status);
    }
  }

  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  console_.resume();
  return status;
}
