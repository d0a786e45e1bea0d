// SPDX-License-Identifier: MIT
#include "report/json_rows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/code_page_437.h"
#include "common/file_set.h"
#include "common/text.h"
#include "common/vocabulary.h"
#include "report/column_layout.h"
#include "report/rows_read_ahead.h"

using namespace column_detail;

namespace {

// The keys of a user's object in the order an export writes them: the
// columns, each level followed by its name.
enum class KeyKind { Column, LevelName };
// The kind of value an export writes for a key.
enum class Written { Text, Number, Flag, TextOrNull };
constexpr std::size_t LEAD_ROOM = 24;
// The columns, and a name beside each of the two levels.
constexpr std::size_t JSON_KEY_COUNT = COLUMN_COUNT + 2;

constexpr bool is_level(std::size_t column) { return COLUMNS[column].kind == CellKind::Level; }
constexpr bool is_privilege(std::size_t column) { return column == PRIVILEGE; }

constexpr Written written_for(KeyKind kind, std::size_t column) {
  if (kind == KeyKind::LevelName) return Written::TextOrNull;
  switch (COLUMNS[column].kind) {
    case CellKind::Number:
    case CellKind::Level:
      return Written::Number;
    case CellKind::Flag:
      return Written::Flag;
    case CellKind::Shown:
      return column == RECORD ? Written::Number : Written::Text;
    case CellKind::Text:
    case CellKind::Hex:
      return Written::Text;
  }
  return Written::Text;
}

// One key as an export writes it, known when the program is built.
struct WrittenKey {
  std::size_t column = 0;  // the column, or the level column a name belongs to
  KeyKind kind = KeyKind::Column;
  Written written = Written::Text;
  // What goes before the value: a comma (or the brace), the key and the
  // colon, in a slot of fixed size that is copied whole; the longest key
  // takes 21 bytes.
  std::array<char, LEAD_ROOM> lead{};
  std::size_t lead_size = 0;
  // The lead as the words a little-endian machine reads, and the masks of
  // its bytes, for comparing it with the input a word at a time.
  std::array<std::uint64_t, LEAD_ROOM / 8> lead_words{}, lead_masks{};
  // The key with its quotes.
  constexpr std::string_view text() const { return {lead.data() + 1, lead_size - 2}; }
};

constexpr std::array<WrittenKey, JSON_KEY_COUNT> KEYS = [] {
  std::array<WrittenKey, JSON_KEY_COUNT> keys{};
  std::size_t n = 0;
  const auto add = [&](std::size_t column, KeyKind kind) {
    WrittenKey& key = keys[n];
    key.column = column;
    key.kind = kind;
    key.written = written_for(kind, column);
    const auto put = [&](std::string_view text) {
      for (char c : text) key.lead[key.lead_size++] = c;
    };
    put(n == 0 ? "{\"" : ",\"");
    put(COLUMNS[column].name);
    if (kind == KeyKind::LevelName) put("_name");
    put("\":");
    for (std::size_t i = 0; i < key.lead_size; ++i) {
      key.lead_words[i / 8] |= std::uint64_t{static_cast<unsigned char>(key.lead[i])}
                               << (8 * (i % 8));
      key.lead_masks[i / 8] |= std::uint64_t{0xFF} << (8 * (i % 8));
    }
    ++n;
  };
  for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
    add(c, KeyKind::Column);
    if (is_level(c)) add(c, KeyKind::LevelName);
  }
  return keys;
}();

// The level of a record that a level column shows.
int level_of(const UserRecord& user, std::size_t column) {
  return is_privilege(column) ? user.privilege : user.help_level;
}

std::optional<std::string_view> level_name(int level, std::size_t column) {
  return is_privilege(column) ? privilege_name(level) : help_level_name(level);
}

// Which bytes a JSON string must escape: the quote, the backslash and the
// control characters.
constexpr auto ESCAPED = [] {
  std::array<bool, 256> escaped{};
  for (int c = 0; c < 0x20; ++c) escaped[static_cast<std::size_t>(c)] = true;
  escaped['"'] = escaped['\\'] = true;
  return escaped;
}();

// A text as a JSON string: the quote, the backslash and the control
// characters escaped, the short forms where JSON has them, everything else
// (UTF-8 included) as it is.  Room for six bytes per byte of text and the
// quotes.
char* write_json_string(char* out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  *out++ = '"';
  // Nearly every text needs no escape, and goes across whole.
  if (std::none_of(text.begin(), text.end(),
                   [](char c) { return ESCAPED[static_cast<unsigned char>(c)]; })) {
    out = std::copy(text.begin(), text.end(), out);
    *out++ = '"';
    return out;
  }
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!ESCAPED[c]) {
      *out++ = ch;
      continue;
    }
    *out++ = '\\';
    switch (c) {
      case '"':
        *out++ = '"';
        break;
      case '\\':
        *out++ = '\\';
        break;
      case '\b':
        *out++ = 'b';
        break;
      case '\f':
        *out++ = 'f';
        break;
      case '\n':
        *out++ = 'n';
        break;
      case '\r':
        *out++ = 'r';
        break;
      case '\t':
        *out++ = 't';
        break;
      default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = HEX[c >> 4];
        *out++ = HEX[c & 15];
    }
  }
  *out++ = '"';
  return out;
}

char* write_text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// A CP437 text field as a JSON string.  Its bytes tell whether it needs
// an escape: CP437 is ASCII below 128, and above it turns into UTF-8 bytes
// that no JSON string escapes.
template <std::size_t Width>
char* write_json_text(char* out, const TextField<Width>& field) {
  const std::string_view cp437 = text_view(field);
  const bool plain = plain_text(cp437, '"', '\\');
  if (!plain && std::any_of(cp437.begin(), cp437.end(),
                            [](char c) { return ESCAPED[static_cast<unsigned char>(c)]; }))
    return write_json_string(out, cp437_to_utf8(cp437));
  *out++ = '"';
  out = plain ? write_plain_text(out, field, cp437.size()) : write_cp437_as_utf8(out, cp437);
  *out++ = '"';
  return out;
}

// The value of key K of KEYS.
template <std::size_t K>
char* write_json_value(char* out, const UserRecord& u, std::uint64_t number) {
  constexpr WrittenKey key = KEYS[K];
  constexpr Col C = static_cast<Col>(key.column);
  if constexpr (key.kind == KeyKind::LevelName) {
    // No name of a level needs an escape.
    const auto name = level_name(level_of(u, C), C);
    if (!name) return write_text(out, "null");
    *out++ = '"';
    out = write_text(out, *name);
    *out++ = '"';
    return out;
  } else if constexpr (is_level(C)) {
    return write_decimal(out, level_of(u, C));
  } else if constexpr (key.written == Written::Flag) {
    write_value<C>(out, u, number);
    return write_text(out, *out == '1' ? std::string_view("true") : std::string_view("false"));
  } else if constexpr (key.written == Written::Number) {
    return write_value<C>(out, u, number);
  } else if constexpr (text_index(C) >= 0) {
    return write_json_text(out, text_field<text_index(C)>(u));
  } else {
    // The ISO date and the hidden bytes: digits, '-' and '|', which no
    // JSON string escapes.
    *out++ = '"';
    out = write_value<C>(out, u, number);
    *out++ = '"';
    return out;
  }
}

}  // namespace

char* write_json_object(char* out, const UserRecord& user, std::uint64_t number) {
  // A byte of a text escapes to at most six, the hidden bytes escape to
  // none, and no other key with its value comes near 64 bytes.
  static_assert(MAX_JSON_OBJECT_BYTES > 6 * RECORD_SIZE + MAX_CELL_BYTES + (COLUMN_COUNT + 2) * 64);
  // Key by key, each written as its kind of value is, with nothing chosen
  // while the program runs: the export of a whole board spends its time
  // here.
  [&]<std::size_t... K>(std::index_sequence<K...>) {
    ((std::memcpy(out, KEYS[K].lead.data(), KEYS[K].lead_size), out += KEYS[K].lead_size,
      out = write_json_value<K>(out, user, number)),
     ...);
  }
  (std::make_index_sequence<JSON_KEY_COUNT>{});
  *out++ = '}';
  return out;
}

namespace {

std::string shown_key(std::string_view key) {
  return key.size() > 40 ? std::string(key.substr(0, 40)) + "..." : std::string(key);
}

std::optional<std::size_t> json_key_index(std::string_view name) {
  for (std::size_t i = 0; i < KEYS.size(); ++i) {
    const std::string_view text = KEYS[i].text();
    if (text.size() == name.size() + 2 && text.compare(1, name.size(), name) == 0) return i;
  }
  return std::nullopt;
}

// The rows of the input from the events of a JSON reader: [ {..}, {..} ]
// or a single {..} per line; anything nested deeper ends the reading at
// once.
struct RowBuilder {
  bool top_is_array;
  long* line;
  std::size_t* rows;  // so far, over every line of JSON lines
  const std::function<void(const InputRow&)>& take;
  const WrittenTake& take_written;
  std::vector<std::string>* problems;
  int depth = 0;
  std::optional<std::size_t> key;  // of the current value; none for an unknown key
  bool failed = false;
  InputRow row;
  std::vector<std::string> texts = std::vector<std::string>(KEYS.size());  // what the values view
  std::vector<std::optional<InputValue>> level_names =
      std::vector<std::optional<InputValue>>(KEYS.size());

  RowBuilder(bool array, long* counter, std::size_t* count,
             const std::function<void(const InputRow&)>& to, const WrittenTake& to_written,
             std::vector<std::string>* p)
      : top_is_array(array),
        line(counter),
        rows(count),
        take(to),
        take_written(to_written),
        problems(p) {}

  bool stop(const std::string& why) {
    problems->push_back("line " + std::to_string(*line) + ": " + why);
    failed = true;
    return false;
  }
  bool in_object() const { return depth == (top_is_array ? 2 : 1); }

  // A value of the current key.  Unless `lasting`, the text is kept here
  // until the row is taken.
  bool value(InputValue::Type type, std::string_view text, bool lasting = false) {
    if (!in_object()) return stop("not an object of user fields");
    if (!key) return true;
    if (!lasting) text = texts[*key].assign(text);
    const WrittenKey& k = KEYS[*key];
    (k.kind == KeyKind::Column ? row.values[k.column] : level_names[*key]) = InputValue{type, text};
    return true;
  }
  // An object begins: a row, if one may begin here.
  bool open_row() {
    if (top_is_array && depth == 0) return stop("an object where the array of users belongs");
    if (depth != (top_is_array ? 1 : 0)) return stop("a value nested deeper than a user's fields");
    if (*rows >= MAX_RECORDS) return stop("more than " + std::to_string(MAX_RECORDS) + " users");
    ++depth;
    ++*rows;
    row.line = *line;
    return true;
  }
  void clear_row() {
    row.values.fill(std::nullopt);
    level_names.assign(level_names.size(), std::nullopt);
    key.reset();
  }
  bool start_object() {
    if (!open_row()) return false;
    clear_row();
    return true;
  }
  bool end_object() {
    --depth;
    for (std::size_t i = 0; i < level_names.size(); ++i)
      if (level_names[i]) check_level_name(KEYS[i], *level_names[i], row.values[KEYS[i].column]);
    take(row);
    return true;
  }
  bool start_array() {
    if (!top_is_array || depth != 0)
      return stop(depth == 0 ? "an array where one user's object belongs"
                             : "a value nested deeper than a user's fields");
    ++depth;
    return true;
  }
  bool end_array() {
    --depth;
    return true;
  }
  // A whole object as an export writes it, every key in order, values[i]
  // the value of KEYS[i]: the same row as its events one by one give.
  bool written_row(const InputValue* values) {
    if (!open_row()) return false;
    clear_row();
    for (std::size_t i = 0; i < JSON_KEY_COUNT; ++i)
      (KEYS[i].kind == KeyKind::Column ? row.values[KEYS[i].column] : level_names[i]) = values[i];
    return end_object();
  }
  // A row read straight into its record: false when no row may begin
  // here; *taken false when take_written does not take it, and its values
  // are to be read again one by one to word why.
  bool plain_row(const PlainRecord& record, bool* taken) {
    if (!open_row()) return false;
    --depth;
    PreparedRow prepared;
    *taken = take_written.prepare(record, &prepared);
    if (*taken)
      take_written.take(prepared, row.line);
    else
      --*rows;
    return true;
  }

  // The key an export writes after the current one: the keys come in
  // that order, as a rule.  None after the last.
  const WrittenKey* next_key() const {
    const std::size_t next = key ? *key + 1 : 0;
    return next < KEYS.size() ? &KEYS[next] : nullptr;
  }
  // The key that next_key() gave, found in the input.
  bool next_name() {
    key = key ? *key + 1 : 0;
    return taken_once(KEYS[*key].text());
  }
  bool name(std::string_view text) {
    const WrittenKey* next = next_key();
    if (next && next->text().size() == text.size() + 2 &&
        next->text().compare(1, text.size(), text) == 0)
      return next_name();
    key = json_key_index(text);
    if (!key) {
      problems->push_back(where(text) + ": no such field");
      return true;
    }
    return taken_once(text);
  }
  bool taken_once(std::string_view text) {
    const WrittenKey& k = KEYS[*key];
    if (k.kind == KeyKind::Column ? row.values[k.column].has_value()
                                  : level_names[*key].has_value())
      problems->push_back(where(text) + ": given twice");
    return true;
  }
  std::string where(std::string_view name) const {
    return "line " + std::to_string(row.line) + ", " + shown_key(name);
  }

  // A level's name is only shown, and the level counts; a name that an
  // edit left behind would otherwise be dropped without a word.  A level
  // given by name, as exports before names had keys of their own wrote it,
  // has nothing to agree with.
  void check_level_name(const WrittenKey& k, const InputValue& given,
                        const std::optional<InputValue>& level_value) {
    const std::string_view key_name = k.text().substr(1, k.text().size() - 2);
    const bool null = given.type == InputValue::Type::Other && given.text == "null";
    if (!null && given.type != InputValue::Type::Text) {
      problems->push_back(where(key_name) + ": not a text or null");
      return;
    }
    if (!level_value || level_value->type != InputValue::Type::Number) return;
    // A number the level cannot be is row_to_record's to tell.
    const std::optional<long> number = whole_number(level_value->text);
    if (!number || *number < INT_MIN || *number > INT_MAX) return;
    const int level = static_cast<int>(*number);
    const auto expected = level_name(level, k.column);
    if (null ? !expected
             : expected && (*expected == given.text || fold_upper(std::string(*expected)) ==
                                                           fold_upper(std::string(given.text))))
      return;
    const std::string level_key(COLUMNS[k.column].name);
    problems->push_back(where(key_name) + ": " +
                        (null ? std::string("null") : "'" + std::string(given.text) + "'") +
                        " does not name " + level_key + " " + std::to_string(level) +
                        (expected ? " (" + std::string(*expected) + ")" : ", which has no name") +
                        "; " + level_key + " counts: change both, or leave " +
                        std::string(key_name) + " out");
  }
};

// The length of a well-formed UTF-8 sequence that starts at p (of at most
// n bytes), or 0: the forms Unicode allows, nothing overlong, no
// surrogates, nothing above U+10FFFF.
std::size_t utf8_sequence(const unsigned char* p, std::size_t n) {
  auto follows = [&](std::size_t i, unsigned char low, unsigned char high) {
    return i < n && p[i] >= low && p[i] <= high;
  };
  const unsigned char c = p[0];
  if (c >= 0xC2 && c <= 0xDF) return follows(1, 0x80, 0xBF) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// How many of the eight bytes at p come before the first that ends a
// string, starts an escape, is a control character or is not ASCII: 8
// when none does.  In each mask the lowest flagged byte is exact.
std::size_t plain_bytes(const char* p) {
  constexpr std::uint64_t ONES = 0x0101010101010101, HIGH = 0x8080808080808080;
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  auto has_zero = [](std::uint64_t v) { return (v - ONES) & ~v & HIGH; };
  const std::uint64_t special = (w & HIGH) | ((w - 0x20 * ONES) & ~w & HIGH) |
                                has_zero(w ^ ('"' * ONES)) | has_zero(w ^ ('\\' * ONES));
  if (special == 0) return 8;
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<std::size_t>(std::countr_zero(special)) / 8;
  auto plain = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
  };
  std::size_t n = 0;
  while (n < 8 && plain(p[n])) ++n;
  return n;
}

// Counts the line breaks the parser has read, so that a row can be told by
// the line it starts on.
struct CountingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;
  const char* at = nullptr;
  long* line = nullptr;
  reference operator*() const { return *at; }
  CountingIterator& operator++() {
    if (*at == '\n') ++*line;
    ++at;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at == other.at; }
};

// nlohmann-json's events handed to the builder.
struct NlohmannEvents : nlohmann::json_sax<nlohmann::json> {
  RowBuilder& rows;
  explicit NlohmannEvents(RowBuilder& builder) : rows(builder) {}

  bool null() override { return rows.value(InputValue::Type::Other, "null"); }
  bool boolean(bool v) override { return rows.value(InputValue::Type::Boolean, v ? "1" : "0"); }
  bool number_integer(number_integer_t v) override {
    return rows.value(InputValue::Type::Number, std::to_string(v));
  }
  bool number_unsigned(number_unsigned_t v) override {
    return rows.value(InputValue::Type::Number, std::to_string(v));
  }
  bool number_float(number_float_t, const string_t& s) override {
    return rows.value(InputValue::Type::Other, s);
  }
  bool string(string_t& v) override { return rows.value(InputValue::Type::Text, v); }
  bool binary(binary_t&) override { return rows.stop("binary data"); }
  bool start_object(std::size_t) override { return rows.start_object(); }
  bool end_object() override { return rows.end_object(); }
  bool start_array(std::size_t) override { return rows.start_array(); }
  bool end_array() override { return rows.end_array(); }
  bool key(string_t& name) override { return rows.name(name); }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    std::size_t colon = what.find(": ");
    return rows.stop("not valid JSON (" +
                     (colon == std::string::npos ? what : what.substr(colon + 2)) + ")");
  }
};

// Reads an object written just as an export writes it, every value plain,
// straight into its record.  What it makes of an object depends on the
// object's bytes alone, up to the end it is given, so an object may be read
// ahead of the reader that meets it, with the same result.
class PlainObjectReader {
 public:
  explicit PlainObjectReader(const char* end) : end_(end) {}

  // The object at `at` just as an export writes it, every value plain,
  // read straight into *record: the end of the object, or null for any
  // other.
  const char* read(const char* at, PlainRecord* record) const {
    PlainRowBuilder builder(record);
    const char* p = at;
    const bool whole = [&]<std::size_t... K>(std::index_sequence<K...>) {
      return ((p = plain_value<K>(p, builder, *record)) && ...);
    }
    (std::make_index_sequence<JSON_KEY_COUNT>{});
    return whole && p < end_ && *p == '}' && builder.finish() ? p + 1 : nullptr;
  }

  // Whether the lead of key K is at p.
  template <std::size_t K>
  bool lead_at(const char* p) const {
    static constexpr WrittenKey KEY = KEYS[K];
    if constexpr (std::endian::native == std::endian::little) {
      if (static_cast<std::size_t>(end_ - p) >= LEAD_ROOM) {
        const auto word_is = [p](std::size_t w) {
          std::uint64_t word;
          std::memcpy(&word, p + 8 * w, sizeof word);
          return (word & KEY.lead_masks[w]) == KEY.lead_words[w];
        };
        static_assert(KEY.lead_masks[0] != 0 && LEAD_ROOM == 24);
        if constexpr (KEY.lead_masks[2] != 0)
          return word_is(0) && word_is(1) && word_is(2);
        else if constexpr (KEY.lead_masks[1] != 0)
          return word_is(0) && word_is(1);
        else
          return word_is(0);
      }
    }
    return static_cast<std::size_t>(end_ - p) >= KEY.lead_size &&
           std::memcmp(p, KEY.lead.data(), KEY.lead_size) == 0;
  }

  // The end of a string that starts after the quote at p and needs no
  // unescaping (its closing quote), or null.
  const char* plain_string_end(const char* p) const {
#if defined(__SSE2__)
    // Sixteen bytes at a time to the first that is a quote, a backslash,
    // a control character or not ASCII; the loop below takes it from there.
    while (end_ - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                        _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                           _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
      const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(special));
      if (mask == 0) {
        p += 16;
        continue;
      }
      p += std::countr_zero(mask);
      if (*p == '"') return p;
      break;
    }
#endif
    while (p < end_) {
      while (end_ - p >= 8) {
        const std::size_t plain = plain_bytes(p);
        p += plain;
        if (plain < 8) break;
      }
      if (p == end_) return nullptr;
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') return p;
      if (c < 0x20 || c == '\\') return nullptr;
      if (c < 0x80) {
        ++p;
        continue;
      }
      const std::size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(p),
                                          static_cast<std::size_t>(end_ - p));
      if (n == 0) return nullptr;
      p += n;
    }
    return nullptr;
  }

 private:
  const char* end_;

  // The value of KEYS[K] at p, after its lead, into the builder; a level's
  // name only as the name of the level before it, or null for a level
  // without one.  The place after it, or null.
  template <std::size_t K>
  const char* plain_value(const char* p, PlainRowBuilder& builder,
                          const PlainRecord& record) const {
    static constexpr WrittenKey KEY = KEYS[K];
    static constexpr Col C = static_cast<Col>(KEY.column);
    if (!lead_at<K>(p)) return nullptr;
    p += KEY.lead_size;
    if (p == end_) return nullptr;
    if constexpr (KEY.written == Written::Number) {
      // A whole number, its value read as its digits are found.
      const char* start = p;
      const bool negative = *p == '-';
      p += negative;
      const char* digits = p;
      // Unsigned, so that the digits of a number far too long for any
      // field wrap around harmlessly before the count refuses it.
      unsigned long value = 0;
      for (unsigned digit;
           p < end_ && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p)
        value = value * 10 + digit;
      const auto count = static_cast<std::size_t>(p - digits);
      // No field holds more than five digits.
      if (count == 0 || count > 5 || (*digits == '0' && count > 1)) return nullptr;
      if constexpr (C == RECORD)
        return builder.take<C>(std::string_view(start, static_cast<std::size_t>(p - start)))
                   ? p
                   : nullptr;
      else
        return builder.take_number<C>(negative ? -static_cast<long>(value)
                                               : static_cast<long>(value))
                   ? p
                   : nullptr;
    } else if constexpr (KEY.written == Written::Flag) {
      if (end_ - p >= 4 && std::memcmp(p, "true", 4) == 0)
        return builder.take<C>("1") ? p + 4 : nullptr;
      if (end_ - p >= 5 && std::memcmp(p, "false", 5) == 0)
        return builder.take<C>("0") ? p + 5 : nullptr;
      return nullptr;
    } else if constexpr (KEY.written == Written::TextOrNull) {
      const auto name =
          level_name(C == PRIVILEGE ? record.user.privilege : record.user.help_level, C);
      if (!name) return end_ - p >= 4 && std::memcmp(p, "null", 4) == 0 ? p + 4 : nullptr;
      const std::size_t n = name->size();
      if (static_cast<std::size_t>(end_ - p) < n + 2 || *p != '"' ||
          std::memcmp(p + 1, name->data(), n) != 0 || p[n + 1] != '"')
        return nullptr;
      return p + n + 2;
    } else {
      if (*p != '"') return nullptr;
      const char* close = plain_string_end(p + 1);
      if (!close) return nullptr;
      return builder.take<C>(std::string_view(p + 1, static_cast<std::size_t>(close - p - 1)))
                 ? close + 1
                 : nullptr;
    }
  }
};

// The suite's own reader of JSON, for speed: it reads the JSON an export
// writes, and any other valid JSON made of rows, into the same events as
// nlohmann-json's parser, and gives up on whatever it does not take in
// every detail (numbers with a fraction or an exponent, or too long for 18
// digits; surrogates; a byte-order mark; anything that is no JSON).  What
// it reads it reads as nlohmann-json would, so it only ever needs to be
// stricter, never looser.
class OwnReader {
 public:
  enum class Outcome { Read, Stopped, GaveUp };

  OwnReader(std::string_view text, long* line, RowBuilder& rows, RowsReadAhead* ahead)
      : at_(text.data()),
        end_(text.data() + text.size()),
        line_(line),
        rows_(rows),
        ahead_(ahead) {}

  // One JSON text: a value, then only blanks.
  Outcome document() {
    Outcome o = value();
    if (o != Outcome::Read) return o;
    skip_blanks();
    return at_ == end_ ? Outcome::Read : Outcome::GaveUp;
  }

 private:
  const char* at_;
  const char* end_;
  long* line_;
  RowBuilder& rows_;
  RowsReadAhead* ahead_;  // for the array of users; or null
  std::string decoded_;   // a string that had escapes, kept from string to string
  std::array<InputValue, JSON_KEY_COUNT> values_;  // of an object as an export writes it
  PlainRecord plain_;  // of an object as an export writes it, read straight into it
  PlainObjectReader plain_reader_{end_};

  static Outcome told(bool going) { return going ? Outcome::Read : Outcome::Stopped; }

  static bool blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
  void skip_blanks() {
    if (at_ == end_ || !blank(*at_)) return;
    while (at_ < end_) {
      const char c = *at_;
      if (c == '\n')
        ++*line_;
      else if (c != ' ' && c != '\t' && c != '\r')
        return;
      ++at_;
    }
  }
  bool next_is(char c) {
    skip_blanks();
    return at_ < end_ && *at_ == c;
  }

  Outcome value() {
    skip_blanks();
    if (at_ == end_) return Outcome::GaveUp;
    switch (*at_) {
      case '{':
        return object();
      case '[':
        return array();
      case '"': {
        std::string_view text;
        bool lasting = false;
        if (!string(&text, &lasting)) return Outcome::GaveUp;
        return told(rows_.value(InputValue::Type::Text, text, lasting));
      }
      case 't':
        return literal("true", InputValue::Type::Boolean, "1");
      case 'f':
        return literal("false", InputValue::Type::Boolean, "0");
      case 'n':
        return literal("null", InputValue::Type::Other, "null");
      default:
        return number();
    }
  }

  Outcome literal(std::string_view word, InputValue::Type type, std::string_view text) {
    if (static_cast<std::size_t>(end_ - at_) < word.size() ||
        std::string_view(at_, word.size()) != word)
      return Outcome::GaveUp;
    at_ += word.size();
    return told(rows_.value(type, text, true));
  }

  // A whole number as nlohmann-json hands it on: "-0" is 0, and no other
  // integer of JSON has another canonical form.
  Outcome number() {
    const char* start = at_;
    if (at_ < end_ && *at_ == '-') ++at_;
    const char* digits = at_;
    while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
    const std::size_t count = static_cast<std::size_t>(at_ - digits);
    if (count == 0 || count > 18 || (*digits == '0' && count > 1)) return Outcome::GaveUp;
    if (at_ < end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return Outcome::GaveUp;
    const std::string_view text(start, static_cast<std::size_t>(at_ - start));
    return told(
        rows_.value(InputValue::Type::Number, text == "-0" ? std::string_view("0") : text, true));
  }

  // The value of key K at p, as an export writes it, into values[K]: the
  // key's lead, then a value of the kind the key has.  The place after it,
  // or null for anything else.  What each key is and holds is known when
  // the program is built, so nothing is looked up.
  template <std::size_t K>
  const char* written_value(const char* p, InputValue* values) const {
    static constexpr WrittenKey KEY = KEYS[K];
    if (!plain_reader_.lead_at<K>(p)) return nullptr;
    p += KEY.lead_size;
    if (p == end_) return nullptr;
    InputValue& value = values[K];
    if constexpr (KEY.written == Written::Text || KEY.written == Written::TextOrNull) {
      if (KEY.written == Written::TextOrNull && *p == 'n') {
        if (end_ - p < 4 || std::memcmp(p, "null", 4) != 0) return nullptr;
        value = {InputValue::Type::Other, "null"};
        return p + 4;
      }
      if (*p != '"') return nullptr;
      const char* close = plain_reader_.plain_string_end(p + 1);
      if (!close) return nullptr;
      value = {InputValue::Type::Text,
               std::string_view(p + 1, static_cast<std::size_t>(close - p - 1))};
      return close + 1;
    } else if constexpr (KEY.written == Written::Number) {
      const char* start = p;
      if (*p == '-') ++p;
      const char* digits = p;
      while (p < end_ && *p >= '0' && *p <= '9') ++p;
      const auto count = static_cast<std::size_t>(p - digits);
      // What follows must be the next lead or the brace: a fraction or
      // an exponent is no whole number.
      if (count == 0 || count > 18 || (*digits == '0' && count > 1)) return nullptr;
      const std::string_view text(start, static_cast<std::size_t>(p - start));
      const bool minus_zero = text.size() == 2 && text[0] == '-' && text[1] == '0';
      value = {InputValue::Type::Number, minus_zero ? std::string_view("0") : text};
      return p;
    } else {
      static_assert(KEY.written == Written::Flag);
      if (end_ - p >= 4 && std::memcmp(p, "true", 4) == 0) {
        value = {InputValue::Type::Boolean, "1"};
        return p + 4;
      }
      if (end_ - p >= 5 && std::memcmp(p, "false", 5) == 0) {
        value = {InputValue::Type::Boolean, "0"};
        return p + 5;
      }
      return nullptr;
    }
  }

  // An object at at_ as an export writes it: every key in order, no blanks,
  // no escapes, whole numbers.  Its values into values, and the end of the
  // object; null for any other object.
  const char* written_object(InputValue* values) const {
    const char* p = at_;
    const bool whole = [&]<std::size_t... K>(std::index_sequence<K...>) {
      return ((p = written_value<K>(p, values)) && ...);
    }
    (std::make_index_sequence<JSON_KEY_COUNT>{});
    return whole && p < end_ && *p == '}' ? p + 1 : nullptr;
  }

  Outcome object() {
    if (rows_.take_written) {
      if (const char* end = plain_reader_.read(at_, &plain_)) {
        bool taken = false;
        if (!rows_.plain_row(plain_, &taken)) return Outcome::Stopped;
        if (taken) {
          at_ = end;
          return Outcome::Read;
        }
      }
    }
    if (const char* end = written_object(values_.data())) {
      at_ = end;
      return told(rows_.written_row(values_.data()));
    }
    ++at_;
    if (!rows_.start_object()) return Outcome::Stopped;
    if (next_is('}')) {
      ++at_;
      return told(rows_.end_object());
    }
    for (;;) {
      if (!key()) return Outcome::GaveUp;
      if (Outcome o = value(); o != Outcome::Read) return o;
      if (next_is(',')) {
        ++at_;
        continue;
      }
      if (!next_is('}')) return Outcome::GaveUp;
      ++at_;
      return told(rows_.end_object());
    }
  }

  // A key and its colon.  The key an export writes next is compared whole
  // rather than read.
  bool key() {
    skip_blanks();
    if (const WrittenKey* next = rows_.next_key()) {
      const std::size_t n = next->text().size();
      if (static_cast<std::size_t>(end_ - at_) > n &&
          std::memcmp(at_, next->text().data(), n) == 0 && at_[n] == ':') {
        at_ += n + 1;
        return rows_.next_name();
      }
    }
    std::string_view name;
    bool lasting = false;
    if (!next_is('"') || !string(&name, &lasting)) return false;
    rows_.name(name);
    if (!next_is(':')) return false;
    ++at_;
    return true;
  }

  Outcome array() {
    ++at_;
    if (!rows_.start_array()) return Outcome::Stopped;
    if (next_is(']')) {
      ++at_;
      return told(rows_.end_array());
    }
    for (;;) {
      if (ahead_) {
        skip_blanks();
        while (take_rows_read_ahead()) skip_blanks();
      }
      if (Outcome o = value(); o != Outcome::Read) return o;
      if (next_is(',')) {
        ++at_;
        continue;
      }
      if (!next_is(']')) return Outcome::GaveUp;
      ++at_;
      return told(rows_.end_array());
    }
  }

  // The rows read ahead that begin here, taken whole: the reader then
  // stands after their last line break, where a value follows, as after
  // reading them one by one.  Only the array of users, one level down,
  // asks.
  bool take_rows_read_ahead() {
    const char* after = nullptr;
    const std::size_t count =
        ahead_->take_run(at_, *rows_.rows, *line_, rows_.take_written.take, &after);
    if (count == 0) return false;
    *rows_.rows += count;
    *line_ += static_cast<long>(count);
    at_ = after;
    return true;
  }

  // The four hex digits of \uXXXX at p.
  static bool hex4(const char* p, unsigned* value) {
    *value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = p[i];
      unsigned digit;
      if (c >= '0' && c <= '9')
        digit = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        digit = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        digit = static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
      *value = *value << 4 | digit;
    }
    return true;
  }

  // The string at at_, its escapes undone: a view of the input where it
  // had none (*lasting), else of decoded_.
  bool string(std::string_view* text, bool* lasting) {
    const char* start = ++at_;
    bool escaped = false;
    decoded_.clear();
    const char* copied = start;  // the input up to here is in decoded_
    while (at_ < end_) {
      while (end_ - at_ >= 8) {
        const std::size_t plain = plain_bytes(at_);
        at_ += plain;
        if (plain < 8) break;
      }
      if (at_ == end_) break;
      const auto c = static_cast<unsigned char>(*at_);
      if (c == '"') {
        *lasting = !escaped;
        if (!escaped) {
          *text = std::string_view(start, static_cast<std::size_t>(at_ - start));
        } else {
          decoded_.append(copied, at_);
          *text = decoded_;
        }
        ++at_;
        return true;
      }
      if (c < 0x20) return false;
      if (c < 0x80 && c != '\\') {
        ++at_;
        continue;
      }
      if (c >= 0x80) {
        const std::size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(at_),
                                            static_cast<std::size_t>(end_ - at_));
        if (n == 0) return false;
        at_ += n;
        continue;
      }
      // A backslash.
      if (end_ - at_ < 2) return false;
      escaped = true;
      decoded_.append(copied, at_);
      const char e = at_[1];
      at_ += 2;
      switch (e) {
        case '"':
          decoded_ += '"';
          break;
        case '\\':
          decoded_ += '\\';
          break;
        case '/':
          decoded_ += '/';
          break;
        case 'b':
          decoded_ += '\b';
          break;
        case 'f':
          decoded_ += '\f';
          break;
        case 'n':
          decoded_ += '\n';
          break;
        case 'r':
          decoded_ += '\r';
          break;
        case 't':
          decoded_ += '\t';
          break;
        case 'u': {
          unsigned code = 0;
          if (end_ - at_ < 4 || !hex4(at_, &code) || (code >= 0xD800 && code <= 0xDFFF))
            return false;
          at_ += 4;
          append_utf8(decoded_, static_cast<char32_t>(code));
          break;
        }
        default:
          return false;
      }
      copied = at_;
    }
    return false;
  }
};

// A line of the input as one object just as an export writes it, every
// value plain, that take_written prepares: in an array, the object and its
// comma; in JSON lines, the object alone, a text of its own.
PlainLineReader plain_line_reader(std::string_view input, JsonLayout layout,
                                  const WrittenTake& take_written) {
  const char* const end = input.data() + input.size();
  return [end, layout, &take_written](const char* line, const char* line_end, bool broken,
                                      PreparedRow* row) {
    if (*line != '{') return false;
    PlainRecord record;
    const char* object_end =
        PlainObjectReader(layout == JsonLayout::Lines ? line_end : end).read(line, &record);
    if (!object_end) return false;
    if (layout == JsonLayout::Lines ? object_end != line_end
                                    : !broken || line_end - object_end != 1 || *object_end != ',')
      return false;
    return take_written.prepare(record, row);
  };
}

// One JSON text of rows: read, stopped with the reason in *problems, or
// given up by the own reader.
enum class Reading { Read, Stopped, GaveUp };

Reading parse_one(std::string_view text, long* line, bool array, std::size_t* rows,
                  JsonReader reader, RowsReadAhead* ahead,
                  const std::function<void(const InputRow&)>& take, const WrittenTake& take_written,
                  std::vector<std::string>* problems) {
  RowBuilder builder(array, line, rows, take, take_written, problems);
  if (reader == JsonReader::Own) {
    switch (OwnReader(text, line, builder, ahead).document()) {
      case OwnReader::Outcome::Read:
        return Reading::Read;
      case OwnReader::Outcome::Stopped:
        return Reading::Stopped;
      case OwnReader::Outcome::GaveUp:
        return Reading::GaveUp;
    }
  }
  NlohmannEvents events(builder);
  CountingIterator first{text.data(), line}, last{text.data() + text.size(), line};
  bool ok = nlohmann::json::sax_parse(first, last, &events);
  if (!ok && !builder.failed) builder.stop("not valid JSON");
  return ok && !builder.failed ? Reading::Read : Reading::Stopped;
}

Reading parse_texts(std::string_view input, JsonLayout layout, JsonReader reader,
                    ReadAhead read_ahead, const std::function<void(const InputRow&)>& take,
                    const WrittenTake& take_written, std::vector<std::string>* problems) {
  long line = 1;
  std::size_t rows = 0;
  // Only objects that go straight into their records are read ahead.
  std::optional<RowsReadAhead> ahead;
  if (reader == JsonReader::Own && take_written && read_ahead.threads > 0)
    ahead.emplace(input, read_ahead, plain_line_reader(input, layout, take_written));
  RowsReadAhead* const ahead_of = ahead ? &*ahead : nullptr;
  if (layout == JsonLayout::Array)
    return parse_one(input, &line, true, &rows, reader, ahead_of, take, take_written, problems);
  while (!input.empty()) {
    if (ahead_of) {
      // Rows read ahead that begin at this line, taken whole.
      const char* after = nullptr;
      if (const std::size_t count =
              ahead_of->take_run(input.data(), rows, line, take_written.take, &after)) {
        rows += count;
        line += static_cast<long>(count);
        input.remove_prefix(static_cast<std::size_t>(after - input.data()));
        continue;
      }
    }
    std::size_t end = input.find('\n');
    std::string_view text = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    long this_line = line;
    if (text.find_first_not_of(" \t\r") != std::string_view::npos) {
      const Reading reading =
          parse_one(text, &this_line, false, &rows, reader, nullptr, take, take_written, problems);
      if (reading != Reading::Read) return reading;
    }
    ++line;
  }
  return Reading::Read;
}

}  // namespace

bool parse_json_rows(std::string_view input, JsonLayout layout, JsonReader reader,
                     const std::function<void(const InputRow&)>& take,
                     std::vector<std::string>* problems, const WrittenTake& take_written,
                     std::optional<ReadAhead> read_ahead) {
  const std::size_t had = problems->size();
  const Reading reading = parse_texts(input, layout, reader,
                                      read_ahead ? *read_ahead : read_ahead_for(input.size()), take,
                                      take_written, problems);
  // Given up, nothing the own reader found counts.
  if (reading == Reading::GaveUp) problems->resize(had);
  return reading == Reading::Read;
}
