// userbbs check: what is wrong with a user file, one line per finding.  It
// only reads.
#include <cstring>
#include <unordered_map>

#include "common/vocabulary.h"
#include "report/report.h"
#include "report/show.h"
#include "report/user_file_image.h"

namespace {

struct TextCheck {
  const char* label;
  std::size_t offset, width;
};
constexpr TextCheck TEXT_FIELDS[] = {
    {"name", record_layout::NAME, record_layout::NAME_WIDTH},
    {"address", record_layout::ADDRESS, record_layout::ADDRESS_WIDTH},
    {"password", record_layout::PASSWORD, record_layout::PASSWORD_WIDTH},
    {"last call", record_layout::LAST_CALL_DATE, record_layout::LAST_CALL_DATE_WIDTH},
};

void check_record(std::uint64_t n, const unsigned char* bytes, const UserRecord& r, std::int32_t today,
                  std::vector<std::string>* out) {
  // Most records have no finding; the words are put together only for one.
  const auto finding = [&](const std::string& what) {
    out->push_back("record " + std::to_string(n) + ": " + what);
  };
  for (const TextCheck& t : TEXT_FIELDS)
    if (std::memchr(bytes + t.offset, 0, t.width) == nullptr) finding(std::string(t.label) + " has no NUL");
  if (!privilege_name(r.privilege)) finding("privilege " + std::to_string(r.privilege) + " is not a level");
  if (!help_level_name(r.help_level)) finding("help level " + std::to_string(r.help_level) + " is not a help level");
  std::string_view date(r.last_call_date.data(), r.last_call_date.size());
  if (r.last_call_date[0] == '\0') return;
  if (!is_real_date(date)) {
    finding("last call '" + shown_text(text_of(r.last_call_date)) + "' is not a date");
  } else if (days_since_call(date, today) < 0) {
    finding("last call lies in the future");
  }
}

// The BBS finds a user by name without regard to case, so two records whose
// names differ only in case are the same user to it.
std::string name_key(const UserRecord& r) {
  std::string key = text_of(r.name);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return key;
}

}  // namespace

int run_check(const std::string& file, const ReportContext& context) {
  std::vector<std::string> findings;
  std::unordered_map<std::string, std::uint64_t> first_with_name;
  first_with_name.reserve(1 << 16);
  std::string err;
  std::uint64_t stray = 0, count = 0;
  bool read = for_each_record(
      file,
      [&](const unsigned char* bytes, std::uint64_t n) {
        UserRecord r = decode_record(bytes);
        check_record(n, bytes, r, context.today, &findings);
        ++count;
        std::string key = name_key(r);
        if (key.empty()) return;
        auto [at, fresh] = first_with_name.emplace(std::move(key), n);
        if (!fresh)
          findings.push_back("records " + std::to_string(at->second) + " and " + std::to_string(n) + ": the same name");
      },
      &stray, &err);
  if (!read) {
    context.err << "userbbs: " << err << "\n";
    return REPORT_FILE_ERROR;
  }
  if (count > 65535)
    findings.push_back("file: " + std::to_string(count) +
                       " records, more than the 65535 that the other programs count");
  if (stray != 0)
    findings.push_back("file: " + std::to_string(stray) +
                       (stray == 1 ? " stray byte" : " stray bytes") + " after the last whole record");
  std::string text;
  for (const std::string& f : findings) text += f + "\n";
  context.out << text;
  return findings.empty() ? REPORT_OK : REPORT_FINDINGS;
}
