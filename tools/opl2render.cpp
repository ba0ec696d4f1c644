// opl2render: renders a capture of OPL2 register writes through the emulated chip: our register
// log (--opl-log), DOSBox's raw OPL capture (.dro) or a VGM file with YM3812 commands (.vgm,
// .vgz), told apart by their first bytes. The sound goes out as a WAV at 49716 Hz, or with --raw
// as bare 16-bit little-endian samples; --opl-log and --vgm write the writes again, as radplay
// does.
//
// The capture is read whole and checked before anything is written. A damaged one still gives
// what comes before the fault (the samples up to its last good write, nothing past it), then
// the program ends with one line naming the file, the place and the fault, exit code 1. One that
// asks for more than 24 hours of sound is refused with nothing written.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/audio_files.h"
#include "host/opl_import.h"

namespace {

const char kUsage[] =
    "usage: opl2render [FILE] [-o OUT | --raw] [--opl-log LOG] [--vgm OUT]\n"
    "Renders a capture of OPL2 register writes through the emulated YM3812 into a WAV (16-bit\n"
    "mono PCM at 49716 Hz). FILE (standard input when it is absent or \"-\") may be\n"
    "  a register log as --opl-log writes it (\"SAMPLE REG VAL\" lines, then \"END SAMPLE\"),\n"
    "  DOSBox's raw OPL capture (.dro, versions 0.1 and 2.0), or\n"
    "  a VGM file of version 1.51 or later with YM3812 commands (.vgm, or gzip-compressed .vgz);\n"
    "which one is told by its first bytes. Times in milliseconds (DRO) or in 44100 Hz samples\n"
    "(VGM) become chip samples exactly: a write at t seconds lands at chip sample\n"
    "ceil(t x 3579545 / 72), the first one at or after that moment. Writes to a second chip or\n"
    "register bank and other chips' commands are left out, with a line saying how many.\n"
    "\n"
    "  -o OUT         write the sound to OUT; without it, to standard output unless that is\n"
    "                 a terminal\n"
    "  --raw          bare 16-bit little-endian samples instead of a WAV\n"
    "  --opl-log LOG  the writes as a register log, one \"SAMPLE REG VAL\" a line\n"
    "  --vgm OUT      the writes as a VGM file\n"
    "  --help, --version\n"
    "\n"
    "A capture that asks for more than 24 hours of sound is refused. Exit code 0 on success,\n"
    "1 when the capture cannot be read, is damaged or too long, or an output cannot be\n"
    "written, 2 on a bad command line.\n";

int fail(const std::string& message, int code) {
  std::fprintf(stderr, "opl2render: %s\n", message.c_str());
  return code;
}

// The whole capture, up to one byte past the largest that is read.
bool read_input(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::FILE* f = path.empty() || path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  std::uint8_t chunk[65536];
  std::size_t n = 0;
  while (bytes.size() <= host::kMaxCaptureBytes && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + n);
  const int read_errno = std::ferror(f) ? errno : 0;
  if (f != stdin) std::fclose(f);
  if (read_errno != 0) {
    error = std::strerror(read_errno);
    return false;
  }
  if (bytes.size() > host::kMaxCaptureBytes) {
    error = "larger than " + std::to_string(host::kMaxCaptureBytes >> 20) + " MiB";
    return false;
  }
  return true;
}

// Whether two names given on the command line are one file (an output over the capture, or two
// outputs of one name).
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  const auto pa = std::filesystem::weakly_canonical(a, ea);
  const auto pb = std::filesystem::weakly_canonical(b, eb);
  return !ea && !eb && pa == pb;
}

// The sound as bare 16-bit little-endian samples.
bool write_raw(std::FILE* out, const std::int16_t* s, std::size_t n) {
  unsigned char buf[2048];
  bool ok = true;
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
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool raw = false;
  std::string in_path, out_path, log_path, vgm_path;
  bool have_input = false;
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
    } else if (arg == "-o" || arg == "--opl-log" || arg == "--vgm") {
      if (++i == argc) return fail(arg + " needs a file name", 2);
      (arg == "-o" ? out_path : arg == "--vgm" ? vgm_path : log_path) = argv[i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return fail("unknown argument " + arg + " (see --help)", 2);
    } else if (!have_input) {
      in_path = arg;
      have_input = true;
    } else {
      return fail("more than one capture: " + arg + " (see --help)", 2);
    }
  }
  // Standard output gets the sound unless it is a terminal; with nothing else to write that is
  // a mistake.
  const bool sound = !out_path.empty() || !isatty(STDOUT_FILENO);
  if (!sound && log_path.empty() && vgm_path.empty())
    return fail("the sound would go to the terminal: name a file with -o or redirect it", 2);
  const std::string outputs[] = {out_path, log_path, vgm_path};
  for (std::size_t a = 0; a < 3; ++a) {
    if (outputs[a].empty()) continue;
    if (!in_path.empty() && in_path != "-" && same_file(outputs[a], in_path))
      return fail(outputs[a] + " is the capture itself", 2);
    for (std::size_t b = a + 1; b < 3; ++b)
      if (!outputs[b].empty() && same_file(outputs[a], outputs[b]))
        return fail("two outputs named " + outputs[b], 2);
  }

  const std::string in_name = in_path.empty() || in_path == "-" ? "standard input" : in_path;
  std::vector<std::uint8_t> bytes;
  if (std::string error; !read_input(in_path, bytes, error)) return fail(in_name + ": " + error, 1);
  // Checked whole first: a capture that is too long writes nothing, and the WAV on a pipe needs
  // its length in the header.
  const host::OplCapture check = host::read_opl_capture(bytes, {});
  if (check.too_long) return fail(in_name + ": " + check.error, 1);

  std::FILE* out = nullptr;
  const std::string out_name = out_path.empty() ? "standard output" : out_path;
  host::WavWriter wav;
  if (sound) {
    out = out_path.empty() ? stdout : std::fopen(out_path.c_str(), "wb");
    if (!out) return fail("cannot write " + out_path + ": " + std::strerror(errno), 1);
    if (!raw) wav.open(out, out_name, check.end_sample);
  }
  host::OplLogWriter log;
  if (!log_path.empty() && !log.open(log_path)) return fail(log.error(), 1);
  host::VgmWriter vgm;
  if (!vgm_path.empty() && !vgm.open(vgm_path)) return fail(vgm.error(), 1);

  bool ok = true;
  host::OplRenderer renderer([&](const std::int16_t* s, std::size_t n) {
    if (!out) return;
    if (raw)
      ok &= write_raw(out, s, n);
    else
      wav.write(s, n);
  });
  host::read_opl_capture(bytes, [&](const host::OplWrite& w) {
    renderer.write(w);
    log.write(w.sample, w.reg, w.value);
    vgm.write(w.sample, w.reg, w.value);
  });
  renderer.finish(check.end_sample);

  std::string error;
  if (out) {
    if (!raw && !wav.close()) error = wav.error();
    ok &= std::fflush(out) == 0 && !std::ferror(out);
    if (out != stdout) ok &= std::fclose(out) == 0;
    if (!ok && error.empty()) error = "cannot write " + out_name + ": " + std::strerror(errno);
  }
  if (!log.close(check.end_sample) && error.empty()) error = log.error();
  if (!vgm.close(check.end_sample) && error.empty()) error = vgm.error();
  for (const std::string& note : check.notes)
    std::fprintf(stderr, "opl2render: %s: %s\n", in_name.c_str(), note.c_str());
  if (!error.empty()) return fail(error, 1);
  if (!check.error.empty()) return fail(in_name + ": " + check.error, 1);
  return 0;
}
