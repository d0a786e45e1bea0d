// SPDX-License-Identifier: MIT
// mkusers: writes a sample user file of N records for demonstrations, tests
// and benchmarks.
//
//   mkusers [-s SEED] [-o FILE] N
//
// Names, addresses and passwords look real; privileges, help levels and
// options are spread the way a busy board has them; last-call dates lie
// between today and about three years back, written the way the BBS writes
// them ("19 Dec 26  21:13:00"); a few records are marked deleted, have a
// credit or debit, an odd privilege, or have never called.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "common/file_io.h"
#include "common/user_record.h"
#include "common/vocabulary.h"

namespace {

// The pick for a first name takes its range from sizeof, so this list can grow freely, but middle
// names come from pick(20) and need at least twenty entries here.
const char* FIRST[] = {"John",   "Mary",   "Peter",  "Linda", "Tom",  "Susan", "Mike",  "Karen",
                       "Jim",    "Anna",   "Bob",    "Helen", "Paul", "Ruth",  "Mark",  "Alice",
                       "Frank",  "Joan",   "George", "Ellen", "Rein", "Tiit",  "Mari",  "Kalle",
                       "Jaan",   "Liis",   "Ants",   "Hugo",  "Ivan", "Olga",  "Sven",  "Ingrid",
                       "Pierre", "Claire", "Hans",   "Greta", "Luis", "Rosa",  "Kenji", "Yuki"};
// A few surnames hold a space, an apostrophe or an unusual capital, so programs reading the file
// meet names of more than two words, such as "John Peter Van Dyke".
const char* LAST[] = {"Smith",    "Jones",    "Brown",   "Miller",  "Davis",   "Wilson", "Moore",
                      "Taylor",   "Anderson", "Thomas",  "Jackson", "White",   "Harris", "Martin",
                      "Thompson", "Garcia",   "Clark",   "Lewis",   "Walker",  "Hall",   "Tamm",
                      "Saar",     "Kask",     "Sepp",    "Magi",    "Rebane",  "Ilves",  "Kuusk",
                      "Petrov",   "Larsen",   "Dubois",  "Weber",   "Schmidt", "Rossi",  "Tanaka",
                      "Mcdonald", "O'Neil",   "Van Dyke"};
// The picks from STREET, CITY and WORDS use a literal 12: a shorter table would be read past its
// end, and entries beyond the twelfth would never be chosen.
const char* STREET[] = {"Main St", "Oak Ave",   "Elm St",   "Park Rd",  "Hill St", "Lake Dr",
                        "Pine St", "Maple Ave", "Cedar Ln", "River Rd", "Mill St", "Church St"};
const char* CITY[] = {"Springfield", "Riverside", "Tallinn",  "Tartu",
                      "Portland",    "Salem",     "Fairview", "Madison",
                      "Georgetown",  "Clinton",   "Franklin", "Greenville"};
// Indexed by tm_mon, which counts from 0, so the order must stay that of the calendar.
const char* MONTH[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* WORDS[] = {"Secret", "Opus", "Modem", "Fido",  "Zmodem", "Baud",
                       "Echo",   "Node", "Sysop", "Hayes", "Ansi",   "Door"};

int usage() {
  std::fprintf(stderr, "usage: mkusers [-s SEED] [-o FILE] N\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned seed = 1989;
  std::string out = "USER.BBS";
  // Stays -1 when no N is given, which ends in the usage message; 0 is a valid count and gives a
  // file without records.
  long count = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // A -s or -o in last place has no value to take, falls through to the final branch and prints
    // the usage, as does a negative N.
    if (a == "-s" && i + 1 < argc) {
      seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (!a.empty() && a[0] != '-') {
      count = std::strtol(a.c_str(), nullptr, 10);
    } else {
      return usage();
    }
  }
  if (count < 0) return usage();

  // The default seed is fixed, so runs draw the same sequence of numbers unless -s changes it; the
  // last-call dates still move with the clock.
  std::mt19937 rng(seed);
  // Gives 0 to n - 1; n must be above zero because it is the divisor.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto chance = [&](int percent) { return pick(100) < percent; };
  const std::time_t now = std::time(nullptr);

  std::vector<unsigned char> bytes;
  bytes.reserve(static_cast<std::size_t>(count) * RECORD_SIZE);
  // Records share one generator, so adding, dropping or moving a single draw changes what follows
  // it for the same seed.
  for (long n = 0; n < count; ++n) {
    UserRecord r = new_user_record();
    std::string first = FIRST[pick(sizeof FIRST / sizeof *FIRST)];
    std::string last = LAST[pick(sizeof LAST / sizeof *LAST)];
    set_text(r.name, chance(10) ? first + " " + FIRST[pick(20)] + " " + last : first + " " + last);
    set_text(r.address,
             std::to_string(1 + pick(999)) + " " + STREET[pick(12)] + ", " + CITY[pick(12)]);
    set_text(r.password, std::string(WORDS[pick(12)]) + std::to_string(pick(100)));

    // Repeated entries are weights: Normal fills 5 of the 13 places, about 38 percent, and
    // Privileged 2.
    static const int PRIV[] = {Twit,       Disgrace,   Normal, Normal,    Normal, Normal, Normal,
                               Privileged, Privileged, Extra,  AsstSysop, Sysop,  Hidden};
    r.privilege = static_cast<std::int16_t>(PRIV[pick(13)]);
    // Yields the odd values -1, 1, 3, 5, 7 and 9, replacing the level just drawn.
    if (chance(2)) r.privilege = static_cast<std::int16_t>(2 * pick(6) - 1);  // between levels
    static const int HELP[] = {Expert, Regular, Novice};
    r.help_level = static_cast<std::int16_t>(HELP[pick(3)]);
    r.option_bits =
        static_cast<std::uint16_t>((chance(60) ? OPT_LORE : 0) | (chance(70) ? OPT_MORE : 0) |
                                   (chance(40) ? OPT_GRAPHICS : 0) |
                                   (chance(50) ? OPT_CLRSCRN : 0) | (chance(5) ? 0x0100 : 0));
    r.tabs_sent = static_cast<std::int16_t>(chance(30));
    r.last_msg_area = static_cast<std::int16_t>(1 + pick(40));
    r.last_file_area = static_cast<std::int16_t>(1 + pick(25));
    r.screen_width = chance(80) ? 80 : 40;
    r.screen_height = static_cast<std::uint8_t>(chance(80) ? 24 : 25);

    // Such a record keeps the call count, transfer totals and date that new_user_record gave it,
    // though it may still get a credit, debit or mark below.
    bool never_called = chance(3);
    if (!never_called) {
      // One caller in twenty draws from up to 60000, beyond a signed 16-bit value, which shows up
      // readers that treat the unsigned count as signed.
      r.times_called = static_cast<std::uint16_t>(1 + pick(chance(5) ? 60000 : 900));
      r.upload_kb = static_cast<std::int16_t>(pick(5000));
      r.download_kb = static_cast<std::int16_t>(pick(30000));
      r.time_today = static_cast<std::int16_t>(pick(60));
      r.download_today_kb = static_cast<std::int16_t>(pick(500));
      // Most callers are recent; some have not called for years.
      long days_ago = chance(60) ? pick(60) : chance(70) ? pick(400) : pick(1100);
      // The second pick varies the time of day and only moves further back, so no date lies in the
      // future; the oldest is just under 1099 + 1 days ago.
      std::time_t when = now - days_ago * 86400 - pick(86400);
      std::tm tm{};
      localtime_r(&when, &tm);
      char date[32];
      // tm_year counts from 1900, so 2026 is 126 and prints as 26. The two spaces before the time
      // belong to the format.
      std::snprintf(date, sizeof date, "%02d %s %02d  %02d:%02d:%02d", tm.tm_mday, MONTH[tm.tm_mon],
                    tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
      set_text(r.last_call_date, date);
    }
    if (chance(4)) r.credit_cents = static_cast<std::int16_t>(100 + pick(20000));
    if (chance(2)) r.debit_cents = static_cast<std::int16_t>(50 + pick(5000));
    if (chance(5)) r.status_flags |= STATUS_MARK;
    if (chance(3)) r.status_flags |= 0x0100;  // a bit the suite never interprets
    // The BBS leaves bytes of its own in the reserved areas.
    if (chance(20)) {
      for (auto& b : r.reserved1) b = static_cast<unsigned char>(pick(256));
    }
    RecordBytes raw = encode_record(r);
    bytes.insert(bytes.end(), raw.begin(), raw.end());
  }

  std::string err;
  file_io::File f;
  // A failed open skips the write, and either failure leaves its text in err. With no records the
  // file is opened but nothing is written.
  if (!f.open(out, file_io::File::Mode::Create, &err) ||
      (!bytes.empty() && !f.write_at(0, bytes.data(), bytes.size(), &err))) {
    std::fprintf(stderr, "mkusers: %s\n", err.c_str());
    return 1;
  }
  f.close();
  return 0;
}
