// SPDX-License-Identifier: MIT
// The command line of userbbs, through CLI11: git-style subcommands, each
// with its own --help.  Errors name the program and the subcommand once
// ("userbbs list: --sort: ...").
#include <CLI/CLI.hpp>
#include <charconv>
#include <sstream>

#include "common/text.h"
#include "common/file_set.h"
#include "common/version.h"
#include "common/sort_key.h"
#include "common/vocabulary.h"
#include "report/report.h"

#ifndef USERBBS_VERSION
#define USERBBS_VERSION "unknown"
#endif

namespace {

// The words that error messages know as subcommands; CLI11 does not read this list. Each name has
// to match one registered by add_commands, or a mistyped line is reported without its subcommand
// and the list shown to the user is wrong.
const char* const SUBCOMMANDS[] = {"list", "stats", "check", "export", "import", "diff", "set"};

// The sorter's key letters, each followed by + or -, as one word ("C-D+").
std::string check_sort_keys(std::string& keys) {
  // The even length checked here is what keeps keys[i + 1] inside the text in the loop below. An
  // empty result means the keys are good, as in the other check functions.
  if (keys.empty() || keys.size() % 2 != 0) return "a list of key letters, each followed by + or -";
  for (std::size_t i = 0; i < keys.size(); i += 2) {
    char letter = fold_upper(keys[i]);
    if (!is_sort_key_letter(letter))
      return std::string("'") + keys[i] + "' is not one of the keys C D L N S U V";
    if (keys[i + 1] != '+' && keys[i + 1] != '-')
      return std::string("'") + keys[i] + "' is not followed by + or -";
    // The letter is folded in the caller's string, so "c-d+" leaves as "C-D+" and the caller needs
    // no folding of its own.
    keys[i] = letter;
  }
  return "";
}

// Letters, or numbers for the privileges that have no letter.
std::string check_levels(const std::string& text, std::vector<std::int16_t>* levels) {
  // Levels are appended as they are read, so after an error the vector may already hold the items
  // before the wrong one. The caller has to stop on any non-empty result.
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    // Only a single character can be a letter; a longer item goes straight to the number reading,
    // and so does a single character that is no privilege letter. "T,D,3" thus gives two levels by
    // letter and one by number.
    std::optional<std::int16_t> level = item.size() == 1 ? privilege_from_letter(item[0])
                                                         : std::nullopt;
    if (!level) {
      int n = 0;
      const char* end = item.data() + item.size();
      auto [at, ec] = std::from_chars(item.data(), end, n);
      // The whole item has to be used up, since from_chars stops quietly at the first character
      // that is no digit: "12x" would otherwise pass as 12. The range is that of int16_t, so 32768
      // is refused here instead of wrapping in the cast.
      if (!item.empty() && ec == std::errc() && at == end && n >= -32768 && n <= 32767)
        level = static_cast<std::int16_t>(n);
    }
    if (!level)
      return "'" + item + "' is neither a privilege letter (T D N P E A S H) nor a number";
    levels->push_back(*level);
  }
  return levels->empty() ? "no privilege letters" : "";
}

// The one table of format names, in any case. The option check and run_chosen both go through it,
// so a name the check let through has a format later.
std::optional<ExportFormat> format_named(std::string name) {
  name = fold_upper(name);
  if (name == "CSV") return ExportFormat::Csv;
  if (name == "JSON") return ExportFormat::Json;
  if (name == "JSONL") return ExportFormat::JsonLines;
  return std::nullopt;
}

// CLI11 keeps a reference to *file and writes it during the parse, so the string has to live until
// then. When the option is not given, the string keeps the default it had.
void add_file_option(CLI::App* command, std::string* file) {
  command->add_option("--file", *file, "the user file to read (default USER.BBS)")
      ->type_name("FILE");
}

void add_format_option(CLI::App* command, std::string* format) {
  command
      ->add_option("--format", *format,
                   "csv (the default), json (an array) or jsonl (one user per line)")
      ->type_name("csv|json|jsonl")
      ->check([](const std::string& name) {
        return format_named(name) ? std::string() : "'" + name + "' is not one of csv, json, jsonl";
      });
}

// A null dry_run leaves out --dry-run, as for diff, which passes none.
void add_change_options(CLI::App* command, bool* all_changes, bool* dry_run) {
  command->add_flag("--all-changes", *all_changes, "every change line, not only the first 100");
  if (dry_run)
    command->add_flag("--dry-run", *dry_run, "tell what would change, and write nothing");
}

// The filters of list, which set shares.
struct Filters {
  explicit Filters(ListOptions* list) : options(list) {}
  // Where the settled filters go; not owned. It points into the Commands object that also holds
  // this Filters.
  ListOptions* options;
  // The --level text as typed, and the two deletion flags, wait here until settle_filters turns
  // them into options.
  std::string level_text;
  bool deleted = false, not_deleted = false;
  // Null until add_filters sets it; any_filter asks this subcommand which options were given.
  CLI::App* command = nullptr;
};

void add_filters(CLI::App* command, Filters& f) {
  f.command = command;
  command
      ->add_option("--level", f.level_text,
                   "only these privilege levels: letters or numbers, with commas (T,D,3)")
      ->type_name("LEVELS");
  // The empty description keeps CLI11 from adding the range to DAYS in the help; values outside it
  // are still refused.
  command
      ->add_option("--older-than", f.options->older_than,
                   "only users whose last call is more than DAYS days ago")
      ->type_name("DAYS")
      ->check(CLI::Range(0, 1000000).description(""));
  command->add_flag("--never-called", f.options->never_called, "only users who never called");
  auto* deleted = command->add_flag("--deleted", f.deleted, "only users marked deleted");
  // CLI11 refuses the two flags together, and settle_filters relies on that.
  command->add_flag("--not-deleted", f.not_deleted, "only users not marked deleted")
      ->excludes(deleted);
  command
      ->add_option("--name", f.options->name_part, "only users whose name holds TEXT, in any case")
      ->type_name("TEXT");
}

// The filters as ListOptions; the words of a wrong --level otherwise.
std::string settle_filters(Filters& f) {
  if (!f.level_text.empty()) {
    std::string why = check_levels(f.level_text, &f.options->levels);
    if (!why.empty()) return "--level: " + why;
  }
  // At most one of the flags is set, so f.deleted alone tells which: true for --deleted, false for
  // --not-deleted. With neither, the option stays as it was and both kinds of users are listed.
  if (f.deleted || f.not_deleted) f.options->deleted = f.deleted;
  return "";
}

// Counts what was typed and not the values, so that --name '' is a filter although its text is
// empty. CLI11 throws for a name the subcommand does not have, so this list has to follow the
// options of add_filters.
bool any_filter(const Filters& f) {
  for (const char* name :
       {"--level", "--older-than", "--never-called", "--deleted", "--not-deleted", "--name"})
    if (f.command->count(name) > 0) return true;
  return false;
}

// All that the parse writes to, in one object. The two Filters point at its own members, and the
// CLI11 options refer to them too, so it is passed by reference; a copy would have filters that
// still point into the first object.
struct Commands {
  ListOptions list;
  Filters list_filters{&list};
  std::string stats_file = "USER.BBS", check_file = "USER.BBS";
  ExportOptions export_options;
  std::string export_format = "csv", import_format = "csv", diff_format = "text";
  ImportOptions import_options;
  DiffOptions diff;
  SetOptions set;
  Filters set_filters{&set.filters};
};

void add_list(CLI::App& app, Commands& c) {
  CLI::App* list = app.add_subcommand("list", "one line per user, filtered and sorted");
  add_file_option(list, &c.list.file);
  list->add_option("--sort", c.list.sort_keys, "sort keys: C D L N S U V, each with + or - (C-D+)")
      ->type_name("KEYS")
      ->transform([](std::string keys) {
        std::string why = check_sort_keys(keys);
        if (!why.empty()) throw CLI::ValidationError(why);
        return keys;
      });
  add_filters(list, c.list_filters);
}

void add_transfers(CLI::App& app, Commands& c) {
  CLI::App* out = app.add_subcommand("export", "every user, every byte, as CSV or JSON");
  add_file_option(out, &c.export_options.file);
  add_format_option(out, &c.export_format);
  out->add_option("-o,--output", c.export_options.output,
                  "write to FILE instead of standard output")
      ->type_name("FILE");
  CLI::App* in =
      app.add_subcommand("import", "makes an export USER.BBS again (USER.BAK keeps the old file)");
  add_format_option(in, &c.import_format);
  add_change_options(in, &c.import_options.all_changes, &c.import_options.dry_run);
  in->add_option("FILE", c.import_options.input,
                 "the CSV or JSON file to import; - for standard input")
      ->required();
}

void add_diff_and_set(CLI::App& app, Commands& c) {
  CLI::App* diff =
      app.add_subcommand("diff", "what changed between two user files (USER.BAK and USER.BBS)");
  // Positional arguments are filled in order: a single file name replaces OLD, and NEW keeps its
  // default.
  diff->add_option("OLD", c.diff.old_file, "the earlier user file (default USER.BAK)");
  diff->add_option("NEW", c.diff.new_file, "the later user file (default USER.BBS)");
  diff->add_option("--format", c.diff_format, "text (the default) or json")
      ->type_name("text|json")
      ->check([](const std::string& name) {
        const std::string folded = fold_upper(name);
        return folded == "TEXT" || folded == "JSON" ? std::string()
                                                    : "'" + name + "' is not one of text, json";
      });
  add_change_options(diff, &c.diff.all_changes, nullptr);
  CLI::App* set = app.add_subcommand(
      "set", "changes fields of the users the filters select, as list selects them");
  add_filters(set, c.set_filters);
  add_change_options(set, &c.set.all_changes, &c.set.dry_run);
  set->add_option("ASSIGNMENTS", c.set.assignments,
                  "COLUMN=VALUE, with the columns and values of an export")
      ->type_name("COLUMN=VALUE")
      ->required();
}

// The order of these calls is the order of the subcommands in the help.
void add_commands(CLI::App& app, Commands& c) {
  add_list(app, c);
  add_file_option(
      app.add_subcommand("stats", "counts per privilege level and days since the last call"),
      &c.stats_file);
  add_file_option(
      app.add_subcommand("check", "finds what is wrong with the user file; changes nothing"),
      &c.check_file);
  add_transfers(app, c);
  add_diff_and_set(app, c);
}

// With an empty command the message starts "userbbs: ", otherwise for example "userbbs set: ". The
// returned code is meant to be handed straight on as the result of the run.
int usage_error(const ReportContext& context, const std::string& command, const std::string& why) {
  context.err << "userbbs" << (command.empty() ? "" : " " + command) << ": " << why << "\n";
  return REPORT_USAGE;
}

// Needs a finished parse, which has made sure that exactly one subcommand was chosen.
int run_chosen(CLI::App& app, Commands& c, const ReportContext& context) {
  // The board's file names in either case, as for the other programs (the
  // import settles them again once it holds the lock).
  std::string said;
  if (settle_file_names(&said) != NamesStatus::Ready) {
    context.err << "userbbs: " << said;
    return REPORT_FILE_ERROR;
  }
  if (app.got_subcommand("list")) {
    if (std::string why = settle_filters(c.list_filters); !why.empty())
      return usage_error(context, "list", why);
    return run_list(c.list, context);
  }
  if (app.got_subcommand("stats")) return run_stats(c.stats_file, context);
  if (app.got_subcommand("check")) return run_check(c.check_file, context);
  if (app.got_subcommand("export")) {
    // No test before the dereference: the option check has refused unknown names, and the default
    // "csv" is in the table. The import below rests on the same rule.
    c.export_options.format = *format_named(c.export_format);
    return run_export(c.export_options, context);
  }
  if (app.got_subcommand("import")) {
    c.import_options.format = *format_named(c.import_format);
    return run_import(c.import_options, context);
  }
  if (app.got_subcommand("diff")) {
    // The check took the name in any case but left it as typed, so it is folded again here.
    c.diff.json = fold_upper(c.diff_format) == "JSON";
    return run_diff(c.diff, context);
  }
  // Only set is left at this point, as nothing tests for it by name. A new subcommand needs its
  // own branch above, or it would run as set.
  if (std::string why = settle_filters(c.set_filters); !why.empty())
    return usage_error(context, "set", why);
  // Without a filter set would change every user; that takes asking for.
  if (!any_filter(c.set_filters))
    return usage_error(
        context, "set",
        "no filter chosen; give --level, --older-than, --never-called, --deleted, --not-deleted or "
        "--name (--name '' selects every user)");
  return run_set(c.set, context);
}

// The subcommand a command line names, where it names one.
std::string subcommand_of(const std::vector<std::string>& args) {
  // Takes the arguments in the order typed. Options before the subcommand are passed over, and the
  // first other word decides: "--x list" gives "list", "lst list" gives nothing.
  for (const std::string& arg : args) {
    for (const char* name : SUBCOMMANDS)
      if (arg == name) return arg;
    if (arg.empty() || arg[0] != '-') return "";
  }
  return "";
}

std::string subcommand_list() {
  std::string list;
  for (const char* name : SUBCOMMANDS) list += std::string(list.empty() ? "" : ", ") + name;
  return list;
}

}  // namespace

// The arguments come without the program's name, as args[0] is taken for the subcommand in the
// error handling below.
int run_userbbs(const std::vector<std::string>& args, const ReportContext& context) {
  CLI::App app("userbbs: see, check, export, import, compare and change the user file USER.BBS",
               "userbbs");
  app.set_version_flag("--version", version_line("userbbs"));
  app.require_subcommand(1);
  // Has to outlive both the parse and the run, since the options write into it and run_chosen
  // reads from it.
  Commands commands;
  add_commands(app, commands);
  // CLI11 takes the arguments of a vector from its back, so the first one typed has to be last.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp& e) {
    // Help and version requests are ParseErrors too in CLI11, so these handlers have to stand
    // before the general one, or --help would end as a usage error.
    return app.exit(e, context.out, context.err) == 0 ? REPORT_OK : REPORT_USAGE;
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, context.out, context.err) == 0 ? REPORT_OK : REPORT_USAGE;
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, context.out, context.err) == 0 ? REPORT_OK : REPORT_USAGE;
  } catch (const CLI::ParseError& e) {
    const std::string command = subcommand_of(args);
    // "userbbs lst" comes here: the first word is neither an option nor a known subcommand, and a
    // message naming it helps more than CLI11's own. A wrong option such as "userbbs --x" goes on
    // to the last return, with no subcommand named.
    if (command.empty() && !args.empty() && !args[0].empty() && args[0][0] != '-')
      return usage_error(context, "",
                         "'" + args[0] + "' is not a subcommand; the subcommands are " +
                             subcommand_list());
    if (command.empty() && args.empty())
      return usage_error(context, "",
                         "a subcommand is needed: " + subcommand_list() +
                             " (userbbs --help tells more)");
    return usage_error(context, command, e.what());
  }
  return run_chosen(app, commands, context);
}
