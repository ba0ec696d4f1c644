#include "tools/advert/page.h"

#include "host/text_html.h"

namespace advert {
namespace {

// Text for the page, in its elements and in its attributes' values.
std::string escape(const std::string& text) {
  return host::html_escape(text, host::HtmlPlace::attribute);
}

// A file's size as the page shows it.
std::string size_text(std::size_t bytes) {
  return bytes < 1024 ? std::to_string(bytes) + " bytes"
                      : std::to_string((bytes + 512) / 1024) + " KB";
}

class Page {
 public:
  explicit Page(const std::string& html) : html_(html) {}

  // Where `open` is, once in the page; npos (and the error) when it is not there once.
  std::size_t find_once(const std::string& open) {
    const std::size_t at = html_.find(open);
    if (at == std::string::npos || html_.find(open, at + 1) != std::string::npos) {
      if (error_.empty())
        error_ = "its index.html has " +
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
    const std::size_t from = at + open.size(), to = html_.find(close, from);
    if (to == std::string::npos) {
      if (error_.empty()) error_ = "its index.html has no " + close + " after " + open;
      return;
    }
    html_.replace(from, to - from, text);
  }
  // The meta element's content attribute.
  void set_meta(const std::string& attribute, const std::string& text) {
    set("<meta " + attribute + " content=\"", "\"", text);
  }

  std::string& html() { return html_; }
  const std::string& error() const { return error_; }

 private:
  std::string html_;
  std::string error_;
};

}  // namespace

std::string site_address(const std::string& text) {
  const bool scheme = text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
  const std::size_t host = text.find("//") + 2;
  if (!scheme || text.size() <= host) return "";
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7F) return "";
  return text.back() == '/' ? text : text + "/";
}

PageResult advert_page(const std::string& built, const std::string& letters,
                       const std::string& site_url,
                       const std::vector<std::pair<std::string, std::size_t>>& downloads) {
  const std::string board = escape(letters);
  const std::string title = board + " BBS advertisements";
  const std::string description =
      "The two MS-DOS advertisement programs of " + board +
      " BBS, running in the browser on an emulated VGA PC with an AdLib card: shaded balls "
      "turning over noise, a big scrolling font, FM music.";
  Page page(built);
  page.set("<title>", "</title>", title);
  page.set("<h1>", "</h1>", title);
  page.set("<p class=\"about\">", "</p>",
           board +
               " is a bulletin board; <b>loader</b> and <b>scroller</b>\n  are the two small "
               "MS-DOS programs that advertise it, running here on an emulated VGA PC\n  with an "
               "AdLib card.");
  page.set_meta("name=\"description\"", description);
  page.set_meta("property=\"og:title\"", title);
  page.set_meta("property=\"og:description\"", description);
  page.set_meta("property=\"og:image:alt\"", "The loader: the letters " + board +
                                                 " in shaded red balls over flickering grey noise");
  page.set_meta("property=\"og:image\"", escape(site_url) + "preview.png");
  // The page's own address, only where it is known: the built page's is another's.
  const std::string url_meta = "<meta property=\"og:url\" content=\"";
  if (const std::size_t at = page.html().find(url_meta); at != std::string::npos) {
    const std::size_t end = page.html().find('\n', at);
    page.html().erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }
  if (!site_url.empty()) {
    const std::size_t at = page.find_once("<meta property=\"og:image\" ");
    if (at != std::string::npos) page.html().insert(at, url_meta + escape(site_url) + "\">\n");
  }
  for (const auto& [name, bytes] : downloads) {
    const std::string link = "<a href=\"" + escape(name) + "\" download>" + escape(name) + "</a>, ";
    if (page.html().find(link) != std::string::npos) page.set(link, ":", size_text(bytes));
  }
  if (!page.error().empty()) return {"", page.error()};
  return {page.html(), ""};
}

}  // namespace advert
