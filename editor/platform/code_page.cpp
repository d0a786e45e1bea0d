#include "editor/platform/code_page.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <string>

namespace {

// One byte through iconv; 0 when the converter has no character for it.
char32_t convert_byte(iconv_t cd, unsigned char byte) {
  char in[1] = {static_cast<char>(byte)};
  char32_t out[2] = {0, 0};
  char* in_ptr = in;
  char* out_ptr = reinterpret_cast<char*>(out);
  std::size_t in_left = 1, out_left = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) return 0;
  return out_left == sizeof out ? 0 : out[0];
}

bool build_table(CodePageHalf& table) {
  // UTF-32 in host order spares a UTF-8 decoder here.
  const char* wide = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? "UTF-32LE" : "UTF-32BE";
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

}  // namespace

const CodePageHalf* cp437_upper_half() {
  static CodePageHalf table{};
  static const bool known = build_table(table);
  return known ? &table : nullptr;
}

bool locale_uses_utf8() {
  const char* current = setlocale(LC_CTYPE, nullptr);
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

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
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
