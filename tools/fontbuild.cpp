// fontbuild: turns the scroller's glyph drawings and palette description into the constant
// FontBlock and FontPalette.
//
//   fontbuild GLYPHS.txt PALETTE.txt OUT.cpp [OUT.bin]
//
// GLYPHS holds one drawing per glyph: a line "glyph C" (C the character), then 35 rows of 15
// cells, '#' for the letter and '.' for the background. Lines starting with ';' are comments.
// The builder shades every letter cell itself (see shade_glyph), so the drawings stay plain
// shapes. PALETTE is described in its own file. OUT.bin, when named, receives the block and the
// palette as raw bytes, for previews.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/command_line.h"
#include "tools/build_file.h"

namespace {

constexpr int kWidth = 15;
constexpr int kHeight = 35;
constexpr int kGlyphCount = 46;
constexpr int kHeaderBytes = 20;
constexpr int kBlockBytes = kHeaderBytes + kGlyphCount * (3 + kWidth * kHeight);  // 24308
// Twenty bytes that nothing reads; ended by the DOS end-of-file mark.
constexpr char kHeader[kHeaderBytes + 1] = "SCROLLER FONT 15x35\x1a";
// The codes the font carries, ascending.
constexpr char kCodes[] = "!'*,-./0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ[]";

// Shade levels from lightest to darkest and the colour index of each.
constexpr std::array<std::uint8_t, 15> kShadeIndex = {1, 2,  3,  4,  5,  6,  7, 8,
                                                      9, 10, 11, 12, 13, 14, 31};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  std::cerr << "fontbuild: " << where << ": " << what << "\n";
  std::exit(1);
}

using Grid = std::vector<std::string>;  // kHeight rows of kWidth cells

std::map<char, Grid> read_glyphs(const char* path) {
  std::ifstream in(path);
  if (!in) fail(path, "cannot open");
  std::map<char, Grid> glyphs;
  std::string line;
  int line_number = 0;
  char current = 0;
  while (std::getline(in, line)) {
    ++line_number;
    const std::string where = std::string(path) + ":" + std::to_string(line_number);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line.rfind("glyph ", 0) == 0) {
      if (line.size() != 7) fail(where, "expected \"glyph C\" with one character");
      current = line[6];
      if (glyphs.count(current)) fail(where, std::string("second drawing of ") + current);
      glyphs[current] = {};
      continue;
    }
    if (!current) fail(where, "row before the first \"glyph\" line");
    Grid& grid = glyphs[current];
    if (static_cast<int>(line.size()) != kWidth) fail(where, "a row is 15 cells wide");
    if (line.find_first_not_of("#.") != std::string::npos) fail(where, "cells are '#' or '.'");
    if (static_cast<int>(grid.size()) == kHeight) fail(where, "a glyph is 35 rows high");
    grid.push_back(line);
  }
  for (const auto& [code, grid] : glyphs)
    if (static_cast<int>(grid.size()) != kHeight)
      fail(path, std::string("glyph ") + code + " has " + std::to_string(grid.size()) + " rows");
  const std::string wanted = kCodes;
  for (char c : wanted)
    if (!glyphs.count(c)) fail(path, std::string("no drawing of ") + c);
  for (const auto& entry : glyphs)
    if (wanted.find(entry.first) == std::string::npos)
      fail(path, std::string("a drawing of ") + entry.first + ", which the font does not carry");
  return glyphs;
}

// The shading rule. The letter is a raised plate lit from the upper left: every cell gets a
// level from a top-to-bottom gradient (light above, dark below, like polished metal), and its
// two outermost rings of cells are a bevel, lighter where they face the light and darker where
// they face away. Distance to the background is counted in 4-neighbour steps; the edge of the
// cell counts as background, so strokes that touch it get their bevel there too.
std::array<std::uint8_t, kWidth * kHeight> shade_glyph(const Grid& grid) {
  auto ink = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < kWidth && y < kHeight && grid[y][x] == '#';
  };
  std::array<int, kWidth * kHeight> dist{};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) dist[y * kWidth + x] = ink(x, y) ? 1000 : 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        int& d = dist[y * kWidth + x];
        if (d == 0) continue;
        int best = 1000;
        const int nx[4] = {x - 1, x + 1, x, x};
        const int ny[4] = {y, y, y - 1, y + 1};
        for (int i = 0; i < 4; ++i) {
          const bool inside = nx[i] >= 0 && ny[i] >= 0 && nx[i] < kWidth && ny[i] < kHeight;
          best = std::min(best, inside ? dist[ny[i] * kWidth + nx[i]] : 0);
        }
        if (best + 1 < d) d = best + 1, changed = true;
      }
  }
  auto at = [&](int x, int y) {
    const bool inside = x >= 0 && y >= 0 && x < kWidth && y < kHeight;
    return inside ? dist[y * kWidth + x] : 0;
  };
  const double light_x = -0.8, light_y = -0.6;  // towards the light: left and up
  std::array<std::uint8_t, kWidth * kHeight> out{};
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int d = at(x, y);
      if (d == 0) continue;  // background
      double level = 2.0 + 8.0 * y / (kHeight - 1);
      if (d <= 2) {
        // The outward normal points down the distance slope.
        const double nx = -(at(x + 1, y) - at(x - 1, y));
        const double ny = -(at(x, y + 1) - at(x, y - 1));
        const double length = std::sqrt(nx * nx + ny * ny);
        if (length > 0) {
          const double facing = (nx * light_x + ny * light_y) / length;  // -1 .. 1
          level -= facing * (d == 1 ? 5.0 : 2.5);
        }
      }
      const int shade = std::clamp(static_cast<int>(std::lround(level)), 0, 14);
      out[y * kWidth + x] = kShadeIndex[shade];
    }
  return out;
}

std::array<std::uint8_t, 768> read_palette(const char* path) {
  std::ifstream in(path);
  if (!in) fail(path, "cannot open");
  std::array<std::uint8_t, 768> rgb{};
  std::string line;
  int line_number = 0;
  auto level = [&](const std::string& where, int v) {
    if (v < 0 || v > 63) fail(where, "levels are 0 to 63");
    return static_cast<std::uint8_t>(v);
  };
  while (std::getline(in, line)) {
    ++line_number;
    const std::string where = std::string(path) + ":" + std::to_string(line_number);
    const auto comment = line.find(';');
    if (comment != std::string::npos) line.erase(comment);
    std::istringstream words(line);
    std::string verb;
    if (!(words >> verb)) continue;
    if (verb == "set") {
      int i, r, g, b;
      if (!(words >> i >> r >> g >> b) || i < 0 || i > 255) fail(where, "set I R G B");
      rgb[3 * i] = level(where, r), rgb[3 * i + 1] = level(where, g);
      rgb[3 * i + 2] = level(where, b);
    } else if (verb == "ramp") {
      int first, last, from[3], to[3];
      if (!(words >> first >> last >> from[0] >> from[1] >> from[2] >> to[0] >> to[1] >> to[2]) ||
          first < 0 || last > 255 || last <= first)
        fail(where, "ramp I J R G B R G B, with I < J");
      for (int i = first; i <= last; ++i)
        for (int c = 0; c < 3; ++c) {
          const double t = static_cast<double>(i - first) / (last - first);
          rgb[3 * i + c] =
              level(where, static_cast<int>(std::lround(from[c] + t * (to[c] - from[c]))));
        }
    } else {
      fail(where, "unknown line \"" + verb + "\"");
    }
    std::string rest;
    if (words >> rest) fail(where, "extra words at the end");
  }
  return rgb;
}

const host::cli::Program kProgram{
    .name = "fontbuild",
    .summary = "turn the scroller's glyph drawings and palette into its font's tables",
    .usage = "GLYPHS.txt PALETTE.txt OUT.cpp [OUT.bin]",
    .about =
        "Shades every glyph's letter cells and writes FontBlock and FontPalette as a C++ "
        "source, and as raw bytes to OUT.bin when it is named.",
    .operands = host::cli::Complete::file,
};

}  // namespace

int main(int argc, char** argv) {
  const host::cli::Parsed parsed = host::cli::parse_with({}, argc, argv, {});
  std::string error = parsed.error;
  const std::vector<std::string>& files = parsed.operands;
  if (error.empty() && !parsed.help && !parsed.version && (files.size() < 3 || files.size() > 4))
    error = "needs GLYPHS.txt PALETTE.txt OUT.cpp [OUT.bin] (try --help)";
  if (!error.empty()) {
    std::cerr << "fontbuild: " << error << "\n";
    return 2;
  }
  if (parsed.help || parsed.version)
    return host::cli::answer(host::cli::Command{&kProgram, {}}, parsed.help);
  const auto glyphs = read_glyphs(files[0].c_str());
  const auto palette = read_palette(files[1].c_str());

  std::vector<std::uint8_t> block(kHeader, kHeader + kHeaderBytes);
  for (const auto& [code, grid] : glyphs) {  // std::map: ascending codes
    block.push_back(static_cast<std::uint8_t>(code));
    block.push_back(kWidth);
    block.push_back(kHeight);
    const auto pixels = shade_glyph(grid);
    block.insert(block.end(), pixels.begin(), pixels.end());
  }
  if (static_cast<int>(block.size()) != kBlockBytes) fail(files[0], "block size is wrong");

  std::ostringstream cpp;
  cpp << "// Generated by fontbuild from font_glyphs.txt and font_palette.txt. Do not edit.\n"
      << "#include \"assets/font_data.h\"\n\n"
      << "const FontImage FontData = {\n  {";
  auto bytes = [&](const std::uint8_t* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      cpp << (i % 24 == 0 ? "\n    " : " ") << static_cast<int>(data[i]) << ",";
  };
  bytes(block.data(), block.size());
  cpp << "\n  },\n  {";
  bytes(palette.data(), palette.size());
  cpp << "\n  },\n};\n";

  if (!tools::write_built_file(files[2], cpp.str())) fail(files[2], "cannot write");
  if (files.size() == 4) {
    std::string raw(block.begin(), block.end());
    raw.append(palette.begin(), palette.end());
    if (!tools::write_built_file(files[3], raw)) fail(files[3], "cannot write");
  }
  return 0;
}
