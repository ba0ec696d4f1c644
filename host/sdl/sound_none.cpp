// The sound device of a build without SDL: there is none.
#include "host/sound_device.h"

namespace host {

bool SoundDevice::built() { return false; }

bool SoundDevice::open(int, std::string& error) {
  error = "this build has no sound device";
  return false;
}

void SoundDevice::close() {}
void SoundDevice::add(const std::int16_t*, std::size_t) {}
void SoundDevice::flush() {}
std::uint32_t SoundDevice::queued_samples() const { return 0; }
void SoundDevice::restart() {}
void SoundDevice::drain() {}

}  // namespace host
