// SPDX-License-Identifier: MIT
// The readers of the journals (USER.$MV, USER.$RN) take any bytes without
// going out of them, and accept only what their writers would write: a
// journal read back is written out as exactly the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/move_journal.h"
#include "common/renumber.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string err;
  MoveJournal move;
  if (parse_move_journal(text, &move, &err) && format_move_journal(move) != text) __builtin_trap();
  RenumberPlan plan;
  if (parse_renumber_journal(text, &plan, &err) && format_renumber_journal(plan) != text) {
    __builtin_trap();
  }
  return 0;
}
