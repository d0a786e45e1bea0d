// SPDX-License-Identifier: MIT
// userbbs list: one aligned line per user, filtered and in the sorter's
// orders.
#include <algorithm>
#include <cctype>

#include "common/money.h"
#include "common/sort_key.h"
#include "common/vocabulary.h"
#include "report/report.h"
#include "report/selection.h"
#include "report/show.h"
#include "report/user_file_view.h"

namespace {

// The key stays empty in an unsorted list: run_list fills it only for users it keeps for sorting.
struct ListedUser {
  std::uint64_t number;
  UserRecord record;
  SortKey key;
  std::int32_t days;
  bool dated;  // the last call is a date (or empty), so days counts
};

// The view points into the record, so it must not outlive r; it covers the whole field, whatever
// the length of the text in it.
std::string_view date_text(const UserRecord& r) {
  return std::string_view(r.last_call_date.data(), r.last_call_date.size());
}

// The sorter's order, the one compare_keys gives; users it cannot tell
// apart stay in file order.
bool goes_before(const ListedUser& a, const ListedUser& b, const std::string& keys) {
  const int r = compare_keys(a.key, b.key, keys);
  // The file number settles a tie, so when compare_keys gives 0 for records 12 and 40, record 12
  // comes first.
  return r != 0 ? r < 0 : a.number < b.number;
}

// One line, appended to out; scratch keeps its storage between lines.
void append_line(std::string& out, const ListedUser& u, std::string& scratch) {
  const UserRecord& r = u.record;
  // The widths here and the two-space gaps must match those in heading(), or the columns no longer
  // line up under their titles.
  append_number(out, static_cast<long>(u.number), 6);
  out += "  ";
  scratch.clear();
  append_shown_text(scratch, text_view(r.name));
  append_padded_right(out, scratch, 35);
  out += "  ";
  append_padded_right(out, privilege_label(r.privilege), 11);
  out += "  ";
  scratch.clear();
  append_shown_text(scratch, text_view(r.last_call_date));
  append_padded_right(out, scratch, 20);
  out += "  ";
  // NEVER_CALLED is tested first because run_list marks such users as dated too. Both texts are
  // six characters wide, like the number they replace.
  if (u.days == NEVER_CALLED)
    out += " never";
  else if (!u.dated)
    out += "     ?";
  else
    append_number(out, u.days, 6);
  out += "  ";
  append_number(out, r.times_called, 5);
  out += "  ";
  append_number(out, r.upload_kb, 7);
  out += "  ";
  append_number(out, r.download_kb, 7);
  out += "  ";
  append_padded_left(out, money_text(r.credit_cents), 9);
  out += "  ";
  append_padded_left(out, money_text(r.debit_cents), 9);
  // This mark comes after the last column and has no title, so it shifts nothing else.
  if (r.status_flags & STATUS_MARK) out += "  deleted";
  out += "\n";
}

std::string heading() {
  return pad_left("Record", 6) + "  " + pad_right("Name", 35) + "  " + pad_right("Level", 11) +
         "  " + pad_right("Last call", 20) + "  " + pad_left("Days", 6) + "  " +
         pad_left("Calls", 5) + "  " + pad_left("Up KB", 7) + "  " + pad_left("Down KB", 7) + "  " +
         pad_left("Credit", 9) + "  " + pad_left("Debit", 9) + "\n";
}

}  // namespace

int run_list(const ListOptions& options, const ReportContext& context) {
  const UserSelection selection(options);
  const bool sorted = !options.sort_keys.empty();
  OutputChunks sink(context.out);
  // The heading goes into the buffer before any record is read, so a list that selects nobody
  // still has it.
  sink.buffer() = heading();
  std::vector<ListedUser> users;
  std::string scratch, err;
  // Once a flush fails this stays false: later lines are still appended, but no further flush is
  // tried, so a later one cannot replace the message in err.
  bool written = true;
  std::uint64_t stray = 0;
  bool read = for_each_record(
      options.file,
      [&](const unsigned char* bytes, std::uint64_t n) {
        ListedUser u{n, decode_record(bytes), {}, 0, true};
        u.days = call_age(date_text(u.record), context.today);
        // The age alone does not tell whether the field held a real date, so that is checked
        // separately and handed to the selection with it.
        u.dated = u.days == NEVER_CALLED || is_real_date(date_text(u.record));
        if (!selection.selects(u.record, u.days, u.dated)) return;
        // Without sort keys, file order is the output order, so each line is written at once and
        // the user is not kept.
        if (!sorted) {
          append_line(sink.buffer(), u, scratch);
          if (written) written = sink.maybe_flush(&err);
          return;
        }
        u.key = make_sort_key(u.record, static_cast<std::uint16_t>(n));
        users.push_back(std::move(u));
      },
      &stray, &err);
  // A read error is reported ahead of any write error and ends the run before the sorted lines are
  // written; unsorted lines may already have gone out.
  if (!read) {
    context.err << "userbbs list: " << err << "\n";
    return REPORT_FILE_ERROR;
  }
  std::stable_sort(users.begin(), users.end(), [&](const ListedUser& a, const ListedUser& b) {
    return goes_before(a, b, options.sort_keys);
  });
  for (const ListedUser& u : users) {
    append_line(sink.buffer(), u, scratch);
    if (written) written = sink.maybe_flush(&err);
  }
  // The last flush writes what is still buffered. It is skipped after an earlier failure, whose
  // message is then the one printed.
  if (!written || !sink.flush(&err)) {
    context.err << "userbbs list: " << err << "\n";
    return REPORT_FILE_ERROR;
  }
  return REPORT_OK;
}
