// The web page of an advert: the built page's index.html with the board's texts, the address
// of the preview and the sizes of the downloads made the advert's.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace advert {

// The address a page is served at, as link previews want it: http:// or https:// and no
// blanks, ending in '/'. Empty when the text is no such address.
std::string site_address(const std::string& text);

struct PageResult {
  std::string html;
  std::string error;  // what the page lacks; empty when it is made
};

// Rewrites the built page's index.html for an advert whose figure spells `letters`: its
// title, heading, description and the line about the board name the letters as the board;
// the preview's address is `site_url` (an address as site_address gives it, or empty for one
// beside the page) and the page names its own address only when given one; each download the
// page lists among `downloads` (a file's name and its size) shows that size. Every other part
// of the page is kept as it is.
PageResult advert_page(const std::string& built, const std::string& letters,
                       const std::string& site_url,
                       const std::vector<std::pair<std::string, std::size_t>>& downloads);

}  // namespace advert
