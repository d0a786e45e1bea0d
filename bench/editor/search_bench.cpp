// SPDX-License-Identifier: MIT
// The editor's find over a user file of 32767 records (the most it opens),
// with a text that no name holds, so every record is read and compared.
// Each examined record is a seek and a 180-byte read, as the editor does it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "editor/commands/search.h"
#include "editor/user_file.h"
#include "tests/support/fake_platform.h"

namespace {

std::string scratch_folder;

void remove_scratch_folder() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch_folder, ignored);
}

std::string make_scratch_user_file(int records) {
  char dir[] = "/tmp/search-bench.XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  scratch_folder = dir;
  std::atexit(remove_scratch_folder);
  std::string command = std::string(MKUSERS_PATH) + " -o " + dir + "/USER.BBS " +
                        std::to_string(records);
  if (std::system(command.c_str()) != 0) std::abort();
  return dir;
}

void BM_FindOverWholeFile(benchmark::State& state) {
  static const std::string dir = make_scratch_user_file(32767);
  if (chdir(dir.c_str()) != 0) std::abort();
  FakeEditor f;
  if (open_user_file(f.ed) != OpenResult::Opened) std::abort();
  for (auto _ : state) {
    f.console.output.clear();
    bool found = find_user(f.ed, std::string_view("Nobody Has This Name"));
    benchmark::DoNotOptimize(found);
  }
  state.counters["records"] = f.ed.record_count;
  state.counters["bytes_shown"] = static_cast<double>(f.console.output.size());
  close_user_files(f.ed);
}
BENCHMARK(BM_FindOverWholeFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
