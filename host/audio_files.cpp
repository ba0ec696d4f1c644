#include "host/audio_files.h"

#include <bit>
#include <cerrno>
#include <cstring>

#include "host/opl_import.h"
#include "pc/host.h"
#include "pc/opl2.h"

#include <algorithm>
#include <iterator>
#include <memory>

namespace host {
namespace {

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, static_cast<std::uint16_t>(v));
  put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

std::FILE* open_file(const std::string& path, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) error = "cannot write " + path + ": " + std::strerror(errno);
  return f;
}

bool finish(std::FILE*& f, const std::string& path, std::string& error) {
  if (!f) return error.empty();
  const bool ok = !std::ferror(f) && std::fclose(f) == 0;
  f = nullptr;
  if (!ok && error.empty()) error = "cannot write " + path + ": " + std::strerror(errno);
  return ok;
}

}  // namespace

// --- WAV ----------------------------------------------------------------------------------

namespace {

// The 44-byte header of 16-bit mono PCM at the chip's rate. Sizes past 4 GiB (12 hours) do not
// fit the RIFF fields; they are written as the largest that do.
void wav_header(std::uint8_t h[44], std::uint64_t samples) {
  const std::uint64_t data = std::min<std::uint64_t>(samples * 2, 0xFFFFFFFFu - 36);
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, static_cast<std::uint32_t>(36 + data));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);  // PCM
  put16(h + 22, 1);  // mono
  put32(h + 24, pc::kOplSampleHz);
  put32(h + 28, pc::kOplSampleHz * 2);
  put16(h + 32, 2);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, static_cast<std::uint32_t>(data));
}

}  // namespace

WavWriter::~WavWriter() { close(); }

bool WavWriter::open(const std::string& path) {
  path_ = path;
  owned_ = true;
  samples_ = header_samples_ = 0;
  file_ = open_file(path, error_);
  if (!file_) return false;
  std::uint8_t header[44];
  wav_header(header, 0);
  std::fwrite(header, 1, sizeof header, file_);  // sizes filled in on close
  return true;
}

bool WavWriter::open(std::FILE* stream, const std::string& name, std::uint64_t expected_samples) {
  path_ = name;
  owned_ = false;
  samples_ = 0;
  header_samples_ = expected_samples;
  file_ = stream;
  std::uint8_t header[44];
  wav_header(header, expected_samples);
  std::fwrite(header, 1, sizeof header, file_);
  return true;
}

void WavWriter::write(const std::int16_t* samples, std::size_t count) {
  if (!file_) return;
  if constexpr (std::endian::native == std::endian::little) {
    std::fwrite(samples, 2, count, file_);  // already the file's byte order
    samples_ += count;
    return;
  }
  std::uint8_t buf[4096];
  while (count > 0) {
    const std::size_t n = std::min(count, sizeof buf / 2);
    for (std::size_t i = 0; i < n; ++i) put16(buf + 2 * i, static_cast<std::uint16_t>(samples[i]));
    std::fwrite(buf, 2, n, file_);
    samples += n;
    count -= n;
    samples_ += n;
  }
}

bool WavWriter::close() {
  if (!file_) return error_.empty();
  if (samples_ != header_samples_) {
    std::uint8_t h[44];
    wav_header(h, samples_);
    if (std::fseek(file_, 0, SEEK_SET) != 0 || std::fwrite(h, 1, sizeof h, file_) != sizeof h) {
      if (error_.empty()) error_ = "cannot write the WAV header of " + path_;
    }
  }
  if (owned_) return finish(file_, path_, error_) && error_.empty();
  const bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  file_ = nullptr;
  if (!ok && error_.empty()) error_ = "cannot write " + path_ + ": " + std::strerror(errno);
  return ok && error_.empty();
}

// --- Register log ---------------------------------------------------------------------------

OplLogWriter::~OplLogWriter() {
  if (file_) std::fclose(file_);
}

bool OplLogWriter::open(const std::string& path) {
  path_ = path;
  file_ = open_file(path, error_);
  return file_ != nullptr;
}

void OplLogWriter::write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) {
  if (file_)
    std::fprintf(file_, "%llu %02X %02X\n", static_cast<unsigned long long>(sample), reg, value);
}

bool OplLogWriter::close(std::uint64_t end_sample) {
  if (file_) std::fprintf(file_, "END %llu\n", static_cast<unsigned long long>(end_sample));
  return finish(file_, path_, error_);
}

OplLogParse read_opl_log(std::istream& in) {
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  OplLogParse r;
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
  while (made_ < sample) {
    const auto n =
        static_cast<std::size_t>(std::min<std::uint64_t>(sample - made_, std::size(buffer)));
    chip_->generate(buffer, n);
    sink_(buffer, n);
    made_ += n;
  }
}

void OplRenderer::write(const OplWrite& w) {
  if (chip_->writes_on_their_way() >= pc::Opl2::kWriteBatch) make_until(w.sample);
  chip_->write(0, w.reg);
  chip_->write(1, w.value, w.sample);
}

void OplRenderer::finish(std::uint64_t end_sample) { make_until(end_sample); }

void render_opl_log(const OplLog& log,
                    const std::function<void(const std::int16_t*, std::size_t)>& sink) {
  OplRenderer renderer(sink);
  for (const OplWrite& w : log.writes) renderer.write(w);
  renderer.finish(log.end_sample);
}

// --- VGM ------------------------------------------------------------------------------------

namespace {
constexpr std::uint32_t kVgmHeaderBytes = 0x80;
constexpr std::uint32_t kOplClock = 3579545;

// 44100 Hz samples up to a chip sample (the chip makes one every 72 clocks).
std::uint64_t vgm_sample_of(std::uint64_t chip_sample) {
  return chip_sample * 72 * 44100 / kOplClock;
}
}  // namespace

VgmWriter::~VgmWriter() {
  if (file_) std::fclose(file_);
}

bool VgmWriter::open(const std::string& path) {
  path_ = path;
  file_ = open_file(path, error_);
  if (!file_) return false;
  std::uint8_t header[kVgmHeaderBytes] = {};
  std::fwrite(header, 1, sizeof header, file_);  // filled in on close
  return true;
}

void VgmWriter::wait_until(std::uint64_t chip_sample) {
  const std::uint64_t target = vgm_sample_of(chip_sample);
  while (vgm_samples_ < target) {
    const std::uint64_t left = target - vgm_samples_;
    if (left <= 16) {
      std::fputc(static_cast<int>(0x70 + left - 1), file_);
      vgm_samples_ += left;
    } else {
      const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::uint64_t>(left, 65535));
      const std::uint8_t cmd[3] = {0x61, static_cast<std::uint8_t>(n),
                                   static_cast<std::uint8_t>(n >> 8)};
      std::fwrite(cmd, 1, 3, file_);
      vgm_samples_ += n;
    }
  }
}

void VgmWriter::write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) {
  if (!file_) return;
  wait_until(sample);
  const std::uint8_t cmd[3] = {0x5A, reg, value};
  std::fwrite(cmd, 1, 3, file_);
}

bool VgmWriter::close(std::uint64_t end_sample) {
  if (!file_) return error_.empty();
  wait_until(end_sample);
  std::fputc(0x66, file_);
  const long size = std::ftell(file_);
  std::uint8_t h[kVgmHeaderBytes] = {};
  std::memcpy(h, "Vgm ", 4);
  put32(h + 0x04, static_cast<std::uint32_t>(size - 4));
  put32(h + 0x08, 0x151);
  put32(h + 0x18, static_cast<std::uint32_t>(vgm_samples_));
  put32(h + 0x34, kVgmHeaderBytes - 0x34);
  put32(h + 0x50, kOplClock);
  std::fseek(file_, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, file_);
  return finish(file_, path_, error_);
}

// --- All of them ------------------------------------------------------------------------------

std::string SoundCaptures::open(const std::string& wav_path, const std::string& log_path,
                                const std::string& vgm_path) {
  if (!wav_path.empty() && !wav_.open(wav_path)) return wav_.error();
  if (!log_path.empty() && !log_.open(log_path)) return log_.error();
  if (!vgm_path.empty() && !vgm_.open(vgm_path)) return vgm_.error();
  return {};
}

std::string SoundCaptures::close(std::uint64_t end_sample) {
  const bool ok = wav_.close() & log_.close(end_sample) & vgm_.close(end_sample);
  if (ok) return {};
  return !wav_.error().empty() ? wav_.error() : !log_.error().empty() ? log_.error() : vgm_.error();
}

}  // namespace host
