// SPDX-License-Identifier: MIT
// The fixed texts of the programs, exactly as they print them, in the one
// place the tests take them from.
#pragma once

#include <string>

// RAV_NIX
inline const std::string NIX_BANNER =
    "RAV_NIX: USER.BBS user deletion program.\n"
    "Version 1.5  20 September, 1989\n";
// One string made of adjacent literals, so the spaces before some line ends ("Any access not ",
// "access level not to ") are part of it and must survive reformatting. The text gives two ways to
// name days that treat gaps differently: T14 alone leaves the other levels at their defaults,
// while the list 14 30 90 sets Twit, Disgrace and Normal and leaves the remaining five undeleted.
inline const std::string NIX_HELP =
    "RAV_NIX: removes users who have not called for too long, for Opus sysops.\n"
    "  RAV_NIX [-$ -R -P]\n"
    "    Uses default settings:\n"
    "               Twit: 14 days (2 weeks)\n"
    "           Disgrace: 30 days (1 month)\n"
    "             Normal: 90 days (3 months)\n"
    "          Privilege: 180 days (6 months)\n"
    "              Extra: do not delete\n"
    "    Assistant Sysop: do not delete\n"
    "              Sysop: do not delete\n"
    "             Hidden: do not delete\n"
    "  RAV_NIX [-$ -R -P] [T#] [D#] [N#] [P#] [E#] [A#] [S#] [H#]\n"
    "    Uses setting for corresponding access level. Any access not \n"
    "    specifically named will use the default.\n"
    "  RAV_NIX [-$ -R -P] #t #d #n #p #e #a #s #h\n"
    "    Uses a list of days starting with Twit access up through Hidden. If the\n"
    "    list is short, those access levels not specified will not be deleted.\n"
    "  NOTE: a 0 specified will cause the corresponding access level not to \n"
    "    be deleted. Negative numbers are not valid.\n"
    "  -$: Ignore credit/debit fields (otherwise will not delete if non-0).\n"
    "  -P: Purge users, don't just mark as deleted.\n"
    "  -R: Restore all users to Undeleted before processing.\n"
    "  -N: Dry run: list who would be deleted, change no file.\n";

// RAV_TESK: the banner every run that gets past the usage text starts with,
// and the usage text, which comes alone.
inline const std::string TESK_BANNER =
    "RAV_TESK: USER.BBS sort program.\nVersion 2.4  16 September, 1989\n\n";
// Compared as text, so keep each letter as it stands, "immediatly" included. Line ends are a bare
// LF here; output taken from a terminal has CR LF and needs crlf() on this side or plain() on the
// other. The default order reads as calls, last call, privilege and uploads descending, then
// downloads and surname ascending.
inline const std::string TESK_USAGE =
    "RAV_TESK: sorts the user file of an Opus board, written for its sysops.\n"
    "\n"
    "RAV_TESK [-s#] [-b] [keys]\n"
    "   RAV_TESK will sort a USER.BBS file by several criteria. You\n"
    "determine what the sort order is by specifying one or more sort\n"
    "keys. Each key is followed by a plus (+) or minus (-) sign, which\n"
    "specifies either an ascending or descending sort, respectively.\n"
    "Any or all keys may be specified in any order. Valid keys are:\n"
    "  C : number of calls\n"
    "  D : date of last call\n"
    "  L : kilobytes of downloads\n"
    "  N : user name (first/last)\n"
    "  S : surname (last/first)\n"
    "  U : kilobytes of uploads\n"
    "  V : user's privilege level\n"
    "Each key must be followed immediatly by a + or - with no intervening spaces.\n"
    "Default key order is: 'C-D-V-U-L+S+'.\n"
    "   RAV_TESK will also sort #.BBS files if the -B parameter is\n"
    "invoked. These are files Opus displays to users by record number.\n"
    "   -S specifies how many entries to skip when sorting. Default is 1.\n"
    "   See RAV_TESK.DOC and Opus documentation for more details.\n";

// RAV_KOLM: the banner of a session, and how its usage text begins.
inline const std::string KOLM_BANNER = "RAV_KOLM v1.4  20 September 1989\n\n";
// Only the first two lines, up to and including the line end after the options, so match it as a
// prefix or a substring and not as the whole output. KOLM_BANNER is not part of it.
inline const std::string KOLM_USAGE_START =
    "Edits the USER.BBS file. Command syntax:\n"
    " RAV_KOLM [-B] [-C[#]] [-Eeditor] [-F] [-K] [-O[#]] [-P[#]]\n";
