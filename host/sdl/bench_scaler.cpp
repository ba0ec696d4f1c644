// The CPU scaler's cost per frame for each filter at a few window sizes: what the window host
// spends on the picture when no graphics processor scales it.
//   bench_scaler [FRAMES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/sdl/scaler.h"

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  std::vector<std::uint8_t> pixels(64000);
  for (int i = 0; i < 64000; ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
  std::uint32_t palette[256];
  for (int i = 0; i < 256; ++i)
    palette[i] = 0xFF000000u | static_cast<std::uint32_t>(i) * 0x010203u;
  const struct {
    const char* name;
    host::Filter filter;
  } filters[] = {{"nearest", host::Filter::nearest},
                 {"sharp", host::Filter::sharp},
                 {"linear", host::Filter::linear}};
  const int sizes[][2] = {{640, 480}, {960, 720}, {1440, 1080}, {2880, 2160}};
  std::printf("%-8s", "filter");
  for (const auto& s : sizes) std::printf(" %9dx%-5d", s[0], s[1]);
  std::printf("   (ms per frame, %d frames)\n", frames);
  for (const auto& f : filters) {
    std::printf("%-8s", f.name);
    for (const auto& s : sizes) {
      host::Scaler scaler;
      scaler.configure(s[0], s[1], f.filter);
      std::vector<std::uint32_t> out(static_cast<std::size_t>(s[0]) * s[1]);
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < frames; ++i) scaler.scale(pixels.data(), palette, out.data(), s[0]);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      std::printf(" %15.3f", ms / frames);
    }
    std::printf("\n");
  }
}
