#include "report/show.h"

#include "common/code_page_437.h"
#include "common/vocabulary.h"

std::string shown_text(std::string_view cp437) {
  std::string safe(cp437);
  for (char& c : safe)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return cp437_to_utf8(safe);
}

std::string pad_right(const std::string& utf8, std::size_t width) {
  std::size_t n = utf8_length(utf8);
  return n >= width ? utf8 : utf8 + std::string(width - n, ' ');
}

std::string pad_left(const std::string& utf8, std::size_t width) {
  std::size_t n = utf8_length(utf8);
  return n >= width ? utf8 : std::string(width - n, ' ') + utf8;
}

std::string amount(long cents) {
  long whole = cents < 0 ? -cents : cents;
  std::string pennies = std::to_string(whole % 100);
  if (pennies.size() < 2) pennies.insert(0, "0");
  return (cents < 0 ? "-$" : "$") + std::to_string(whole / 100) + "." + pennies;
}

std::string level_label(int privilege) {
  auto name = privilege_name(privilege);
  return name ? std::string(*name) : std::to_string(privilege);
}
