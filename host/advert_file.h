// The advert file: a TOML file of a board's letters, strip lines, banner, message, closing lines
// and tune (docs/advert.md), read and checked into the content that the programs show, and
// written as a content block (assets/content.h). Only the native tools and hosts read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assets/content.h"

namespace advert {

// An advert's content as the programs take it: texts in the codes of their fonts.
struct Advert {
  std::string letters;  // the figure's letters as the file gives them (empty: not known)
  std::vector<ObjectPoint> points;
  std::vector<std::string> strip;    // each line in strip-font codes 97..136
  std::string banner;                // code page 437, pipe-coded
  std::string message;               // scroller-font characters
  std::vector<std::string> closing;  // code page 437
  std::vector<std::uint8_t> tune;    // a checked RAD 1.0 module
};

Advert advert_from_content(const LoaderContent& loader, const ScrollerContent& scroller);
// The content a build carries by default (the board's own), as an Advert.
inline Advert default_advert() {
  return advert_from_content(DefaultLoaderContent, DefaultScrollerContent);
}

struct ReadResult {
  Advert advert;
  std::string error;                  // "FILE:LINE:COL: what is wrong"; empty when it is good
  std::vector<std::string> warnings;  // the same form, for what the tune's player tolerates
  bool ok() const { return error.empty(); }
};

// A file as the reader is given it: its bytes, up to a limit.
struct FileBytes {
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint64_t> size;  // a regular file's size, known before its bytes are read
  bool more = false;                  // the reading stopped at the limit, with more to come
  std::string error;                  // why it could not be read (the system's reason); or empty
};
// How the reader reads the advert file ("-": standard input) and the tune it names, `what` saying
// which ("the advert file", "the tune"): at most max_bytes, and none when the size already passes
// them. By default
// plainly (read_plain_file); the hosts and the advert tool read through their kit's inputs
// (host/advert_input.h), which wait for a FIFO or a pipe in a way that a signal ends and keep
// every output of the run off the files read.
using FileReader = std::function<FileBytes(const std::string& path, const std::string& what,
                                           std::size_t max_bytes)>;
FileBytes read_plain_file(const std::string& path, const std::string& what, std::size_t max_bytes);

// Reads an advert file; a key it leaves out keeps base's value (a base without points, strip
// lines, message or tune makes that key required). The tune's path is taken relative to the
// file; "-" reads standard input, and its tune is named from the current folder.
ReadResult read_advert_file(const std::string& path, const Advert& base,
                            const FileReader& read = read_plain_file);
// The same from text in memory; `path` names it in messages and anchors the tune's path.
ReadResult read_advert_text(const std::string& text, const std::string& path, const Advert& base,
                            const FileReader& read = read_plain_file);

// The content block of the parts asked for (kContentLoaderPart, kContentScrollerPart).
std::vector<std::uint8_t> content_block(const Advert& advert, std::uint8_t parts);

// Puts an advert into the programs' content records. The records point into `block`, which
// holds the block made here and must outlive every run that uses them.
void use_advert(const Advert& advert, std::vector<std::uint8_t>& block);

// The characters each font has, as the faults name them.
std::string strip_font_characters();
std::string scroller_font_characters();

}  // namespace advert
