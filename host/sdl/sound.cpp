/*
 * Plays mono 16-bit samples through SDL's audio queue. add() scales samples into pending_, and
 * flush() moves them to the device, which opens paused and is set going once a cushion is queued.
 * playing_ records that state, so that restart() can pause the device and a later flush() start it
 * again.
 */
#include "host/sound_device.h"

#include <SDL.h>

#include <chrono>
#include <thread>

#include "host/pacer.h"
#include "host/quiet_stderr.h"
#include "pc/host.h"

namespace host {
namespace {

constexpr std::uint32_t kCushionSamples =
    static_cast<std::uint32_t>(pc::kOplSampleHz * Pacer::kSoundQueueMs / 1000);

}  // namespace

bool SoundDevice::built() { return true; }

bool SoundDevice::open(int volume_percent, std::string& error) {
  // The sound libraries below SDL report a missing device on stderr in many lines of their own;
  // the caller's one-line notice says it, so they are kept quiet while the device opens.
  const QuietStderr quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(pc::kOplSampleHz);
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  volume_percent_ = volume_percent;
  playing_ = false;
  pending_.reserve(4096);
  return true;
}

void SoundDevice::close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  device_ = 0;
  playing_ = false;
}

void SoundDevice::add(const std::int16_t* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // The product is worked out as an int before the division: 20000 at 50 percent is 1000000 /
    // 100 = 10000.
    pending_.push_back(static_cast<std::int16_t>(samples[i] * volume_percent_ / 100));
  }
}

void SoundDevice::flush() {
  if (pending_.empty() || device_ == 0) return;
  SDL_QueueAudio(device_, pending_.data(),
                 static_cast<Uint32>(pending_.size() * sizeof(std::int16_t)));
  pending_.clear();
  // Starting with a full cushion gives a late flush time to arrive before the queue runs dry.
  if (!playing_ && queued_samples() >= kCushionSamples) {
    SDL_PauseAudioDevice(device_, 0);
    playing_ = true;
  }
}

std::uint32_t SoundDevice::queued_samples() const {
  // SDL counts bytes: 1024 of them are 512 samples. Samples still in pending_ are not included.
  return SDL_GetQueuedAudioSize(device_) / sizeof(std::int16_t);
}

void SoundDevice::restart() {
  SDL_PauseAudioDevice(device_, 1);
  playing_ = false;
}

void SoundDevice::drain() {
  // What is left short of a cushion plays too.
  if (!playing_ && queued_samples() > 0) {
    SDL_PauseAudioDevice(device_, 0);
    playing_ = true;
  }
  // The deadline bounds the wait when the device stops taking samples; sound still queued after
  // 250 ms is no longer waited for.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
  while (queued_samples() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace host
