// Text as HTML, and the PC's text screen as HTML for the web page: code page 437 as Unicode, the
// attribute colours as the display shows them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/text_ansi.h"

namespace host {

// Where a text goes in a page: between elements, or in an attribute's value between double
// quotes (which may hold the text too).
enum class HtmlPlace { text, attribute };

// Appends the text to `out` as HTML: &, < and > as their entities, and in an attribute the
// double quote as well; every other byte as it is (UTF-8 stays UTF-8).
void append_html(std::string& out, std::string_view text, HtmlPlace place = HtmlPlace::text);
std::string html_escape(std::string_view text, HtmlPlace place = HtmlPlace::text);

// All 25 rows of 80 cells, each run of cells of one attribute a <span> with its foreground and
// background colours, each row ended by a newline. The text of an element holding it is the
// screen as --text writes it.
std::string text_screen_html(const std::uint8_t* screen, const std::array<Rgb, 16>& colors);

}  // namespace host
