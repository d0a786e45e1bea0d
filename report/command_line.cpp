// SPDX-License-Identifier: MIT
// The command line of userbbs, through CLI11: git-style subcommands, each
// with its own --help.
#include <CLI/CLI.hpp>
#include <sstream>

#include "common/file_set.h"
#include "common/sort_key.h"
#include "common/vocabulary.h"
#include "report/report.h"

#ifndef USERBBS_VERSION
#define USERBBS_VERSION "unknown"
#endif

namespace {

// The sorter's key letters, each followed by + or -, as one word ("C-D+").
std::string check_sort_keys(std::string& keys) {
  if (keys.empty() || keys.size() % 2 != 0) return "a list of key letters, each followed by + or -";
  for (std::size_t i = 0; i < keys.size(); i += 2) {
    char letter = keys[i] >= 'a' && keys[i] <= 'z' ? static_cast<char>(keys[i] - 32) : keys[i];
    if (!is_sort_key_letter(letter))
      return std::string("'") + keys[i] + "' is not one of the keys C D L N S U V";
    if (keys[i + 1] != '+' && keys[i + 1] != '-') return std::string("'") + keys[i] + "' is not followed by + or -";
    keys[i] = letter;
  }
  return "";
}

std::string check_levels(const std::string& text, std::vector<std::int16_t>* levels) {
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    auto level = item.size() == 1 ? privilege_from_letter(item[0]) : std::nullopt;
    if (!level) return "'" + item + "' is not a privilege letter (T D N P E A S H)";
    levels->push_back(*level);
  }
  return levels->empty() ? "no privilege letters" : "";
}

void add_file_option(CLI::App* command, std::string* file) {
  command->add_option("--file", *file, "the user file to read (default USER.BBS)");
}

void add_format_option(CLI::App* command, ExportFormat* format) {
  command->add_option("--format", *format, "csv (default), json (an array) or jsonl (one object per line)")
      ->transform(CLI::CheckedTransformer(
          std::map<std::string, ExportFormat>{
              {"csv", ExportFormat::Csv}, {"json", ExportFormat::Json}, {"jsonl", ExportFormat::JsonLines}},
          CLI::ignore_case));
}

struct Commands {
  ListOptions list;
  std::string level_text;
  bool deleted = false, not_deleted = false;
  std::string stats_file = "USER.BBS", check_file = "USER.BBS";
  ExportOptions export_options;
  ImportOptions import_options;
};

void add_list(CLI::App& app, Commands& c) {
  CLI::App* list = app.add_subcommand("list", "one line per user, filtered and sorted");
  add_file_option(list, &c.list.file);
  list->add_option("--sort", c.list.sort_keys, "sort keys: C D L N S U V, each with + or - (C-D+)")
      ->transform([](std::string keys) {
        std::string why = check_sort_keys(keys);
        if (!why.empty()) throw CLI::ValidationError("--sort", why);
        return keys;
      });
  list->add_option("--level", c.level_text, "only these privilege letters, separated by commas (T,D,N)");
  list->add_option("--older-than", c.list.older_than, "only users whose last call is more than DAYS days ago")
      ->type_name("DAYS")
      ->check(CLI::Range(0, 1000000));
  list->add_flag("--never-called", c.list.never_called, "only users who never called");
  auto* deleted = list->add_flag("--deleted", c.deleted, "only users marked deleted");
  list->add_flag("--not-deleted", c.not_deleted, "only users not marked deleted")->excludes(deleted);
  list->add_option("--name", c.list.name_part, "only users whose name holds TEXT, in any case")->type_name("TEXT");
}

void add_commands(CLI::App& app, Commands& c) {
  add_list(app, c);
  add_file_option(app.add_subcommand("stats", "counts per privilege level and days since the last call"),
                  &c.stats_file);
  add_file_option(app.add_subcommand("check", "finds what is wrong with the user file; changes nothing"),
                  &c.check_file);
  CLI::App* out = app.add_subcommand("export", "every user, every byte, as CSV or JSON");
  add_file_option(out, &c.export_options.file);
  add_format_option(out, &c.export_options.format);
  out->add_option("-o,--output", c.export_options.output, "write to FILE instead of standard output")
      ->type_name("FILE");
  CLI::App* in = app.add_subcommand("import", "makes an export USER.BBS again (USER.BAK keeps the old file)");
  add_format_option(in, &c.import_options.format);
  in->add_option("FILE", c.import_options.input, "the CSV or JSON file to import")->required();
}

int run_chosen(CLI::App& app, Commands& c, const ReportContext& context) {
  // The board's file names in either case, as for the other programs (the
  // import settles them again once it holds the lock).
  std::string said;
  if (settle_file_names(&said) != NamesStatus::Ready) {
    context.err << "userbbs: " << said;
    return REPORT_FILE_ERROR;
  }
  if (app.got_subcommand("list")) {
    if (!c.level_text.empty()) {
      std::string why = check_levels(c.level_text, &c.list.levels);
      if (!why.empty()) {
        context.err << "userbbs list: --level: " << why << "\n";
        return REPORT_USAGE;
      }
    }
    if (c.deleted || c.not_deleted) c.list.deleted = c.deleted;
    return run_list(c.list, context);
  }
  if (app.got_subcommand("stats")) return run_stats(c.stats_file, context);
  if (app.got_subcommand("check")) return run_check(c.check_file, context);
  if (app.got_subcommand("export")) return run_export(c.export_options, context);
  return run_import(c.import_options, context);
}

}  // namespace

int run_userbbs(const std::vector<std::string>& args, const ReportContext& context) {
  CLI::App app("userbbs: see, check, export and import the user file USER.BBS", "userbbs");
  app.set_version_flag("--version", std::string("userbbs ") + USERBBS_VERSION);
  app.require_subcommand(1);
  Commands commands;
  add_commands(app, commands);
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // Help and version are answers, not errors.
    int code = app.exit(e, context.out, context.err);
    return code == 0 ? REPORT_OK : REPORT_USAGE;
  }
  return run_chosen(app, commands, context);
}
