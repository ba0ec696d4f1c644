// The PC's I/O bus and its timeline. Each device says which ports it answers and which event
// it keeps in emulated time; the bus, made for the machine's list of devices, sends each port
// access to the device that answers it and, whenever emulated time reaches the first event due,
// fires it. A port that no device answers reads FFh and takes writes to nowhere, as the ISA bus
// floats high.
//
// A device is a struct with any of these (the bus looks for each), held by the bus:
//
//   static constexpr std::uint16_t kPorts[]          the ports it answers
//   std::uint8_t read(std::uint16_t port, Time now)  a read of one of them (without it: FFh)
//   void write(std::uint16_t port, std::uint8_t value, Time now)
//   Time next_event() const                          when its event is next due
//   void on_event(Time now)                          the event has come (now is at or past it)
//   void on_tick(Time now)                           the host's millisecond, before the host's
//   void on_end(Time now)                            the program and its exit chain have ended
//
// So adding a device is its struct and its place in the machine's list: the machine has no
// case for it. The list is known when the bus is compiled, so each access is a look-up in a
// table of the ports made at compile time and a direct call that the compiler inlines.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "pc/host.h"

namespace pc {

template <typename... Devices>
class Bus {
 public:
  // The ports the devices are found on: 000h-3FFh, the ISA bus's I/O space (the devices here
  // decode all 16 address bits, so nothing answers from 400h up).
  static constexpr std::uint16_t kPorts = 0x400;

  // The devices, each once.
  template <typename D>
  D& device() {
    return std::get<D>(devices_);
  }

  std::uint8_t read(std::uint16_t port, Time now) {
    std::uint8_t v = 0xFF;
    if (port < kPorts)
      visit(kPortDevice[port], [&](auto& d) {
        if constexpr (requires { d.read(port, now); }) v = d.read(port, now);
      });
    return v;
  }
  // Returns whether the device written to keeps an event, which the write may have moved.
  bool write(std::uint16_t port, std::uint8_t value, Time now) {
    bool keeps_event = false;
    if (port < kPorts)
      visit(kPortDevice[port], [&](auto& d) {
        if constexpr (requires { d.write(port, value, now); }) d.write(port, value, now);
        keeps_event = requires { d.next_event(); };
      });
    return keeps_event;
  }
  // When the first event is due.
  Time next_due() const {
    Time t = ~Time{0};
    each([&](const auto& d) {
      if constexpr (requires { d.next_event(); }) t = std::min(t, d.next_event());
    });
    return t;
  }
  // Fires the first event due at `due` (which next_due() gave); where two are due at once, that
  // of the device first in the list.
  void fire(Time due, Time now) {
    bool fired = false;
    each([&](auto& d) {
      if constexpr (requires { d.next_event(); })
        if (!fired && d.next_event() == due) {
          fired = true;
          d.on_event(now);
        }
    });
  }
  void tick(Time now) {
    each([&](auto& d) {
      if constexpr (requires { d.on_tick(now); }) d.on_tick(now);
    });
  }
  void end(Time now) {
    each([&](auto& d) {
      if constexpr (requires { d.on_end(now); }) d.on_end(now);
    });
  }

 private:
  static constexpr std::uint8_t kNone = 0xFF;
  template <typename D>
  static constexpr bool kAnswers = requires {
    D::kPorts;
  };
  // The device (its place in the list) behind each port; two devices on one port do not
  // compile.
  static constexpr std::array<std::uint8_t, kPorts> kPortDevice = [] {
    std::array<std::uint8_t, kPorts> table{};
    table.fill(kNone);
    std::uint8_t index = 0;
    auto add = [&]<typename D>() {
      if constexpr (kAnswers<D>)
        for (const std::uint16_t port : D::kPorts) {
          if (port >= kPorts || table[port] != kNone) throw "a port outside 3FFh or taken twice";
          table[port] = index;
        }
      ++index;
    };
    (add.template operator()<Devices>(), ...);
    return table;
  }();

  // f on the device at `index` (kNone: none): a few comparisons, each call inlined.
  template <typename F>
  void visit(std::uint8_t index, F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((index == I ? f(std::get<I>(devices_)) : void()), ...);
    }
    (std::index_sequence_for<Devices...>{});
  }
  template <typename F>
  void each(F&& f) const {
    std::apply([&](auto&... d) { (f(d), ...); }, devices_);
  }
  template <typename F>
  void each(F&& f) {
    std::apply([&](auto&... d) { (f(d), ...); }, devices_);
  }

  std::tuple<Devices...> devices_;
};

}  // namespace pc
