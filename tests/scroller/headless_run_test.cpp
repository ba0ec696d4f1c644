// The scroller program end to end through the headless host: frames as PNG files, the final
// text screen, the exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "advert/content.h"
#include "tests/scroller/scroller_support.h"
#include "tests/support/files.h"
#include "tests/support/test_dir.h"

namespace {

using test::slurp;

namespace fs = std::filesystem;

const std::string kProgram = std::string(TEST_BINARY_DIR) + "/bin/scroller";

class HeadlessScroller : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kProgram)) GTEST_SKIP() << "the scroller program is not built";
    dir_ = test::fresh_test_dir("scroller_headless");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  int run(const std::string& args) const {
    const int status = std::system((kProgram + " --headless " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The PNG files of a run, by refresh number.
  std::vector<std::pair<int, std::string>> frames(const std::string& prefix) const {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) != 0 || e.path().extension() != ".png") continue;
      out.emplace_back(std::stoi(name.substr(prefix.size())), slurp(e.path()));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
// An entry of an indexed PNG's palette, levels widened from the DAC's 6 bits.
Rgb palette_entry(const std::string& png, int index) {
  const std::size_t plte = png.find("PLTE");
  if (plte == std::string::npos) return {-1, -1, -1};
  const auto at = [&](int i) { return static_cast<unsigned char>(png[plte + 4 + 3 * index + i]); };
  return {at(0), at(1), at(2)};
}
constexpr int widen(int v) { return (v << 2) | (v >> 4); }

TEST_F(HeadlessScroller, SweepAndScrollFramesThenTheClosingLines) {
  const std::string args =
      "--key-at 4 --png " + path("a%d.png") + " --png-at 0.7,3.5 --text-raw " + path("a.raw");
  ASSERT_EQ(run(args), 0);
  const auto shots = frames("a");
  ASSERT_EQ(shots.size(), 2u);
  for (const auto& [number, png] : shots) {
    ASSERT_EQ(png.rfind("\x89PNG\r\n\x1a\n", 0), 0u);
    const std::size_t ihdr = png.find("IHDR");
    ASSERT_NE(ihdr, std::string::npos);
    EXPECT_EQ(png.substr(ihdr + 4, 8), std::string("\0\0\x01\x40\0\0\0\xc8", 8));  // 320 x 200
    EXPECT_EQ(png[ihdr + 13], 3);                                                  // indexed
    EXPECT_EQ(palette_entry(png, 1), (Rgb{widen(60), widen(60), widen(60)}));  // the font palette
  }
  // The sweep is drawn in full blue; in the scroll the lines take a colour of the message index
  // and the separator colour is black.
  EXPECT_EQ(palette_entry(shots[0].second, 100), (Rgb{0, 0, 255}));
  const Rgb line = palette_entry(shots[1].second, 100);
  bool from_index = false;
  for (int k = 1; k <= 254; ++k) {
    from_index =
        from_index || line == Rgb{widen((5 * k + 5) % 256 % 64), widen((5 * k + 15) % 256 % 64),
                                  widen((5 * k + 25) % 256 % 64)};
  }
  EXPECT_TRUE(from_index);
  EXPECT_EQ(palette_entry(shots[1].second, 226), (Rgb{0, 0, 0}));
  EXPECT_NE(shots[0].second, shots[1].second);

  std::string expected;
  for (int row = 0; row < 25; ++row) {
    const std::string text = row < 8 ? scroller_test::closing_lines()[row] : std::string{};
    for (int col = 0; col < 80; ++col) {
      expected += col < static_cast<int>(text.size()) ? text[col] : ' ';
      expected += '\x07';
    }
  }
  EXPECT_EQ(slurp(path("a.raw")), expected);

  // The same command line gives the same files, byte for byte.
  ASSERT_EQ(
      run("--key-at 4 --png " + path("b%d.png") + " --png-at 0.7,3.5 --text-raw " + path("b.raw")),
      0);
  EXPECT_EQ(frames("b"), shots);
  EXPECT_EQ(slurp(path("b.raw")), expected);
}

TEST_F(HeadlessScroller, NoHeapForTheGlyphsEndsWith203) {
  EXPECT_EQ(run("--key-at 1 --heap 8000"), 203);
}

}  // namespace
