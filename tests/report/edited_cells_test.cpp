// SPDX-License-Identifier: MIT
// Cells that a sysop edited by hand into forms the export never writes
// (a privilege by its letter, a name in any case, leading zeros, values at
// and past their limits, texts that do or do not fit) are read from CSV
// exactly as from JSON, record and problems alike: both ways must agree
// on what every value means.
#include <algorithm>

#include "report/csv.h"
#include "report/transfer.h"
#include "report_fixture.h"

namespace {

struct Edit {
  std::string column, value;
};

// The JSON gives every value as a string, which each field also takes.
std::string as_json(const std::vector<std::string>& header, const std::vector<std::string>& cells) {
  std::string json = "[\n{";
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (i) json += ',';
    json += '"' + header[i] + "\":\"";
    for (char c : cells[i]) json += c == '"' ? std::string("\\\"") : std::string(1, c);
    json += '"';
  }
  return json + "}\n]\n";
}

std::string as_csv(const std::vector<std::string>& header, const std::vector<std::string>& cells) {
  std::string csv;
  for (const auto* row : {&header, &cells}) {
    for (std::size_t i = 0; i < row->size(); ++i) {
      if (i) csv += ',';
      append_csv_field(csv, (*row)[i]);
    }
    csv += "\r\n";
  }
  return csv;
}

TEST(EditedCellsTest, CsvAndJsonReadEveryEditedValueAlike) {
  const std::string bytes = user_file_bytes({user("Bob Lee", 2, "01 Dec 26")});
  std::vector<CsvRow> rows;
  std::string err;
  ASSERT_TRUE(parse_csv(export_text(bytes, ExportFormat::Csv), &rows, &err)) << err;
  ASSERT_EQ(rows.size(), 2u);
  const std::vector<std::string>& header = rows[0].fields;
  // clang-format off
  const Edit edits[] = {
      {"privilege", "t"},          {"privilege", "X"},           {"privilege", "sysop"},
      {"privilege", "ASST. SYSOP"}, {"privilege", "-5"},         {"privilege", "32768"},
      {"privilege", "Expert"},     {"help_level", "novice"},     {"help_level", "007"},
      {"help_level", "t"},         {"times_called", "007"},      {"times_called", "-0"},
      {"times_called", "65535"},   {"times_called", "65536"},    {"times_called", ""},
      {"times_called", "+1"},      {"times_called", "1234567890123"}, {"tabs_sent", "-32768"},
      {"tabs_sent", "-32769"},     {"screen_width", "255"},      {"screen_width", "256"},
      {"graphics", "1"},           {"graphics", "2"},            {"graphics", "01"},
      {"other_option_bits", "256"}, {"other_option_bits", "32"}, {"record", "0"},
      {"record", "1"},             {"record", "00"},             {"record", ""},
      {"name", std::string(34, 'N')}, {"name", std::string(35, 'N')}, {"name", std::string(36, 'N')},
      {"name", "\u00c5sa"},        {"name", "a,\"b\""},          {"password", ""},
      {"hidden_bytes", "00|||-|||"}, {"hidden_bytes", "ff||||"},  {"hidden_bytes", "|||||-"},
      {"hidden_bytes", "||-|||"},  {"hidden_bytes", "|||||"},    {"hidden_bytes", "0|||||"},
      {"hidden_bytes", "||||||"},  {"last_call_date", "31 Feb 99"},
  };
  // clang-format on
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.column + " = " + edit.value);
    std::vector<std::string> cells = rows[1].fields;
    auto at = std::find(header.begin(), header.end(), edit.column);
    ASSERT_NE(at, header.end());
    cells[static_cast<std::size_t>(at - header.begin())] = edit.value;
    std::vector<RecordBytes> from_csv, from_json;
    std::vector<std::string> csv_problems, json_problems;
    const bool csv_ok =
        parse_import(as_csv(header, cells), ExportFormat::Csv, &from_csv, &csv_problems);
    const bool json_ok =
        parse_import(as_json(header, cells), ExportFormat::Json, &from_json, &json_problems);
    EXPECT_EQ(csv_ok, json_ok);
    EXPECT_EQ(csv_problems, json_problems);
    if (csv_ok && json_ok) {
      EXPECT_TRUE(from_csv == from_json);
    }
  }
}

}  // namespace
