// Numbers in decimal for the programs' own texts, made without the C library (the DOS programs
// have none): RADPLAY.COM's lines, the player's fault notes, the DOS test's tools.
#pragma once

#include <cstdint>

// The most characters decimal_text writes: the 20 digits of the largest 64-bit number.
inline constexpr int kDecimalChars = 20;

// Writes n in decimal at `out`, right-aligned with blanks in front to at least `width`
// characters (at most kDecimalChars), and returns how many it wrote. No NUL is written.
int decimal_text(std::uint64_t n, char* out, int width = 0);
