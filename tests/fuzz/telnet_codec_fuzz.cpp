// SPDX-License-Identifier: MIT
// The telnet codec under whatever a peer may send: it never crashes, never
// lets a command byte through as a key (a 255 key comes only from IAC IAC),
// keeps its answers bounded however many requests arrive, and never owes an
// answer to an answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "editor/platform/telnet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  TelnetCodec codec;
  std::string opening = codec.opening();
  TelnetInput in;
  // The first byte chooses where the stream is cut into reads.
  const std::size_t step = 1 + data[0] % 16;
  std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t iacs = 0;
  for (char c : stream)
    if (static_cast<std::uint8_t>(c) == telnet::IAC) ++iacs;
  for (std::size_t at = 0; at < stream.size(); at += step)
    codec.receive(stream.substr(at, step), in);

  std::size_t ffs = 0;
  for (char c : in.data)
    if (static_cast<std::uint8_t>(c) == telnet::IAC) ++ffs;
  if (in.data.size() > stream.size()) __builtin_trap();
  if (ffs * 2 > iacs) __builtin_trap();
  // At most one refusal per option and side, plus one answer per change.
  if (in.replies.size() > 3 * (2 * 256 + stream.size() / 3)) __builtin_trap();
  if (auto w = codec.window_size(); w && (w->columns <= 0 || w->rows <= 0)) __builtin_trap();

  std::string out;
  for (char c : stream) codec.encode(static_cast<std::uint8_t>(c), out);
  if (out.size() > 3 * stream.size()) __builtin_trap();
  return 0;
}
