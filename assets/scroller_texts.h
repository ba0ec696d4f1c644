// The scroller's texts: the four segments of the scrolling message (joined in this order, 254
// characters) and the closing lines printed in text mode.
#pragma once

#include <string_view>

// Capitals, digits, the blank and , - . : [ ] only: each has a glyph in the scroller's font.
inline constexpr std::string_view ScrollSegments[4] = {
    // The board, its tag, its number and its operator.
    "THE UNDERHALL BBS [TUH] 555-555-0137. SYSOP: QUENZ ",
    // The board software, the disk space and the CD-ROM drives.
    " WYRM BBS V2.31 - 1.2 GIGS ONLINE - THREE CD-ROM DRIVES  ",
    // The group the board is home to, its kinds of work, the rule for new users.
    "HQ OF TINDERGLASS: ART, TEXT, MUSIC, CODE. NEW USERS: USE A REAL NAME    ",
    // Greetings.
    "GREETS TO MAVEN, PELL DRUMOND, IKO TASARI AND ALL TINDERGLASS MEMBERS    ",
};

inline constexpr std::string_view ClosingLines[8] = {
    "Nothing big just a scrolly...  ;) ",
    "",
    "Special Thanks to:",
    "          Varnick of Trelvane - and my 3-ring binder filled with his",
    "                                tutorials.",
    "          Quillmor - and his great font editor and one of his fonts.",
    "          The Hesken Standards Board",
    "",
};
