// SPDX-License-Identifier: MIT
#include "editor/platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds every byte, then (when asked) lets the ESC timeout pass, and
// returns the keys that came out.
std::vector<KeyCode> decode(const std::string& bytes, bool time_passes,
                            const CodePageHalf* utf8 = nullptr) {
  // A new decoder for each call, so an unfinished sequence cannot leak into the next case.
  KeyDecoder decoder;
  decoder.set_utf8_input(utf8);
  std::vector<KeyCode> keys;
  KeyCode key = NO_KEY;
  // Unsigned, so that a byte such as 0xC9 is fed as 201 and not as a negative number.
  for (unsigned char c : bytes) {
    // The key is taken only on Complete; after any other answer it may still hold the previous
    // one.
    if (decoder.feed(c, &key) == DecodeStatus::Complete) keys.push_back(key);
  }
  if (time_passes && decoder.expire(&key) == DecodeStatus::Complete) keys.push_back(key);
  return keys;
}

using Keys = std::vector<KeyCode>;

// One row for both tables below. With time_passes false the decoder is never told of a timeout, so
// a lone ESC yields nothing; with true it yields 27.
struct Case {
  const char* what;
  std::string bytes;
  bool time_passes;
  Keys keys;
};

// Special keys have codes above 255 and so cannot be confused with a byte. Several spellings share
// one code: Home is 327 as ESC [ H, ESC O H, ESC [ 1 ~ and ESC [ 7 ~. The function key numbers
// have a gap, 15 giving 319 and 17 giving 320, so a fixed offset would not do. Swallowed sequences
// are followed by a letter to show where decoding resumes.
TEST(KeyDecoder, TurnsTerminalBytesIntoDosKeys) {
  // clang-format off
  const Case cases[] = {
      {"plain bytes are themselves", "aZ\r\x7f\x08\x13", false, {'a', 'Z', 13, 127, 8, 19}},
      {"xterm cursor keys", "\033[A\033[B\033[C\033[D\033[H\033[F", false,
       {328, 336, 333, 331, 327, 335}},
      {"application cursor keys", "\033OA\033OB\033OC\033OD\033OH\033OF", false,
       {328, 336, 333, 331, 327, 335}},
      {"editing keypad", "\033[1~\033[2~\033[3~\033[4~\033[5~\033[6~\033[7~\033[8~", false,
       {327, 338, 339, 335, 329, 337, 327, 335}},
      {"VT100 PF keys", "\033OP\033OQ\033OR\033OS", false, {315, 316, 317, 318}},
      {"VT220 function keys",
       "\033[11~\033[12~\033[13~\033[14~\033[15~\033[17~\033[18~\033[19~\033[20~\033[21~", false,
       {315, 316, 317, 318, 319, 320, 321, 322, 323, 324}},
      {"Linux console function keys", "\033[[A\033[[B\033[[C\033[[D\033[[E", false,
       {315, 316, 317, 318, 319}},
      {"a lone ESC once the time is up", "\033", true, {27}},
      {"a lone ESC still waits", "\033", false, {}},
      {"ESC twice", "\033\033", true, {27, 27}},
      {"ESC before a sequence", "\033\033[B", false, {27, 336}},
      {"Alt with a letter is swallowed", "\033xy", false, {'y'}},
      {"unknown CSI with modifiers is swallowed", "\033[1;5Cq", false, {'q'}},
      {"long unknown CSI is swallowed whole",
       "\033[?1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30hZ",
       false, {'Z'}},
      {"unknown key number is swallowed", "\033[99~k", false, {'k'}},
      {"unknown SS3 is swallowed", "\033OZk", false, {'k'}},
      {"SS3 with a parameter is swallowed", "\033O5Pk", false, {'k'}},
      {"unknown Linux console key is swallowed", "\033[[Zk", false, {'k'}},
      {"an unfinished sequence never becomes letters", "\033[1", true, {}},
      {"ESC [ alone is dropped after the timeout", "\033[", true, {}},
      {"a control byte ends a sequence and counts", "\033[1\r", false, {13}},
      {"ESC inside a sequence starts a new one", "\033[1\033[A", false, {328}},
      {"without UTF-8 high bytes are themselves", "\xc9\x82", false, {0xC9, 0x82}},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.bytes, c.time_passes), c.keys) << c.what;
  }
}

TEST(KeyDecoder, AnswersPartialUntilTheSequenceIsWhole) {
  KeyDecoder decoder;
  KeyCode key = NO_KEY;
  // As if the sequence arrived in three reads.
  EXPECT_EQ(decoder.feed(27, &key), DecodeStatus::Partial);
  // Pending holds from the ESC until the sequence is decided, whether it ends as a key or as none.
  EXPECT_TRUE(decoder.pending());
  EXPECT_EQ(decoder.feed('[', &key), DecodeStatus::Partial);
  EXPECT_EQ(decoder.feed('1', &key), DecodeStatus::Partial);
  EXPECT_EQ(decoder.feed('5', &key), DecodeStatus::Partial);
  // Only the tilde decides: ESC [ 1 could still have become Home (327), but with the 5 it is F5,
  // 319.
  EXPECT_EQ(decoder.feed('~', &key), DecodeStatus::Complete);
  EXPECT_EQ(key, 319);
  EXPECT_FALSE(decoder.pending());

  EXPECT_EQ(decoder.feed(27, &key), DecodeStatus::Partial);
  EXPECT_EQ(decoder.feed('[', &key), DecodeStatus::Partial);
  // An unknown final byte ends the sequence with NotAKey rather than Partial, so the reader knows
  // there is nothing left to wait for. The same decoder is used on purpose: the finished key
  // before it left no state behind.
  EXPECT_EQ(decoder.feed('Q', &key), DecodeStatus::NotAKey);
  EXPECT_FALSE(decoder.pending());
}

// The bytes are joined into a character first and then looked up in the table: C3 A9 is U+00E9,
// which CP437 has at 0x82. The overlong E0 83 89 would spell U+00C9, a character CP437 does have,
// so it is the form that gets it dropped. Where a bad or unfinished character is followed by a
// letter, the letter must still come through.
TEST(KeyDecoder, TypedUtf8ComesBackInTheCodePage) {
  const CodePageHalf* cp437 = cp437_upper_half();
  // The table is null where the C library cannot convert CP437, and decode would then pass high
  // bytes through as they are, so the cases could not hold.
  if (cp437 == nullptr) GTEST_SKIP() << "the C library has no CP437 converter";
  // clang-format off
  const Case cases[] = {
      {"e acute", "\xc3\xa9", false, {0x82}},
      {"box corner", "\xe2\x95\x94", false, {0xC9}},
      {"no-break space", "\xc2\xa0", false, {0xFF}},
      {"a character CP437 lacks is dropped", "\xe2\x82\xac" "a", false, {'a'}},
      {"an overlong form is dropped", "\xc0\x81\xe0\x83\x89" "a", false, {'a'}},
      {"a cut-off character is dropped", "\xe2\x95" "a", false, {'a'}},
      {"a stray continuation byte is dropped", "\x94" "a", false, {'a'}},
      {"a character ends an unfinished sequence", "\033[\xc3\xa9", false, {0x82}},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(decode(c.bytes, c.time_passes, cp437), c.keys) << c.what;
  }
}

}  // namespace
