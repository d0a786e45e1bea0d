// SPDX-License-Identifier: MIT
// userbbs stats: counts per privilege level and how long ago each level's
// users last called, so that the retention periods of RAV_NIX can be chosen
// by looking.
#include <algorithm>
#include <array>

#include "common/vocabulary.h"
#include "report/report.h"
#include "report/show.h"
#include "report/user_file_view.h"

namespace {

// Upper ends of the age buckets, in days; older users and those who never
// called get the last two buckets.
constexpr std::array<std::int32_t, 4> BUCKET_ENDS = {7, 30, 91, 365};
// The first four names pair by index with BUCKET_ENDS; the last two have no upper end, and
// bucket_of reaches them by counting back from BUCKETS.
constexpr std::array<const char*, 6> BUCKET_NAMES = {"a week", "a month", "a quarter",
                                                     "a year", "older",   "never called"};
constexpr std::size_t BUCKETS = BUCKET_NAMES.size();
// Blocks in the longest bar; the others are scaled to it.
constexpr std::size_t BAR_WIDTH = 40;

// One record adds one to users and one to a single bucket of ages, so the ages sum to users and
// the last bucket equals never_called.
struct LevelCounts {
  long users = 0, deleted = 0, never_called = 0, credit_or_debit = 0;
  std::array<long, BUCKETS> ages{};
};

// The eight levels, then one row for every value that is no level.
constexpr std::size_t OTHER = 8;
// The order here is the order of the printed rows, and row_name looks a label up by the same
// index.
constexpr std::array<std::int16_t, 8> LEVELS = {Twit,  Disgrace,  Normal, Privileged,
                                                Extra, AsstSysop, Sysop,  Hidden};

std::size_t row_of(std::int16_t privilege) {
  auto at = std::find(LEVELS.begin(), LEVELS.end(), privilege);
  return at == LEVELS.end() ? OTHER : static_cast<std::size_t>(at - LEVELS.begin());
}

// Ends are inclusive: 30 days gives bucket 1, 31 gives bucket 2, and 400 passes every end and
// gives bucket 4, "older". A negative age, from a call dated after today, falls in bucket 0.
std::size_t bucket_of(std::int32_t days) {
  // Tested first because NEVER_CALLED is a marker, not an age, and the comparisons below would
  // file it under an age.
  if (days == NEVER_CALLED) return BUCKETS - 1;
  for (std::size_t b = 0; b < BUCKET_ENDS.size(); ++b)
    if (days <= BUCKET_ENDS[b]) return b;
  return BUCKETS - 2;
}

std::string row_name(std::size_t row) {
  return row == OTHER ? "Other" : privilege_label(LEVELS[row]);
}

std::string counts_line(const std::string& name, const LevelCounts& c) {
  return pad_right(name, 11) + pad_left(std::to_string(c.users), 7) +
         pad_left(std::to_string(c.deleted), 9) + pad_left(std::to_string(c.never_called), 14) +
         pad_left(std::to_string(c.credit_or_debit), 15) + "\n";
}

// largest must be at least 1, as it divides. A count above zero draws at least one block, so that
// a few users beside many still show: with largest 200, a count of 50 draws 10 blocks, and a count
// of 3 comes to 0 and is raised to 1.
std::string bar(long count, long largest, bool utf8) {
  if (count == 0) return "";
  std::size_t n = std::max<std::size_t>(
      1, static_cast<std::size_t>(count * static_cast<long>(BAR_WIDTH) / largest));
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += utf8 ? "\u2588" : "#";
  return out;
}

std::string histogram(const std::array<LevelCounts, 9>& rows, bool utf8) {
  // One scale for all levels, so that bars can be compared between them. Starting at 1 keeps the
  // division in bar defined when the file holds no users.
  long largest = 1;
  for (const LevelCounts& c : rows)
    largest = std::max(largest, *std::max_element(c.ages.begin(), c.ages.end()));
  std::string out = "\nDays since the last call:\n";
  for (std::size_t row = 0; row < rows.size(); ++row) {
    if (rows[row].users == 0) continue;
    out.push_back('\n');
    out += row_name(row);
    out.push_back('\n');
    for (std::size_t b = 0; b < BUCKETS; ++b) {
      std::string label = BUCKET_NAMES[b];
      // Only buckets with an upper end get the frame, as in "up to a month (30)"; "older" and
      // "never called" stay as they are.
      if (b < BUCKET_ENDS.size()) {
        label.insert(0, "up to ");
        label += " (";
        label += std::to_string(BUCKET_ENDS[b]);
        label.push_back(')');
      }
      std::string drawn = bar(rows[row].ages[b], largest, utf8);
      out += "  " + pad_right(label, 24) + pad_left(std::to_string(rows[row].ages[b]), 6) +
             (drawn.empty() ? "" : " " + drawn) + "\n";
    }
  }
  return out;
}

}  // namespace

int run_stats(const std::string& file, const ReportContext& context) {
  std::array<LevelCounts, 9> rows{};
  LevelCounts total;
  std::string err;
  std::uint64_t stray = 0;
  bool read = for_each_record(
      file,
      [&](const unsigned char* bytes, std::uint64_t) {
        UserRecord r = decode_record(bytes);
        std::int32_t days = call_age(
            std::string_view(r.last_call_date.data(), r.last_call_date.size()), context.today);
        // Each user is counted in the row of its level and in the total in one pass. The total
        // stays outside rows, so it does not stretch the scale of the histogram.
        for (LevelCounts* c : {&rows[row_of(r.privilege)], &total}) {
          ++c->users;
          c->deleted += (r.status_flags & STATUS_MARK) != 0;
          c->never_called += days == NEVER_CALLED;
          // A user with both credit and debit counts once.
          c->credit_or_debit += r.credit_cents != 0 || r.debit_cents != 0;
          ++c->ages[bucket_of(days)];
        }
      },
      &stray, &err);
  // Nothing has gone to context.out yet, so a file that fails halfway prints no partial table.
  if (!read) {
    context.err << "userbbs stats: " << err << "\n";
    return REPORT_FILE_ERROR;
  }
  // The widths must match those in counts_line, or the headings leave their columns.
  std::string out = pad_right("Level", 11) + pad_left("Users", 7) + pad_left("Deleted", 9) +
                    pad_left("Never called", 14) + pad_left("Credit/debit", 15) + "\n";
  // The eight levels are listed even with no users; "Other" appears only when some record holds a
  // value outside them.
  for (std::size_t row = 0; row < rows.size(); ++row)
    if (row < OTHER || rows[row].users > 0) out += counts_line(row_name(row), rows[row]);
  out += counts_line("Total", total);
  out += histogram(rows, context.utf8_terminal);
  context.out << out;
  return REPORT_OK;
}
