// SPDX-License-Identifier: MIT
#include "tests/support/program_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "tests/support/run_environment.h"

// Starts programs for the tests with fork and execve and gathers what they print and how they end.
// Each way of starting sets up descriptors 0 to 2 in the child and then hands over to become(),
// which does not return. Piped runs go through collect(), which reads the output to its end before
// it reaps the child; a run that writes to a file is reaped by wait_program(). BlockedRun fills
// its pipe beforehand and drains it only in finish().
extern char** environ;

namespace {

// execve resets caught signals but keeps ignored ones ignored and the mask as it was, so a test
// runner that ignores SIGPIPE would otherwise pass that on.
void restore_default_signals() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In the child after fork: becomes the program, or ends with 126/127.
[[noreturn]] void become(const std::string& program, const std::vector<std::string>& args,
                         const std::string& dir, const RunOptions& options) {
  restore_default_signals();
  if (::chdir(dir.c_str()) != 0) ::_exit(126);
  // Cleared before options.env is applied, so a test that names one of these variables itself
  // still gets it through.
  for (const char* name : RUN_VARIABLES) ::unsetenv(name);
  // putenv keeps the pointer, not a copy; options stays alive in the child until execve.
  for (const std::string& e : options.env) ::putenv(const_cast<char*>(e.c_str()));
  if (options.unprivileged && ::geteuid() == 0) {
    // Groups go before the user, since after setuid the process may no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(126);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execve(program.c_str(), argv.data(), environ);
  ::_exit(127);
}

long long now_us() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Reads both pipes to their ends; kills pid at the deadline (when one is
// set) and goes on reading what was written before.
bool drain(int out_fd, int err_fd, std::string* out, std::string* err, int pid,
           long long kill_at_us) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open_count = 2;
  bool killed = false;
  char buf[8192];
  while (open_count > 0) {
    timespec wait{};
    timespec* timeout = nullptr;
    if (kill_at_us >= 0 && !killed) {
      long long left = kill_at_us - now_us();
      if (left <= 0) {
        ::kill(pid, SIGKILL);
        killed = true;
        continue;
      }
      wait.tv_sec = static_cast<time_t>(left / 1000000);
      wait.tv_nsec = static_cast<long>(left % 1000000) * 1000;
      timeout = &wait;
    }
    int ready = ::ppoll(fds, 2, timeout, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // One read per pipe and pass keeps both moving, so the program does not block on one while
      // the other is read. After a hang-up the buffered bytes still come first, then 0.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return killed;
}

ProgramRun collect(int pid, int out_fd, int err_fd, long long kill_at_us) {
  ProgramRun result;
  // Draining comes before waitpid: a program with more output than the pipe holds would block in
  // write and not exit.
  drain(out_fd, err_fd, &result.out, &result.err, pid, kill_at_us);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.killed = WIFSIGNALED(status);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& dir, const RunOptions& options) {
  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC closes these ends at execve, while the dup2 copies on 1 and 2 stay open. The parent
  // closes its write ends too, or drain() would see no end of output.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  long long start = now_us();
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, 0);
    become(program, args, dir, options);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  long long kill_at = options.kill_after_us >= 0 ? start + options.kill_after_us : -1;
  return collect(pid, out_pipe[0], err_pipe[0], kill_at);
}

int spawn_program(const std::string& program, const std::vector<std::string>& args,
                  const std::string& dir, const std::string& out_path, const RunOptions& options) {
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Opened before become() changes folder, so a relative out_path counts from the test's own
    // folder. Both dup2 copies share one file offset, so output and errors do not overwrite each
    // other.
    int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) ::_exit(126);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, 0);
    become(program, args, dir, options);
  }
  return pid;
}

int wait_program(int pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

BlockedRun::BlockedRun(const std::string& program, const std::vector<std::string>& args,
                       const std::string& dir, std::size_t room) {
  int out_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The smallest pipe the kernel gives, filled to the brim.
  ::fcntl(out_pipe[1], F_SETPIPE_SZ, 4096);
  int capacity = ::fcntl(out_pipe[1], F_GETPIPE_SZ);
  ::fcntl(out_pipe[1], F_SETFL, O_NONBLOCK);
  std::size_t size = static_cast<std::size_t>(capacity > 0 ? capacity : 65536);
  // With a capacity of 4096 and room 100, 3996 dots go in and 100 bytes stay free; room at or
  // above the capacity adds none.
  std::string fill(size > room ? size - room : 0, '.');
  // Non-blocking for this write alone, so that it cannot stall the test. The child shares the flag
  // with us, so it is cleared before the fork; otherwise the program would get EAGAIN instead of
  // stopping.
  ssize_t n = fill.empty() ? 0 : ::write(out_pipe[1], fill.data(), fill.size());
  if (n > 0) prefill_ = static_cast<std::size_t>(n);
  ::fcntl(out_pipe[1], F_SETFL, 0);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(out_pipe[1], 2);
    int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) ::dup2(null_fd, 0);
    become(program, args, dir, RunOptions{});
  }
  ::close(out_pipe[1]);
  out_fd_ = out_pipe[0];
}

BlockedRun::~BlockedRun() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    finish();
  }
}

ProgramRun BlockedRun::finish() {
  // Errors share the output pipe, so /dev/null takes the second place and ends at its first read;
  // run.err stays empty.
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ProgramRun run = collect(pid_, out_fd_, null_fd, -1);
  pid_ = -1;
  run.out.erase(0, std::min(prefill_, run.out.size()));
  return run;
}
