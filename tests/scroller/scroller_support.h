// Shared pieces of the scroller's tests: running code on a fresh emulated PC with the
// scroller's globals reset, and reading the embedded font block.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "advert/content.h"
#include "assets/font_data.h"
#include "pc/host.h"
#include "scroller/scroller.h"

namespace scroller_test {

// The closing lines of the scroller's own content.
inline std::vector<std::string> closing_lines(const ScrollerContent& c = DefaultScrollerContent) {
  std::vector<std::string> lines;
  const std::uint8_t* p = c.ClosingLines;
  for (int k = 0; k < c.closing_line_count; ++k, p += 1 + p[0])
    lines.emplace_back(reinterpret_cast<const char*>(p + 1), p[0]);
  return lines;
}

inline std::function<void()>& pc_body() {
  static std::function<void()> body;
  return body;
}

// Runs a piece of test code as the program of a freshly powered-on PC; returns the exit code.
inline int run_in_pc(std::function<void()> body, const pc::Config& config = {}) {
  pc_body() = std::move(body);
  pc::Host host;
  const pc::Program program{"scroller-test", scroller_reset_globals, [] { pc_body()(); }};
  return pc::run(program, host, config);
}

struct GlyphRecord {
  std::uint8_t code, width, height;
  std::vector<std::uint8_t> pixels;
};

// The records of a block, walked as the format defines them.
inline std::vector<GlyphRecord> walk_records(const std::uint8_t* block, std::uint32_t bytes) {
  std::vector<GlyphRecord> out;
  std::uint32_t p = 20;
  while (p + 3 <= bytes) {
    GlyphRecord r{block[p], block[p + 1], block[p + 2], {}};
    p += 3;
    const std::uint32_t size = r.width * r.height;
    if (p + size > bytes) break;
    r.pixels.assign(block + p, block + p + size);
    p += size;
    out.push_back(std::move(r));
  }
  return out;
}

inline std::map<std::uint8_t, GlyphRecord> embedded_glyphs() {
  std::map<std::uint8_t, GlyphRecord> m;
  for (auto& r : walk_records(FontData.block, kFontBlockBytes)) m[r.code] = r;
  return m;
}

}  // namespace scroller_test
