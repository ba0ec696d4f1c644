// The layers hold: each folder includes only from its own and the layers below it; the programs
// (the loader, the scroller, radplay's), their libraries and the DOS build reach the machine
// only through pc/pc.h and include nothing of the hosts (no SDL, POSIX, Emscripten, standard
// streams, host/); each host keeps to its platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <set>
#include <string>
#include <vector>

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

// The DOS build implements pc/pc.h on a real PC, freestanding, over the same sources. Of the
// advert codec it takes advert/content.h alone, which is as freestanding as they are; the rest
// of advert/ reads advert files for the hosts and tools.
TEST(Layers, NothingAboveThePcIncludesTheHostOrThePcsInsides) {
  const std::regex forbidden(
      R"(^(SDL|emscripten|unistd\.h|sys/|windows\.h|iostream|fstream|host/|pc/(?!pc\.h$)))");
  const auto check = [&](const std::string& name, int number, const std::string& line,
                         const std::string& header) {
    if (std::regex_search(header, forbidden))
      ADD_FAILURE() << name << ":" << number << ": " << line;
    if (header.rfind("advert/", 0) == 0 && header != "advert/content.h")
      ADD_FAILURE() << name << ":" << number << ": only advert/content.h is freestanding: " << line;
  };
  const int files = for_each_include(
      {"console", "vga", "rad", "maths", "loader", "scroller", "radplay", "assets", "dos"}, check);
  EXPECT_GT(files, 20);  // the walk found the sources
  int codec = 0;
  for_each_include({"advert"}, [&](const std::string& name, int number, const std::string& line,
                                   const std::string& header) {
    if (name != "advert/content.h") return;
    ++codec;
    check(name, number, line, header);
  });
  EXPECT_GT(codec, 0);
}

// The folders of the tree, from the bottom layer up. A file includes from its own folder and
// from the layers below its own: never from another folder of its layer, never from above.
const std::vector<std::vector<std::string>> kLayers = {
    {"pc"},                             // the emulated PC, with its seams pc/pc.h and pc/host.h
    {"maths", "console"},               // libraries over the PC alone: arithmetic; the text console
    {"vga", "rad"},                     // graphics, which starts the console; the music player
    {"assets"},                         // the embedded data
    {"advert"},                         // the advert codec: its fields, the block, the reader
    {"loader", "scroller", "radplay"},  // the programs
    {"dos", "host"},                    // what runs them: a real PC under DOS; the hosts
    {"tools", "bench", "fuzz"},         // the command-line tools, the benchmarks, the fuzzers
};

int layer_of(const std::string& folder) {
  for (std::size_t i = 0; i < kLayers.size(); ++i) {
    for (const std::string& f : kLayers[i])
      if (f == folder) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> all_layer_folders() {
  std::vector<std::string> folders;
  for (const auto& layer : kLayers) folders.insert(folders.end(), layer.begin(), layer.end());
  return folders;
}

// Every folder of the tree with C++ sources is in a layer (the tests stand above them all).
TEST(Layers, EveryFolderOfSourcesHasItsLayer) {
  const std::set<std::string> outside = {"tests", "build", "docs", "web", "scripts"};
  for (const auto& entry : fs::directory_iterator(TEST_SOURCE_DIR)) {
    const std::string folder = entry.path().filename().string();
    if (!entry.is_directory() || folder[0] == '.' || outside.count(folder) ||
        folder.rfind("build", 0) == 0)
      continue;
    bool sources = false;
    for (const auto& file : fs::recursive_directory_iterator(entry.path())) {
      const std::string ext = file.path().extension().string();
      sources = sources || ext == ".cpp" || ext == ".h";
    }
    if (sources) {
      EXPECT_GE(layer_of(folder), 0) << folder << "/ is in no layer";
    }
  }
}

// No include runs back up a layer, or across to another folder of the same layer; and every
// include of the tree names its folder.
TEST(Layers, NoIncludeRunsBackUpALayer) {
  const std::vector<std::string> folders = all_layer_folders();
  int arrows = 0;
  for (const std::string& folder : folders) {
    const int from = layer_of(folder);
    for_each_include({folder.c_str()}, [&](const std::string& name, int number,
                                           const std::string& line, const std::string& header) {
      const std::size_t slash = header.find('/');
      const bool quoted = line.find('"') != std::string::npos;
      if (slash == std::string::npos) {
        if (quoted) ADD_FAILURE() << name << ":" << number << ": names no folder: " << line;
        return;
      }
      const std::string to_folder = header.substr(0, slash);
      const int to = layer_of(to_folder);
      if (to < 0) {
        if (quoted) ADD_FAILURE() << name << ":" << number << ": not of a layer: " << line;
        return;
      }
      ++arrows;
      if (to_folder != folder && to >= from)
        ADD_FAILURE() << name << ":" << number << ": " << folder << "/ may not include from "
                      << to_folder << "/: " << line;
    });
  }
  EXPECT_GT(arrows, 200);  // the walk found the includes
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

// The sound chip's stages (pc/opl2/) are its own: everything else sees the chip through
// pc/opl2.h.
TEST(Layers, OnlyTheChipIncludesItsStages) {
  const int files = for_each_include(
      {"host", "tools", "bench", "fuzz", "tests"},
      [](const std::string& name, int number, const std::string& line, const std::string& header) {
        if (header.rfind("pc/opl2/", 0) == 0)
          ADD_FAILURE() << name << ":" << number << ": " << line;
      });
  EXPECT_GT(files, 20);
}

}  // namespace
