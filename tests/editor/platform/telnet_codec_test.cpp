// SPDX-License-Identifier: MIT
#include "editor/platform/telnet_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace telnet;

// Feeds byte streams to a TelnetCodec and compares the data, replies, break flag and window size
// that come out. Small helpers build the wire sequences, cases() pairs streams with expected
// results, and run() plays each on a fresh codec that has already made its opening offers. The
// codec's state carries over from one receive call to the next, which the split streams put to the
// test. Separate tests take the opening itself, requests that come before it, repeated requests,
// the terminal's description and the encoding of output.
std::string cmd(std::uint8_t verb, std::uint8_t option) {
  return {static_cast<char>(IAC), static_cast<char>(verb), static_cast<char>(option)};
}
std::string iac(std::uint8_t c) { return {static_cast<char>(IAC), static_cast<char>(c)}; }
// Sends width, then height, high byte first. A 255 is doubled because a single one would start a
// command: 255x25 travels as 0, 255, 255, 0, 25 between the option byte and IAC SE.
std::string naws(int w, int h) {
  std::string s = iac(SB);
  s += static_cast<char>(OPT_NAWS);
  for (int v : {w >> 8, w & 0xFF, h >> 8, h & 0xFF}) {
    s += static_cast<char>(v);
    if (v == IAC) s += static_cast<char>(IAC);
  }
  return s + iac(SE);
}
// A string of its own, because in a literal such as "\xffb" the b would be read as one more hex
// digit.
const std::string FF(1, '\xff');

struct Case {
  const char* name;
  std::string stream;
  std::string data;
  std::string replies;
  bool brk;
  std::optional<WindowSize> window;
  // The defaults let a row stop after its replies. Such a row still checks that no break was
  // requested and no window size was stored.
  Case(const char* n, std::string s, std::string d, std::string r, bool b = false,
       std::optional<WindowSize> w = std::nullopt)
      : name(n),
        stream(std::move(s)),
        data(std::move(d)),
        replies(std::move(r)),
        brk(b),
        window(w) {}
};

// What the caller sends after the editor's opening offers, and what the
// editor must make of it.
std::vector<Case> cases() {
  // Streams with a NUL inside give their length, since a plain literal would end there. A CR takes
  // the LF or NUL after it along, even with a command in between, so "\r", IAC NOP, "\n" is one
  // RETURN. The NAWS rows without a WILL expect the size to be handled all the same.
  return {
      {"plain text", "abc", "abc", ""},
      {"IAC IAC is one 255", "a" + iac(IAC) + "b", "a" + FF + "b", ""},
      {"CR NUL is RETURN", std::string("x\r\0y", 4), "x\ry", ""},
      {"CR LF is RETURN", "x\r\ny", "x\ry", ""},
      {"lone LF is RETURN", "x\ny", "x\ry", ""},
      {"CR CR is two RETURNs", "\r\r\n", "\r\r", ""},
      {"CR then command then LF", "\r" + iac(NOP) + "\n", "\r", ""},
      {"commands inside text", "a" + iac(NOP) + "b" + iac(GA) + iac(AYT) + iac(DM) + "c", "abc",
       ""},
      {"IP and BRK break", "a" + iac(IP) + "b", "ab", "", true},
      {"BRK", iac(BRK), "", "", true},
      {"answers to the offers are not answered",
       cmd(DO, OPT_ECHO) + cmd(DO, OPT_SGA) + cmd(WILL, OPT_SGA) + cmd(DO, OPT_BINARY) +
           cmd(WILL, OPT_BINARY) + cmd(WILL, OPT_NAWS),
       "", ""},
      {"refusals of the offers are not answered", cmd(DONT, OPT_ECHO) + cmd(WONT, OPT_NAWS), "",
       ""},
      {"other options are refused once",
       cmd(WILL, 39) + cmd(DO, 5) + cmd(WILL, 39) + cmd(DO, 5) + "k", "k",
       cmd(DONT, 39) + cmd(WONT, 5)},
      {"a client that will tell its type is asked for it once",
       cmd(WILL, OPT_TTYPE) + cmd(WILL, OPT_TTYPE), "", iac(SB) + "\x18\x01" + iac(SE)},
      {"switching an agreed option off is confirmed",
       cmd(DO, OPT_ECHO) + cmd(DONT, OPT_ECHO) + cmd(DONT, OPT_ECHO), "", cmd(WONT, OPT_ECHO)},
      {"NAWS", cmd(WILL, OPT_NAWS) + naws(132, 43) + "z", "z", "", false, WindowSize{132, 43}},
      {"NAWS with a doubled 255", naws(255, 25), "", "", false, WindowSize{255, 25}},
      {"NAWS of zero keeps no size", naws(0, 0), "", ""},
      {"other subnegotiation is dropped",
       iac(SB) +
           std::string("\x20\x00"
                       "38400",
                       7) +
           iac(SE) + "q",
       "q", ""},
      {"over-long subnegotiation is dropped",
       iac(SB) + static_cast<char>(OPT_NAWS) + std::string(200, 'w') + iac(SE) + "q", "q", ""},
      {"a command ends an unfinished subnegotiation",
       iac(SB) + static_cast<char>(OPT_NAWS) + "\x01" + iac(IP) + "r", "r", "", true},
  };
}

struct Result {
  std::string data, replies;
  bool brk = false;
  std::optional<WindowSize> window;
};

Result run(const std::vector<std::string>& pieces) {
  // The opening is called for its effect on the codec: a later DO BINARY then answers an offer and
  // draws no reply, whereas before the opening it is a request and gets WILL BINARY.
  TelnetCodec codec;
  (void)codec.opening();
  // One TelnetInput collects from all the pieces, so data and replies add up over the whole
  // stream; the window size is asked of the codec at the end.
  TelnetInput in;
  for (const std::string& p : pieces) codec.receive(p, in);
  return {in.data, in.replies, in.break_requested, codec.window_size()};
}

void expect(const Case& c, const Result& r, const std::string& how) {
  EXPECT_EQ(r.data, c.data) << c.name << " " << how;
  EXPECT_EQ(r.replies, c.replies) << c.name << " " << how;
  EXPECT_EQ(r.brk, c.brk) << c.name << " " << how;
  EXPECT_EQ(r.window, c.window) << c.name << " " << how;
}

TEST(TelnetCodec, StreamsGiveTheSameResultHoweverTheyAreSplit) {
  for (const Case& c : cases()) {
    expect(c, run({c.stream}), "whole");
    // Each inner position is tried, with neither piece empty. "a", IAC, IAC, "b" is cut at 1, 2
    // and 3, and the cut at 2 parts the doubled 255. A stream of one byte has no such cut.
    for (std::size_t at = 1; at < c.stream.size(); ++at)
      expect(c, run({c.stream.substr(0, at), c.stream.substr(at)}),
             "split at " + std::to_string(at));
    std::vector<std::string> bytes;
    for (char ch : c.stream) bytes.emplace_back(1, ch);
    expect(c, run(bytes), "byte by byte");
  }
}

TEST(TelnetCodec, OpensWithItsOffersAndMakesThemOnlyOnce) {
  TelnetCodec codec;
  // The comparison is byte for byte, so the order of the offers counts too.
  EXPECT_EQ(codec.opening(), cmd(WILL, OPT_ECHO) + cmd(WILL, OPT_SGA) + cmd(DO, OPT_SGA) +
                                 cmd(WILL, OPT_BINARY) + cmd(DO, OPT_BINARY) + cmd(DO, OPT_NAWS) +
                                 cmd(DO, OPT_TTYPE));
  EXPECT_EQ(codec.opening(), "") << "offers still pending are not made again";
}

// A client that asks for what the editor has not offered yet is agreed with
// once; the same request again is not answered.
TEST(TelnetCodec, RequestsBeforeTheOffersAreAgreedOnce) {
  TelnetCodec codec;
  TelnetInput in;
  codec.receive(cmd(WILL, OPT_NAWS) + cmd(DO, OPT_BINARY) + cmd(WILL, OPT_NAWS), in);
  EXPECT_EQ(in.replies, cmd(DO, OPT_NAWS) + cmd(WILL, OPT_BINARY));
  EXPECT_TRUE(codec.remote_enabled(OPT_NAWS));
  EXPECT_TRUE(codec.local_enabled(OPT_BINARY));
  // WILL BINARY and DO NAWS are gone because they were agreed above. DO BINARY is still offered,
  // since each direction of an option is agreed separately.
  EXPECT_EQ(codec.opening(), cmd(WILL, OPT_ECHO) + cmd(WILL, OPT_SGA) + cmd(DO, OPT_SGA) +
                                 cmd(DO, OPT_BINARY) + cmd(DO, OPT_TTYPE));
}

// A peer that requests every option over and over gets at most one answer
// for each, never an endless exchange.
TEST(TelnetCodec, AFloodOfRequestsGetsABoundedAnswer) {
  TelnetCodec codec;
  (void)codec.opening();
  TelnetInput in;
  for (int round = 0; round < 50; ++round)
    for (int option = 0; option < 256; ++option)
      for (std::uint8_t verb : {WILL, DO})
        codec.receive(cmd(verb, static_cast<std::uint8_t>(option)), in);
  // Two verbs for 256 options at three bytes an answer make 1536 bytes; answering in all 50 rounds
  // would take 76800. The longer question for the terminal type fits because answers to pending
  // offers draw no reply.
  EXPECT_LE(in.replies.size(), 2u * 256u * 3u);
  // Option 255 has the same value as IAC, and it too must be taken as an option, not as data.
  EXPECT_EQ(in.data, "");
}

// What the client tells of its terminal, and when it has told all that
// the opening asked: a window and a type, or a refusal of either.
TEST(TelnetCodec, TheTerminalIsDescribedOnceWindowAndTypeAreToldOrRefused) {
  // The length keeps the NUL in the string: two leading bytes and 14 characters of name make 16.
  const std::string is_xterm = iac(SB) + std::string("\x18\x00XTERM-256COLOR", 16) + iac(SE);
  struct TerminalCase {
    const char* what;
    std::string stream;
    bool described;
    // nullopt means that no type has been told. A reply with a control byte in its name still
    // counts as told, so the description is complete.
    std::optional<std::string> type;
  };
  // clang-format off
  const TerminalCase cases[] = {
      {"nothing yet", "", false, std::nullopt},
      {"both refused", cmd(WONT, OPT_NAWS) + cmd(WONT, OPT_TTYPE), true, std::nullopt},
      {"window told, type agreed but not told",
       cmd(WILL, OPT_NAWS) + naws(80, 24) + cmd(WILL, OPT_TTYPE), false, std::nullopt},
      {"both told", cmd(WILL, OPT_NAWS) + naws(80, 24) + cmd(WILL, OPT_TTYPE) + is_xterm, true,
       "XTERM-256COLOR"},
      {"a type with a control byte is no name",
       cmd(WONT, OPT_NAWS) + cmd(WILL, OPT_TTYPE) + iac(SB) + std::string("\x18\x00x\x1b", 4) + iac(SE),
       true, ""},
  };
  // clang-format on
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetCodec codec;
    (void)codec.opening();
    TelnetInput in;
    codec.receive(c.stream, in);
    EXPECT_EQ(codec.terminal_described(), c.described);
    EXPECT_EQ(codec.terminal_type(), c.type);
  }
}

TEST(TelnetCodec, UnicodeTerminalTypes) {
  // Capitals and small letters are treated alike, and suffixes such as -256color are accepted.
  for (const char* type :
       {"xterm", "XTERM-256COLOR", "linux", "screen.xterm-256color", "tmux-256color", "vt220",
        "rxvt-unicode-256color", "PUTTY", "st-256color"})
    EXPECT_TRUE(utf8_terminal_type(type)) << type;
  // "xtermish" and "stupid" begin like the accepted "xterm" and "st-256color", so matching a bare
  // prefix would be wrong.
  for (const char* type :
       {"ansi", "ANSI-BBS", "syncterm", "pcansi", "vt100", "dumb", "", "xtermish", "stupid"})
    EXPECT_FALSE(utf8_terminal_type(type)) << type;
}

TEST(TelnetCodec, OutputDoublesIacAndKeepsCrLf) {
  TelnetCodec codec;
  TelnetInput in;
  // Agreeing to binary output is what lets a CR go out without a NUL after it; the 255 is doubled
  // in either mode.
  codec.receive(cmd(DO, OPT_BINARY), in);
  std::string out;
  for (char c : std::string("a\xff\r\n\r")) codec.encode(static_cast<std::uint8_t>(c), out);
  codec.encode('b', out);
  EXPECT_EQ(out, "a\xff\xff\r\n\rb");
}

TEST(TelnetCodec, OutputWithoutBinaryModeSendsABareCrAsCrNul) {
  TelnetCodec codec;
  std::string out;
  for (char c : std::string("\r\nx\ry\r")) codec.encode(static_cast<std::uint8_t>(c), out);
  codec.encode(IAC, out);
  // The first CR is followed by LF and stays as it is. The CR before y gets a NUL, and so does the
  // last one, because an IAC and no LF comes next; the IAC itself is then doubled, which makes 10
  // bytes.
  EXPECT_EQ(out, std::string("\r\nx\r\0y\r\0\xff\xff", 10));
}

}  // namespace
