// Code page 437, the PC's character set, as UTF-8.
#pragma once

#include <cstdint>
#include <string_view>

// The UTF-8 text of a character cell's byte. 00h shows as a blank; 01h-1Fh and 7Fh are the
// graphic characters the PC's font draws for them.
std::string_view cp437_to_utf8(std::uint8_t byte);
