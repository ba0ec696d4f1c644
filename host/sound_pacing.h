// The sound device kept at the pacer's cushion, for a host that plays the chip live while it
// paces to the wall clock (the window, the terminal): the device's clock and the host's drift
// apart slowly, and pacing follows the device's.
#pragma once

#include <cstdint>
#include <optional>

#include "host/pacer.h"
#include "host/sound_device.h"
#include "pc/host.h"

namespace host {

// At each tick: queues what the chip made and, every few ticks while the device plays, reads how
// much waits in its queue. An empty queue (the host fell behind) makes the device wait for a new
// cushion; otherwise the pacer is told. The samples read, at a tick that read them.
inline std::optional<std::uint32_t> keep_sound_queue(SoundDevice& sound, Pacer& pacer) {
  if (!sound.is_open()) return std::nullopt;
  sound.flush();
  if (!pacer.sound_check_due() || !sound.playing()) return std::nullopt;
  const std::uint32_t queued = sound.queued_samples();
  if (queued == 0) {
    sound.restart();
  } else {
    pacer.sound_queued(queued * 1000.0 / pc::kOplSampleHz);
  }
  return queued;
}

}  // namespace host
