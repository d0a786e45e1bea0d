// SPDX-License-Identifier: MIT
// The open user file (USER.BBS or USER.OLD) and the current record.  Every
// command reaches the file only through these operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "editor/editor_state.h"

enum class OpenResult {
  Opened,
  NotOpened,  // declined to create USER.BBS, or refused
  Missing,    // USER.OLD is not there; the callers tell it in their own words
  Failed,     // USER.BBS is there but unusable, or could not be created
};
OpenResult open_user_file(EditorState& ed);
// Record n as the file holds it; none when the file does not hold it or it
// cannot be read, and then why in *err when given.  The current record is
// not touched.
std::optional<UserRecord> read_record(EditorState& ed, std::int16_t n, std::string* err = nullptr);
// Record n, read from the file, becomes the current record, unchanged;
// false, with nothing changed (and why in *err when given), when it cannot
// be read.
bool load_record(EditorState& ed, std::int16_t n, std::string* err = nullptr);
// True when the file holds record n; a new record that was never changed
// is counted in record_count but is not in the file.
bool record_in_file(EditorState& ed, std::int16_t n);
// Writes record at position n, filling any gap before it with blank
// records.  When the write fails it says so on the message row; false.
bool save_record(EditorState& ed, std::int16_t n, const UserRecord& record);
// Writes current_record at current_index when it has changed.  When the
// write fails, it says so on the message row and record_changed stays set:
// callers that leave the record check it.
void write_back(EditorState& ed);
// A new blank record with the defaults becomes current, at the end.
void append_record(EditorState& ed);
// Moves every marked record to the other file and rewrites the open one.
// True when nothing needed moving, or the records moved and the file is open
// again; false, with the reason told, when the scratch or other file could
// not be opened, the rewrite was abandoned, or the file could not be opened
// again.
bool move_marked_records(EditorState& ed);
// Closes the user file (and anything else the editor holds open).
void close_user_files(EditorState& ed);
