// SPDX-License-Identifier: MIT
#include "report/json_rows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/command_line.h"
#include "common/vocabulary.h"

namespace {

// The keys of a user's object in the order an export writes them: the
// columns, each level followed by its name.
enum class KeyKind { Column, LevelName };
struct JsonKey {
  std::string text;  // as written, with its quotes
  KeyKind kind;
  std::size_t column;  // the column, or the level column a name belongs to
  // What goes before the value: a comma (or the brace), the key and the
  // colon, in a slot of fixed size that is copied whole.
  std::array<char, 32> lead{};
  std::size_t lead_size = 0;
};

bool is_level(std::size_t column) { return COLUMNS[column].kind == CellKind::Level; }
bool is_privilege(std::size_t column) { return COLUMNS[column].name == "privilege"; }

const std::vector<JsonKey>& json_keys() {
  static const std::vector<JsonKey> keys = [] {
    std::vector<JsonKey> all;
    for (std::size_t c = 0; c < COLUMN_COUNT; ++c) {
      const std::string name(COLUMNS[c].name);
      all.push_back({"\"" + name + "\"", KeyKind::Column, c});
      if (is_level(c)) all.push_back({"\"" + name + "_name\"", KeyKind::LevelName, c});
    }
    for (JsonKey& key : all) {
      const std::string lead = (&key == &all.front() ? "{" : ",") + key.text + ":";
      key.lead_size = lead.size();
      std::copy(lead.begin(), lead.end(), key.lead.begin());
    }
    return all;
  }();
  return keys;
}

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
  if (std::none_of(text.begin(), text.end(), [](char c) { return ESCAPED[static_cast<unsigned char>(c)]; })) {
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
      case '"': *out++ = '"'; break;
      case '\\': *out++ = '\\'; break;
      case '\b': *out++ = 'b'; break;
      case '\f': *out++ = 'f'; break;
      case '\n': *out++ = 'n'; break;
      case '\r': *out++ = 'r'; break;
      case '\t': *out++ = 't'; break;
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

char* write_text(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }

}  // namespace

char* write_json_object(char* out, const unsigned char* record, std::uint64_t number) {
  // A byte of a text escapes to at most six, the hidden bytes escape to
  // none, and no other key with its value comes near 64 bytes.
  static_assert(MAX_JSON_OBJECT_BYTES > 6 * RECORD_SIZE + MAX_CELL_BYTES + (COLUMN_COUNT + 2) * 64);
  const UserRecord user = decode_record(record);
  char cell[MAX_CELL_BYTES];
  for (const JsonKey& key : json_keys()) {
    std::memcpy(out, key.lead.data(), key.lead.size());
    out += key.lead_size;
    const std::size_t c = key.column;
    if (key.kind == KeyKind::LevelName) {
      const auto name = level_name(level_of(user, c), c);
      out = name ? write_json_string(out, *name) : write_text(out, "null");
      continue;
    }
    switch (COLUMNS[c].kind) {
      case CellKind::Number:
        out = write_cell(out, record, number, c);
        break;
      case CellKind::Flag:
        write_cell(cell, record, number, c);
        out = write_text(out, cell[0] == '1' ? "true" : "false");
        break;
      case CellKind::Level:
        out = std::to_chars(out, out + 8, level_of(user, c)).ptr;
        break;
      case CellKind::Shown:
        if (COLUMNS[c].name == "record") {
          out = write_cell(out, record, number, c);
          break;
        }
        [[fallthrough]];
      case CellKind::Text:
      case CellKind::Hex:
        out = write_json_string(out, std::string_view(cell, static_cast<std::size_t>(write_cell(cell, record, number, c) - cell)));
        break;
    }
  }
  *out++ = '}';
  return out;
}

namespace {

std::string shown_key(std::string_view key) {
  return key.size() > 40 ? std::string(key.substr(0, 40)) + "..." : std::string(key);
}

std::optional<std::size_t> json_key_index(std::string_view name) {
  const auto& keys = json_keys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string& text = keys[i].text;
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
  std::vector<std::string>* problems;
  int depth = 0;
  std::optional<std::size_t> key;  // of the current value; none for an unknown key
  bool failed = false;
  InputRow row;
  std::vector<std::string> texts = std::vector<std::string>(json_keys().size());  // what the values view
  std::vector<std::optional<InputValue>> level_names = std::vector<std::optional<InputValue>>(json_keys().size());

  RowBuilder(bool array, long* counter, std::size_t* count, const std::function<void(const InputRow&)>& to,
             std::vector<std::string>* p)
      : top_is_array(array), line(counter), rows(count), take(to), problems(p) {}

  bool stop(const std::string& why) {
    problems->push_back("line " + std::to_string(*line) + ": " + why);
    failed = true;
    return false;
  }
  bool in_object() const { return depth == (top_is_array ? 2 : 1); }

  bool value(InputValue::Type type, std::string_view text) {
    if (!in_object()) return stop("not an object of user fields");
    if (!key) return true;
    std::string& kept = texts[*key];
    kept.assign(text);
    const JsonKey& k = json_keys()[*key];
    (k.kind == KeyKind::Column ? row.values[k.column] : level_names[*key]) = InputValue{type, kept};
    return true;
  }
  bool start_object() {
    if (top_is_array && depth == 0) return stop("an object where the array of users belongs");
    if (depth != (top_is_array ? 1 : 0)) return stop("a value nested deeper than a user's fields");
    if (*rows >= 65535) return stop("more than 65535 users");
    ++depth;
    ++*rows;
    row.values.fill(std::nullopt);
    level_names.assign(level_names.size(), std::nullopt);
    row.line = *line;
    return true;
  }
  bool end_object() {
    --depth;
    for (std::size_t i = 0; i < level_names.size(); ++i)
      if (level_names[i]) check_level_name(json_keys()[i], *level_names[i]);
    take(row);
    return true;
  }
  bool start_array() {
    if (!top_is_array || depth != 0)
      return stop(depth == 0 ? "an array where one user's object belongs" : "a value nested deeper than a user's fields");
    ++depth;
    return true;
  }
  bool end_array() {
    --depth;
    return true;
  }
  bool name(std::string_view text) {
    key = json_key_index(text);
    std::string where = "line " + std::to_string(row.line) + ", " + shown_key(text);
    if (!key) {
      problems->push_back(where + ": no such field");
      return true;
    }
    const JsonKey& k = json_keys()[*key];
    if (k.kind == KeyKind::Column ? row.values[k.column].has_value() : level_names[*key].has_value())
      problems->push_back(where + ": given twice");
    return true;
  }

  // A level's name is only shown, and the level counts; a name that an
  // edit left behind would otherwise be dropped without a word.  A level
  // given by name, as exports before names had keys of their own wrote it,
  // has nothing to agree with.
  void check_level_name(const JsonKey& k, const InputValue& given) {
    const std::string where = "line " + std::to_string(row.line) + ", " + k.text.substr(1, k.text.size() - 2) + ": ";
    const bool null = given.type == InputValue::Type::Other && given.text == "null";
    if (!null && given.type != InputValue::Type::Text) {
      problems->push_back(where + "not a text or null");
      return;
    }
    const auto& level_value = row.values[k.column];
    int level = 0;
    if (!level_value || level_value->type != InputValue::Type::Number) return;
    const std::string_view digits = level_value->text;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), level).ptr != digits.data() + digits.size()) return;
    const auto expected = level_name(level, k.column);
    if (null ? !expected
             : expected && (*expected == given.text || fold_upper(std::string(*expected)) == fold_upper(std::string(given.text))))
      return;
    const std::string level_key(COLUMNS[k.column].name);
    problems->push_back(where + (null ? std::string("null") : "'" + std::string(given.text) + "'") +
                        " does not name " + level_key + " " + std::to_string(level) +
                        (expected ? " (" + std::string(*expected) + ")" : ", which has no name") + "; " + level_key +
                        " counts: change both, or leave " + k.text.substr(1, k.text.size() - 2) + " out");
  }
};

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
  bool number_integer(number_integer_t v) override { return rows.value(InputValue::Type::Number, std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override {
    return rows.value(InputValue::Type::Number, std::to_string(v));
  }
  bool number_float(number_float_t, const string_t& s) override { return rows.value(InputValue::Type::Other, s); }
  bool string(string_t& v) override { return rows.value(InputValue::Type::Text, v); }
  bool binary(binary_t&) override { return rows.stop("binary data"); }
  bool start_object(std::size_t) override { return rows.start_object(); }
  bool end_object() override { return rows.end_object(); }
  bool start_array(std::size_t) override { return rows.start_array(); }
  bool end_array() override { return rows.end_array(); }
  bool key(string_t& name) override { return rows.name(name); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    std::size_t colon = what.find(": ");
    return rows.stop("not valid JSON (" + (colon == std::string::npos ? what : what.substr(colon + 2)) + ")");
  }
};

bool parse_one(std::string_view text, long* line, bool array, std::size_t* rows,
               const std::function<void(const InputRow&)>& take, std::vector<std::string>* problems) {
  RowBuilder builder(array, line, rows, take, problems);
  NlohmannEvents events(builder);
  CountingIterator first{text.data(), line}, last{text.data() + text.size(), line};
  bool ok = nlohmann::json::sax_parse(first, last, &events);
  if (!ok && !builder.failed) builder.stop("not valid JSON");
  return ok && !builder.failed;
}

}  // namespace

bool parse_json_rows(std::string_view input, JsonLayout layout, const std::function<void(const InputRow&)>& take,
                     std::vector<std::string>* problems) {
  long line = 1;
  std::size_t rows = 0;
  if (layout == JsonLayout::Array) return parse_one(input, &line, true, &rows, take, problems);
  while (!input.empty()) {
    std::size_t end = input.find('\n');
    std::string_view text = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    long this_line = line;
    if (text.find_first_not_of(" \t\r") != std::string_view::npos &&
        !parse_one(text, &this_line, false, &rows, take, problems))
      return false;
    ++line;
  }
  return true;
}
