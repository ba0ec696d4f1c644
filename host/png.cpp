#include "host/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

std::string write_indexed_png(const std::string& path, const std::uint8_t* pixels,
                              const std::uint8_t* dac) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "cannot write " + path + ": " + std::strerror(errno);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    std::fclose(f);
    return "cannot write " + path + ": PNG encoder failed";
  }
  png_init_io(png, f);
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
  png_write_info(png, info);
  for (int y = 0; y < 200; ++y) png_write_row(png, const_cast<png_bytep>(pixels + 320 * y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  const bool ok = std::fclose(f) == 0;
  return ok ? std::string() : "cannot write " + path + ": " + std::strerror(errno);
}

}  // namespace host
