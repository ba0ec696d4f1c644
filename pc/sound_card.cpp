#include "pc/sound_card.h"

#include <algorithm>
#include <iterator>

namespace pc {

void SoundCard::reset(Host& host, bool with_chip) {
  opl.reset();
  present = with_chip;
  samples = 0;
  host_ = &host;
  bus_log_ = host.wants_opl_bus();
}

void SoundCard::write(std::uint16_t port, std::uint8_t value, Time now) {
  if (!present) return;
  // Each write is handed over with its moment on the chip's clock, where its slots take it.
  const std::uint64_t clock = now / kOplClockCycles;
  if (port == kOplAddressPort) {
    if (bus_log_) host_->on_opl_bus(clock, OplAccess::kAddress, value);
    return opl.write_at(0, value, clock);
  }
  if (opl.writes_on_their_way() >= Opl2::kWriteBatch) catch_up(now);
  // The register log keeps the sample the write was made in.
  host_->on_opl_write(now / kOplSampleCycles, opl.address_latch(), value);
  if (bus_log_) host_->on_opl_bus(clock, OplAccess::kData, value);
  opl.write_at(1, value, clock);
}

std::uint8_t SoundCard::read(std::uint16_t port, Time now) const {
  if (!present) return 0xFF;
  if (port != kOplAddressPort) return opl.read(1);
  // The status is foreseen from the timers and the writes on their way, without making
  // samples: a player's delay reads would otherwise cut the chip's work into pieces.
  const std::uint64_t due = now / kOplSampleCycles;
  const std::uint8_t status = opl.status_after(due > samples ? due - samples : 0);
  if (bus_log_) host_->on_opl_bus(now / kOplClockCycles, OplAccess::kStatusRead, status);
  return status;
}

void SoundCard::catch_up(Time now) {
  const std::uint64_t due = now / kOplSampleCycles;
  if (due <= samples) return;
  std::uint64_t count = due - samples;
  samples = due;
  if (!host_->wants_samples()) {
    opl.generate(nullptr, count);
    return;
  }
  std::int16_t buffer[4096];
  while (count > 0) {
    const std::size_t n = std::min<std::uint64_t>(count, std::size(buffer));
    opl.generate(buffer, n);
    host_->on_opl_samples(buffer, n);
    count -= n;
  }
}

void SoundCard::on_tick(Time now) {
  const std::uint32_t block = host_->live_sample_block();
  if (block > 0 && host_->wants_samples() && now / kOplSampleCycles >= samples + block)
    catch_up(now);
}

}  // namespace pc
