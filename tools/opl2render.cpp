// opl2render: reads a log of OPL2 register writes ("SAMPLE REG VAL" lines and a last
// "END SAMPLE", as the programs' --opl-log writes it) on standard input and writes what the
// emulated chip makes of it: a WAV at 49716 Hz, or with --raw bare 16-bit little-endian samples.
//
// A malformed line stops the reading: the samples before its predecessor's write are written,
// nothing past it, and the program ends with a one-line error naming the line, exit code 1.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "host/audio_files.h"

namespace {

const char kUsage[] =
    "usage: opl2render [--raw] [-o FILE] < LOG > OUT\n"
    "Renders a log of OPL2 register writes (\"SAMPLE REG VAL\" lines, then \"END SAMPLE\")\n"
    "through the emulated YM3812 into a WAV (16-bit mono PCM at 49716 Hz).\n"
    "  --raw      bare 16-bit little-endian samples instead of a WAV\n"
    "  -o FILE    write to FILE instead of standard output\n"
    "  --help     this text\n"
    "  --version  the version\n";

int fail(const std::string& message, int code) {
  std::fprintf(stderr, "opl2render: %s\n", message.c_str());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  bool raw = false;
  std::string out_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("opl2render %s\n", BBSADS_VERSION);
      return 0;
    } else if (arg == "--raw") {
      raw = true;
    } else if (arg == "-o") {
      if (++i == argc) return fail("-o needs a file name", 2);
      out_path = argv[i];
    } else {
      return fail("unknown argument " + arg + " (see --help)", 2);
    }
  }

  std::ios::sync_with_stdio(false);
  const host::OplLogParse parsed = host::read_opl_log(std::cin);

  std::FILE* out = stdout;
  const std::string name = out_path.empty() ? "standard output" : out_path;
  if (!out_path.empty()) {
    out = std::fopen(out_path.c_str(), "wb");
    if (!out) return fail("cannot write " + out_path + ": " + std::strerror(errno), 1);
  }
  bool ok = true;
  if (raw) {
    host::render_opl_log(parsed.log, [&](const std::int16_t* s, std::size_t n) {
      unsigned char buf[2048];
      while (n > 0) {
        const std::size_t k = std::min<std::size_t>(n, sizeof buf / 2);
        for (std::size_t i = 0; i < k; ++i) {
          const auto v = static_cast<std::uint16_t>(s[i]);
          buf[2 * i] = static_cast<unsigned char>(v);
          buf[2 * i + 1] = static_cast<unsigned char>(v >> 8);
        }
        ok &= std::fwrite(buf, 2, k, out) == k;
        s += k;
        n -= k;
      }
    });
    ok &= std::fflush(out) == 0;
  } else {
    host::WavWriter wav;
    wav.open(out, name, parsed.log.end_sample);
    host::render_opl_log(parsed.log,
                         [&](const std::int16_t* s, std::size_t n) { wav.write(s, n); });
    if (!wav.close()) return fail(wav.error(), 1);
  }
  if (out != stdout) ok &= std::fclose(out) == 0;
  if (!ok) return fail("cannot write " + name, 1);
  if (!parsed.error.empty()) return fail(parsed.error, 1);
  return 0;
}
