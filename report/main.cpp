// SPDX-License-Identifier: MIT
// userbbs: lists, counts, checks, exports and imports the users of USER.BBS.
#include <iostream>
#include <string>
#include <vector>

#include "common/call_date.h"
#include "common/code_page_437.h"
#include "report/report.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string> args(argv + 1, argv + argc);
  ReportContext context{compute_today(), locale_uses_utf8(), std::cout, std::cerr, &std::cin};
  int code = run_userbbs(args, context);
  std::cout.flush();
  return code;
}
