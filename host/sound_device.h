// The sound device of the machine the host runs on, through SDL (host/sdl/sound.cpp): the chip's
// samples played live by the window host, the terminal host and radplay. A build without SDL has
// none (host/sdl/sound_none.cpp): it opens with a reason saying so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

class SoundDevice {
 public:
  // Whether this build has a sound device to open.
  static bool built();

  SoundDevice() = default;
  ~SoundDevice() { close(); }
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  // Opens the default device for the chip's own format (SDL converts to the device's rate), the
  // samples scaled to `volume_percent`; false with the reason when there is none.
  bool open(int volume_percent, std::string& error);
  void close();
  bool is_open() const { return device_ != 0; }

  // Takes what the chip made; flush queues it. The device starts (again) once the cushion, the
  // pacer's 40 ms, is queued.
  void add(const std::int16_t* samples, std::size_t count);
  void flush();
  bool playing() const { return playing_; }
  std::uint32_t queued_samples() const;
  // The device ran dry: it waits for a new cushion rather than play each sample as it comes.
  void restart();
  // Lets what is queued play out, for at most a quarter of a second.
  void drain();

 private:
  std::uint32_t device_ = 0;  // SDL's device id, 0 when closed
  bool playing_ = false;
  int volume_percent_ = 100;
  std::vector<std::int16_t> pending_;
};

}  // namespace host
