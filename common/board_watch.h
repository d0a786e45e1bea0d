// SPDX-License-Identifier: MIT
// The running board beside the suite.  The BBS takes none of the suite's
// locks: under dosemu2 or DOSBox it keeps USER.BBS open while a caller is
// on and writes the caller's record back at logoff, at the position it read
// it from.  A file swapped in meanwhile would lose that write (it lands in
// USER.BAK) or take it on whichever user now sits at that position.  So a
// run that rewrites USER.BBS, or appends to USER.OLD, looks before it
// changes anything, and again right before its swap, for another process
// that has the file open for writing or holds a lock on it, and checks
// right before the swap that the file is still the one it read.
//
// What it can see: every process on this machine whose descriptors /proc
// shows it (all of them for root, the runner's own otherwise) by pid and
// name, the writers of other accounts without, as the kernel counts them,
// and every lock of every account.  A board on another machine that reaches the
// folder over SMB or NFS leaves no trace here.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "common/guard.h"

// The identity and state of a file: which file a name stands for and
// whether anyone wrote to it (file_io::same_state tells two apart).
using FileState = file_io::Status;

// Of an open file, through its descriptor; missing when fstat fails.
FileState state_of_descriptor(int fd);
// Of a file of the folder by name, without following a link.
FileState state_of_file(const std::string& name);

enum class HoldKind { OpenForWriting, Locked };

// Another process that holds a file of the set.
struct FileHolder {
  std::string file;  // the programs' own name: USER.BBS
  HoldKind kind = HoldKind::OpenForWriting;
  long pid = 0;         // 0 when the process cannot be seen (another account's)
  std::string program;  // its command name, made printable; may be empty
};

// The first process other than this one that has the named file open for
// writing or holds a POSIX or OFD lock on any part of it.  A process
// that only reads it is none; a missing file has none.
std::optional<FileHolder> find_holder(const std::string& name);
// The same over several files, in the order given.
std::optional<FileHolder> find_holder(const std::vector<std::string>& names);

// "USER.BBS is open for writing in process 4711 (dosemu2.bin)" ("... in
// another process" where it cannot be seen), or "USER.BBS has a record lock
// held by another program (process 4711)": what every text below starts
// with.
std::string holder_text(const FileHolder& holder);
// The refusal of a run that was about to change the file.
std::string refusal_text(const FileHolder& holder);
// The editor's warning at start-up: it runs all the same.
std::string editor_warning(const FileHolder& holder);
// A file that changed between the rewrite's reading it and its swap.
std::string changed_text(const std::string& name);

// What a rewrite remembers of the file it reads, to check right before the
// swap: the file it rewrites and its state when read, and every file the
// run changes (the rewritten one and the one that receives moved users),
// which no other process may hold then.
struct RewriteWatch {
  std::string rewritten;
  FileState read;
  std::vector<std::string> held;
};

// The state is taken from the descriptor the rewrite reads through, or
// from the name where it reads nothing (the import replaces the file).
RewriteWatch watch_rewrite(const std::string& rewritten, int read_fd,
                           std::vector<std::string> held);
RewriteWatch watch_rewrite(const std::string& rewritten, std::vector<std::string> held);

// Right before a swap: the line to print when it must not go ahead (a
// process holds one of the files, or the rewritten file changed); empty
// when it may.  The test build may pause here (common/fault_hooks.h).
std::string swap_refusal(const RewriteWatch& watch);

// What a run that takes the suite's lock is about to change, and how long
// it may wait for the lock and for the board (USERBBS_WAIT=SECONDS).
struct BoardWatch {
  std::vector<std::string> files;  // none: a run that only needs the lock
  std::optional<long> wait_seconds;
  std::string wait_problem;  // the line that says why USERBBS_WAIT is not used
};

// The watch for files, with the wait read from USERBBS_WAIT.
BoardWatch watch_for_board(std::vector<std::string> files);
// USERBBS_WAIT's value: a whole number of seconds, or none with *problem
// set; an empty value is none without a problem.
std::optional<long> wait_seconds_of(std::string_view value, std::string* problem);

// Where the wait looks and how it passes the time; the tests give a fake.
class BoardWorld {
 public:
  virtual ~BoardWorld() = default;
  virtual std::optional<FileHolder> holder_of(const std::vector<std::string>& files) = 0;
  virtual double seconds_now() = 0;  // a clock that only runs forward
  virtual void sleep_for(double seconds) = 0;
};
BoardWorld& system_board_world();

// Takes the suite's lock through take_once and, holding it, makes sure the
// board holds none of the files.  Without a wait, a lock held elsewhere or
// a held file is refused at once (InUse, after the refusal); with one, the
// run checks about once a second, says once for each holder that it waits
// and for whom, and gives up with the refusal when the time is over.  The
// lock is let go (release) while it waits for the board.
GuardStatus take_lock_beside_board(const BoardWatch& board, std::ostream& out,
                                   const std::function<GuardStatus(std::ostream&)>& take_once,
                                   const std::function<void()>& release,
                                   BoardWorld& world = system_board_world());

// One line of /proc/locks, or of a "lock:" line of /proc/PID/fdinfo (after
// the tag).  None for a line that is not a POSIX or OFD lock held (a
// waiter, a flock, a lease).
struct LockLine {
  long pid = 0;  // -1 for an OFD lock on kernels that do not show its owner
  unsigned major = 0, minor = 0;
  unsigned long long inode = 0;
};
std::optional<LockLine> parse_lock_line(std::string_view line);
