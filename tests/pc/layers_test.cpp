// The seam holds: the programs (the loader, the scroller, radplay's) and their libraries reach the
// machine only through pc/pc.h, and include nothing of the hosts (no SDL, POSIX, Emscripten,
// standard streams, host/).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

// Calls f(file, line number, line, included header) for each #include in the .cpp and .h files
// under the given folders of the source tree; returns how many files it read.
template <typename F>
int for_each_include(std::initializer_list<const char*> layers, F&& f) {
  const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  int files = 0;
  for (const char* layer : layers) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(TEST_SOURCE_DIR) / layer)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      ++files;
      const std::string name = entry.path().lexically_relative(TEST_SOURCE_DIR).string();
      std::ifstream in(entry.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (std::regex_search(line, m, include)) f(name, number, line, m[1].str());
      }
    }
  }
  return files;
}

TEST(Layers, NothingAboveThePcIncludesTheHostOrThePcsInsides) {
  const std::regex forbidden(
      R"(^(SDL|emscripten|unistd\.h|sys/|windows\.h|iostream|fstream|host/|pc/(?!pc\.h$)))");
  const int files = for_each_include(
      {"vga", "rad", "maths", "loader", "scroller", "radplay", "assets"},
      [&](const std::string& name, int number, const std::string& line, const std::string& header) {
        if (std::regex_search(header, forbidden))
          ADD_FAILURE() << name << ":" << number << ": " << line;
      });
  EXPECT_GT(files, 20);  // the walk found the sources
}

// Each host keeps to its own platform: Emscripten only in host/web, which uses no SDL, and the
// PC below the hosts uses neither.
TEST(Layers, EachHostKeepsToItsPlatform) {
  const int files = for_each_include(
      {"pc", "host", "tools"},
      [](const std::string& name, int number, const std::string& line, const std::string& header) {
        const bool web = name.rfind("host/web/", 0) == 0;
        const bool pc = name.rfind("pc/", 0) == 0;
        const bool emscripten = header.rfind("emscripten", 0) == 0;
        const bool sdl = header.rfind("SDL", 0) == 0 || header.rfind("host/sdl/", 0) == 0;
        if ((emscripten && !web) || (web && sdl) || (pc && sdl))
          ADD_FAILURE() << name << ":" << number << ": " << line;
      });
  EXPECT_GT(files, 20);
}

}  // namespace
