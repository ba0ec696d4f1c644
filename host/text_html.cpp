/*
 * Turns each screen cell into HTML in two steps: the character byte becomes UTF-8 and is then
 * escaped, and the attribute byte picks two of the caller's 16 colours. Nothing is kept between
 * calls.
 */
#include "host/text_html.h"

#include <cstdio>

#include "assets/cp437.h"

namespace host {
namespace {

void append_colour(std::string& out, Rgb c) {
  // Seven characters, such as #00aaff, and the terminating zero fill this exactly.
  char hex[8];
  std::snprintf(hex, sizeof hex, "#%02x%02x%02x", c.r, c.g, c.b);
  out += hex;
}

}  // namespace

void append_html(std::string& out, std::string_view text, HtmlPlace place) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        // A bare double quote would end the attribute's value early.
        out += place == HtmlPlace::attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
}

std::string html_escape(std::string_view text, HtmlPlace place) {
  std::string out;
  append_html(out, text, place);
  return out;
}

std::string text_screen_html(const std::uint8_t* screen, const std::array<Rgb, 16>& colors) {
  std::string out;
  for (int row = 0; row < kTextRows; ++row) {
    const std::uint8_t* cells = screen + 2 * row * kTextColumns;
    int current = -1;  // the attribute of the open span
    for (int c = 0; c < kTextColumns; ++c) {
      const std::uint8_t attribute = cells[2 * c + 1];
      // No attribute byte equals -1, so column 0 opens a span in every row, which the close after
      // the loop matches.
      if (attribute != current) {
        if (current >= 0) out += "</span>";
        out += "<span style=\"color:";
        append_colour(out, colors[attribute & 0x0F]);
        out += ";background:";
        // Attribute 0x9E gives foreground 14 and background 1.
        append_colour(out, colors[(attribute >> 4) & 7]);  // bit 7 blinks
        out += "\">";
        current = attribute;
      }
      append_html(out, cp437_to_utf8(cells[2 * c]));
    }
    out += "</span>\n";
  }
  return out;
}

}  // namespace host
