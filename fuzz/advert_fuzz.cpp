// Arbitrary bytes as an advert file, read over the board's own as the programs read one. A
// fault, as the programs print it (host/printable.h), is one line naming the file first, that a
// terminal shows as it is; a good advert's
// content block decodes into the programs' records and splits back into the same fields (those
// it holds).
//
// The file is named as if it were in a folder of the fuzzer's own, which holds the loader's own
// tune as t.rad (a seed names it): a tune the file names is read as the reader reads it, from
// there. Standard input is empty, so that no name of it waits.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "advert/advert_file.h"
#include "assets/tune.h"
#include "host/printable.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::string folder;  // the fuzzer's own, removed when it ends
std::string path;    // the advert file's name, in it

bool one_plain_line(const std::string& s) {
  for (const char c : s)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return false;
  return !s.empty() && s.rfind(path, 0) == 0;
}

void remove_folder() {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string name = (std::filesystem::temp_directory_path() / "advert_fuzz.XXXXXX").string();
  if (!mkdtemp(name.data())) std::abort();
  folder = name;
  path = folder + "/fuzz.advert.toml";
  std::atexit(remove_folder);
  FILE* tune = std::fopen((folder + "/t.rad").c_str(), "wb");
  if (!tune || std::fwrite(TuneModule, 1, TuneModuleBytes, tune) != TuneModuleBytes ||
      std::fclose(tune) != 0)
    std::abort();
  if (!std::freopen("/dev/null", "r", stdin)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const advert::Advert board = advert::default_advert();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const advert::ReadResult r = advert::read_advert_text(text, path, board);
  for (const std::string& w : r.warnings) check(one_plain_line(host::printable(w)));
  if (!r.ok()) {
    check(one_plain_line(host::printable(r.error)));
    return 0;
  }
  const std::vector<std::uint8_t> block =
      advert::content_block(r.advert, kContentLoaderPart | kContentScrollerPart);
  LoaderContent loader{};
  ScrollerContent scroller{};
  check(content_decode(block.data(), static_cast<std::uint32_t>(block.size()), &loader, &scroller));
  // The fields the block holds; a field it does not (the name) splits back into none.
  const advert::Advert split =
      advert::advert_from_block(block.data(), static_cast<std::uint32_t>(block.size()));
  for (int i = 0; i < advert::kFieldCount; ++i)
    check(split.fields[i] ==
          (advert::kAdvertFields[i].part != 0 ? r.advert.fields[i] : std::vector<std::uint8_t>{}));
  return 0;
}
