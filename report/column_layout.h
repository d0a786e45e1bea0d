// SPDX-License-Identifier: MIT
// What the two directions of the export columns share: where each column's
// value sits in the record.  Only report/columns*.cpp include this.
#pragma once

#include <cstring>

#include "common/vocabulary.h"
#include "report/columns.h"

namespace column_detail {
namespace rl = record_layout;

enum Col : std::size_t {
  RECORD, NAME, ADDRESS, PASSWORD, TIMES_CALLED, HELP_LEVEL, TABS_SENT, LAST_MSG_AREA,
  GRAPHICS, MORE, LORE, CLEAR_SCREEN, OTHER_OPTIONS, PRIVILEGE, LAST_CALL_DATE, LAST_CALL_ISO,
  TIME_TODAY, STATUS_FLAGS, UPLOAD_KB, DOWNLOAD_KB, DOWNLOAD_TODAY_KB, LAST_FILE_AREA,
  SCREEN_WIDTH, SCREEN_HEIGHT, CREDIT_CENTS, DEBIT_CENTS, HIDDEN_BYTES,
};
static_assert(HIDDEN_BYTES + 1 == COLUMN_COUNT);

// The option bits that have their own columns, in column order.
inline constexpr std::uint16_t FLAG_MASKS[4] = {OPT_GRAPHICS, OPT_MORE, OPT_LORE, OPT_CLRSCRN};
inline constexpr std::uint16_t NAMED_OPTIONS = OPT_GRAPHICS | OPT_MORE | OPT_LORE | OPT_CLRSCRN;

// The text fields, with the hidden-bytes group each one's tail goes to.
struct TextSpot {
  Col column;
  std::size_t offset, width;
};
inline constexpr TextSpot TEXTS[4] = {{NAME, rl::NAME, rl::NAME_WIDTH},
                               {ADDRESS, rl::ADDRESS, rl::ADDRESS_WIDTH},
                               {PASSWORD, rl::PASSWORD, rl::PASSWORD_WIDTH},
                               {LAST_CALL_DATE, rl::LAST_CALL_DATE, rl::LAST_CALL_DATE_WIDTH}};

// Where each plain number sits and what it may hold.
struct NumberSpot {
  Col column;
  std::size_t offset, width;
  long min, max;
};
inline constexpr NumberSpot NUMBERS[] = {
    {TIMES_CALLED, rl::TIMES_CALLED, 2, 0, 65535},   {TABS_SENT, rl::TABS_SENT, 2, -32768, 32767},
    {LAST_MSG_AREA, rl::LAST_MSG_AREA, 2, -32768, 32767}, {TIME_TODAY, rl::TIME_TODAY, 2, -32768, 32767},
    {STATUS_FLAGS, rl::STATUS_FLAGS, 2, 0, 65535},   {UPLOAD_KB, rl::UPLOAD_KB, 2, -32768, 32767},
    {DOWNLOAD_KB, rl::DOWNLOAD_KB, 2, -32768, 32767},
    {DOWNLOAD_TODAY_KB, rl::DOWNLOAD_TODAY_KB, 2, -32768, 32767},
    {LAST_FILE_AREA, rl::LAST_FILE_AREA, 2, -32768, 32767}, {SCREEN_WIDTH, rl::SCREEN_WIDTH, 1, 0, 255},
    {SCREEN_HEIGHT, rl::SCREEN_HEIGHT, 1, 0, 255},   {CREDIT_CENTS, rl::CREDIT_CENTS, 2, -32768, 32767},
    {DEBIT_CENTS, rl::DEBIT_CENTS, 2, -32768, 32767},
};

inline long get_number(const unsigned char* r, std::size_t offset, std::size_t width, bool is_signed) {
  if (width == 1) return r[offset];
  unsigned v = static_cast<unsigned>(r[offset]) | static_cast<unsigned>(r[offset + 1]) << 8;
  return is_signed ? static_cast<long>(static_cast<std::int16_t>(v)) : static_cast<long>(v);
}

inline void put_number(unsigned char* r, std::size_t offset, std::size_t width, long value) {
  r[offset] = static_cast<unsigned char>(value & 0xFF);
  if (width == 2) r[offset + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

inline std::size_t text_length(const unsigned char* field, std::size_t width) {
  const void* nul = std::memchr(field, 0, width);
  return nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - field) : width;
}

}  // namespace column_detail
