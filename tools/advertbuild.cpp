// advertbuild: turns the board's own advert file into the content the programs carry by default.
//
//   advertbuild ADVERT.toml --cpp OUT.cpp [--text-cpp OUT.cpp] [--block OUT]
//               [--loader-block OUT] [--scroller-block OUT]
//
// --cpp writes a C++ source that holds the content block (DefaultContentBlock) and the records
// the programs start with (loader_content, scroller_content and their defaults), decoded from
// the block when the source compiles. A key the advert leaves out has its field's default
// (advert/content.h): the tune's is the loader's own, which radbuild made. --text-cpp writes the
// advert file's own text as DefaultAdvertText, the starting file of `advert --new`. --block writes
// the content block as it is, the web page's advert.dat; --loader-block and --scroller-block write
// the blocks that follow LOADER.IMG and SCROLLER.IMG in the .COMs, as `advert --dos` writes them. A
// fault in the advert is one line "FILE:LINE:COL: what is wrong"; nothing is written and the exit
// code is 1.
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "advert/advert_file.h"
#include "host/command_line.h"
#include "tools/build_file.h"

namespace {

std::string byte_lines(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    s += std::to_string(bytes[i]) + ",";
    s += (i % 20 == 19) ? "\n    " : " ";
  }
  return s;
}

std::string content_source(const std::vector<std::uint8_t>& block, const std::string& from) {
  return "// Made by advertbuild from " + from +
         ": the content the programs carry by default.\n"
         "#include \"advert/content.h\"\n"
         "#include \"assets/table_check.h\"\n\n"
         "constexpr std::uint8_t DefaultContentBlock[] = {\n    " +
         byte_lines(block) +
         "\n};\n"
         "\n"
         "namespace {\n\n"
         "constexpr LoaderContent decode_loader() {\n"
         "  LoaderContent c{};\n"
         "  if (!content_decode(DefaultContentBlock, sizeof DefaultContentBlock, &c, nullptr))\n"
         "    table_fault(\"bad block\");\n"
         "  return c;\n"
         "}\n"
         "constexpr ScrollerContent decode_scroller() {\n"
         "  ScrollerContent c{};\n"
         "  if (!content_decode(DefaultContentBlock, sizeof DefaultContentBlock, nullptr, &c))\n"
         "    table_fault(\"bad block\");\n"
         "  return c;\n"
         "}\n\n"
         "}  // namespace\n\n"
         "constinit const LoaderContent DefaultLoaderContent = decode_loader();\n"
         "constinit const ScrollerContent DefaultScrollerContent = decode_scroller();\n"
         "constinit LoaderContent loader_content = decode_loader();\n"
         "constinit ScrollerContent scroller_content = decode_scroller();\n";
}

std::string text_source(const std::string& text, const std::string& from) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return "// Made by advertbuild: the text of " + from +
         ", the starting file of advert --new.\n"
         "#include <cstddef>\n\n"
         "extern const unsigned char DefaultAdvertText[];\n"
         "extern const std::size_t DefaultAdvertTextBytes;\n"
         "const unsigned char DefaultAdvertText[] = {\n    " +
         byte_lines(bytes) +
         "0\n};\n"
         "const std::size_t DefaultAdvertTextBytes = " +
         std::to_string(text.size()) + ";\n";
}

struct Options {
  std::string advert_path, cpp_path, text_cpp_path, block_path;
  std::string loader_block_path, scroller_block_path;
};

using host::cli::Complete;
using host::cli::Takes;
using Option = host::cli::Option<Options>;

// An option that names a file to write.
template <std::string Options::*field>
constexpr Option output(const char* name, const char* help) {
  return {{.name = name,
           .takes = Takes::value,
           .value_name = "FILE",
           .help = help,
           .complete = Complete::file,
           .stream = host::cli::Stream::output},
          host::cli::file_name<Options, field>};
}

const Option kOptions[] = {
    output<&Options::cpp_path>("cpp", "the C++ source of the content block and its records"),
    output<&Options::text_cpp_path>("text-cpp", "the advert file's text as DefaultAdvertText"),
    output<&Options::block_path>("block", "the content block, the web page's advert.dat"),
    output<&Options::loader_block_path>("loader-block", "the block that follows LOADER.IMG"),
    output<&Options::scroller_block_path>("scroller-block", "the block that follows SCROLLER.IMG"),
};

const host::cli::Program kProgram{
    .name = "advertbuild",
    .summary = "turn the board's own advert file into the content the programs carry",
    .usage =
        "ADVERT.toml --cpp OUT.cpp [--text-cpp OUT.cpp] [--block OUT] "
        "[--loader-block OUT] [--scroller-block OUT]",
    .about =
        "Reads and checks the advert file and writes the content the programs carry by "
        "default; a fault is one line \"FILE:LINE:COL: what is wrong\", and nothing is "
        "written.",
    .operands = Complete::file,
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  const host::cli::Parsed parsed = host::cli::parse(kOptions, argc, argv, o);
  std::string error = parsed.error;
  if (error.empty() && !parsed.help && !parsed.version) {
    if (parsed.operands.size() != 1)
      error = parsed.operands.empty() ? "no advert file given (try --help)"
                                      : "more than one advert file: " + parsed.operands[1];
    else if (o.cpp_path.empty())
      error = "--cpp: is needed";
  }
  if (!error.empty()) {
    std::cerr << "advertbuild: " << error << "\n";
    return 2;
  }
  if (parsed.help || parsed.version)
    return host::cli::answer(host::cli::command(kProgram, kOptions), parsed.help);
  const std::string& advert_path = parsed.operands[0];
  const std::string &cpp_path = o.cpp_path, &text_cpp_path = o.text_cpp_path,
                    &block_path = o.block_path, &loader_block_path = o.loader_block_path,
                    &scroller_block_path = o.scroller_block_path;
  // Read over nothing: every key the board's own file leaves out has its field's default. The
  // file's text is kept as it is read, for --text-cpp (standard input is read only once).
  std::string text;
  const auto read = [&text](const std::string& path, const std::string& what, std::size_t max) {
    advert::FileBytes f = advert::read_plain_file(path, what, max);
    if (what == "the advert file") text.assign(f.bytes.begin(), f.bytes.end());
    return f;
  };
  const advert::ReadResult r = advert::read_advert_file(advert_path, advert::Advert{}, read);
  for (const std::string& w : r.warnings) std::cerr << w << "\n";
  if (!r.ok()) {
    std::cerr << r.error << "\n";
    return 1;
  }
  const std::vector<std::uint8_t> block =
      advert::content_block(r.advert, kContentLoaderPart | kContentScrollerPart);
  std::string name = advert_path;
  if (const std::size_t slash = name.find_last_of('/'); slash != std::string::npos)
    name = name.substr(slash + 1);
  if (!tools::write_built_file(cpp_path, content_source(block, name))) {
    std::cerr << cpp_path << ": cannot write\n";
    return 1;
  }
  if (!block_path.empty() &&
      !tools::write_built_file(block_path, std::string(block.begin(), block.end()))) {
    std::cerr << block_path << ": cannot write\n";
    return 1;
  }
  for (const auto& [path, part] : {std::pair{loader_block_path, kContentLoaderPart},
                                   std::pair{scroller_block_path, kContentScrollerPart}}) {
    if (path.empty()) continue;
    const std::vector<std::uint8_t> program_block = advert::content_block(r.advert, part);
    if (!tools::write_built_file(path, std::string(program_block.begin(), program_block.end()))) {
      std::cerr << path << ": cannot write\n";
      return 1;
    }
  }
  if (!text_cpp_path.empty()) {
    if (!tools::write_built_file(text_cpp_path, text_source(text, name))) {
      std::cerr << text_cpp_path << ": cannot write\n";
      return 1;
    }
  }
  return 0;
}
