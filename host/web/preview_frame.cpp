// The page's preview picture, made while the page is built: runs the loader on the emulated PC
// up to the preview's refresh and writes the picture (host/preview.h) as its RGB bytes, row
// after row, which web/make-site.mjs writes as preview.png.
//
//   preview_frame OUT
#include <cstdio>
#include <vector>

#include "host/preview.h"
#include "loader/loader.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: preview_frame OUT\n");
    return 2;
  }
  static host::ScannedFrame frame;
  if (!host::frame_at(pc::Program{"loader", loader_reset_globals, loader_main},
                      host::kPreviewRefresh, frame)) {
    std::fprintf(stderr, "preview_frame: the loader showed no picture at refresh %lu\n",
                 host::kPreviewRefresh);
    return 1;
  }
  const std::vector<std::uint8_t> picture = host::preview_picture(frame);
  std::FILE* f = std::fopen(argv[1], "wb");
  const bool ok = f != nullptr && std::fwrite(picture.data(), picture.size(), 1, f) == 1;
  if (f == nullptr || std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "preview_frame: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
