// SPDX-License-Identifier: MIT
// Reading an export row back into a record.  Every value is checked and
// every problem reported; nothing is cut to fit or guessed.
#include <charconv>
#include <initializer_list>
#include <span>
#include <utility>

#include "common/code_page_437.h"
#include "common/text.h"
#include "report/column_layout.h"

using namespace column_detail;

namespace {

struct RowReader {
  const InputRow& row;
  std::vector<std::string>* problems;
  bool ok = true;
  std::string& cp437;  // kept from text to text and from row to row
  std::string bad;

  void problem(Col column, const std::string& why) {
    problems->push_back("line " + std::to_string(row.line) + ", " +
                        std::string(COLUMNS[column].name) + ": " + why);
    ok = false;
  }
  const InputValue* value(Col column) {
    const auto& v = row.values[column];
    if (!v) problem(column, "missing");
    return v ? &*v : nullptr;
  }
};

// The words of a problem, put together only when there is one.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

// What is wrong with a number that read_number did not take; apart, so
// that the words stay out of the way of the rows that have no problem.
[[gnu::cold]] void number_problem(RowReader& in, Col column, const InputValue& v, long min,
                                  long max) {
  if (v.type != InputValue::Type::Text && v.type != InputValue::Type::Number)
    return in.problem(column, "not a number");
  if (!whole_number(v.text))
    return in.problem(column, joined({"'", v.text, "' is not a whole number"}));
  in.problem(column, joined({v.text, " is out of range ", std::to_string(min), " to ",
                             std::to_string(max)}));
}

std::optional<long> read_number(RowReader& in, Col column, long min, long max) {
  const InputValue* v = in.value(column);
  if (!v) return std::nullopt;
  if (v->type == InputValue::Type::Text || v->type == InputValue::Type::Number) {
    std::optional<long> n = whole_number(v->text);
    if (n && *n >= min && *n <= max) return n;
  }
  number_problem(in, column, *v, min, max);
  return std::nullopt;
}

std::optional<bool> read_flag(RowReader& in, Col column) {
  const InputValue* v = in.value(column);
  if (!v) return std::nullopt;
  if (v->text == "0" || v->text == "1") return v->text == "1";
  in.problem(column, joined({"'", v->text, "' is neither 0 nor 1"}));
  return std::nullopt;
}

bool same_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_upper(a[i]) != fold_upper(b[i])) return false;
  }
  return true;
}

// The names of the levels of a kind, looked up once, not for every row.
struct Named {
  std::string_view name;
  std::int16_t level;
};
struct LevelNames {
  std::vector<Named> names;
  // No two names of a kind begin alike: the first byte finds the one
  // name the text can be as written.
  std::array<const Named*, 256> by_first_byte{};
};

const LevelNames& level_names(bool privilege) {
  static constexpr std::int16_t PRIVILEGES[] = {Twit,  Disgrace,  Normal, Privileged,
                                                Extra, AsstSysop, Sysop,  Hidden};
  static constexpr std::int16_t HELP_LEVELS[] = {Expert, Regular, Novice};
  static const auto names_of = [](std::span<const std::int16_t> levels, bool privileges) {
    LevelNames of;
    for (std::int16_t level : levels)
      if (auto name = privileges ? privilege_name(level) : help_level_name(level))
        of.names.push_back({*name, level});
    for (const Named& named : of.names)
      if (!of.by_first_byte[static_cast<unsigned char>(named.name[0])])
        of.by_first_byte[static_cast<unsigned char>(named.name[0])] = &named;
    return of;
  };
  static const LevelNames PRIVILEGE_NAMES = names_of(PRIVILEGES, true),
                          HELP_LEVEL_NAMES = names_of(HELP_LEVELS, false);
  return privilege ? PRIVILEGE_NAMES : HELP_LEVEL_NAMES;
}

// A level by its name as the export writes it into *level.  A bool and a
// plain long rather than an optional, which would be built on the stack
// and read back whole for two cells of every row.
bool written_level_name(std::string_view text, bool privilege, long* level) {
  if (text.empty()) return false;
  const Named* named = level_names(privilege).by_first_byte[static_cast<unsigned char>(text[0])];
  if (!named || named->name.size() != text.size() ||
      std::memcmp(named->name.data(), text.data(), text.size()) != 0)
    return false;
  *level = named->level;
  return true;
}

// A level by its name (any case), a privilege also by its letter.
std::optional<long> named_level(std::string_view text, bool privilege) {
  if (long level; written_level_name(text, privilege, &level)) return level;
  const std::vector<Named>& names = level_names(privilege).names;
  for (const Named& named : names)
    if (same_folded(named.name, text)) return named.level;
  if (privilege && text.size() == 1) {
    if (auto p = privilege_from_letter(text[0])) return *p;
  }
  return std::nullopt;
}

// A level by name or letter, or any 16-bit number, since a file may hold
// values that are no level.
std::optional<long> read_level(RowReader& in, Col column) {
  const InputValue* v = in.value(column);
  if (!v) return std::nullopt;
  if (std::optional<long> n = whole_number(v->text)) {
    if (*n >= -32768 && *n <= 32767) return n;
    in.problem(column, joined({v->text, " is out of range -32768 to 32767"}));
    return std::nullopt;
  }
  if (auto level = named_level(v->text, column == PRIVILEGE)) return level;
  in.problem(column, joined({"'", v->text,
                             column == PRIVILEGE ? "' is no privilege letter or name"
                                                 : "' is no help level name"}));
  return std::nullopt;
}

// The value of each hex digit, or 16 for a byte that is none.
constexpr auto HEX_VALUES = [] {
  std::array<unsigned char, 256> values{};
  values.fill(16);
  for (int c = 0; c < 10; ++c) values['0' + c] = static_cast<unsigned char>(c);
  for (int c = 0; c < 6; ++c)
    values['a' + c] = values['A' + c] = static_cast<unsigned char>(10 + c);
  return values;
}();

// One group of the hidden bytes, as the bytes that end its field; "-"
// says that a text has no NUL.
struct HiddenGroup {
  // Only the first size bytes are ever written or read.
  std::array<unsigned char, sizeof(UserRecord::reserved1)> bytes;
  std::size_t size = 0;
  bool no_nul = false;
};
using HiddenGroups = std::array<HiddenGroup, 6>;

// At most room bytes of hex digits into group.  A group that is not keeps
// no bytes: a refused row's texts are still placed, to word their own
// problems, and must not take bytes that were never decoded.
bool decode_hex(std::string_view text, std::size_t room, HiddenGroup* group) {
  if (text.size() % 2 != 0 || text.size() / 2 > room) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned hi = HEX_VALUES[static_cast<unsigned char>(text[i])];
    unsigned lo = HEX_VALUES[static_cast<unsigned char>(text[i + 1])];
    if ((hi | lo) > 15) return false;
    group->bytes[i / 2] = static_cast<unsigned char>(hi << 4 | lo);
  }
  group->size = text.size() / 2;
  return true;
}

// After a text's NUL there is room for one byte less than its field.
constexpr std::size_t HIDDEN_ROOM[6] = {sizeof(UserRecord::reserved1),
                                        sizeof(UserRecord::reserved2),
                                        TEXT_WIDTHS[0] - 1,
                                        TEXT_WIDTHS[1] - 1,
                                        TEXT_WIDTHS[2] - 1,
                                        TEXT_WIDTHS[3] - 1};
constexpr std::size_t HIDDEN_OK = 6, HIDDEN_NOT_SIX = 7;

// The six groups of the hidden bytes: reserved1, reserved2 and what follows
// the NUL of each text field.  HIDDEN_OK, HIDDEN_NOT_SIX, or the index of
// the first group that is not hex digits that fit.
std::size_t split_hidden(std::string_view text, HiddenGroups* groups) {
  // Nearly every record has no hidden bytes at all.
  if (text.size() == 5 && text[0] == '|' && text[1] == '|' && text[2] == '|' && text[3] == '|' &&
      text[4] == '|')
    return HIDDEN_OK;
  std::array<std::string_view, 6> parts;
  std::size_t count = 0;
  for (std::size_t bar; count < 5 && (bar = text.find('|')) != std::string_view::npos; ++count) {
    parts[count] = text.substr(0, bar);
    text.remove_prefix(bar + 1);
  }
  parts[count++] = text;
  if (count != 6 || text.find('|') != std::string_view::npos) return HIDDEN_NOT_SIX;
  for (std::size_t g = 0; g < 6; ++g) {
    HiddenGroup& group = (*groups)[g];
    group.no_nul = g >= 2 && parts[g] == "-";
    if (!group.no_nul && !decode_hex(parts[g], HIDDEN_ROOM[g], &group)) return g;
  }
  return HIDDEN_OK;
}

bool read_hidden(RowReader& in, HiddenGroups* groups) {
  const InputValue* v = in.value(HIDDEN_BYTES);
  if (!v) return false;
  const std::size_t g = split_hidden(v->text, groups);
  if (g == HIDDEN_OK) return true;
  if (g == HIDDEN_NOT_SIX)
    in.problem(HIDDEN_BYTES, "not six groups of hex digits between '|'");
  else
    in.problem(HIDDEN_BYTES, "group " + std::to_string(g + 1) + " is not at most " +
                                 std::to_string(HIDDEN_ROOM[g]) + " bytes of hex digits" +
                                 (g >= 2 ? " or -" : ""));
  return false;
}

// A group goes at the end of its field.
template <typename Field>
void put_group_at_end(Field& field, const HiddenGroup& group) {
  if (group.size != 0)
    std::memcpy(field.data() + field.size() - group.size, group.bytes.data(), group.size);
}

void put_reserved(UserRecord* u, const HiddenGroups& hidden) {
  put_group_at_end(u->reserved1, hidden[0]);
  put_group_at_end(u->reserved2, hidden[1]);
}

// A text that fills the whole field is taken only when the export said it
// had no NUL.
bool text_fits(std::size_t length, std::size_t width, const HiddenGroup& hidden) {
  return length < width || (length == width && hidden.no_nul);
}

// The text goes in from the start of the field with one NUL after it; the
// bytes that followed the NUL end the field, where they were, so that a
// text edited shorter or longer keeps them as the editor would.
void place_text(std::span<char> field, const HiddenGroup& hidden, std::string_view cp437) {
  put_group_at_end(field, hidden);
  std::memcpy(field.data(), cp437.data(), cp437.size());
  if (cp437.size() < field.size()) field[cp437.size()] = 0;
}

void put_text(RowReader& in, Col column, std::span<char> field, const HiddenGroup& hidden) {
  const InputValue* v = in.value(column);
  if (!v) return;
  if (v->type != InputValue::Type::Text) return in.problem(column, "not a text");
  std::string& cp437 = in.cp437;
  std::string& bad = in.bad;
  switch (utf8_to_cp437(v->text, &cp437, &bad)) {
    case Utf8ToCp437::NotUtf8:
      return in.problem(column, "not valid UTF-8");
    case Utf8ToCp437::NotInCp437:
      return in.problem(column, bad + " is not in code page 437");
    case Utf8ToCp437::Done:
      break;
  }
  if (cp437.find('\0') != std::string::npos) return in.problem(column, "holds a NUL byte");
  if (!text_fits(cp437.size(), field.size(), hidden))
    return in.problem(column, std::to_string(cp437.size()) + " characters do not fit in " +
                                  std::to_string(field.size()) + " bytes with the NUL");
  place_text(field, hidden, cp437);
}

}  // namespace

bool column_detail::plain_level(std::string_view text, bool privilege, long* level) {
  // An export writes a level by its name; a name never starts with a
  // digit or a minus.
  if (!text.empty() && (text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
    return plain_number(text, -32768, 32767, level);
  if (written_level_name(text, privilege, level)) return true;
  const std::optional<long> named = named_level(text, privilege);
  *level = named.value_or(0);
  return named.has_value();
}

bool PlainRowBuilder::finish() {
  HiddenGroups hidden;
  if (split_hidden(hidden_, &hidden) != HIDDEN_OK) return false;
  UserRecord& u = out_->user;
  put_reserved(&u, hidden);
  const std::array<std::span<char>, 4> fields = text_fields(u);
  for (std::size_t t = 0; t < 4; ++t) {
    // ASCII without control characters is the same in CP437, byte for byte.
    if (!plain_text(texts_[t]) || !text_fits(texts_[t].size(), fields[t].size(), hidden[t + 2]))
      return false;
    place_text(fields[t], hidden[t + 2], texts_[t]);
  }
  return true;
}

std::optional<long> whole_number(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 12) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

bool row_to_record(const InputRow& row, UserRecord* u, std::vector<std::string>* problems) {
  // A whole board's rows reuse one buffer rather than allocate one each.
  thread_local std::string cp437;
  RowReader in{row, problems, true, cp437, {}};
  *u = UserRecord{};
  HiddenGroups hidden;
  if (read_hidden(in, &hidden)) put_reserved(u, hidden);
  const std::array<std::span<char>, 4> texts = text_fields(*u);
  for (std::size_t t = 0; t < 4; ++t) put_text(in, TEXT_COLUMNS[t], texts[t], hidden[t + 2]);
  for (const NumberField& n : NUMBERS)
    if (auto v = read_number(in, n.column, n.min(), n.max())) n.set(*u, *v);
  long options = read_number(in, OTHER_OPTIONS, 0, 65535).value_or(0);
  if (options & NAMED_OPTIONS) {
    in.problem(OTHER_OPTIONS, "holds bits that have their own columns");
  }
  for (int i = 0; i < 4; ++i)
    if (read_flag(in, static_cast<Col>(GRAPHICS + i)).value_or(false)) options |= FLAG_MASKS[i];
  u->option_bits = static_cast<std::uint16_t>(options);
  if (auto v = read_level(in, HELP_LEVEL)) u->help_level = static_cast<std::int16_t>(*v);
  if (auto v = read_level(in, PRIVILEGE)) u->privilege = static_cast<std::int16_t>(*v);
  return in.ok;
}

bool plain_row_to_record(const PlainCells& cells, PlainRecord* row) {
  PlainRowBuilder builder(row);
  bool plain = true;
  for_each_column([&](auto column) {
    constexpr Col C = decltype(column)::value;
    plain = plain && builder.take<C>(cells[C]);
  });
  return plain && builder.finish();
}
