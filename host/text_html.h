// The PC's text screen as HTML, for the web page: code page 437 as Unicode, the attribute
// colours as the display shows them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/terminal.h"

namespace host {

// All 25 rows of 80 cells, each run of cells of one attribute a <span> with its foreground and
// background colours, each row ended by a newline. The text of an element holding it is the
// screen as --text writes it.
std::string text_screen_html(const std::uint8_t* screen, const std::array<Rgb, 16>& colors);

// UTF-8 text as HTML text or an attribute's value: & < > " escaped.
std::string html_escape(std::string_view text);

}  // namespace host
