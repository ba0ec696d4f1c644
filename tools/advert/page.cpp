/*
 * Makes an advert's site files from the built ones by replacing the text between markers that are
 * known to stand in them. Page holds a copy of one file and the first error met; later edits still
 * run after an error, but the result then carries the error and no text. The functions for the
 * page, the manifest and the service worker each make a Page, edit it and return its result. Page
 * does not escape what it is given, so values are escaped, where they need it, before they reach
 * it.
 */
#include "tools/advert/page.h"

#include <algorithm>
#include <cstdio>

#include "host/text_html.h"

namespace advert {
namespace {

// Text for the page, in its elements and in its attributes' values.
std::string escape(const std::string& text) {
  // One form serves both places because the same value, such as the title, goes into an element
  // and into a quoted attribute, where a bare quote would end the value.
  return host::html_escape(text, host::HtmlPlace::attribute);
}

// Text inside a JSON string: its quotes, backslashes and control characters escaped.
std::string json_text(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
      out += escape;
    } else {
      // The bytes of UTF-8 letters, 0x80 and up, come here unchanged. Without the cast in the test
      // above, a signed char would make them negative and send them to the escape.
      out += c;
    }
  }
  return out;
}

// A file's size as the page shows it.
std::string size_text(std::size_t bytes) {
  // Adding 512 rounds to the nearest KB: 1023 gives "1023 bytes", 1535 gives "1 KB" and 1536 gives
  // "2 KB".
  return bytes < 1024 ? std::to_string(bytes) + " bytes"
                      : std::to_string((bytes + 512) / 1024) + " KB";
}

// A file of the built page, rewritten in places found by the text around them.
class Page {
 public:
  Page(const std::string& text, const char* name) : text_(text), name_(name) {}

  // Where `open` is, once in the file; npos (and the error) when it is not there once.
  std::size_t find_once(const std::string& open) {
    const std::size_t at = text_.find(open);
    // The second search starts one character on, so it finds any further match, even an
    // overlapping one. A marker that is there twice is refused, since the edit could land in the
    // wrong place.
    if (at == std::string::npos || text_.find(open, at + 1) != std::string::npos) {
      if (error_.empty())
        error_ = "its " + name_ + " has " +
                 std::string(at == std::string::npos ? "no" : "more than one") + " " + open +
                 " (is it a page that scripts/web built?)";
      return std::string::npos;
    }
    return at;
  }
  // Puts `text` between `open`, found once, and the next `close`.
  void set(const std::string& open, const std::string& close, const std::string& text) {
    const std::size_t at = find_once(open);
    if (at == std::string::npos) return;
    // The closing mark is looked for only after the opening one, so an earlier one in the file
    // does not count. Both marks stay in place; only what is between them is replaced.
    const std::size_t from = at + open.size(), to = text_.find(close, from);
    if (to == std::string::npos) {
      if (error_.empty()) error_ = "its " + name_ + " has no " + close + " after " + open;
      return;
    }
    text_.replace(from, to - from, text);
  }
  // The meta element's content attribute.
  void set_meta(const std::string& attribute, const std::string& text) {
    set("<meta " + attribute + " content=\"", "\"", text);
  }

  // Direct access for edits that set cannot make: removing a line, inserting one, or looking for a
  // marker that may be absent without recording an error.
  std::string& text() { return text_; }
  PageResult result() const {
    return error_.empty() ? PageResult{text_, ""} : PageResult{"", error_};
  }

 private:
  std::string text_;
  std::string name_;
  std::string error_;
};

}  // namespace

std::string site_address(const std::string& text) {
  const bool scheme = text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
  const std::size_t host = text.find("//") + 2;
  if (!scheme || text.size() <= host) return "";
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7F) return "";
  // The text is not empty here, so back() is valid. The closing slash lets advert_page append
  // "preview.png" directly.
  return text.back() == '/' ? text : text + "/";
}

PageResult advert_page(const std::string& built, const std::string& letters,
                       const std::string& name, const host::PictureTexts& texts,
                       const std::string& site_url,
                       const std::vector<std::pair<std::string, std::size_t>>& downloads) {
  // Escaped once, here; title and description are built from it and must not be escaped again, or
  // an & would show as its entity.
  const std::string board = escape(name.empty() ? letters : name);
  const std::string figure = escape(letters);
  const std::string address = escape(site_url);
  const std::string title = board + " BBS advertisements";
  const std::string description =
      "The two MS-DOS advertisement programs of " + board +
      " BBS, running in the browser on an emulated VGA PC with an AdLib card: shaded balls "
      "turning over noise, a big scrolling font, FM music.";
  // The strip's items and the message from texts go in below as they are, so they must already be
  // HTML.
  Page page(built, "index.html");
  page.set("<title>", "</title>", title);
  page.set("<h1>", "</h1>", title);
  // A name with a comma in it ("TUH, The Underhall") is closed by one before what it is.
  page.set("<p class=\"about\">", "</p>",
           board + (name.find(',') != std::string::npos ? "," : "") +
               " is a bulletin board; <b>loader</b> and <b>scroller</b>\n  are the two small "
               "MS-DOS programs that advertise it, running here on an emulated VGA PC\n  with an "
               "AdLib card.");
  page.set_meta("name=\"description\"", description);
  page.set_meta("property=\"og:title\"", title);
  page.set_meta("property=\"og:description\"", description);
  page.set_meta("property=\"og:image:alt\"", "The loader: the letters " + figure +
                                                 " in shaded red balls over flickering grey noise");
  page.set_meta("property=\"og:image\"", address + "preview.png");
  page.set("aria-label=\"The loader: the letters ", " in shaded", figure);
  page.set("<ol class=\"strip-lines\">\n", "    </ol>", texts.strip_items);
  page.set("<p class=\"message\">", "</p>", texts.message);
  page.set("<code>&lt;iframe src=\"", "?embed=", address);
  // The page's own address, only where it is known: the built page's is another's.
  const std::string url_meta = "<meta property=\"og:url\" content=\"";
  // Uses a plain find because a built page without this line is no error.
  if (const std::size_t at = page.text().find(url_meta); at != std::string::npos) {
    const std::size_t end = page.text().find('\n', at);
    page.text().erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
  if (!site_url.empty()) {
    // The quote and space after og:image keep og:image:alt from matching, which would otherwise
    // count as a second one.
    const std::size_t at = page.find_once("<meta property=\"og:image\" ");
    if (at != std::string::npos) page.text().insert(at, url_meta + address + "\">\n");
  }
  for (const auto& [name, bytes] : downloads) {
    const std::string link = "<a href=\"" + escape(name) + "\" download>" + escape(name) + "</a>, ";
    // A download that the page does not list is skipped. For a listed one the size goes between
    // the link's comma and the next colon.
    if (page.text().find(link) != std::string::npos) page.set(link, ":", size_text(bytes));
  }
  return page.result();
}

PageResult advert_manifest(const std::string& built, const std::string& letters,
                           const std::string& name) {
  Page manifest(built, "manifest.webmanifest");
  // The quote before name keeps this from matching inside "short_name", so the marker is still
  // found once.
  manifest.set("\"name\": \"", "\"",
               json_text(name.empty() ? letters : name) + " BBS advertisements");
  // The letters are not passed through json_text; this relies on their being only A-Z and 0-9.
  manifest.set("\"short_name\": \"", "\"", letters + " BBS");
  return manifest.result();
}

PageResult advert_service_worker(const std::string& built, const std::string& version) {
  Page worker(built, "sw.js");
  worker.set("const kVersion = '", "'", version);
  return worker.result();
}

std::string site_version(
    std::vector<std::pair<std::string, const std::vector<std::uint8_t>*>> files) {
  // Sorted by name so that the caller's order does not change the version; the list is a copy, so
  // the caller's stays as it was.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::uint64_t h = 0xCBF29CE484222325u;
  const auto add = [&h](const auto& bytes) {
    // The cast keeps a negative char of a name from being sign-extended and changing the high bits
    // of the hash. The product wraps at 64 bits, as the hash needs.
    for (const auto b : bytes) h = (h ^ static_cast<std::uint8_t>(b)) * 0x100000001B3u;
  };
  for (const auto& [name, bytes] : files) {
    // The length marks where one file's bytes end, so bytes moved from one file to the next change
    // the hashed input.
    add(name + "\n" + std::to_string(bytes->size()) + "\n");
    add(*bytes);
  }
  // Sixteen digits and the closing null; the format pads with zeros, so the version's length is
  // fixed.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

}  // namespace advert
