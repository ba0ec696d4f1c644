// The layers hold: each folder includes only from its own and the layers below it; the programs
// (the loader, the scroller, radplay's), their libraries and the DOS build reach the machine
// only through pc/pc.h and include nothing of the hosts (no SDL, POSIX, Emscripten, standard
// streams, host/); each host keeps to its platform, and none includes another.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The layers of the tree as layers.txt lists them, bottom first: the folders of each, and those
// that build for DOS too (marked *).
struct Layers {
  std::vector<std::vector<std::string>> folders;
  std::set<std::string> freestanding;
};

const Layers& layers() {
  static const Layers l = [] {
    Layers out;
    std::ifstream in(fs::path(TEST_SOURCE_DIR) / "layers.txt");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::vector<std::string> layer;
      for (std::string w; words >> w;) {
        if (w.back() == '*') {
          w.pop_back();
          out.freestanding.insert(w);
        }
        layer.push_back(w);
      }
      out.folders.push_back(layer);
    }
    return out;
  }();
  return l;
}

std::vector<std::string> all_layer_folders() {
  std::vector<std::string> folders;
  for (const auto& layer : layers().folders)
    folders.insert(folders.end(), layer.begin(), layer.end());
  return folders;
}

int layer_of(const std::string& folder) {
  for (std::size_t i = 0; i < layers().folders.size(); ++i) {
    for (const std::string& f : layers().folders[i])
      if (f == folder) return static_cast<int>(i);
  }
  return -1;
}

// The folder of the layers that a path of the tree (a file, or the header an include names)
// lies in: the longest one that holds it, so host/sdl/scaler.h is host/sdl's and host/png.h the
// kit's. Outside the layers, its first folder (tests, web, ...).
std::string folder_of(const std::string& path) {
  std::string best;
  for (const std::string& f : all_layer_folders())
    if (path.rfind(f + "/", 0) == 0 && f.size() > best.size()) best = f;
  return best.empty() ? path.substr(0, path.find('/')) : best;
}

bool is_source(const fs::path& p) { return p.extension() == ".cpp" || p.extension() == ".h"; }

// The tree's own folders, build folders and hidden ones aside.
bool is_tree_folder(const fs::directory_entry& e) {
  const std::string name = e.path().filename().string();
  return e.is_directory() && name[0] != '.' && name.rfind("build", 0) != 0 &&
         name != "node_modules";
}

// Every .cpp and .h of the tree, by its path from the top.
const std::vector<std::string>& source_files() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    for (const auto& top : fs::directory_iterator(TEST_SOURCE_DIR)) {
      if (!is_tree_folder(top)) continue;
      for (auto it = fs::recursive_directory_iterator(top.path());
           it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && !is_tree_folder(*it)) it.disable_recursion_pending();
        if (it->is_regular_file() && is_source(it->path()))
          out.push_back(it->path().lexically_relative(TEST_SOURCE_DIR).string());
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }();
  return files;
}

// Calls f(file, line number, line, included header) for each #include of the files whose folder
// (folder_of) is one of `folders`, or of every file when `folders` is empty; returns how many
// files it read.
template <typename F>
int for_each_include(const std::set<std::string>& folders, F&& f) {
  const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  int files = 0;
  for (const std::string& name : source_files()) {
    if (!folders.empty() && folders.count(folder_of(name)) == 0) continue;
    ++files;
    std::ifstream in(fs::path(TEST_SOURCE_DIR) / name);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch m;
      if (std::regex_search(line, m, include)) f(name, number, line, m[1].str());
    }
  }
  return files;
}

// The DOS build implements pc/pc.h on a real PC, freestanding, over the same sources. Of the
// advert codec (advert/, which reads advert files for the hosts and tools) it takes
// advert/content.h alone, which keeps to the same rule.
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
  const int files = for_each_include(layers().freestanding, check);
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

// Every folder of the tree with C++ sources is in a layer (the tests stand above them all); in a
// folder of the layers whose sub-folders are layers of their own (host/, the kit, whose hosts
// are its sub-folders), so is every sub-folder.
TEST(Layers, EveryFolderOfSourcesHasItsLayer) {
  const std::set<std::string> outside = {"tests", "docs", "web", "scripts"};
  const std::vector<std::string> folders = all_layer_folders();
  std::set<std::string> with_layers_inside;
  for (const std::string& f : folders)
    if (f.find('/') != std::string::npos) with_layers_inside.insert(f.substr(0, f.rfind('/')));
  std::set<std::string> seen;
  for (const std::string& file : source_files()) {
    const std::string top = file.substr(0, file.find('/'));
    if (outside.count(top) || file.find('/') == std::string::npos) continue;
    std::string folder = top;
    const std::string rest = file.substr(top.size() + 1);
    if (with_layers_inside.count(top) && rest.find('/') != std::string::npos)
      folder += "/" + rest.substr(0, rest.find('/'));
    if (seen.insert(folder).second) {
      EXPECT_GE(layer_of(folder), 0) << folder << "/ is in no layer";
    }
  }
  EXPECT_GT(seen.size(), 15u);
}

// No include runs back up a layer, or across to another folder of the same layer (one host to
// another, say); and every include of the tree names its folder.
TEST(Layers, NoIncludeRunsBackUpALayer) {
  const std::vector<std::string> folders = all_layer_folders();
  int arrows = 0;
  const int files = for_each_include(
      {folders.begin(), folders.end()},
      [&](const std::string& name, int number, const std::string& line, const std::string& header) {
        const bool quoted = line.find('"') != std::string::npos;
        if (header.find('/') == std::string::npos) {
          if (quoted) ADD_FAILURE() << name << ":" << number << ": names no folder: " << line;
          return;
        }
        const std::string folder = folder_of(name);
        const std::string to_folder = folder_of(header);
        const int from = layer_of(folder), to = layer_of(to_folder);
        if (to < 0) {
          if (quoted) ADD_FAILURE() << name << ":" << number << ": not of a layer: " << line;
          return;
        }
        ++arrows;
        if (to_folder != folder && to >= from)
          ADD_FAILURE() << name << ":" << number << ": " << folder << "/ may not include from "
                        << to_folder << "/: " << line;
      });
  EXPECT_GT(files, 100);
  EXPECT_GT(arrows, 200);  // the walk found the includes
}

// Each host keeps to its own platform: SDL only in host/sdl, Emscripten only in host/web, and
// neither anywhere else in the layers.
TEST(Layers, EachHostKeepsToItsPlatform) {
  const std::vector<std::string> folders = all_layer_folders();
  const int files = for_each_include(
      {folders.begin(), folders.end()},
      [](const std::string& name, int number, const std::string& line, const std::string& header) {
        const std::string folder = folder_of(name);
        const bool emscripten = header.rfind("emscripten", 0) == 0;
        const bool sdl = header.rfind("SDL", 0) == 0;
        if ((emscripten && folder != "host/web") || (sdl && folder != "host/sdl"))
          ADD_FAILURE() << name << ":" << number << ": " << line;
      });
  EXPECT_GT(files, 100);
}

// The sound chip's stages (pc/opl2/) are its own: everything else sees the chip through
// pc/opl2.h.
TEST(Layers, OnlyTheChipIncludesItsStages) {
  const int files = for_each_include({}, [](const std::string& name, int number,
                                            const std::string& line, const std::string& header) {
    if (header.rfind("pc/opl2/", 0) == 0 && name.rfind("pc/", 0) != 0)
      ADD_FAILURE() << name << ":" << number << ": " << line;
  });
  EXPECT_GT(files, 100);
}

// HACKING.md's drawing of the layers shows the layers of the list, top first: each line that
// starts with folders ("tools/  bench/  fuzz/") is one layer, the lines after it that start
// with words its description.
TEST(Layers, HackingDrawsTheLayersOfTheList) {
  std::ifstream in(fs::path(TEST_SOURCE_DIR) / "HACKING.md");
  std::string line;
  while (std::getline(in, line) && line != "## The layers") {
  }
  while (std::getline(in, line) && line.rfind("```", 0) != 0) {
  }
  std::vector<std::vector<std::string>> drawn;
  while (std::getline(in, line) && line.rfind("```", 0) != 0) {
    std::istringstream words(line);
    std::vector<std::string> folders;
    for (std::string w; words >> w && w.back() == '/';)
      folders.push_back(w.substr(0, w.size() - 1));
    if (!folders.empty()) drawn.insert(drawn.begin(), folders);
  }
  EXPECT_EQ(drawn, layers().folders) << "HACKING.md's drawing under \"## The layers\"";
}

}  // namespace
