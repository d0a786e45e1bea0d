// SPDX-License-Identifier: MIT
#include "editor/platform/code_page.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <string>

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
