#include "host/opl_import.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "host/printable.h"

namespace host {

namespace {

// Together these give the chip's sample rate, 3579545 / 72 or about 49715.9 Hz. It is kept as a
// fraction because a rounded 49716 would drift over a long capture.
constexpr std::uint64_t kChipClockHz = 3579545;
constexpr std::uint64_t kClocksPerSample = 72;

std::string at_offset(std::size_t offset) {
  char text[64];
  std::snprintf(text, sizeof text, " at offset %zu (%04zXh)", offset, offset);
  return text;
}

std::string hex2(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", v);
  return text;
}

// Bounds-checked little-endian reads of the file.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  // Subtracts after testing at <= size, so that a huge n cannot wrap a sum and pass.
  bool has(std::size_t at, std::size_t n) const { return at <= size && n <= size - at; }
  unsigned u8(std::size_t at) const { return data[at]; }
  unsigned u16(std::size_t at) const { return data[at] | data[at + 1] << 8; }
  std::uint32_t u32(std::size_t at) const {
    return u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
  }
};

// Hands writes on and keeps the clock of a capture whose times are counted in ticks of a
// rate: each write lands at the chip sample of the ticks counted so far.
class Timeline {
 public:
  // The limit is 24 hours in ticks: 86400000 at 1000 a second, 3810240000 at 44100. The capture
  // and the sink are held by reference, so both must outlive the Timeline.
  Timeline(OplCapture& capture, const OplWriteSink& write, std::uint64_t ticks_per_second)
      : c_(capture),
        write_(write),
        rate_(ticks_per_second),
        max_ticks_(kMaxCaptureSamples * kClocksPerSample * rate_ / kChipClockHz) {}
  // False (with the fault recorded) when the capture passes 24 hours.
  bool wait(std::uint64_t ticks, std::size_t offset) {
    if (ticks > max_ticks_ - ticks_) {
      c_.error = "more than 24 hours of sound" + at_offset(offset);
      c_.too_long = true;
      return false;
    }
    ticks_ += ticks;
    // Converted from the whole count, not added up wait by wait: four waits of 1 ms end at sample
    // 199, while four rounded steps of 50 would reach 200.
    sample_ = chip_sample_at(ticks_, rate_);
    return true;
  }
  // Writes count even when the sink is empty, so a check without rendering reports the same
  // number.
  void put(unsigned reg, unsigned value) {
    ++c_.writes;
    last_put_ = sample_;
    if (write_) write_({sample_, static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value)});
  }
  // The sound ends with the last wait; after a fault, with the last good write.
  void end() { c_.end_sample = c_.error.empty() ? sample_ : last_put_; }

 private:
  OplCapture& c_;
  const OplWriteSink& write_;
  // rate_ must stay declared before max_ticks_: members are initialised in this order, and the
  // limit is worked out from rate_.
  std::uint64_t rate_, max_ticks_;
  std::uint64_t ticks_ = 0, sample_ = 0, last_put_ = 0;
};

// The note of a capture's writes to a second chip or register bank, which the YM3812 has not.
void note_second(OplCapture& c, std::uint64_t writes, const char* second) {
  if (writes == 0) return;
  const bool chip = std::strcmp(second, "the second chip") == 0;
  c.notes.push_back(counted(writes, "write") + " to " + second + " left out (the YM3812 has one " +
                    (chip ? "chip" : "bank") + ")");
}

// --- DOSBox's raw OPL capture ----------------------------------------------------------------

// Whether the header's length of the sound, in milliseconds at `at`, keeps to 24 hours, as the
// waits must; when not, the fault is recorded. The sound's length itself comes from the waits.
bool header_length_fits(const Bytes& b, std::size_t at, OplCapture& c) {
  const std::uint32_t ms = b.u32(at);
  if (chip_sample_at(ms, 1000) <= kMaxCaptureSamples) return true;
  c.error = "the header asks for " + std::to_string(ms) + " ms, more than 24 hours of sound" +
            at_offset(at);
  c.too_long = true;
  return false;
}

void read_dro_v2(const Bytes& b, OplCapture& c, const OplWriteSink& write) {
  c.kind = "DRO 2.0";
  if (!b.has(0, 26)) {
    c.error = "the header ends early" + at_offset(b.size);
    return;
  }
  if (!header_length_fits(b, 16, c)) return;
  const std::uint32_t pairs = b.u32(12);
  const unsigned hardware = b.u8(20), format = b.u8(21), compression = b.u8(22);
  const unsigned short_delay = b.u8(23), long_delay = b.u8(24), map_length = b.u8(25);
  if (hardware > 2) {
    c.error = "unknown hardware type " + std::to_string(hardware) + at_offset(20);
    return;
  }
  if (format != 0) {
    c.error = "unknown data format " + std::to_string(format) + at_offset(21);
    return;
  }
  if (compression != 0) {
    c.error = "unknown compression " + std::to_string(compression) + at_offset(22);
    return;
  }
  if (map_length > 128) {
    c.error =
        "a code map of " + std::to_string(map_length) + " entries (at most 128)" + at_offset(25);
    return;
  }
  if (!b.has(26, map_length)) {
    c.error = "the code map ends early" + at_offset(b.size);
    return;
  }
  const std::size_t data = 26 + map_length;
  Timeline time(c, write, 1000);
  std::uint64_t skipped_writes = 0;
  const char* second = hardware == 1 ? "the second chip" : "the second register bank";
  for (std::uint64_t i = 0; i < pairs; ++i) {
    const std::size_t at = data + 2 * i;
    if (!b.has(at, 2)) {
      c.error = "the data ends after " + std::to_string(i) + " of " + counted(pairs, "pair") +
                at_offset(std::min(b.size, at));
      break;
    }
    const unsigned code = b.u8(at), value = b.u8(at + 1);
    if (code == short_delay || code == long_delay) {
      if (!time.wait(code == short_delay ? value + 1 : (value + 1) * 256u, at)) break;
      continue;
    }
    if ((code & 0x7F) >= map_length) {
      c.error = "code " + hex2(code) + " is not in the code map" + at_offset(at);
      break;
    }
    if (code & 0x80) {
      ++skipped_writes;
      continue;
    }
    time.put(b.u8(26 + (code & 0x7F)), value);
  }
  time.end();
  note_second(c, skipped_writes, second);
}

void read_dro_v01(const Bytes& b, OplCapture& c, const OplWriteSink& write) {
  c.kind = "DRO 0.1";
  if (!b.has(0, 21)) {
    c.error = "the header ends early" + at_offset(b.size);
    return;
  }
  if (!header_length_fits(b, 12, c)) return;
  const std::uint64_t length = b.u32(16);
  // The hardware type takes one byte or four (the three after it 0): the data follows at 21 or
  // at 24, whichever its length fits; a file that neither fits (cut short, or with bytes after
  // its data) is taken by those three bytes.
  std::size_t data = 24;
  if (24 + length != b.size &&
      (21 + length == b.size || !b.has(21, 3) || b.u8(21) || b.u8(22) || b.u8(23)))
    data = 21;
  const unsigned hardware = b.u8(20);
  if (hardware > 2) {
    c.error = "unknown hardware type " + std::to_string(hardware) + at_offset(20);
    return;
  }
  const char* second = hardware == 2 ? "the second chip" : "the second register bank";
  const std::size_t end = data + length;
  Timeline time(c, write, 1000);
  std::uint64_t skipped_writes = 0;
  bool second_bank = false;
  std::size_t at = data;
  auto need = [&](std::size_t n) {
    if (at + n <= end && b.has(at, n)) return true;
    c.error = "the data ends inside a command" + at_offset(std::min(b.size, at));
    return false;
  };
  while (at < end) {
    if (!b.has(at, 1)) {
      c.error = "the data ends " + counted(end - at, "byte") + " early" + at_offset(b.size);
      break;
    }
    const unsigned op = b.u8(at);
    if (op == 0x00 || op == 0x01) {  // delays of d + 1 ms, d one byte or two
      const std::size_t n = op == 0 ? 2 : 3;
      if (!need(n)) break;
      const unsigned d = op == 0 ? b.u8(at + 1) : b.u16(at + 1);
      if (!time.wait(d + 1u, at)) break;
      at += n;
    } else if (op == 0x02 || op == 0x03) {  // the first or second chip or bank
      second_bank = op == 0x03;
      ++at;
    } else {  // 04h escapes a write to registers 00h-04h
      const std::size_t n = op == 0x04 ? 3 : 2;
      if (!need(n)) break;
      const unsigned reg = b.u8(at + n - 2), value = b.u8(at + n - 1);
      if (second_bank) {
        ++skipped_writes;
      } else {
        time.put(reg, value);
      }
      at += n;
    }
  }
  time.end();
  note_second(c, skipped_writes, second);
}

void read_dro(const Bytes& b, OplCapture& c, const OplWriteSink& write) {
  // Set before any check can fail, because read_opl_capture uses the format to word a fault in
  // gzip-compressed data.
  c.format = OplCaptureFormat::kDro;
  c.kind = "DRO";
  if (!b.has(0, 12)) {
    c.error = "the header ends early" + at_offset(b.size);
    return;
  }
  const unsigned major = b.u16(8), minor = b.u16(10);
  if (major == 2 && minor == 0) return read_dro_v2(b, c, write);
  if (major == 0 && minor == 1) return read_dro_v01(b, c, write);
  c.error = "DRO version " + std::to_string(major) + "." + std::to_string(minor) +
            " is not known (0.1 and 2.0 are)" + at_offset(8);
}

// --- VGM -------------------------------------------------------------------------------------

// The chip of a VGM command that writes to one, for the note of what was skipped.
std::string vgm_chip(unsigned cmd) {
  // Indexed by the low digit of commands 50h to 5Fh, and again for A1h to AFh, which address a
  // second chip of the same kind: AAh gives "second YM3812". A0h breaks the pattern and has its
  // own case.
  static const char* const k5x[16] = {"SN76489", "YM2413",  "YM2612", "YM2612", "YM2151", "YM2203",
                                      "YM2608",  "YM2608",  "YM2610", "YM2610", "YM3812", "YM3526",
                                      "Y8950",   "YMZ280B", "YMF262", "YMF262"};
  if (cmd == 0x4F) return "SN76489";
  if (cmd >= 0x50 && cmd <= 0x5F) return k5x[cmd - 0x50];
  if (cmd >= 0xA1 && cmd <= 0xAF) return std::string("second ") + k5x[cmd - 0xA0];
  if (cmd == 0xA0) return "AY8910";
  if (cmd >= 0x80 && cmd <= 0x8F) return "YM2612";
  return "command " + hex2(cmd);
}

// Operand bytes of the commands that are skipped, by command byte (-1: not a command).
int vgm_operands(unsigned cmd) {
  if (cmd >= 0x30 && cmd <= 0x3F) return 1;
  if (cmd >= 0x40 && cmd <= 0x4E) return 2;
  if (cmd == 0x4F || cmd == 0x50) return 1;
  if (cmd >= 0x51 && cmd <= 0x5F) return 2;
  if (cmd >= 0x80 && cmd <= 0x8F) return 0;
  if (cmd == 0x90 || cmd == 0x91 || cmd == 0x95) return 4;
  if (cmd == 0x92) return 5;
  if (cmd == 0x93) return 10;
  if (cmd == 0x94) return 1;
  if (cmd >= 0xA0 && cmd <= 0xBF) return 2;
  if (cmd >= 0xC0 && cmd <= 0xDF) return 3;
  if (cmd >= 0xE0) return 4;
  // Reached by gaps such as 00h to 2Fh and 96h to 9Fh, and by the waits, 66h, 67h and 68h, which
  // read_vgm handles before it asks here.
  return -1;
}

void read_vgm(const Bytes& b, OplCapture& c, const OplWriteSink& write) {
  c.format = OplCaptureFormat::kVgm;
  c.kind = "VGM";
  if (!b.has(0, 0x40)) {
    c.error = "the header ends early" + at_offset(b.size);
    return;
  }
  const std::uint32_t version = b.u32(0x08);
  char version_text[16];
  std::snprintf(version_text, sizeof version_text, "%X.%02X", version >> 8, version & 0xFF);
  c.kind = std::string("VGM ") + version_text;
  if (version < 0x151) {
    c.error = std::string("VGM ") + version_text + " has no YM3812 (1.51 and later have)" +
              at_offset(0x08);
    return;
  }
  const std::uint64_t eof = b.u32(0x04) ? std::uint64_t{0x04} + b.u32(0x04) : b.size;
  if (eof > b.size) {
    c.error = "the file ends " + counted(eof - b.size, "byte") + " before its stated end" +
              at_offset(b.size);
    return;
  }
  const std::uint64_t data = b.u32(0x34) ? std::uint64_t{0x34} + b.u32(0x34) : 0x40;
  if (data < 0x40 || data > eof) {
    c.error =
        "the data offset " + std::to_string(data) + " lies outside the file" + at_offset(0x34);
    return;
  }
  // Header fields that the data overlaps read as 0.
  const std::uint32_t clock = data >= 0x54 ? b.u32(0x50) : 0;
  if ((clock & 0x3FFFFFFF) == 0) {
    c.error = "no YM3812 in the header (its clock is 0)" + at_offset(0x50);
    return;
  }
  if ((clock & 0x3FFFFFFF) != kChipClockHz)
    c.notes.push_back("its YM3812 has a clock of " + std::to_string(clock & 0x3FFFFFFF) +
                      " Hz; played at " + std::to_string(kChipClockHz) + " Hz");

  Timeline time(c, write, 44100);
  std::map<std::string, std::uint64_t> skipped;  // commands for other chips, by chip
  std::size_t at = static_cast<std::size_t>(data);
  const std::size_t end = static_cast<std::size_t>(eof);
  bool ended = false;
  while (!ended) {
    if (at >= end) {
      c.error = "the data ends without its end command (66h)" + at_offset(at);
      break;
    }
    const unsigned cmd = b.u8(at);
    auto need = [&](std::size_t operands) {
      if (at + 1 + operands <= end) return true;
      c.error = "command " + hex2(cmd) + " runs past the end of the data" + at_offset(at);
      return false;
    };
    if (cmd == 0x5A) {  // YM3812: register, value
      if (!need(2)) break;
      time.put(b.u8(at + 1), b.u8(at + 2));
      at += 3;
    } else if (cmd == 0x61) {  // wait n samples
      if (!need(2)) break;
      if (!time.wait(b.u16(at + 1), at)) break;
      at += 3;
    } else if (cmd == 0x62 || cmd == 0x63) {  // a 60th or a 50th of a second
      if (!time.wait(cmd == 0x62 ? 735 : 882, at)) break;
      ++at;
    } else if (cmd >= 0x70 && cmd <= 0x7F) {  // wait n + 1 samples
      if (!time.wait(cmd - 0x6Fu, at)) break;
      ++at;
    } else if (cmd == 0x66) {
      ended = true;
    } else if (cmd == 0x67) {  // data block: 67 66 tt ss ss ss ss, then the data
      if (!need(6)) break;
      if (b.u8(at + 1) != 0x66) {
        c.error = "a data block without its 66h" + at_offset(at);
        break;
      }
      const std::uint64_t size = b.u32(at + 3);
      if (size > end - at - 7) {
        c.error = "a data block of " + counted(size, "byte") + " runs past the end of the data" +
                  at_offset(at);
        break;
      }
      at += 7 + static_cast<std::size_t>(size);
    } else if (cmd == 0x68) {  // PCM RAM write: 68 66 cc oo oo oo dd dd dd ss ss ss
      if (!need(11)) break;
      at += 12;
    } else if (const int n = vgm_operands(cmd); n >= 0) {
      if (!need(static_cast<std::size_t>(n))) break;
      ++skipped[vgm_chip(cmd)];
      if (cmd >= 0x80 && cmd <= 0x8F && !time.wait(cmd - 0x80u, at)) break;
      at += 1 + static_cast<std::size_t>(n);
    } else {
      c.error = "unknown command " + hex2(cmd) + at_offset(at);
      break;
    }
  }
  time.end();
  if (!skipped.empty()) {
    std::uint64_t total = 0;
    std::string chips;
    for (const auto& [chip, n] : skipped) {
      total += n;
      chips += (chips.empty() ? "" : ", ") + chip + " " + std::to_string(n);
    }
    c.notes.push_back(counted(total, "command") + " for other chips skipped (" + chips + ")");
  }
}

// --- gzip ------------------------------------------------------------------------------------

// Inflates a gzip stream (one or more members); false with the fault when it is damaged, cut
// short or inflates past kMaxCaptureBytes. It stops early, true, once the inflated data's first
// bytes rule out a capture: they are all the reader needs to refuse it.
bool gunzip(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out,
            std::string& error) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    error = "cannot start zlib";
    return false;
  }
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), 1u << 30));
  std::uint8_t buf[65536];
  int rc = Z_OK;
  bool looked = false;
  for (;;) {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t made = sizeof buf - z.avail_out;
    if (made > kMaxCaptureBytes - out.size()) {
      error = "inflates to more than " + std::to_string(kMaxCaptureBytes >> 20) + " MiB";
      break;
    }
    out.insert(out.end(), buf, buf + made);
    if (!looked && out.size() >= kCaptureSignatureBytes) {
      looked = true;
      if (opl_capture_ruled_out(out.data(), out.size())) break;
    }
    if (rc == Z_STREAM_END) {
      // Another member may follow, as gzip allows.
      if (z.avail_in == 0) break;
      inflateReset(&z);
      continue;
    }
    if (rc != Z_OK) {
      const bool cut = rc == Z_BUF_ERROR && z.avail_in == 0;
      error = std::string(cut ? "the gzip data ends early" : "the gzip data is damaged") +
              at_offset(static_cast<std::size_t>(z.next_in - in.data()));
      break;
    }
  }
  inflateEnd(&z);
  return error.empty();
}

// --- Our register log --------------------------------------------------------------------------

bool parse_decimal(const std::string& s, std::uint64_t& out) {
  // Nineteen digits cannot overflow, as 9999999999999999999 is below 2^64; twenty could. After a
  // bad character, out holds a partial value.
  if (s.empty() || s.size() > 19) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

bool parse_hex_byte(const std::string& s, std::uint8_t& out) {
  if (s.size() != 2) return false;
  unsigned v = 0;
  for (char c : s) {
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
      v |= static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<unsigned>(c - 'a' + 10);
    else
      return false;
  }
  out = static_cast<std::uint8_t>(v);
  return true;
}

// '\r' counts as a blank, so logs with CRLF line ends read the same. The newline is absent because
// the split into lines has already removed it.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// What a capture's first bytes say it is; kNone: a register log, or nothing.
enum class Signature { kGzip, kDro, kVgm, kNone };
Signature signature_of(const std::uint8_t* data, std::size_t size) {
  if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) return Signature::kGzip;
  if (size >= 8 && std::memcmp(data, "DBRAWOPL", 8) == 0) return Signature::kDro;
  if (size >= 4 && std::memcmp(data, "Vgm ", 4) == 0) return Signature::kVgm;
  return Signature::kNone;
}

}  // namespace

std::uint64_t chip_sample_at(std::uint64_t ticks, std::uint64_t ticks_per_second) {
  // Adding d - 1 before the division rounds up: 735 ticks at 44100 a second are 828.6 samples and
  // give 829. The product fits 64 bits up to about 5 x 10^12 ticks, far above a Timeline's limit.
  const std::uint64_t d = kClocksPerSample * ticks_per_second;
  return (ticks * kChipClockHz + d - 1) / d;
}

namespace {

// The blank-separated fields of the text line starting at `at` (the first four kept; `count`
// says how many there were), and where the next line starts.
std::size_t line_fields(const std::uint8_t* text, std::size_t size, std::size_t at,
                        std::string (&f)[4], int& count) {
  const std::uint8_t* nl =
      static_cast<const std::uint8_t*>(std::memchr(text + at, '\n', size - at));
  const std::size_t line_end = nl ? static_cast<std::size_t>(nl - text) : size;
  count = 0;
  for (std::size_t i = at; i < line_end;) {
    while (i < line_end && is_space(static_cast<char>(text[i]))) ++i;
    if (i == line_end) break;
    const std::size_t start = i;
    while (i < line_end && !is_space(static_cast<char>(text[i]))) ++i;
    if (count < 4) f[count] = std::string(reinterpret_cast<const char*>(text) + start, i - start);
    ++count;
  }
  return line_end + 1;
}

// An "END SAMPLE" line: the sample it ends at, which comes no earlier than `last_sample`, the
// sample of the last write or access (`what`). Returns the fault, or nothing.
std::string end_line(const std::string (&f)[4], int fields, std::uint64_t last_sample,
                     const char* what, OplCapture& r) {
  std::uint64_t end = 0;
  if (fields != 2 || !parse_decimal(f[1], end)) return "expected \"END SAMPLE\"";
  if (end < last_sample) return std::string("END comes before the last ") + what;
  if (end > kMaxCaptureSamples) {
    r.too_long = true;
    return "END " + f[1] + " asks for more than 24 hours of sound";
  }
  r.end_sample = end;
  return {};
}

}  // namespace

OplCapture read_register_log(const std::uint8_t* text, std::size_t size,
                             const OplWriteSink& write) {
  OplCapture r;
  r.format = OplCaptureFormat::kLog;
  r.kind = "register log";
  std::size_t number = 0, at = 0;
  bool ended = false;
  std::uint64_t last = 0;
  auto fail = [&](const std::string& why) {
    r.error = "line " + std::to_string(number) + ": " + why;
    r.end_sample = last;
    return r;
  };
  while (at < size) {
    ++number;
    // Up to four fields separated by blanks (a fourth is a fault).
    std::string f[4];
    int fields = 0;
    at = line_fields(text, size, at, f, fields);
    if (ended) return fail("text after the END line");
    if (f[0] == "END") {
      if (const std::string why = end_line(f, fields, last, "write", r); !why.empty())
        return fail(why);
      ended = true;
      continue;
    }
    OplWrite w{};
    if (fields != 3 || !parse_decimal(f[0], w.sample) || !parse_hex_byte(f[1], w.reg) ||
        !parse_hex_byte(f[2], w.value)) {
      return fail("expected \"SAMPLE REG VAL\" (decimal, two hex digits, two hex digits)");
    }
    if (w.sample < last) return fail("the sample count goes backwards");
    if (w.sample > kMaxCaptureSamples) {
      r.too_long = true;
      return fail("a write past 24 hours of sound");
    }
    last = w.sample;
    ++r.writes;
    if (write) write(w);
  }
  if (!ended) {
    ++number;
    return fail("missing \"END SAMPLE\" line");
  }
  return r;
}

bool opl_capture_ruled_out(const std::uint8_t* first, std::size_t size) {
  if (size < kCaptureSignatureBytes || signature_of(first, size) != Signature::kNone) return false;
  // A register log's first line begins with a sample count or END, after blanks.
  std::size_t at = 0;
  while (at < size && is_space(static_cast<char>(first[at]))) ++at;
  return at < size && !(first[at] >= '0' && first[at] <= '9') && first[at] != 'E';
}

OplCapture read_opl_capture(const std::vector<std::uint8_t>& bytes, const OplWriteSink& write) {
  const Signature signature = signature_of(bytes.data(), bytes.size());
  if (signature == Signature::kGzip) {
    std::vector<std::uint8_t> inflated;
    std::string error;
    if (!gunzip(bytes, inflated, error)) {
      OplCapture c;
      c.kind = "gzip file";
      c.error = error;
      return c;
    }
    OplCapture c = read_opl_capture(inflated, write);
    c.kind = "gzip-compressed " + c.kind;
    // Offsets name the inflated data.
    if (!c.error.empty() && c.format != OplCaptureFormat::kLog) c.error += " of the inflated data";
    return c;
  }
  const Bytes b{bytes.data(), bytes.size()};
  OplCapture c;
  if (signature == Signature::kDro) {
    read_dro(b, c, write);
  } else if (signature == Signature::kVgm) {
    read_vgm(b, c, write);
  } else {
    c = read_register_log(bytes.data(), bytes.size(), write);
    // A file that fails on its first line may be neither of the three.
    if (c.error.rfind("line 1: ", 0) == 0 && !c.too_long)
      c.error = "no DRO or VGM signature, and not a register log: " + c.error;
  }
  return c;
}

// --- Our bus log ------------------------------------------------------------------------------

namespace {

bool bus_kind(const std::string& field, pc::OplAccess& access) {
  if (field.size() != 1) return false;
  switch (field[0]) {
    case 'a':
      access = pc::OplAccess::kAddress;
      return true;
    case 'd':
      access = pc::OplAccess::kData;
      return true;
    case 'r':
      access = pc::OplAccess::kStatusRead;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool is_opl_bus_log(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return false;
  std::string f[4];
  int count = 0;
  line_fields(bytes.data(), bytes.size(), 0, f, count);
  std::uint64_t clock = 0;
  std::uint8_t value = 0;
  pc::OplAccess access{};
  return count == 3 && parse_decimal(f[0], clock) && bus_kind(f[1], access) &&
         parse_hex_byte(f[2], value);
}

OplCapture read_opl_bus_log(const std::vector<std::uint8_t>& bytes, const OplBusSink& access) {
  OplCapture r;
  r.format = OplCaptureFormat::kBus;
  r.kind = "bus log";
  constexpr std::uint64_t kMaxClock = kMaxCaptureSamples * kClocksPerSample;
  std::size_t number = 0, at = 0;
  bool ended = false;
  std::uint64_t last = 0;
  auto fail = [&](const std::string& why) {
    r.error = "line " + std::to_string(number) + ": " + why;
    r.end_sample = last / kClocksPerSample;
    return r;
  };
  while (at < bytes.size()) {
    ++number;
    std::string f[4];
    int fields = 0;
    at = line_fields(bytes.data(), bytes.size(), at, f, fields);
    if (ended) return fail("text after the END line");
    if (f[0] == "END") {
      if (const std::string why = end_line(f, fields, last / kClocksPerSample, "access", r);
          !why.empty())
        return fail(why);
      ended = true;
      continue;
    }
    OplBusAccess a{};
    if (fields != 3 || !parse_decimal(f[0], a.clock) || !bus_kind(f[1], a.access) ||
        !parse_hex_byte(f[2], a.value))
      return fail("expected \"CLOCK KIND VAL\" (decimal; a, d or r; two hex digits)");
    if (a.clock < last) return fail("the clock goes backwards");
    if (a.clock > kMaxClock) {
      r.too_long = true;
      return fail("an access past 24 hours of sound");
    }
    last = a.clock;
    if (a.access == pc::OplAccess::kData) ++r.writes;
    if (access) access(a);
  }
  if (!ended) {
    ++number;
    return fail("missing \"END SAMPLE\" line");
  }
  return r;
}

}  // namespace host
