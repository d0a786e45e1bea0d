// SPDX-License-Identifier: MIT
// userbbs: what the sysop asks of a user file (who is on it, who has not
// called for long, is it damaged, what did the last rewrite change), the
// way users travel to and from other software, and edits of many users at
// once.  Only `import` and `set` write, and they rewrite USER.BBS the way
// every program of the suite does.
#pragma once

#include <cstdint>
#include <optional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

enum ReportExit {
  REPORT_OK = 0,
  REPORT_FINDINGS = 1,    // check found something; import refused its input; diff found differences
  REPORT_USAGE = 2,       // the command line is wrong
  REPORT_FILE_ERROR = 3,  // a file could not be read or written, or is in use
};

// The sorter's key letters, each with + or -.
struct ListOptions {
  std::string file = "USER.BBS";
  std::string sort_keys;
  std::vector<std::int16_t> levels;  // empty: every level
  std::optional<std::int32_t> older_than;
  bool never_called = false;
  std::optional<bool> deleted;
  std::string name_part;
};

// Everything the reports need from outside the file.
struct ReportContext {
  std::int32_t today = 0;  // day number, as RAV_NIX counts
  bool utf8_terminal = false;
  std::ostream& out;
  std::ostream& err;
  std::istream* in = nullptr;  // for `import -`
};

int run_list(const ListOptions& options, const ReportContext& context);
int run_stats(const std::string& file, const ReportContext& context);
int run_check(const std::string& file, const ReportContext& context);

enum class ExportFormat { Csv, Json, JsonLines };

struct ExportOptions {
  std::string file = "USER.BBS";
  ExportFormat format = ExportFormat::Csv;
  std::string output;  // empty: standard output
};
int run_export(const ExportOptions& options, const ReportContext& context);

struct ImportOptions {
  ExportFormat format = ExportFormat::Csv;
  std::string input;  // "-": standard input
  bool dry_run = false;
  bool all_changes = false;  // every change line, not only the first 100
};
int run_import(const ImportOptions& options, const ReportContext& context);

struct DiffOptions {
  std::string old_file = "USER.BAK", new_file = "USER.BBS";
  bool json = false;
  bool all_changes = false;
};
int run_diff(const DiffOptions& options, const ReportContext& context);

struct SetOptions {
  ListOptions filters;
  std::vector<std::string> assignments;  // column=value
  bool dry_run = false;
  bool all_changes = false;
};
int run_set(const SetOptions& options, const ReportContext& context);

// The whole program: the command line, then one subcommand.
int run_userbbs(const std::vector<std::string>& args, const ReportContext& context);
