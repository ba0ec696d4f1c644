// The web page of an advert: the built page's files with the board's texts, the address of
// the preview, the sizes of the downloads, the texts of the pictures, the web app's name and
// the service worker's version made the advert's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/preview.h"

namespace advert {

// The address a page is served at, as link previews want it: http:// or https:// and no
// blanks, ending in '/'. Empty when the text is no such address.
std::string site_address(const std::string& text);

struct PageResult {
  std::string html;   // the file made
  std::string error;  // what the built file lacks; empty when it is made
};

// Rewrites the built page's index.html for an advert whose figure spells `letters` and whose
// board is `name` (UTF-8; empty: none given): its title, heading, description and the line
// about the board name the board by its name, or where it has none by its letters, and the
// loader's picture names the letters; the lists of what the pictures say are `texts`; the preview's
// and the embed line's address is `site_url` (an address as site_address gives it, or empty for one
// beside the page) and the page names its own address only when given one; each download the
// page lists among `downloads` (a file's name and its size) shows that size. Every other part
// of the page is kept as it is.
PageResult advert_page(const std::string& built, const std::string& letters,
                       const std::string& name, const host::PictureTexts& texts,
                       const std::string& site_url,
                       const std::vector<std::pair<std::string, std::size_t>>& downloads);

// The built page's manifest.webmanifest with the web app named as the page names the board
// (by `name`, or where it is empty by `letters`, those of a figure: A-Z and 0-9), and its
// short name by the letters.
PageResult advert_manifest(const std::string& built, const std::string& letters,
                           const std::string& name);

// The built page's sw.js with the version of the site that `version` names.
PageResult advert_service_worker(const std::string& built, const std::string& version);

// The version of a site from its files (a name and the bytes, each file once, but the service
// worker): the FNV-1a hash (64 bits, as 16 hexadecimal digits) of each file in the order of
// their names, as its name, a newline, its length in decimal, a newline and its bytes, as
// web/make-site.mjs makes it for the built page.
std::string site_version(
    std::vector<std::pair<std::string, const std::vector<std::uint8_t>*>> files);

}  // namespace advert
