// SPDX-License-Identifier: MIT
// userbbs check: what is wrong with a user file, one line per finding.  It
// only reads.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>

#include "common/file_set.h"
#include "common/text.h"
#include "common/vocabulary.h"
#include "report/report.h"
#include "report/show.h"
#include "report/user_file_view.h"

namespace {

// The text fields under the names the findings give them.
struct TextCheck {
  const char* label;
  std::span<const char> field;
};
std::array<TextCheck, 4> text_checks(const UserRecord& r) {
  return {{{"name", r.name},
           {"address", r.address},
           {"password", r.password},
           {"last call", r.last_call_date}}};
}

// Findings go out as they are found, in large pieces; after the first
// FINDINGS_SHOWN they are only counted, so that no file, however large or
// damaged, makes check hold more than a few pieces of text.  Most records
// have no finding, and the words are put together only for one.
constexpr std::uint64_t FINDINGS_SHOWN = 100;

struct Findings {
  OutputChunks& sink;
  std::string* err;
  std::uint64_t count = 0;
  bool written = true;
  bool any() const { return count > 0; }
  void add(std::string_view what) {
    if (count++ >= FINDINGS_SHOWN) return;
    std::string& text = sink.buffer();
    text.append(what);
    text.push_back('\n');
    if (written) written = sink.maybe_flush(err);
  }
  // The findings about the whole file, after all others, are always shown.
  void add_about_file(std::string_view what) {
    ++count;
    sink.buffer().append(what);
    sink.buffer().push_back('\n');
  }
  std::string& text() { return sink.buffer(); }
  // what() is called only for a finding that is shown: past the limit a
  // huge damaged file is only counted, without the cost of the words.
  template <typename Words>
  void record(std::uint64_t n, Words what) {
    if (count >= FINDINGS_SHOWN) {
      ++count;
      return;
    }
    char digits[24];
    std::string line = "record ";
    line.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
    line += ": ";
    line += what();
    add(line);
  }
};

void check_record(std::uint64_t n, const UserRecord& r, std::int32_t today, Findings* out) {
  for (const TextCheck& t : text_checks(r))
    if (std::memchr(t.field.data(), 0, t.field.size()) == nullptr)
      out->record(n, [&] { return std::string(t.label) + " has no NUL"; });
  if (!privilege_name(r.privilege))
    out->record(n, [&] { return "privilege " + std::to_string(r.privilege) + " is not a level"; });
  if (!help_level_name(r.help_level))
    out->record(
        n, [&] { return "help level " + std::to_string(r.help_level) + " is not a help level"; });
  std::string_view date(r.last_call_date.data(), r.last_call_date.size());
  if (r.last_call_date[0] == '\0') return;
  if (!is_real_date(date)) {
    out->record(n, [&] {
      return "last call '" + shown_text(text_of(r.last_call_date)) + "' is not a date";
    });
  } else if (call_age(date, today) < 0) {
    out->record(n, [] { return std::string("last call lies in the future"); });
  }
}

// The BBS finds a user by name without regard to case, so two records whose
// names differ only in case are the same user to it.  The folded names are
// kept side by side and found through a table of their places, open
// addressing, so that a name costs no allocation of its own.
class NameIndex {
 public:
  // The record that first had the name, or none when n is the first.
  std::optional<std::uint64_t> add(const decltype(UserRecord::name)& name_field, std::uint64_t n) {
    Name name{};
    while (name.length < name_field.size() && name_field[name.length] != 0) {
      name.bytes[name.length] = fold_upper(name_field[name.length]);
      ++name.length;
    }
    if (name.length == 0) return std::nullopt;
    if ((names_.size() + 1) * 2 > slots_.size()) grow();
    const std::string_view key(name.bytes.data(), name.length);
    for (std::size_t at = hash(key) & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at] == EMPTY) {
        slots_[at] = names_.size();
        names_.push_back(name);
        records_.push_back(n);
        return std::nullopt;
      }
      const Name& other = names_[slots_[at]];
      if (std::string_view(other.bytes.data(), other.length) == key) return records_[slots_[at]];
    }
  }

 private:
  struct Name {
    decltype(UserRecord::name) bytes;
    std::size_t length = 0;
  };
  static constexpr std::size_t EMPTY = SIZE_MAX;
  static std::size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }
  void grow() {
    std::vector<std::size_t> bigger(std::max<std::size_t>(1 << 17, slots_.size() * 2), EMPTY);
    for (std::size_t i = 0; i < names_.size(); ++i) {
      std::size_t at = hash(std::string_view(names_[i].bytes.data(), names_[i].length)) &
                       (bigger.size() - 1);
      while (bigger[at] != EMPTY) at = (at + 1) & (bigger.size() - 1);
      bigger[at] = i;
    }
    slots_.swap(bigger);
  }
  std::vector<std::size_t> slots_;
  std::vector<Name> names_;
  std::vector<std::uint64_t> records_;
};

}  // namespace

int run_check(const std::string& file, const ReportContext& context) {
  OutputChunks sink(context.out);
  std::string err, write_err;
  Findings findings{sink, &write_err};
  NameIndex names;
  std::uint64_t stray = 0, count = 0;
  // Only the records the programs can reach are worth checking one by
  // one; a file that holds more is wrong as a whole, and is read no
  // further, however large it is.
  bool read = for_each_record(
      file,
      [&](const unsigned char* bytes, std::uint64_t n) {
        const UserRecord r = decode_record(bytes);
        check_record(n, r, context.today, &findings);
        if (std::optional<std::uint64_t> first = names.add(r.name, n)) {
          if (findings.count >= FINDINGS_SHOWN)
            ++findings.count;
          else
            findings.add("records " + std::to_string(*first) + " and " + std::to_string(n) +
                         ": the same name");
        }
      },
      &stray, &err, MAX_RECORDS, &count);
  if (!read) {
    sink.flush(&write_err);
    context.err << "userbbs check: " << err << "\n";
    return REPORT_FILE_ERROR;
  }
  if (findings.count > FINDINGS_SHOWN)
    findings.text() += "... and " + std::to_string(findings.count - FINDINGS_SHOWN) +
                       " more findings\n";
  if (count > MAX_RECORDS)
    findings.add_about_file("file: " + std::to_string(count) + " records, more than the " +
                            std::to_string(MAX_RECORDS) +
                            " that the other programs count; those after them are not "
                            "checked");
  if (stray != 0)
    findings.add_about_file("file: " + std::to_string(stray) +
                            (stray == 1 ? " stray byte" : " stray bytes") +
                            " after the last whole record");
  if (!sink.flush(&write_err) || !findings.written) {
    context.err << "userbbs check: " << write_err << "\n";
    return REPORT_FILE_ERROR;
  }
  return findings.any() ? REPORT_FINDINGS : REPORT_OK;
}
