#include "host/png.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>

namespace host {
namespace {

// libpng's output and its errors go through the file, so that a failure is reported once, in
// our words: libpng prints nothing of its own. A file is an OutputFile, or the bytes in memory.
template <typename File>
void write_to_file(png_structp png, png_bytep data, png_size_t bytes) {
  auto* file = static_cast<File*>(png_get_io_ptr(png));
  if (!file->write(data, bytes)) png_error(png, "write");
}
void flush_nothing(png_structp) {}

template <typename File>
struct ErrorTarget {
  File* file;
};

template <typename File>
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* target = static_cast<ErrorTarget<File>*>(png_get_error_ptr(png));
  target->file->fail(std::string("PNG encoder: ") + message);  // kept only if none came first
  png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

struct Memory {
  std::vector<std::uint8_t> bytes;
  bool failed = false;
  bool write(const void* data, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), b, b + n);
    return true;
  }
  bool fail(const std::string&) {
    failed = true;
    return false;
  }
  bool close() { return !failed; }
};

// Writes a PNG through libpng: `header` sets the image's chunks before its rows, `row(y)` is
// row y's bytes.
template <typename File, typename Header, typename Row>
bool write_png(File& file, int height, Header header, Row row) {
  ErrorTarget<File> target{&file};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &target, on_error<File>, on_warning);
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
  png_set_write_fn(png, &file, write_to_file<File>, flush_nothing);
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

std::vector<std::uint8_t> rgb_png(const std::uint8_t* rgb, int width, int height) {
  const auto header = [width, height](png_structp png, png_infop info) {
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
  };
  Memory memory;
  const bool written = write_png(memory, height, header,
                                 [rgb, width](int y) { return rgb + std::size_t(3) * width * y; });
  return written ? memory.bytes : std::vector<std::uint8_t>{};
}

RgbPicture read_rgb_png(const std::uint8_t* bytes, std::size_t size) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  RgbPicture out;
  if (!png_image_begin_read_from_memory(&image, bytes, size)) return out;
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

}  // namespace host
