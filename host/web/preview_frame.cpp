// What the page shows beside the programs, made while the page is built (host/preview.h): runs
// the loader on the emulated PC up to the preview's refresh and writes, into a folder, the
// preview as its RGB bytes row after row (preview.rgb), each icon the same way (icon-N.rgb),
// and the texts of the pictures as HTML (strip-items.html, message.html); web/make-site.mjs
// turns them into the page's PNG files and puts the texts into the page.
//
//   preview_frame DIR
#include <cstdio>
#include <string>
#include <vector>

#include "host/preview.h"
#include "loader/loader.h"

namespace {

bool write(const std::string& path, const void* bytes, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const bool ok = f != nullptr && (size == 0 || std::fwrite(bytes, size, 1, f) == 1);
  if (f == nullptr || std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "preview_frame: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

bool write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  return write(path, bytes.data(), bytes.size());
}

bool write(const std::string& path, const std::string& text) {
  return write(path, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: preview_frame DIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  static host::ScannedFrame frame;
  if (!host::frame_at(pc::Program{"loader", loader_reset_globals, loader_main},
                      host::kPreviewRefresh, frame)) {
    std::fprintf(stderr, "preview_frame: the loader showed no picture at refresh %lu\n",
                 host::kPreviewRefresh);
    return 1;
  }
  bool ok = write(dir + "preview.rgb", host::preview_picture(frame));
  for (const int size : host::kIconSizes)
    ok =
        ok && write(dir + "icon-" + std::to_string(size) + ".rgb", host::icon_picture(frame, size));
  const host::PictureTexts texts = host::picture_texts_html();
  ok = ok && write(dir + "strip-items.html", texts.strip_items) &&
       write(dir + "message.html", texts.message);
  return ok ? 0 : 1;
}
