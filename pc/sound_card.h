// The sound card: the OPL2 behind ports 388h (address, status) and 389h (data), fed in emulated
// time. The chip is rendered lazily: each data write is handed over with the sample it lands
// at, and the samples are made when the host wants them, a batch of writes has gathered, or at
// the end. Without a card, both ports read FFh (and the host still gets the samples of silence).
#pragma once

#include <cstdint>

#include "pc/host.h"
#include "pc/opl2.h"

namespace pc {

constexpr std::uint16_t kOplAddressPort = 0x388, kOplDataPort = 0x389;

struct SoundCard {
  static constexpr std::uint16_t kPorts[] = {kOplAddressPort, kOplDataPort};

  Opl2 opl;
  bool present = true;
  std::uint64_t samples = 0;  // made and given to the host

  // Power-on: the chip reset, its samples for the host.
  void reset(Host& host, bool with_chip);
  void write(std::uint16_t port, std::uint8_t value, Time now);
  std::uint8_t read(std::uint16_t port, Time now) const;
  // The host's millisecond: a host that plays the samples live gets them in its blocks.
  void on_tick(Time now);
  // The rest of the samples, up to the end.
  void on_end(Time now) { catch_up(now); }

 private:
  // Makes the samples up to now and gives them to the host.
  void catch_up(Time now);
  Host* host_ = nullptr;
  bool bus_log_ = false;  // the host wants every access
};

}  // namespace pc
