// SPDX-License-Identifier: MIT
#include "common/code_page_437.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <string>
#include <utility>

namespace {

// One byte through iconv; 0 when the converter has no character for it.
char32_t convert_byte(iconv_t cd, unsigned char byte) {
  char in[1] = {static_cast<char>(byte)};
  char32_t out[2] = {0, 0};
  char* in_ptr = in;
  char* out_ptr = reinterpret_cast<char*>(out);
  std::size_t in_left = 1, out_left = sizeof out;
  // This call puts the converter back in its starting state, so a byte that failed before cannot
  // affect the reading of this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) return 0;
  // Output space left untouched means iconv accepted the byte but wrote nothing, which counts as
  // no character too.
  return out_left == sizeof out ? 0 : out[0];
}

// A byte without a character does not stop the loop, but it makes the result false.
// cp437_upper_half then returns nullptr, so its callers see a full table or none.
bool build_table(CodePageHalf& table) {
  // UTF-32 in host order spares a UTF-8 decoder here.
  const char* wide = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "UTF-32LE" : "UTF-32BE";
  // iconv_open takes the target first and the source second. Naming the byte order in the target
  // keeps a byte order mark out of the output, which would otherwise take the place of the
  // character.
  iconv_t cd = iconv_open(wide, "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool complete = true;
  for (int b = 128; b < 256; ++b) {
    table[b - 128] = convert_byte(cd, static_cast<unsigned char>(b));
    if (table[b - 128] == 0) complete = false;
  }
  iconv_close(cd);
  return complete;
}

// The upper half sorted by character, for the way back.
using ReverseTable = std::array<std::pair<char32_t, unsigned char>, 128>;

// Filled on the first call and kept. Pairs sort by character first, which the binary search in
// utf8_to_cp437 relies on; the byte beside it is 128 plus the index in the upper half.
const ReverseTable* reverse_table() {
  static ReverseTable table{};
  static const bool known = [] {
    const CodePageHalf* half = cp437_upper_half();
    if (half == nullptr) return false;
    for (int i = 0; i < 128; ++i) table[i] = {(*half)[i], static_cast<unsigned char>(128 + i)};
    std::sort(table.begin(), table.end());
    return true;
  }();
  return known ? &table : nullptr;
}

// Decodes one character at text[*i]; false for anything that is not
// shortest-form UTF-8 of a scalar value.
bool next_code_point(std::string_view text, std::size_t* i, char32_t* c) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(*i);
  int extra = b0 < 0x80             ? 0
              : (b0 & 0xE0) == 0xC0 ? 1
              : (b0 & 0xF0) == 0xE0 ? 2
              : (b0 & 0xF8) == 0xF0 ? 3
                                    : -1;
  // The lead byte and its followers must all be there: E2 94 at the end of a text has extra = 2
  // and two bytes left, so it is refused before anything past the end is read.
  if (extra < 0 || text.size() - *i <= static_cast<std::size_t>(extra)) return false;
  char32_t value = extra == 0   ? b0
                   : extra == 1 ? (b0 & 0x1F)
                   : extra == 2 ? (b0 & 0x0F)
                                : (b0 & 0x07);
  for (int k = 1; k <= extra; ++k) {
    unsigned char b = byte(*i + k);
    if ((b & 0xC0) != 0x80) return false;
    value = value << 6 | (b & 0x3F);
  }
  static constexpr char32_t SMALLEST[4] = {0, 0x80, 0x800, 0x10000};
  // The bytes C0 AF decode to 0x2F, below the 0x80 that two bytes must reach, so they are refused
  // as an overlong form. Surrogates and values past 10FFFF go the same way, and *i stays where it
  // was.
  if (value < SMALLEST[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return false;
  *i += 1 + extra;
  *c = value;
  return true;
}

}  // namespace

// The outcome of the first call is kept, failure included: iconv is not asked again.
const CodePageHalf* cp437_upper_half() {
  static CodePageHalf table{};
  static const bool known = build_table(table);
  return known ? &table : nullptr;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // For U+2502 the three pieces are 2, 14 and 02 in hex, giving E2 94 82.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

namespace {

// Each byte of the upper half already in UTF-8: at most three bytes, since
// the code page holds no character beyond the Basic Multilingual Plane.
struct Utf8Upper {
  std::array<std::array<char, 3>, 128> bytes{};
  std::array<unsigned char, 128> length{};
};

const Utf8Upper& utf8_upper() {
  static const Utf8Upper table = [] {
    Utf8Upper t;
    const CodePageHalf* half = cp437_upper_half();
    for (std::size_t i = 0; i < 128; ++i) {
      std::string utf8;
      append_utf8(utf8, half ? (*half)[i] : char32_t{0xFFFD});
      // The cap keeps the copy inside the three-byte slot.
      t.length[i] = static_cast<unsigned char>(std::min<std::size_t>(utf8.size(), 3));
      std::copy_n(utf8.begin(), t.length[i], t.bytes[i].begin());
    }
    return t;
  }();
  return table;
}

}  // namespace

char* write_cp437_as_utf8(char* out, std::string_view cp437) {
  const Utf8Upper& upper = utf8_upper();
  std::size_t i = 0;
  // Texts are mostly ASCII: eight bytes at a time while no high bit is set.
  for (std::uint64_t word; i + 8 <= cp437.size(); i += 8) {
    std::memcpy(&word, cp437.data() + i, 8);
    // One high bit per byte is tested, so the byte order of the machine does not matter.
    if (word & 0x8080808080808080u) break;
    std::memcpy(out, &word, 8);
    out += 8;
  }
  for (char ch : cp437.substr(i)) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      *out++ = ch;
      continue;
    }
    const auto& bytes = upper.bytes[b - 0x80];
    // Three bytes are stored whatever the length, and out then moves by the true length, so the
    // next character overwrites the surplus. This is why the buffer needs three bytes even for a
    // character that takes two.
    out[0] = bytes[0];
    out[1] = bytes[1];
    out[2] = bytes[2];
    out += upper.length[b - 0x80];
  }
  return out;
}

void append_cp437_as_utf8(std::string& out, std::string_view cp437) {
  std::size_t plain = 0;  // start of the run of ASCII not yet appended
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(cp437[i]);
    if (b < 0x80) continue;
    out.append(cp437.data() + plain, i - plain);
    // Fetched here, so a text of plain ASCII does not build the table.
    const Utf8Upper& upper = utf8_upper();
    out.append(upper.bytes[b - 0x80].data(), upper.length[b - 0x80]);
    plain = i + 1;
  }
  out.append(cp437.data() + plain, cp437.size() - plain);
}

std::string cp437_to_utf8(std::string_view cp437) {
  std::string out;
  append_cp437_as_utf8(out, cp437);
  return out;
}

// On failure *out keeps what was converted before the bad character, and *bad is set for
// NotInCp437 alone. Without a table ASCII still converts, and any other valid character gives
// NotInCp437.
Utf8ToCp437 utf8_to_cp437(std::string_view utf8, std::string* out, std::string* bad) {
  const ReverseTable* table = reverse_table();
  out->clear();
  std::size_t i = 0;
  while (i < utf8.size()) {
    // Runs of ASCII go across whole.
    std::size_t plain = i;
    for (std::uint64_t word; plain + 8 <= utf8.size(); plain += 8) {
      std::memcpy(&word, utf8.data() + plain, 8);
      if (word & 0x8080808080808080u) break;
    }
    while (plain < utf8.size() && static_cast<unsigned char>(utf8[plain]) < 0x80) ++plain;
    out->append(utf8.data() + i, plain - i);
    i = plain;
    if (i == utf8.size()) break;
    char32_t c = 0;
    if (!next_code_point(utf8, &i, &c)) return Utf8ToCp437::NotUtf8;
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
      continue;
    }
    // Zero is the lowest byte value, so the search lands on the first entry for c if there is one.
    auto found = table ? std::lower_bound(table->begin(), table->end(),
                                          std::pair<char32_t, unsigned char>{c, 0})
                       : nullptr;
    if (table == nullptr || found == table->end() || found->first != c) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
      if (bad) *bad = name;
      return Utf8ToCp437::NotInCp437;
    }
    out->push_back(static_cast<char>(found->second));
  }
  return Utf8ToCp437::Done;
}

std::size_t utf8_length(std::string_view utf8) {
  std::size_t n = 0;
  // Continuation bytes (10xxxxxx) are skipped: C3 A9 counts as one character. The text is not
  // checked for validity.
  for (char ch : utf8) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return n;
}

bool locale_uses_utf8() {
  const char* current = setlocale(LC_CTYPE, nullptr);
  // Copied, because the next setlocale call may overwrite the string it returned.
  std::string saved = current ? current : "C";
  bool utf8 = false;
  if (setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  // The rest of the program keeps its byte-wise character classes.
  setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}
