// SPDX-License-Identifier: MIT
#include "editor/platform/linux_console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "editor/exit_code.h"

namespace {

// What the signal handlers need, kept where they can reach it.  Only one
// console exists at a time.
struct TerminalGuard {
  termios saved{};                     // the terminal's own mode
  volatile std::sig_atomic_t raw = 0;  // raw mode is on and saved must come back
  volatile std::sig_atomic_t hung = 0;
  volatile std::sig_atomic_t grace_armed = 0;
  // A rewrite of the user files is under way; a grace that ran out
  // meanwhile starts again once it has ended.
  volatile std::sig_atomic_t exits_held = 0;
  volatile std::sig_atomic_t grace_over = 0;
  // The modes asked of the terminal itself, which must be asked back too.
  bool output_is_terminal = false;
  volatile std::sig_atomic_t paste_on = 0;
  volatile std::sig_atomic_t alternate_on = 0;
  volatile std::sig_atomic_t resizes = 0;  // SIGWINCH count
};
TerminalGuard guard;

constexpr std::array<int, 3> HANGUP_SIGNALS = {SIGHUP, SIGTERM, SIGINT};
constexpr std::array<int, 5> CRASH_SIGNALS = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::array<struct sigaction, HANGUP_SIGNALS.size()> old_hangup_actions;
std::array<struct sigaction, CRASH_SIGNALS.size()> old_crash_actions;
struct sigaction old_alarm_action, old_pipe_action, old_winch_action;

constexpr char PASTE_ON[] = "\033[?2004h";
constexpr char PASTE_OFF[] = "\033[?2004l";
constexpr char ALTERNATE_ON[] = "\033[?1049h";
constexpr char ALTERNATE_OFF[] = "\033[?1049l";

void write_fd(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

template <std::size_t N>
void send_mode(const char (&sequence)[N]) {
  write_fd(STDOUT_FILENO, sequence, N - 1);
}

// The normal screen first, so that whatever is written after the program
// (a shell prompt, "Lost Carrier.") lands on it.
void leave_terminal_modes() {
  if (guard.alternate_on) {
    send_mode(ALTERNATE_OFF);
    guard.alternate_on = 0;
  }
  if (guard.paste_on) {
    send_mode(PASTE_OFF);
    guard.paste_on = 0;
  }
}

// tcsetattr and write are async-signal-safe, so this may run in a handler.
void restore_terminal() {
  leave_terminal_modes();
  if (guard.raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &guard.saved);
    guard.raw = 0;
  }
}

void enter_raw_mode() {
  termios raw = guard.saved;
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  guard.raw = 1;
}

// Pasted text then comes between markers, so that it is not taken for
// typing (which output swallows) or for commands.  Asked once the program
// reads keys at all, so that one which only prints its usage leaves the
// terminal alone.
void ask_for_bracketed_paste() {
  if (guard.output_is_terminal && guard.raw && !guard.paste_on && !guard.hung) {
    send_mode(PASTE_ON);
    guard.paste_on = 1;
  }
}

void write_stderr(const char* text, std::size_t length) { write_fd(STDERR_FILENO, text, length); }

void on_window_change(int) { guard.resizes = guard.resizes + 1; }

std::optional<WindowSize> reported_window_size() {
  winsize ws{};
  for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0) return WindowSize{ws.ws_col, ws.ws_row};
  }
  return std::nullopt;
}

// The terminal or the operator has gone.  The editor notices at its next key
// poll and ends as on a lost carrier; the terminal gets its mode back now in
// case the process is killed before that.
void on_hangup_signal(int) {
  int saved_errno = errno;
  guard.hung = 1;
  restore_terminal();
  if (!guard.grace_armed) {
    guard.grace_armed = 1;
    alarm(HANGUP_GRACE_SECONDS);
  }
  errno = saved_errno;
}

// The editor did not end by itself, most likely because it waits for the
// external editor: end it the way a lost carrier does.
void on_grace_over(int) {
  if (guard.exits_held) {
    guard.grace_over = 1;
    return;
  }
  restore_terminal();
  static const char message[] = "Lost Carrier.\n";
  write_stderr(message, sizeof message - 1);
  _exit(exit_status(ExitCode::CarrierLost));
}

// A crash must not leave the terminal raw.  The handler that was there
// before (the default, or a sanitizer's) then gets the signal: the faulting
// instruction runs again, and abort() raises again.
void on_crash_signal(int sig) {
  restore_terminal();
  for (std::size_t i = 0; i < CRASH_SIGNALS.size(); ++i) {
    if (CRASH_SIGNALS[i] == sig) sigaction(sig, &old_crash_actions[i], nullptr);
  }
}

void restore_at_exit() { restore_terminal(); }

void install(int sig, void (*handler)(int), struct sigaction* old) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, old);
}

}  // namespace

LinuxConsole::LinuxConsole() {
  guard.hung = 0;
  guard.grace_armed = 0;
  guard.exits_held = 0;
  guard.grace_over = 0;
  guard.raw = 0;
  guard.paste_on = 0;
  guard.alternate_on = 0;
  input_is_terminal_ = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &guard.saved) == 0;
  guard.output_is_terminal = input_is_terminal_ && isatty(STDOUT_FILENO);
  if (locale_uses_utf8()) translate_ = cp437_upper_half();
  if (input_is_terminal_) decoder_.set_utf8_input(translate_);

  for (std::size_t i = 0; i < HANGUP_SIGNALS.size(); ++i)
    install(HANGUP_SIGNALS[i], on_hangup_signal, &old_hangup_actions[i]);
  install(SIGALRM, on_grace_over, &old_alarm_action);
  // A screen that has gone away shows up as a failed write, not as death by
  // SIGPIPE with the terminal left raw.
  install(SIGPIPE, SIG_IGN, &old_pipe_action);

  if (input_is_terminal_) {
    for (std::size_t i = 0; i < CRASH_SIGNALS.size(); ++i)
      install(CRASH_SIGNALS[i], on_crash_signal, &old_crash_actions[i]);
    install(SIGWINCH, on_window_change, &old_winch_action);
    static bool registered = false;
    if (!registered) registered = std::atexit(restore_at_exit) == 0;
    enter_raw_mode();
  }
  size_ = choose_window_size(reported_window_size(), std::getenv("COLUMNS"), std::getenv("LINES"));
  sized_at_ = resizes_seen_ = static_cast<unsigned long>(guard.resizes);
}

LinuxConsole::~LinuxConsole() {
  restore_terminal();
  if (guard.grace_armed) alarm(0);
  for (std::size_t i = 0; i < HANGUP_SIGNALS.size(); ++i)
    sigaction(HANGUP_SIGNALS[i], &old_hangup_actions[i], nullptr);
  sigaction(SIGALRM, &old_alarm_action, nullptr);
  sigaction(SIGPIPE, &old_pipe_action, nullptr);
  if (input_is_terminal_) {
    for (std::size_t i = 0; i < CRASH_SIGNALS.size(); ++i)
      sigaction(CRASH_SIGNALS[i], &old_crash_actions[i], nullptr);
    sigaction(SIGWINCH, &old_winch_action, nullptr);
  }
}

bool LinuxConsole::key_waiting() {
  if (handed_over_) return false;
  ask_for_bracketed_paste();
  if (!keys_.empty()) return true;
  read_input();
  end_stale_paste();
  if (keys_.empty() && decoder_.pending() &&
      std::chrono::steady_clock::now() - last_byte_ >= std::chrono::milliseconds(ESC_TIMEOUT_MS)) {
    KeyCode key = NO_KEY;
    if (decoder_.expire(&key) == DecodeStatus::Complete) keys_.add(key);
  }
  return !keys_.empty();
}

KeyCode LinuxConsole::read_key() {
  if (keys_.empty() && !key_waiting()) return NO_KEY;
  return keys_.take();
}

void LinuxConsole::end_stale_paste() {
  if (keys_.paste_open() &&
      std::chrono::steady_clock::now() - last_byte_ >= std::chrono::milliseconds(PASTE_TIMEOUT_MS))
    keys_.paste_ends();
}

bool LinuxConsole::next_key_pasted() { return keys_.front_pasted(); }

void LinuxConsole::drop_paste() { keys_.drop_paste(); }

void LinuxConsole::read_input() {
  // A full queue leaves the rest in the terminal's buffer: a paste of any
  // length costs no more memory than this.
  if (end_of_input_ || guard.hung || keys_.room() == 0) return;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return;
  if (p.revents & POLLNVAL) {
    end_of_input_ = true;
    return;
  }
  std::array<unsigned char, 256> bytes;
  // One byte gives at most one key, so this many always fit.
  const std::size_t wanted = keys_.room() < bytes.size() ? keys_.room() : bytes.size();
  ssize_t n = ::read(STDIN_FILENO, bytes.data(), wanted);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    // A terminal in raw mode reads nothing (or EIO) only once it has hung up.
    if (input_is_terminal_)
      guard.hung = 1;
    else
      end_of_input_ = true;
    return;
  }
  last_byte_ = std::chrono::steady_clock::now();
  for (ssize_t i = 0; i < n; ++i) feed(bytes[static_cast<std::size_t>(i)]);
}

void LinuxConsole::feed(unsigned char byte) {
  KeyCode key = byte;
  // A pipe or a file delivers its bytes as they stand; only a terminal sends
  // escape sequences for its keys.
  if (input_is_terminal_) {
    switch (decoder_.feed(byte, &key)) {
      case DecodeStatus::Complete:
        break;
      case DecodeStatus::PasteBegin:
        keys_.paste_begins();
        return;
      case DecodeStatus::PasteEnd:
        keys_.paste_ends();
        return;
      case DecodeStatus::Partial:
      case DecodeStatus::NotAKey:
        return;
    }
  }
  // NUL is "no key" to the editor.
  if (key != NO_KEY) keys_.add(key);
}

bool LinuxConsole::input_ended() { return end_of_input_ && keys_.empty(); }

void LinuxConsole::write(std::string_view bytes) {
  if (handed_over_) return;
  if (translate_ == nullptr) {
    write_all(bytes);
    return;
  }
  out_.clear();
  for (unsigned char c : bytes) {
    if (c < 0x80)
      out_.push_back(static_cast<char>(c));
    else
      append_utf8(out_, (*translate_)[c - 0x80]);
  }
  write_all(out_);
}

void LinuxConsole::write_text(std::string_view utf8) {
  if (handed_over_) return;
  if (translate_ != nullptr) {
    write_all(utf8);
    return;
  }
  // Outside a UTF-8 locale: ASCII as it stands, the multiplication sign as
  // the letter x, any other character as a question mark.
  out_.clear();
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out_.push_back(static_cast<char>(c));
    } else if (c >= 0xC0) {
      out_.push_back(utf8.substr(i, 2) == "\xC3\x97" ? 'x' : '?');
    }
  }
  write_all(out_);
}

void LinuxConsole::write_all(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && !guard.hung) {
      pollfd out{STDOUT_FILENO, POLLOUT, 0};
      poll(&out, 1, 100);
      continue;
    }
    if (n < 0 && (errno == EIO || errno == EPIPE)) guard.hung = 1;
    return;
  }
}

void LinuxConsole::suspend() { restore_terminal(); }

void LinuxConsole::resume() {
  if (input_is_terminal_ && !guard.hung) enter_raw_mode();
  decoder_.reset();
  // A paste that was under way went to the other program.
  keys_.paste_ends();
  if (alternate_wanted_) use_alternate_screen(true);
}

void LinuxConsole::begin_plain_output() {
  if (!guard.raw) return;
  termios t{};
  if (tcgetattr(STDIN_FILENO, &t) != 0) return;
  t.c_oflag = guard.saved.c_oflag;
  tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

void LinuxConsole::end_plain_output() {
  if (guard.raw) enter_raw_mode();
}

bool LinuxConsole::hung_up() { return guard.hung != 0; }

void LinuxConsole::hold_exits(bool hold) {
  guard.exits_held = hold ? 1 : 0;
  if (!hold && guard.grace_over) {
    guard.grace_over = 0;
    alarm(HANGUP_GRACE_SECONDS);
  }
}

WindowSize LinuxConsole::window_size() {
  const auto count = static_cast<unsigned long>(guard.resizes);
  if (count != sized_at_) {
    sized_at_ = count;
    size_ =
        choose_window_size(reported_window_size(), std::getenv("COLUMNS"), std::getenv("LINES"));
  }
  return size_;
}

bool LinuxConsole::window_resized() {
  const auto count = static_cast<unsigned long>(guard.resizes);
  if (count == resizes_seen_) return false;
  resizes_seen_ = count;
  return true;
}

void LinuxConsole::hand_over_to_line() {
  handed_over_ = true;
  use_alternate_screen(false);
  keys_.clear();
}

void LinuxConsole::use_alternate_screen(bool on) {
  alternate_wanted_ = on && !handed_over_;
  // Only while the terminal is the editor's (not between suspend and
  // resume), and never asked twice.
  if (!guard.output_is_terminal || !guard.raw || guard.hung) return;
  if (alternate_wanted_ == (guard.alternate_on != 0)) return;
  if (alternate_wanted_) {
    send_mode(ALTERNATE_ON);
  } else {
    send_mode(ALTERNATE_OFF);
  }
  guard.alternate_on = alternate_wanted_ ? 1 : 0;
}
