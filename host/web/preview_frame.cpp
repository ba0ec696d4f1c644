// The frame of the page's preview picture, taken while the page is built: runs the loader on the
// emulated PC up to a refresh and writes that refresh as it was scanned out, 64000 indices then
// the 768 levels of the DAC (web/make-site.mjs turns it into the picture).
//
//   preview_frame REFRESH OUT
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "loader/loader.h"
#include "pc/host.h"
#include "pc/pc.h"

namespace {

class FrameGrab : public pc::Host {
 public:
  explicit FrameGrab(unsigned long refresh) : refresh_(refresh) {}
  void on_frame(const pc::Frame& frame) override {
    if (taken_ || frame.number < refresh_ || frame.pixels == nullptr) return;
    std::memcpy(bytes_, frame.pixels, 64000);
    std::memcpy(bytes_ + 64000, frame.dac, 768);
    taken_ = true;
    pc::request_halt(0);
  }
  bool taken_ = false;
  unsigned char bytes_[64000 + 768] = {};

 private:
  unsigned long refresh_;
};

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const unsigned long refresh = argc == 3 ? std::strtoul(argv[1], &end, 10) : 0;
  if (argc != 3 || end == argv[1] || *end != '\0' || refresh == 0) {
    std::fprintf(stderr, "usage: preview_frame REFRESH OUT\n");
    return 2;
  }
  static FrameGrab grab(refresh);
  pc::run(pc::Program{"loader", loader_reset_globals, loader_main}, grab, pc::Config{});
  if (!grab.taken_) {
    std::fprintf(stderr, "preview_frame: the loader showed no picture at refresh %lu\n", refresh);
    return 1;
  }
  std::FILE* f = std::fopen(argv[2], "wb");
  const bool ok = f != nullptr && std::fwrite(grab.bytes_, sizeof grab.bytes_, 1, f) == 1;
  if (f == nullptr || std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "preview_frame: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
