// SPDX-License-Identifier: MIT
// Any 180 bytes decode and encode back to exactly the same bytes, and the
// date parser accepts any text of the date field without going out of it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/call_date.h"
#include "common/user_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < RECORD_SIZE) {
    parse_call_date(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
  }
  UserRecord r = decode_record(data);
  RecordBytes back = encode_record(r);
  if (std::memcmp(back.data(), data, RECORD_SIZE) != 0) __builtin_trap();
  CallDate d = parse_call_date(std::string_view(r.last_call_date.data(), r.last_call_date.size()));
  if (d.month < 0 || d.month > 12) __builtin_trap();
  call_day_number(d);
  text_of(r.name);
  set_text(r.name,
           std::string_view(reinterpret_cast<const char*>(data) + RECORD_SIZE, size - RECORD_SIZE));
  return 0;
}
