// opl2render: renders a capture of OPL2 register writes through the emulated chip: our register
// log (--opl-log), DOSBox's raw OPL capture (.dro) or a VGM file with YM3812 commands (.vgm,
// .vgz), told apart by their first bytes. The sound goes out as a WAV at 49716 Hz, or with --raw
// as bare 16-bit little-endian samples; --opl-log and --vgm write the writes again, as radplay
// does.
//
// The capture is read whole (or as far as its first bytes, when they are no capture's) and
// checked before anything is written: a damaged one, or one that asks for more than 24 hours of
// sound, is one line naming the file, the place and the fault, exit code 1, with nothing written
// (a failed run leaves no output, as every run's outputs).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/audio_files.h"
#include "host/input_file.h"
#include "host/opl_import.h"
#include "host/output_file.h"
#include "host/printable.h"
#include "host/signals.h"
#include "host/text_ansi.h"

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
    "A capture that asks for more than 24 hours of sound is refused, as is one of more than\n"
    "1024 MiB (inflated). No output may name the capture, standard output included. Exit code\n"
    "0 on success, 1 when the capture cannot be read, is damaged or too long, or an output\n"
    "cannot be written, 2 on a bad command line or an output that names the capture or another\n"
    "output, 128 + the signal's number when a signal stops it.\n";

int fail(const std::string& message, int code) {
  std::fprintf(stderr, "opl2render: %s\n", host::printable(message).c_str());
  return code;
}

// The whole capture, or its first bytes when they already rule one out (/dev/zero is refused
// at its first chunk); a file larger than a capture may be is refused by its size when it
// states one, else as soon as the reading passes it. False with the line that says why (a
// signal that ended the wait for it is the file's signal()).
bool read_input(host::InputFile& file, std::vector<std::uint8_t>& bytes, std::string& error) {
  const std::string too_large =
      "larger than " + std::to_string(host::kMaxCaptureBytes >> 20) + " MiB";
  if (file.regular_size() && *file.regular_size() > host::kMaxCaptureBytes) {
    error = too_large;
    return false;
  }
  const bool read =
      file.read(bytes, host::kMaxCaptureBytes, [](const std::vector<std::uint8_t>& b) {
        return host::opl_capture_ruled_out(b.data(), b.size());
      });
  if (!read) {
    error = file.error();
    return false;
  }
  if (file.more()) {
    error = too_large;
    return false;
  }
  return true;
}

// The sound as bare 16-bit little-endian samples.
bool write_raw(host::OutputFile& out, const std::int16_t* s, std::size_t n) {
  unsigned char buf[2048];
  while (n > 0) {
    const std::size_t k = std::min<std::size_t>(n, sizeof buf / 2);
    for (std::size_t i = 0; i < k; ++i) {
      const auto v = static_cast<std::uint16_t>(s[i]);
      buf[2 * i] = static_cast<unsigned char>(v);
      buf[2 * i + 1] = static_cast<unsigned char>(v >> 8);
    }
    if (!out.write(buf, 2 * k)) return false;
    s += k;
    n -= k;
  }
  return true;
}

int print(const std::string& text) {
  if (const std::string error = host::write_standard_output(stdout, text); !error.empty())
    return fail(error, 1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // From the start: a signal ends the run with the shell's code for it, also while the capture
  // is waited for (a FIFO, a pipe, a terminal), and a closed pipe is a write error like any
  // other.
  const host::SignalWatch signals;
  bool raw = false;
  std::string in_path, out_path, log_path, vgm_path;
  bool have_input = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help") {
      return print(kUsage);
    } else if (arg == "--version") {
      return print(std::string("opl2render ") + BBSADS_VERSION + "\n");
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
  const bool from_stdin = in_path.empty() || in_path == "-";
  const bool sound = !out_path.empty() || !isatty(STDOUT_FILENO);
  if (!sound && log_path.empty() && vgm_path.empty())
    return fail("the sound would go to the terminal: name a file with -o or redirect it", 2);
  // The capture is opened, and noted as the run's input, before any output is; an output of its
  // name (standard output too) is refused with the outputs that name one file.
  const std::string in_name = from_stdin ? "standard input" : in_path;
  host::InputFile file;
  if (!file.open(from_stdin ? "-" : in_path, "the capture"))
    return fail(in_name + ": " + file.error(), 1);
  std::vector<host::OutputName> names;
  if (sound)
    names.push_back(out_path.empty() ? host::OutputName{"standard output", "/dev/stdout"}
                                     : host::OutputName{"-o", out_path});
  if (!log_path.empty()) names.push_back({"--opl-log", log_path});
  if (!vgm_path.empty()) names.push_back({"--vgm", vgm_path});
  if (const std::string shared = host::find_shared_output(names); !shared.empty())
    return fail(shared, 2);

  // From here on a signal (or a reader of standard output going away) ends the render with its
  // outputs removed.
  auto stopped = [](int signal) {
    std::fprintf(stderr, "opl2render: stopped by %s; no file was written\n",
                 host::signal_name(signal));
    return host::exit_code_of_signal(signal);
  };
  std::vector<std::uint8_t> bytes;
  if (std::string error; !read_input(file, bytes, error))
    return file.signal() != 0 ? stopped(file.signal()) : fail(in_name + ": " + error, 1);
  // Checked whole first: a capture that is too long writes nothing, and the WAV on a pipe needs
  // its length in the header.
  const host::OplCapture check = host::read_opl_capture(bytes, {});
  if (!check.error.empty()) return fail(in_name + ": " + check.error, 1);

  host::Outputs outputs;
  host::OutputFile* out = nullptr;
  host::WavWriter wav;
  if (sound) {
    out = &outputs.add();
    if (out_path.empty())
      out->adopt(STDOUT_FILENO, "standard output");
    else if (!out->open(out_path))
      return out->stopped() ? stopped(host::SignalWatch::first()) : fail(out->error(), 1);
    if (!raw && !wav.open(*out, check.end_sample)) return fail(wav.error(), 1);
  }
  host::OplLogWriter log;
  if (!log_path.empty()) {
    host::OutputFile& f = outputs.add();
    if (!f.open(log_path) || !log.open(f))
      return f.stopped() ? stopped(host::SignalWatch::first())
                         : fail(f.ok() ? log.error() : f.error(), 1);
  }
  host::VgmWriter vgm;
  if (!vgm_path.empty()) {
    host::OutputFile& f = outputs.add();
    if (!f.open(vgm_path) || !vgm.open(f))
      return f.stopped() ? stopped(host::SignalWatch::first())
                         : fail(f.ok() ? vgm.error() : f.error(), 1);
  }

  host::OplRenderer renderer([&](const std::int16_t* s, std::size_t n) {
    if (out) raw ? write_raw(*out, s, n) : wav.write(s, n);
    return outputs.ok() && host::SignalWatch::first() == 0;
  });
  host::read_opl_capture(bytes, [&](const host::OplWrite& w) {
    if (renderer.stopped()) return;
    renderer.write(w);
    log.write(w.sample, w.reg, w.value);
    vgm.write(w.sample, w.reg, w.value);
  });
  renderer.finish(check.end_sample);

  std::string error = outputs.error();
  if (const int signal = host::SignalWatch::first();
      signal != 0 && (error.empty() || outputs.stopped())) {
    outputs.discard();
    return stopped(signal);
  }
  if (error.empty() && !raw && out && !wav.close()) error = wav.error();
  if (error.empty() && !log_path.empty() && !log.close(check.end_sample)) error = log.error();
  if (error.empty() && !vgm_path.empty() && !vgm.close(check.end_sample)) error = vgm.error();
  if (error.empty()) error = outputs.commit();
  if (!error.empty()) {
    outputs.discard();
    return fail(error, 1);
  }
  for (const std::string& note : check.notes)
    std::fprintf(stderr, "opl2render: %s\n", host::printable(in_name + ": " + note).c_str());
  return 0;
}
