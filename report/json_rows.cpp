// SPDX-License-Identifier: MIT
#include "report/json_rows.h"

#include <iterator>
#include <nlohmann/json.hpp>

namespace {

// A text as a JSON string: the quote, the backslash and the control
// characters escaped, the short forms where JSON has them, everything else
// (UTF-8 included) as it is.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c >= 0x20) {
          out.push_back(ch);
        } else {
          const char escaped[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
          out.append(escaped, sizeof escaped);
        }
    }
  }
  out.push_back('"');
}

// A cell as its JSON value: numbers bare, option bits true or false, a
// level by name when it has one, texts and hex digits as strings.
void append_json_value(std::string& out, const Column& column, const std::string& cell) {
  switch (column.kind) {
    case CellKind::Number:
      out += cell;
      return;
    case CellKind::Flag:
      out += cell == "1" ? "true" : "false";
      return;
    case CellKind::Level:
      if (!cell.empty() && (cell[0] == '-' || (cell[0] >= '0' && cell[0] <= '9'))) out += cell;
      else append_json_string(out, cell);
      return;
    case CellKind::Shown:
      if (column.name == "record") out += cell;
      else append_json_string(out, cell);
      return;
    case CellKind::Text:
    case CellKind::Hex:
      append_json_string(out, cell);
      return;
  }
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

std::string shown_key(std::string_view key) {
  return key.size() > 40 ? std::string(key.substr(0, 40)) + "..." : std::string(key);
}

// Accepts [ {..}, {..} ] or a single {..} per line; any deeper nesting ends
// the parse at once.
struct RowCollector : nlohmann::json_sax<nlohmann::json> {
  bool top_is_array;
  long* line;
  std::size_t* rows;  // so far, over every line of JSON lines
  const std::function<void(const InputRow&)>& take;
  std::vector<std::string>* problems;
  int depth = 0;
  std::optional<std::size_t> column;  // of the current key; none for an unknown key
  bool failed = false;
  InputRow row;
  std::array<std::string, COLUMN_COUNT> texts;  // what the row's values view

  RowCollector(bool array, long* counter, std::size_t* count, const std::function<void(const InputRow&)>& to,
               std::vector<std::string>* p)
      : top_is_array(array), line(counter), rows(count), take(to), problems(p) {}

  bool stop(const std::string& why) {
    problems->push_back("line " + std::to_string(*line) + ": " + why);
    failed = true;
    return false;
  }
  bool in_object() const { return depth == (top_is_array ? 2 : 1); }
  bool put(InputValue::Type type, std::string text) {
    if (!in_object()) return stop("not an object of user fields");
    if (column) {
      texts[*column] = std::move(text);
      row.values[*column] = InputValue{type, texts[*column]};
    }
    return true;
  }

  bool null() override { return put(InputValue::Type::Other, "null"); }
  bool boolean(bool v) override { return put(InputValue::Type::Boolean, v ? "1" : "0"); }
  bool number_integer(number_integer_t v) override { return put(InputValue::Type::Number, std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(InputValue::Type::Number, std::to_string(v)); }
  bool number_float(number_float_t, const string_t& s) override { return put(InputValue::Type::Other, s); }
  bool string(string_t& v) override { return put(InputValue::Type::Text, std::move(v)); }
  bool binary(binary_t&) override { return stop("binary data"); }
  bool start_object(std::size_t) override {
    if (top_is_array && depth == 0) return stop("an object where the array of users belongs");
    if (depth != (top_is_array ? 1 : 0)) return stop("a value nested deeper than a user's fields");
    if (*rows >= 65535) return stop("more than 65535 users");
    ++depth;
    ++*rows;
    row.values.fill(std::nullopt);
    row.line = *line;
    return true;
  }
  bool end_object() override {
    --depth;
    take(row);
    return true;
  }
  bool start_array(std::size_t) override {
    if (!top_is_array || depth != 0) return stop(depth == 0 ? "an array where one user's object belongs"
                                                            : "a value nested deeper than a user's fields");
    ++depth;
    return true;
  }
  bool end_array() override {
    --depth;
    return true;
  }
  bool key(string_t& name) override {
    column = column_index(name);
    std::string where = "line " + std::to_string(row.line) + ", " + shown_key(name);
    if (!column) problems->push_back(where + ": no such field");
    else if (row.values[*column]) problems->push_back(where + ": given twice");
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    std::size_t colon = what.find(": ");
    return stop("not valid JSON (" + (colon == std::string::npos ? what : what.substr(colon + 2)) + ")");
  }
};

bool parse_one(std::string_view text, long* line, bool array, std::size_t* rows,
               const std::function<void(const InputRow&)>& take, std::vector<std::string>* problems) {
  RowCollector collector(array, line, rows, take, problems);
  CountingIterator first{text.data(), line}, last{text.data() + text.size(), line};
  bool ok = nlohmann::json::sax_parse(first, last, &collector);
  if (!ok && !collector.failed) collector.stop("not valid JSON");
  return ok && !collector.failed;
}

}  // namespace

void append_json_object(std::string& out, const std::array<std::string, COLUMN_COUNT>& cells) {
  out.push_back('{');
  for (std::size_t i = 0; i < COLUMN_COUNT; ++i) {
    if (i) out.push_back(',');
    append_json_string(out, COLUMNS[i].name);
    out.push_back(':');
    append_json_value(out, COLUMNS[i], cells[i]);
  }
  out.push_back('}');
}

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
