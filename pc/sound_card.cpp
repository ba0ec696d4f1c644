#include "pc/sound_card.h"

#include <algorithm>
#include <iterator>

namespace pc {

void SoundCard::reset(Host& host, bool with_chip) {
  opl.reset();
  present = with_chip;
  samples = 0;
  host_ = &host;
}

void SoundCard::write(std::uint16_t port, std::uint8_t value, Time now) {
  if (!present) return;
  if (port == kOplAddressPort) return opl.write(0, value);
  // A data write is handed over with the sample it lands at.
  if (opl.writes_on_their_way() >= Opl2::kWriteBatch) catch_up(now);
  const std::uint64_t due = now / kOplSampleCycles;
  host_->on_opl_write(due, opl.address_latch(), value);
  opl.write(1, value, due);
}

std::uint8_t SoundCard::read(std::uint16_t port, Time now) const {
  if (!present) return 0xFF;
  if (port != kOplAddressPort) return opl.read(1);
  // The status is foreseen from the timers and the writes on their way, without making
  // samples: a player's delay reads would otherwise cut the chip's work into pieces.
  const std::uint64_t due = now / kOplSampleCycles;
  return opl.status_after(due > samples ? due - samples : 0);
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
