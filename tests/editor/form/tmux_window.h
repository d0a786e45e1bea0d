// SPDX-License-Identifier: MIT
// One tmux server on a socket of its own (in the test's scratch folder, so
// parallel tests never meet and nothing is left behind), holding one window
// of a chosen size that runs a shell command.  Killed at the end whatever
// happened.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

inline std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string run_output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char chunk[512];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    ::pclose(p);
  }
  return out;
}

class TmuxWindow {
 public:
  explicit TmuxWindow(std::string socket_path) : socket_(std::move(socket_path)) {}
  ~TmuxWindow() { send(tmux() + " kill-server >/dev/null 2>&1"); }
  TmuxWindow(const TmuxWindow&) = delete;
  TmuxWindow& operator=(const TmuxWindow&) = delete;

  bool start(const std::string& directory, const std::string& command, int columns = 80,
             int rows = 25) {
    rows_ = rows;
    const std::string line =
        tmux() + " -f /dev/null start-server \\; set-option -g status off \\;" +
        " new-session -d -s form -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
        " -c " + quoted(directory) + " " + quoted(command);
    return std::system(line.c_str()) == 0;
  }
  void keys(const std::string& tmux_keys) { send(tmux() + " send-keys -t form " + tmux_keys); }
  // Pastes text through a paste buffer, bracketed (-p) when the program has
  // asked the terminal for it; line ends go in as CR, as tmux sends them.
  void paste(const std::string& text, bool bracketed) {
    send(tmux() + " set-buffer -b test -- " + quoted(text) + " \\; paste-buffer -d -b test" +
         (bracketed ? " -p" : "") + " -t form");
  }
  void resize(int columns, int rows) {
    rows_ = rows;
    send(tmux() + " resize-window -t form -x " + std::to_string(columns) + " -y " +
         std::to_string(rows));
  }
  // The size the program in the window sees: tmux resizes the pane's
  // terminal some time after the window, so this is read from the terminal.
  std::string size() const {
    std::string tty = run_output(tmux() + " display-message -p -t form '#{pane_tty}'");
    tty = tty.substr(0, tty.find('\n'));
    const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return "";
    winsize ws{};
    const bool ok = ioctl(fd, TIOCGWINSZ, &ws) == 0;
    ::close(fd);
    return ok ? std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) : "";
  }
  // Everything the window has shown, scrolled-away rows too.
  std::string history() const { return run_output(tmux() + " capture-pane -p -S - -t form"); }
  // The window's rows, then the cursor as "row,column" (1-based) in one more.
  std::vector<std::string> rows() const {
    std::vector<std::string> rows;
    std::string text = run_output(tmux() + " capture-pane -p -t form");
    const std::string cursor = run_output(
        tmux() + " display-message -p -t form '#{e|+:#{cursor_y},1},#{e|+:#{cursor_x},1}'");
    std::size_t start = 0;
    while (start < text.size() && static_cast<int>(rows.size()) < rows_) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      rows.push_back(line);
      start = end + 1;
    }
    rows.resize(static_cast<std::size_t>(rows_));
    rows.push_back(cursor.substr(0, cursor.find('\n')));
    return rows;
  }

 private:
  // -u: the window shows UTF-8, as a terminal in a UTF-8 locale does.
  std::string tmux() const { return "tmux -u -S " + quoted(socket_); }
  // Keys, pastes and resizes that tmux refused show in the screen the test
  // waits for next, so their exit status adds nothing.
  static void send(const std::string& line) {
    const int status = std::system(line.c_str());
    static_cast<void>(status);
  }
  std::string socket_;
  int rows_ = 25;
};
