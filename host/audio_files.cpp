/*
 * Writes the sound chip's output as WAV, VGM and two text logs, and turns logged writes back into
 * samples by feeding them to a chip just reset. A writer is opened, fed in time order and closed;
 * a WAV or VGM header depends on the length, so a provisional one goes out first and is
 * overwritten in place on close. file_ is null before an open and after a close, which makes stray
 * calls harmless; own_ is set only when the writer made the file itself, and only then does
 * closing commit it. Write failures stay in the OutputFile.
 */
#include "host/audio_files.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>

#include "host/opl_import.h"
#include "pc/host.h"
#include "pc/opl2.h"

namespace host {
namespace {

// Low byte first whatever the host's byte order, as both WAV and VGM want it: 0x1234 is stored as
// 34 12.
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, static_cast<std::uint16_t>(v));
  put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

// Opens a writer's own file of `path` and starts the writer in it; false with the error where
// the writer reports it.
template <typename Start>
bool open_own(std::unique_ptr<OutputFile>& own, const std::string& path, std::string& error,
              const Start& start) {
  own = std::make_unique<OutputFile>();
  if (own->open(path) && start(*own)) return true;
  error = own->error();
  return false;
}

// Closes a writer's file: its own is given its name. The first error, in `error`.
bool close_file(OutputFile& file, std::unique_ptr<OutputFile>& own, std::string& error) {
  // A borrowed file is only closed here; giving it its name is left to whoever owns it.
  const bool ok = own ? file.commit() : file.close();
  if (!ok && error.empty()) error = file.error();
  // `file` may be the very object that own holds, so its error is copied before this destroys it.
  own.reset();
  return ok;
}

// The line of a file that a stream cannot take, as its own error.
bool needs_seek(OutputFile& file, const char* what) {
  // Asked before the first byte is written, so a pipe fails at once and not after a whole run
  // whose header could not be filled in.
  if (file.seekable()) return true;
  return file.fail(std::string(what) +
                   " is finished by filling in its header, so it needs a file, not a pipe or a "
                   "terminal");
}

}  // namespace

// --- WAV ----------------------------------------------------------------------------------

namespace {

constexpr std::size_t kRiffHeaderBytes = 44;
constexpr std::size_t kRf64HeaderBytes = 80;  // with the ds64 chunk of 28 bytes

void put64(std::uint8_t* p, std::uint64_t v) {
  put32(p, static_cast<std::uint32_t>(v));
  put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

void put_format_chunk(std::uint8_t* h) {
  std::memcpy(h, "fmt ", 4);
  // The length of the chunk's body, the five fields below, without its 8-byte head: 24 bytes in
  // all.
  put32(h + 4, 16);
  put16(h + 8, 1);   // PCM
  put16(h + 10, 1);  // mono
  put32(h + 12, pc::kOplSampleHz);
  // Bytes per second: 2 for each mono sample.
  put32(h + 16, pc::kOplSampleHz * 2);
  put16(h + 20, 2);
  put16(h + 22, 16);
}

// Moves `bytes` at `from` to `to`, later in the file, from the end backwards.
bool move_later(OutputFile& file, std::uint64_t from, std::uint64_t to, std::uint64_t bytes) {
  std::vector<std::uint8_t> chunk(1 << 20);
  // Source and target overlap, being only 36 bytes apart when a WAV header grows from 44 to 80.
  // Taking the last chunk first means that a write covers only bytes already copied; from the
  // front, each chunk would spoil the start of the next.
  while (bytes > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, chunk.size()));
    bytes -= n;
    if (!file.read_at(from + bytes, chunk.data(), n) || !file.write_at(to + bytes, chunk.data(), n))
      return false;
  }
  return true;
}

}  // namespace

WavWriter::WavWriter(std::uint64_t riff_limit_bytes) : riff_limit_bytes_(riff_limit_bytes) {}
WavWriter::~WavWriter() = default;

// While a file is attached its own error is the current one; close() copies it to error_ before
// letting the file go.
const std::string& WavWriter::error() const { return file_ ? file_->error() : error_; }

std::vector<std::uint8_t> WavWriter::header(std::uint64_t samples, bool rf64) const {
  const std::uint64_t data = samples * 2;
  if (!rf64) {
    std::vector<std::uint8_t> h(kRiffHeaderBytes);
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file, so 44 - 8 = 36 bytes of header
    // count: 1000 samples are 2000 bytes of sound and give 2036.
    put32(&h[4], static_cast<std::uint32_t>(36 + data));
    std::memcpy(&h[8], "WAVE", 4);
    put_format_chunk(&h[12]);
    std::memcpy(&h[36], "data", 4);
    put32(&h[40], static_cast<std::uint32_t>(data));
    return h;
  }
  std::vector<std::uint8_t> h(kRf64HeaderBytes);
  std::memcpy(h.data(), "RF64", 4);
  put32(&h[4], 0xFFFFFFFFu);  // the sizes are in the ds64 chunk
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "ds64", 4);
  // The ds64 body: three 64-bit sizes and a 32-bit table length, 3 * 8 + 4 = 28.
  put32(&h[16], 28);
  put64(&h[20], kRf64HeaderBytes - 8 + data);  // the RIFF size
  put64(&h[28], data);
  put64(&h[36], samples);
  put32(&h[44], 0);  // no table of other chunks' sizes
  put_format_chunk(&h[48]);
  std::memcpy(&h[72], "data", 4);
  put32(&h[76], 0xFFFFFFFFu);
  return h;
}

bool WavWriter::open(OutputFile& file) {
  file_ = &file;
  // Both counts at 0 match the header written below, so a WAV closed without a sample needs no
  // patching.
  samples_ = header_samples_ = 0;
  header_rf64_ = false;
  if (!needs_seek(file, "a WAV")) return false;
  const std::vector<std::uint8_t> h = header(0, false);  // the sizes filled in on close
  return file.write(h.data(), h.size());
}

bool WavWriter::open(const std::string& path) {
  return open_own(own_, path, error_, [this](OutputFile& f) { return open(f); });
}

bool WavWriter::open(std::FILE* stream, const std::string& name, std::uint64_t expected_samples) {
  // The writer goes straight to the descriptor, so text still buffered in the stream has to leave
  // first or it would land after the header.
  std::fflush(stream);
  own_ = std::make_unique<OutputFile>();
  own_->adopt(fileno(stream), name);
  return open(*own_, expected_samples);
}

bool WavWriter::open(OutputFile& file, std::uint64_t expected_samples) {
  file_ = &file;
  samples_ = 0;
  header_samples_ = expected_samples;
  // The form is chosen before any sound is written, since a pipe cannot be given a larger header
  // later.
  header_rf64_ = expected_samples * 2 > riff_limit_bytes_;
  const std::vector<std::uint8_t> h = header(expected_samples, header_rf64_);
  return file_->write(h.data(), h.size());
}

bool WavWriter::write(const std::int16_t* samples, std::size_t count) {
  if (!file_) return false;
  // Counted in samples, before the write is tried; close() relies on this count for the sizes and
  // for the amount of sound to move.
  samples_ += count;
  if constexpr (std::endian::native == std::endian::little) {
    return file_->write(samples, 2 * count);  // already the file's byte order
  }
  std::uint8_t buf[4096];
  while (count > 0) {
    // 2048 samples at a time, swapped to little-endian in the buffer so that the caller's samples
    // stay untouched.
    const std::size_t n = std::min(count, sizeof buf / 2);
    for (std::size_t i = 0; i < n; ++i) put16(buf + 2 * i, static_cast<std::uint16_t>(samples[i]));
    if (!file_->write(buf, 2 * n)) return false;
    samples += n;
    count -= n;
  }
  return true;
}

bool WavWriter::close() {
  // With nothing open, the result still tells of an earlier failure, such as a path that could not
  // be opened.
  if (!file_) return error_.empty();
  OutputFile& f = *file_;
  if (samples_ != header_samples_ && f.ok()) {
    // A file written as RF64 stays RF64 (it is valid for any size); one that outgrew RIFF's
    // sizes becomes RF64, its sound moved along for the larger header.
    const bool rf64 = header_rf64_ || samples_ * 2 > riff_limit_bytes_;
    const std::vector<std::uint8_t> h = header(samples_, rf64);
    // Where the sound starts now, which follows from the header written at open and not from the
    // one about to be written.
    const std::uint64_t at = header_rf64_ ? kRf64HeaderBytes : kRiffHeaderBytes;
    if (rf64 && !header_rf64_ && f.is_regular_file()) {
      move_later(f, at, kRf64HeaderBytes, samples_ * 2);
    }
    // Comes after the move: the 80-byte header would otherwise overwrite the first 36 bytes of
    // sound.
    if (f.ok()) f.write_at(0, h.data(), h.size());
  }
  error_.clear();
  const bool ok = close_file(f, own_, error_);
  file_ = nullptr;
  return ok;
}

// --- Register log ---------------------------------------------------------------------------

bool OplLogWriter::open(OutputFile& file) {
  file_ = &file;
  return file.ok();
}

bool OplLogWriter::open(const std::string& path) {
  return open_own(own_, path, error_, [this](OutputFile& f) { return open(f); });
}

void OplLogWriter::write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) {
  if (!file_) return;
  // Room for the longest line: 20 digits of a 64-bit number, " XX XX", the newline and the closing
  // null make 28.
  char line[40];
  const int n = std::snprintf(line, sizeof line, "%llu %02X %02X\n",
                              static_cast<unsigned long long>(sample), reg, value);
  file_->write(line, static_cast<std::size_t>(n));
}

bool OplLogWriter::close(std::uint64_t end_sample) {
  if (!file_) return true;
  char line[32];
  const int n =
      std::snprintf(line, sizeof line, "END %llu\n", static_cast<unsigned long long>(end_sample));
  file_->write(line, static_cast<std::size_t>(n));
  const bool ok = close_file(*file_, own_, error_);
  file_ = nullptr;
  return ok;
}

bool OplBusLogWriter::open(OutputFile& file) {
  file_ = &file;
  return file.ok();
}

void OplBusLogWriter::write(const OplBusAccess& a) {
  if (!file_) return;
  char line[40];
  const int n =
      std::snprintf(line, sizeof line, "%llu %c %02X\n", static_cast<unsigned long long>(a.clock),
                    static_cast<char>(a.access), a.value);
  file_->write(line, static_cast<std::size_t>(n));
}

bool OplBusLogWriter::close(std::uint64_t end_sample) {
  if (!file_) return true;
  char line[32];
  const int n =
      std::snprintf(line, sizeof line, "END %llu\n", static_cast<unsigned long long>(end_sample));
  file_->write(line, static_cast<std::size_t>(n));
  const bool ok = file_->close();
  file_ = nullptr;
  return ok;
}

OplLogParse read_opl_log(std::istream& in) {
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  OplLogParse r;
  // Writes are stored as the parser hands them over, so those read before a bad line are kept
  // beside the error.
  const OplCapture c =
      read_register_log(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                        [&](const OplWrite& w) { r.log.writes.push_back(w); });
  r.log.end_sample = c.end_sample;
  r.error = c.error;
  return r;
}

OplRenderer::OplRenderer(Sink sink) : chip_(std::make_unique<pc::Opl2>()), sink_(std::move(sink)) {
  chip_->reset();
}

OplRenderer::~OplRenderer() = default;

void OplRenderer::make_until(std::uint64_t sample) {
  std::int16_t buffer[1024];
  // Does nothing when the samples are already made. From 0 to 2500 it makes 1024, 1024 and 452;
  // the sink's answer is heeded after each buffer, so a stop takes effect within 1024 samples.
  while (made_ < sample && !stopped_) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(sample - made_, std::size(buffer)));
    chip_->generate(buffer, n);
    stopped_ = !sink_(buffer, n);
    made_ += n;
  }
}

void OplRenderer::write(const OplWrite& w) {
  if (stopped_) return;
  // Keeps the chip's queue short: once a batch is waiting, the samples before this write are made,
  // which uses up the writes due in them. This is why writes must come in order; one for a sample
  // already made would be too late.
  if (chip_->writes_on_their_way() >= pc::Opl2::kWriteBatch) make_until(w.sample);
  // Port 0 selects the register and port 1 gives its value, so the pair must stay in this order.
  chip_->write(0, w.reg);
  chip_->write(1, w.value, w.sample);
}

void OplRenderer::bus(const OplBusAccess& a) {
  if (stopped_) return;
  // The samples before the access's own are made, or at least a batch of writes is kept.
  if (chip_->writes_on_their_way() >= pc::Opl2::kWriteBatch)
    make_until(a.clock / pc::Opl2::kClocksPerSample);
  // Status reads match neither line and are not passed to the chip.
  if (a.access == pc::OplAccess::kAddress) chip_->write_at(0, a.value, a.clock);
  if (a.access == pc::OplAccess::kData) chip_->write_at(1, a.value, a.clock);
}

void OplRenderer::finish(std::uint64_t end_sample) { make_until(end_sample); }

void render_opl_log(const OplLog& log,
                    const std::function<void(const std::int16_t*, std::size_t)>& sink) {
  OplRenderer renderer([&](const std::int16_t* s, std::size_t n) {
    sink(s, n);
    // The caller's sink has no way to stop, so the rendering runs to the end sample.
    return true;
  });
  for (const OplWrite& w : log.writes) renderer.write(w);
  renderer.finish(log.end_sample);
}

// --- VGM ------------------------------------------------------------------------------------

namespace {
constexpr std::uint32_t kVgmHeaderBytes = 0x80;
constexpr std::uint32_t kOplClock = 3579545;

// 44100 Hz samples up to a chip sample (the chip makes one every 72 clocks).
std::uint64_t vgm_sample_of(std::uint64_t chip_sample) {
  // Converted from the absolute position each time, so the rounding down never adds up: chip
  // samples 1, 2, 3 and 10 give 0, 1, 2 and 8.
  return chip_sample * 72 * 44100 / kOplClock;
}
}  // namespace

bool VgmWriter::open(const std::string& path) {
  return open_own(own_, path, error_, [this](OutputFile& f) { return open(f); });
}

bool VgmWriter::open(OutputFile& file) {
  file_ = &file;
  vgm_samples_ = 0;
  if (!needs_seek(file, "a VGM file")) return false;
  const std::uint8_t header[kVgmHeaderBytes] = {};  // filled in on close
  return file.write(header, sizeof header);
}

void VgmWriter::put(std::initializer_list<std::uint8_t> bytes) {
  file_->write(bytes.begin(), bytes.size());
}

void VgmWriter::wait_until(std::uint64_t chip_sample) {
  // Waits are the difference between this target and what has been written, so writes that fall on
  // the same 44100 Hz sample get no wait between them.
  const std::uint64_t target = vgm_sample_of(chip_sample);
  while (vgm_samples_ < target) {
    const std::uint64_t left = target - vgm_samples_;
    if (left <= 16) {
      // Waits of 1 to 16 fit in one byte, 0x70 to 0x7F.
      put({static_cast<std::uint8_t>(0x70 + left - 1)});
      vgm_samples_ += left;
    } else {
      // Longer waits take three bytes with a 16-bit count, low byte first, and are split when they
      // exceed it: 70000 becomes 61 FF FF and then 61 71 11, for 65535 + 4465.
      const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::uint64_t>(left, 65535));
      put({0x61, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)});
      vgm_samples_ += n;
    }
  }
}

void VgmWriter::write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) {
  if (!file_ || !file_->ok()) return;
  wait_until(sample);
  put({0x5A, reg, value});
}

bool VgmWriter::close(std::uint64_t end_sample) {
  if (!file_) return true;
  OutputFile& f = *file_;
  if (f.ok()) {
    // The silence or ringing after the last write is part of the length, so it is written as a
    // wait before the end command 0x66.
    wait_until(end_sample);
    put({0x66});
  }
  file_ = nullptr;
  // The header's sizes are 32-bit: about 27 hours of waits, 4 GiB of file.
  if (vgm_samples_ > 0xFFFFFFFFu) f.fail("a VGM file holds at most 27 hours");
  if (f.size() - 4 > 0xFFFFFFFFu) f.fail("a VGM file holds at most 4 GiB");
  if (f.ok()) {
    std::uint8_t h[kVgmHeaderBytes] = {};
    std::memcpy(h, "Vgm ", 4);
    // Counted from this field's own place at byte 4 to the end of the file, so it is taken after
    // the end command is written.
    put32(h + 0x04, static_cast<std::uint32_t>(f.size() - 4));
    put32(h + 0x08, 0x151);
    put32(h + 0x18, static_cast<std::uint32_t>(vgm_samples_));
    // Also relative to its own place: 0x80 - 0x34 = 0x4C, which leads to the first command right
    // behind the header.
    put32(h + 0x34, kVgmHeaderBytes - 0x34);
    put32(h + 0x50, kOplClock);
    f.write_at(0, h, sizeof h);
  }
  return close_file(f, own_, error_);
}

// --- All of them ------------------------------------------------------------------------------

std::string SoundCaptures::open(Outputs& outputs, const std::string& wav_path,
                                const std::string& log_path, const std::string& bus_log_path,
                                const std::string& vgm_path) {
  auto file = [&](const std::string& path) -> OutputFile* {
    OutputFile& f = outputs.add();
    // Listed before it is opened, so that files_.back() is the file at fault when either the open
    // or the writer's start fails.
    files_.push_back(&f);
    return f.open(path) ? &f : nullptr;
  };
  OutputFile* f = nullptr;
  // An empty path ends the test at once; otherwise the file is opened before its writer starts in
  // it. The first failure returns and leaves the later captures unopened.
  if (!wav_path.empty() && (!(f = file(wav_path)) || !wav_.open(*f))) return files_.back()->error();
  if (!log_path.empty() && (!(f = file(log_path)) || !log_.open(*f))) return files_.back()->error();
  if (!bus_log_path.empty() && (!(f = file(bus_log_path)) || !bus_log_.open(*f)))
    return files_.back()->error();
  if (!vgm_path.empty() && (!(f = file(vgm_path)) || !vgm_.open(*f))) return files_.back()->error();
  return {};
}

std::string SoundCaptures::close(std::uint64_t end_sample) {
  // The writers' results are not needed: each file keeps its own failure, and the loop below
  // reports the first in the order of opening. Writers never opened do nothing here.
  wav_.close();
  log_.close(end_sample);
  bus_log_.close(end_sample);
  vgm_.close(end_sample);
  for (const OutputFile* f : files_)
    if (!f->ok()) return f->error();
  return {};
}

}  // namespace host
