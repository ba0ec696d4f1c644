// The advert file: a TOML file of a board's letters, strip lines, banner, message, closing lines
// and tune (docs/advert.md), read and checked into the content that the programs show, and
// written as a content block (advert/content.h). Every field is read, written and defaulted
// by its entry in advert_fields (advert/content.h). Only the native tools and hosts read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "advert/content.h"

namespace advert {

// An advert's content as the programs take it: each field as the content block lays it out,
// in the table's order (an empty one is not given).
struct Advert {
  std::string letters;  // the figure's letters as the file gives them (empty: not known)
  std::array<std::vector<std::uint8_t>, kFieldCount> fields;
};

// Each field's default (docs/advert.md), and none for a field that has none.
const Advert& advert_defaults();
// The advert of a content block, its parts' fields; empty when the block cannot be decoded.
Advert advert_from_block(const std::uint8_t* block, std::uint32_t bytes);
// The content a build carries by default (the board's own), as an Advert.
inline Advert default_advert() {
  return advert_from_block(DefaultContentBlock,
                           content_block_bytes(DefaultContentBlock, kContentHeaderBytes));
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
// How the reader reads the advert file ("-": standard input) and the tune it names, `what`
// saying which ("the advert file", "the tune"): at most max_bytes, and none when the size
// already passes them. By default plainly (read_plain_file); the hosts and the advert tool read
// through their kit's inputs (host/advert_input.h), which wait for a FIFO or a pipe in a way
// that a signal ends and keep every output of the run off the files read.
using FileSource = std::function<FileBytes(const std::string& path, const std::string& what,
                                           std::size_t max_bytes)>;
FileBytes read_plain_file(const std::string& path, const std::string& what, std::size_t max_bytes);

// Reads an advert file; a key it leaves out keeps base's value, or where base has none, its
// default; a field with neither is a fault. The tune's path is taken relative to the file's
// folder as the path names it (the folder of a link, not of what it links to); "-" reads
// standard input, and its tune is named from the current folder. The faults and warnings quote
// the file's names and texts as they are: a message that prints them makes them printable.
ReadResult read_advert_file(const std::string& path, const Advert& base,
                            const FileSource& read = read_plain_file);
// The same from text in memory; `path` names it in messages and anchors the tune's path.
ReadResult read_advert_text(const std::string& text, const std::string& path, const Advert& base,
                            const FileSource& read = read_plain_file);

// The content block of the parts asked for (kContentLoaderPart, kContentScrollerPart).
std::vector<std::uint8_t> content_block(const Advert& advert, std::uint8_t parts);

// An advert's content block and the programs' records decoded from it, which point into it.
struct Content {
  explicit Content(const Advert& advert);
  Content(const Content&) = delete;
  Content& operator=(const Content&) = delete;

  std::vector<std::uint8_t> block;
  LoaderContent loader{};
  ScrollerContent scroller{};
};

// Puts an advert into the programs' content records. The records point into `block`, which
// holds the block made here and must outlive every run that uses them.
void use_advert(const Advert& advert, std::vector<std::uint8_t>& block);

// The board's full name that the advert file gives (its `name`), as UTF-8; empty when it gives
// none. The page names the board by it, and the text for callers takes it as its title.
std::string board_name(const Advert& advert);
// The same in code page 437, as the text screen holds it.
std::string board_name_cp437(const Advert& advert);

}  // namespace advert
