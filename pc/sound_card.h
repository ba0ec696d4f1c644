// The sound card: the OPL2 behind ports 388h (address, status) and 389h (data), fed in emulated
// time. The chip is rendered lazily: each data write is handed over with the sample it lands
// at, and the samples are made when the host wants them, a batch of writes has gathered, or at
// the end. Without a card, both ports read FFh.
#pragma once

#include <cstdint>

#include "pc/host.h"
#include "pc/opl2.h"

namespace pc {

constexpr std::uint16_t kOplAddressPort = 0x388, kOplDataPort = 0x389;

struct SoundCard {
  Opl2 opl;
  bool present = true;
  std::uint64_t samples = 0;  // made and given to the host

  void reset(bool with_chip);
  void write(std::uint16_t port, std::uint8_t value, Time now, Host& host);
  std::uint8_t read(std::uint16_t port, Time now) const;
  // Makes the samples up to now and gives them to the host.
  void catch_up(Time now, Host& host);
  // The host's millisecond: a host that plays the samples live gets them in its blocks.
  void tick(Time now, Host& host);
};

}  // namespace pc
