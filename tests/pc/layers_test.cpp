// The seam holds: the programs and their libraries reach the machine only through pc/pc.h, and
// include nothing of the hosts (no SDL, POSIX, Emscripten, standard streams, host/).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(Layers, NothingAboveThePcIncludesTheHostOrThePcsInsides) {
  const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  const std::regex forbidden(
      R"(^(SDL|emscripten|unistd\.h|sys/|windows\.h|iostream|fstream|host/|pc/(?!pc\.h$)))");
  int files = 0;
  for (const char* layer : {"vga", "rad", "maths", "loader", "scroller", "assets"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(TEST_SOURCE_DIR) / layer)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (std::regex_search(line, m, include) && std::regex_search(m[1].str(), forbidden)) {
          ADD_FAILURE() << entry.path().lexically_relative(TEST_SOURCE_DIR).string() << ":"
                        << number << ": " << line;
        }
      }
    }
  }
  EXPECT_GT(files, 20);  // the walk found the sources
}

// Each host keeps to its own platform: Emscripten only in host/web, which uses no SDL, and the
// PC below the hosts uses neither.
TEST(Layers, EachHostKeepsToItsPlatform) {
  const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  int files = 0;
  for (const char* layer : {"pc", "host", "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(TEST_SOURCE_DIR) / layer)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      ++files;
      const std::string name = entry.path().lexically_relative(TEST_SOURCE_DIR).string();
      const bool web = name.rfind("host/web/", 0) == 0;
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        const std::string header = m[1].str();
        const bool emscripten = header.rfind("emscripten", 0) == 0;
        const bool sdl = header.rfind("SDL", 0) == 0 || header.rfind("host/sdl/", 0) == 0;
        if ((emscripten && !web) || (web && sdl) || (layer == std::string("pc") && sdl)) {
          ADD_FAILURE() << name << ":" << number << ": " << line;
        }
      }
    }
  }
  EXPECT_GT(files, 20);
}

}  // namespace
