// The fuzz target's seed modules, and every input it ever crashed on (kept under
// fuzz/regressions with a name that says what it found), through the validation and the
// player on the emulated PC. Each is held in a block of exactly its length, so a read past the
// end shows up in a sanitizer build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "rad/validate.h"
#include "tests/rad/player_run.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputs() {
  std::vector<fs::path> files;
  for (const char* dir : {"fuzz/corpus", "fuzz/regressions"}) {
    const fs::path d = fs::path(TEST_SOURCE_DIR) / dir;
    if (!fs::is_directory(d)) continue;
    for (const auto& entry : fs::directory_iterator(d)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzInputs, ValidateAndPlayWithoutReadingOutsideTheModule) {
  const std::vector<fs::path> files = inputs();
  ASSERT_FALSE(files.empty());
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const RadValidation v = rad_validate(bytes.data(), bytes.size());
    if (bytes.size() > 0xFFFF) continue;
    const radtest::Play p = radtest::play(bytes, 3000);
    EXPECT_EQ(p.exit_code, 0) << f.filename();
    if (v.ok()) {
      EXPECT_EQ(p.status, 0) << f.filename();
    }
  }
}

}  // namespace
