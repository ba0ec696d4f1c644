#include "host/png.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>

namespace host {
namespace {

// libpng's output and its errors go through the file, so that a failure is reported once, in
// our words: libpng prints nothing of its own.
void write_to_file(png_structp png, png_bytep data, png_size_t bytes) {
  auto* file = static_cast<OutputFile*>(png_get_io_ptr(png));
  if (!file->write(data, bytes)) png_error(png, "write");
}
void flush_nothing(png_structp) {}

struct ErrorTarget {
  OutputFile* file;
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* target = static_cast<ErrorTarget*>(png_get_error_ptr(png));
  target->file->fail(std::string("PNG encoder: ") + message);  // kept only if none came first
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// Writes a PNG through libpng: `header` sets the image's chunks before its rows, `row(y)` is
// row y's bytes.
template <typename Header, typename Row>
bool write_png(OutputFile& file, int height, Header header, Row row) {
  ErrorTarget target{&file};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    file.fail("out of memory");
    file.close();
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    file.close();
    return false;
  }
  png_set_write_fn(png, &file, write_to_file, flush_nothing);
  header(png, info);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(row(y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file.close();
}

}  // namespace

bool write_indexed_png(OutputFile& file, const std::uint8_t* pixels, const std::uint8_t* dac) {
  const auto header = [dac](png_structp png, png_infop info) {
    png_set_IHDR(png, info, 320, 200, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
      palette[i].red = widen_dac_level(dac[3 * i]);
      palette[i].green = widen_dac_level(dac[3 * i + 1]);
      palette[i].blue = widen_dac_level(dac[3 * i + 2]);
    }
    png_set_PLTE(png, info, palette, 256);
    // 320x200 shown at 4:3: each pixel is 1.2 times as tall as it is wide (5 wide per 6 tall).
    png_set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);
  };
  return write_png(file, 200, header, [pixels](int y) { return pixels + 320 * y; });
}

bool write_rgb_png(OutputFile& file, const std::uint8_t* rgb, int width, int height) {
  const auto header = [width, height](png_structp png, png_infop info) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
  };
  return write_png(file, height, header,
                   [rgb, width](int y) { return rgb + std::size_t(3) * width * y; });
}

}  // namespace host
