// The bus on devices of its own: every port reaches the device that answers it and no other,
// one that none answers reads FFh and keeps no write, and events fire in time, the device
// first in the list first where two are due at once.
#include "pc/bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string journal;  // what the devices saw, in order

// A device on the ports P..., reading back `Id`, keeping the last write.
template <char Id, std::uint16_t... P>
struct Ports {
  static constexpr std::uint16_t kPorts[] = {P...};
  std::uint8_t read(std::uint16_t, pc::Time) { return static_cast<std::uint8_t>(Id); }
  void write(std::uint16_t port, std::uint8_t value, pc::Time) {
    journal += std::string(1, Id) + std::to_string(port) + "=" + std::to_string(value) + " ";
  }
};

// A device with an event and no ports.
template <char Id>
struct Clock {
  pc::Time due = 0, period = 0;
  pc::Time next_event() const { return due; }
  void on_event(pc::Time now) {
    journal += std::string(1, Id) + "@" + std::to_string(now) + " ";
    due += period;
  }
};

// A device that takes writes and has no reads.
struct WriteOnly {
  static constexpr std::uint16_t kPorts[] = {0x300};
  void write(std::uint16_t, std::uint8_t, pc::Time) { journal += "w "; }
};

TEST(Bus, EveryPortReachesTheDeviceThatAnswersIt) {
  // Runs of one port and of several, next to each other, apart, at 0 and at FFFFh, and a
  // device that writes without reading.
  using A = Ports<'a', 0x21, 0x20>;
  using B = Ports<'b', 0x22, 0x40, 0x43>;
  using C = Ports<'c', 0x3C6, 0x3C7, 0x3C8, 0x3C9>;
  using D = Ports<'d', 0x3DA>;
  using E = Ports<'e', 0x0000, 0xFFFF>;
  pc::Bus<A, B, C, D, WriteOnly, E> bus;
  for (unsigned port = 0; port <= 0xFFFF; ++port) {
    char expected = 0;
    if (port == 0x20 || port == 0x21) expected = 'a';
    if (port == 0x22 || port == 0x40 || port == 0x43) expected = 'b';
    if (port >= 0x3C6 && port <= 0x3C9) expected = 'c';
    if (port == 0x3DA) expected = 'd';
    if (port == 0 || port == 0xFFFF) expected = 'e';
    const auto p = static_cast<std::uint16_t>(port);
    ASSERT_EQ(bus.read(p, 0), expected ? expected : 0xFF) << std::hex << port;
    journal.clear();
    bus.write(p, 7, 0);
    const std::string wrote = expected ? std::string(1, expected) + std::to_string(port) + "=7 "
                              : port == 0x300 ? "w "
                                              : "";
    ASSERT_EQ(journal, wrote) << std::hex << port;
  }
}

TEST(Bus, EventsFireInTimeTheFirstDeviceFirstAtATie) {
  pc::Bus<Clock<'x'>, Ports<'p', 0x10>, Clock<'y'>> bus;
  bus.device<Clock<'x'>>() = {10, 10};
  bus.device<Clock<'y'>>() = {15, 5};
  journal.clear();
  for (pc::Time now = 0; now <= 30;) {
    const pc::Time due = bus.next_due();
    if (due > 30) break;
    now = due;
    bus.fire(due, now);
  }
  EXPECT_EQ(journal, "x@10 y@15 x@20 y@20 y@25 x@30 y@30 ");
  // A device with no event never holds the others up.
  pc::Bus<Ports<'p', 0x10>> none;
  EXPECT_EQ(none.next_due(), ~pc::Time{0});
}

}  // namespace
