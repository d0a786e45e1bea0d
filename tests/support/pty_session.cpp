// SPDX-License-Identifier: MIT
#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "tests/support/run_environment.h"

// Drives one program on a pseudo-terminal, with the test playing its user. start() sets up the
// descriptors and the child; after that pump() does nearly all the reading, adding what arrives to
// one text for each source. Nothing is read in the background, so output moves only while the test
// waits, calls read_available() or hangs up. The waits alternate a check with a short pump() until
// a deadline, and reap() records the exit code once, which then marks the session as ended.
extern char** environ;

namespace {

void set_cloexec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// The masters are non-blocking, so a full terminal buffer gives EAGAIN; the loop then waits for
// room and carries on with the bytes still unsent.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads what fd has now; false when it has closed (EOF or EIO, as a pty
// master reports once the slave side is gone).
bool read_into(int fd, std::string& text) {
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
      // A short read is taken to mean that nothing more is waiting. With 5000 bytes in the stderr
      // pipe the reads give 4096 and 904; after an exactly full chunk the next read ends the loop
      // with EAGAIN, which is why fd must be non-blocking.
      if (static_cast<std::size_t>(n) < sizeof chunk) return true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;
  }
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

PtySession::~PtySession() {
  // Once the exit code is known the child has been reaped and its number may belong to another
  // process, so no signal is sent then.
  if (pid_ > 0 && !exit_code_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  close_all();
}

void PtySession::close_all() {
  close_fd(console_fd_);
  close_fd(line_master_fd_);
  close_fd(line_slave_fd_);
  close_fd(stderr_fd_);
}

bool PtySession::start(const PtyOptions& options) {
  // pid_ stays set after the program ends, so a session runs one program; a start that failed
  // leaves it at -1.
  if (pid_ > 0) {
    error_ = "session already started";
    return false;
  }

  std::string line_path;
  if (options.with_line) {
    char name[256] = {};
    // Both ends stay open on our side. While we hold the slave, the program can close and reopen
    // its own without the master reporting a hang-up.
    if (::openpty(&line_master_fd_, &line_slave_fd_, name, nullptr, nullptr) != 0) {
      error_ = std::string("openpty: ") + std::strerror(errno);
      return false;
    }
    line_path = name;
    // A serial line neither echoes nor edits; whatever the program sets
    // later, nothing typed early comes back to the caller.
    termios t{};
    if (::tcgetattr(line_slave_fd_, &t) == 0) {
      ::cfmakeraw(&t);
      ::tcsetattr(line_slave_fd_, TCSANOW, &t);
    }
    set_cloexec(line_master_fd_);
    set_cloexec(line_slave_fd_);
    fcntl(line_master_fd_, F_SETFL, fcntl(line_master_fd_, F_GETFL) | O_NONBLOCK);
  }

  int err_pipe[2] = {-1, -1};
  if (options.separate_stderr) {
    if (::pipe(err_pipe) != 0) {
      error_ = std::string("pipe: ") + std::strerror(errno);
      close_all();
      return false;
    }
    set_cloexec(err_pipe[0]);
  }

  // Everything the child needs is built before the fork.
  std::map<std::string, std::string> env;
  // Keyed by name, so a change replaces the inherited value instead of adding a second entry. Only
  // the first '=' splits: A=b=c is A with the value b=c.
  for (char** e = environ; e && *e; ++e) {
    std::string entry = *e;
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : options.env) {
    if (value)
      env[name] = *value;
    else
      env.erase(name);
  }
  // Set last, so the line's path wins over an entry of the same name in options.env.
  if (options.with_line) env[options.line_variable] = line_path;
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : env) env_strings.push_back(name + "=" + value);
  // Pointers are taken only after env_strings is complete, as a growing vector moves its strings
  // and would leave them dangling.
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> arg_strings;
  arg_strings.push_back(options.program);
  for (const std::string& a : options.args) arg_strings.push_back(a);
  std::vector<char*> argv;
  for (std::string& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  winsize size{};
  size.ws_row = options.rows;
  size.ws_col = options.columns;

  // The child gets the slave as its controlling terminal and as descriptors 0 to 2; the window
  // size is in place before the program can ask for it.
  pid_t pid = ::forkpty(&console_fd_, nullptr, nullptr, &size);
  if (pid < 0) {
    error_ = std::string("forkpty: ") + std::strerror(errno);
    if (err_pipe[0] >= 0) {
      ::close(err_pipe[0]);
      ::close(err_pipe[1]);
    }
    close_all();
    return false;
  }
  if (pid == 0) {
    if (err_pipe[1] >= 0) {
      ::dup2(err_pipe[1], STDERR_FILENO);
      ::close(err_pipe[1]);
    }
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) _exit(127);
    ::execve(options.program.c_str(), argv.data(), envp.data());
    _exit(127);
  }

  pid_ = pid;
  set_cloexec(console_fd_);
  fcntl(console_fd_, F_SETFL, fcntl(console_fd_, F_GETFL) | O_NONBLOCK);
  // Our copy of the write end must go, or the stderr pipe would not reach its end when the program
  // exits.
  if (err_pipe[1] >= 0) {
    ::close(err_pipe[1]);
    stderr_fd_ = err_pipe[0];
    fcntl(stderr_fd_, F_SETFL, fcntl(stderr_fd_, F_GETFL) | O_NONBLOCK);
  }
  return true;
}

bool PtySession::send(std::string_view bytes) {
  return console_fd_ >= 0 && write_all(console_fd_, bytes);
}

bool PtySession::send_line(std::string_view bytes) {
  return line_master_fd_ >= 0 && write_all(line_master_fd_, bytes);
}

bool PtySession::resize(unsigned short rows, unsigned short columns) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = columns;
  return console_fd_ >= 0 && ::ioctl(console_fd_, TIOCSWINSZ, &size) == 0;
}

void PtySession::hang_up() {
  // Read first, since closing the master discards what the caller has not yet seen.
  if (line_master_fd_ >= 0) read_into(line_master_fd_, line_text_);
  close_fd(line_master_fd_);
  close_fd(line_slave_fd_);
}

bool PtySession::pump(Duration wait) {
  pollfd fds[3];
  std::string* sinks[3];
  int* owners[3];
  nfds_t n = 0;
  auto add = [&](int& fd, std::string& sink) {
    if (fd < 0) return;
    fds[n] = pollfd{fd, POLLIN, 0};
    sinks[n] = &sink;
    // Points at the member itself, so closing through it also sets the member to -1 and the next
    // pump() leaves that source out.
    owners[n] = &fd;
    ++n;
  };
  add(console_fd_, console_text_);
  add(line_master_fd_, line_text_);
  add(stderr_fd_, stderr_text_);
  if (n == 0) {
    reap();
    return !exit_code_;
  }
  int ready = ::poll(fds, n, static_cast<int>(wait.count()));
  // A time-out and an interrupted poll both count as still going; the callers' loops keep the
  // deadline.
  if (ready <= 0) return true;
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].revents == 0) continue;
    bool open = read_into(fds[i].fd, *sinks[i]);
    // The line's master stays ours until the test hangs up: a slave that
    // the program closed and may reopen is not the end of the line.
    if (!open && owners[i] != &line_master_fd_) close_fd(*owners[i]);
    if (!open && owners[i] == &line_master_fd_ && (fds[i].revents & POLLHUP)) {
      // Nothing more to read until the program opens the slave again; do
      // not spin on the hang-up condition.
      ::poll(nullptr, 0, 5);
    }
  }
  return true;
}

bool PtySession::reap() {
  // True means there is nothing left to wait for, which includes a program never started, so
  // callers look at exit_code_ as well. A program ended by SIGKILL (9) is recorded as 137.
  if (pid_ <= 0 || exit_code_) return true;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r != pid_) return false;
  if (WIFEXITED(status))
    exit_code_ = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    exit_code_ = 128 + WTERMSIG(status);
  else
    exit_code_ = -1;
  return true;
}

bool PtySession::wait_text(const std::string& haystack, std::size_t& mark, std::string_view text,
                           Duration deadline) {
  auto until = Clock::now() + deadline;
  for (;;) {
    // The search restarts at the mark and not at the newest bytes, so text split over two reads is
    // still found. With "Name: Bob" and mark 0, waiting for "Name: " moves the mark to 6. It comes
    // before the clock check, so text already here is found even with a zero deadline.
    std::size_t at = haystack.find(text, mark);
    if (at != std::string::npos) {
      mark = at + text.size();
      return true;
    }
    auto now = Clock::now();
    if (now >= until) return false;
    auto left = std::chrono::duration_cast<Duration>(until - now);
    if (!pump(std::min(left, Duration{50}))) {
      at = haystack.find(text, mark);
      if (at == std::string::npos) return false;
      mark = at + text.size();
      return true;
    }
  }
}

bool PtySession::wait_for(std::string_view text, Duration deadline) {
  return wait_text(console_text_, console_mark_, text, deadline);
}

bool PtySession::wait_for_line(std::string_view text, Duration deadline) {
  return wait_text(line_text_, line_mark_, text, deadline);
}

bool PtySession::wait_until(const std::function<bool()>& done, Duration deadline) {
  auto until = Clock::now() + deadline;
  for (;;) {
    if (done()) return true;
    auto now = Clock::now();
    if (now >= until) return false;
    auto left = std::chrono::duration_cast<Duration>(until - now);
    // The 50 ms limit has done() asked again even when the program prints nothing, so it may watch
    // something other than output, such as a file.
    if (!pump(std::min(left, Duration{50}))) return done();
  }
}

std::optional<int> PtySession::wait_exit(Duration deadline) {
  auto until = Clock::now() + deadline;
  while (!exit_code_) {
    if (reap() && exit_code_) break;
    auto now = Clock::now();
    if (now >= until) return std::nullopt;
    auto left = std::chrono::duration_cast<Duration>(until - now);
    // Reading goes on while waiting, since a program blocked on a full terminal would not exit.
    pump(std::min(left, Duration{20}));
  }
  // What the program wrote just before it ended is still in the ptys.
  for (int i = 0; i < 20 && (console_fd_ >= 0 || stderr_fd_ >= 0); ++i) {
    // At most 20 rounds of about 10 ms, stopping sooner once both sources have closed. The limit
    // matters when another process still holds the terminal open after the program has gone.
    std::size_t before = console_text_.size() + line_text_.size() + stderr_text_.size();
    pump(Duration{10});
    if (console_text_.size() + line_text_.size() + stderr_text_.size() == before &&
        console_fd_ < 0 && stderr_fd_ < 0)
      break;
  }
  return exit_code_;
}

PtyOptions plain_terminal_options(std::string program, std::string directory) {
  PtyOptions o;
  o.program = std::move(program);
  o.directory = std::move(directory);
  // start() applies these pairs in order, so one that a test appends later overrides the entry
  // here.
  o.env = {{"LC_ALL", "C"}, {"TERM", "xterm"}, {"COMPORT", std::nullopt}};
  for (const char* name : RUN_VARIABLES) o.env.emplace_back(name, std::nullopt);
  return o;
}
