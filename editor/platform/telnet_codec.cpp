// SPDX-License-Identifier: MIT
#include "editor/platform/telnet_codec.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace {

using namespace telnet;

constexpr std::uint8_t CR = 13, LF = 10, NUL = 0;

bool local_supported(std::uint8_t option) {
  return option == OPT_BINARY || option == OPT_ECHO || option == OPT_SGA;
}

bool remote_supported(std::uint8_t option) {
  return option == OPT_BINARY || option == OPT_SGA || option == OPT_NAWS || option == OPT_TTYPE;
}

void append_command(std::string& out, std::uint8_t verb, std::uint8_t option) {
  out.push_back(static_cast<char>(IAC));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

}  // namespace

std::string TelnetCodec::opening() {
  std::string out;
  offer(local_, OPT_ECHO, WILL, out);
  offer(local_, OPT_SGA, WILL, out);
  offer(remote_, OPT_SGA, DO, out);
  offer(local_, OPT_BINARY, WILL, out);
  offer(remote_, OPT_BINARY, DO, out);
  offer(remote_, OPT_NAWS, DO, out);
  offer(remote_, OPT_TTYPE, DO, out);
  return out;
}

bool TelnetCodec::terminal_described() const {
  const OptionState& naws = remote_[OPT_NAWS];
  const OptionState& ttype = remote_[OPT_TTYPE];
  const bool window_told = !naws.pending && (!naws.enabled || window_.has_value());
  const bool type_told = !ttype.pending && (!ttype.enabled || terminal_type_.has_value());
  return window_told && type_told;
}

void TelnetCodec::offer(std::array<OptionState, 256>& side, std::uint8_t option, std::uint8_t verb,
                        std::string& out) {
  OptionState& s = side[option];
  if (s.enabled || s.pending) return;
  s.pending = true;
  append_command(out, verb, option);
}

void TelnetCodec::receive(std::string_view bytes, TelnetInput& in) {
  for (char ch : bytes) {
    const auto c = static_cast<std::uint8_t>(ch);
    switch (state_) {
      case State::Data:
        if (c == IAC)
          state_ = State::Command;
        else
          take_data(c, in);
        break;
      case State::Command:
        take_command(c, in);
        break;
      case State::Option:
        take_option(c, in);
        break;
      case State::Sub:
        if (c == IAC)
          state_ = State::SubCommand;
        else
          take_sub(c);
        break;
      case State::SubCommand:
        if (c == IAC) {
          take_sub(c);
          state_ = State::Sub;
        } else if (c == SE) {
          end_sub();
          state_ = State::Data;
        } else {
          // A command inside a subnegotiation ends it unfinished; the
          // command itself still counts.
          sub_.clear();
          sub_too_long_ = false;
          take_command(c, in);
        }
        break;
    }
  }
}

// CR NUL and CR LF are one RETURN, and so is a lone LF.  The RETURN goes to
// the editor at the CR, so a CR at the end of a read is not held back; what
// follows it is looked at when it comes.
void TelnetCodec::take_data(std::uint8_t c, TelnetInput& in) {
  const bool after_cr = after_cr_;
  after_cr_ = c == CR;
  if (after_cr && (c == NUL || c == LF)) return;
  in.data.push_back(static_cast<char>(c == LF ? CR : c));
}

void TelnetCodec::take_command(std::uint8_t c, TelnetInput& in) {
  state_ = State::Data;
  switch (c) {
    case IAC:
      after_cr_ = false;
      in.data.push_back(static_cast<char>(IAC));
      break;
    case SB:
      sub_.clear();
      sub_too_long_ = false;
      state_ = State::Sub;
      break;
    case WILL:
    case WONT:
    case DO:
    case DONT:
      verb_ = c;
      state_ = State::Option;
      break;
    case IP:
    case BRK:
      in.break_requested = true;
      break;
    default:
      // NOP, DM, GA, AYT, AO, EC, EL, a stray SE: nothing for the editor.
      break;
  }
}

void TelnetCodec::take_option(std::uint8_t option, TelnetInput& in) {
  state_ = State::Data;
  const bool local = verb_ == DO || verb_ == DONT;
  const bool wants_on = verb_ == DO || verb_ == WILL;
  const bool type_was_on = remote_[OPT_TTYPE].enabled;
  negotiate(local, wants_on, option, in.replies);
  // The client will tell its type: it is asked to, once.
  if (!type_was_on && remote_[OPT_TTYPE].enabled) {
    in.replies += {static_cast<char>(IAC),       static_cast<char>(SB),
                   static_cast<char>(OPT_TTYPE), static_cast<char>(TTYPE_SEND),
                   static_cast<char>(IAC),       static_cast<char>(SE)};
  }
}

// One request or answer from the other side.  A request changes the state
// and is answered; an answer (to an offer still pending), or a request for
// the state that already holds, is not.
void TelnetCodec::negotiate(bool local, bool wants_on, std::uint8_t option, std::string& replies) {
  OptionState& s = local ? local_[option] : remote_[option];
  const std::uint8_t yes = local ? WILL : DO;
  const std::uint8_t no = local ? WONT : DONT;
  const bool supported = local ? local_supported(option) : remote_supported(option);
  if (s.pending) {
    s.pending = false;
    s.enabled = wants_on && supported;
    return;
  }
  if (wants_on == s.enabled) return;
  if (!wants_on) {
    s.enabled = false;
    append_command(replies, no, option);
    return;
  }
  if (supported) {
    s.enabled = true;
    append_command(replies, yes, option);
  } else if (!s.refused) {
    s.refused = true;
    append_command(replies, no, option);
  }
}

void TelnetCodec::take_sub(std::uint8_t c) {
  if (sub_.size() < SUBNEGOTIATION_LIMIT)
    sub_.push_back(static_cast<char>(c));
  else
    sub_too_long_ = true;
}

void TelnetCodec::end_sub() {
  // NAWS: the option, then width and height as 16-bit big-endian numbers.
  // A zero means the client does not know; the last size given stays.
  if (!sub_too_long_ && sub_.size() == 5 && static_cast<std::uint8_t>(sub_[0]) == OPT_NAWS) {
    auto byte = [&](std::size_t i) { return static_cast<int>(static_cast<std::uint8_t>(sub_[i])); };
    const int columns = byte(1) << 8 | byte(2);
    const int rows = byte(3) << 8 | byte(4);
    if (columns > 0 && rows > 0) window_ = WindowSize{columns, rows};
  }
  if (!sub_too_long_ && sub_.size() >= 2 && static_cast<std::uint8_t>(sub_[0]) == OPT_TTYPE &&
      static_cast<std::uint8_t>(sub_[1]) == TTYPE_IS)
    take_terminal_type();
  sub_.clear();
  sub_too_long_ = false;
}

// A 255 goes out as IAC IAC.  Without binary mode a CR that is not the start
// of CR LF must be followed by NUL; the NUL goes with the next byte, since
// only then is it known that no LF follows.
void TelnetCodec::encode(std::uint8_t c, std::string& out) {
  if (sent_cr_ && c != LF && !local_[OPT_BINARY].enabled) out.push_back(static_cast<char>(NUL));
  sent_cr_ = c == CR;
  if (c == IAC) out.push_back(static_cast<char>(IAC));
  out.push_back(static_cast<char>(c));
}

// TTYPE IS and the name, in printable ASCII; anything else is no name.
void TelnetCodec::take_terminal_type() {
  const std::string name = sub_.substr(2);
  const bool printable =
      std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c < 0x7F; });
  terminal_type_ = printable ? name : std::string();
}

bool utf8_terminal_type(std::string_view type) {
  static constexpr std::array<std::string_view, 13> FAMILIES = {
      "XTERM",   "LINUX", "SCREEN",    "TMUX",  "VT220", "RXVT", "PUTTY",
      "KONSOLE", "GNOME", "ALACRITTY", "KITTY", "FOOT",  "ST"};
  const std::string name = fold_upper(std::string(type));
  for (std::string_view family : FAMILIES) {
    if (!name.starts_with(family)) continue;
    // The family itself or a variant of it: xterm-256color, screen.xterm.
    if (name.size() == family.size() || name[family.size()] == '-' || name[family.size()] == '.')
      return true;
  }
  return false;
}
