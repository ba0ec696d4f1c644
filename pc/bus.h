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
// case for it. The list is known when the bus is compiled, so each access goes down a tree of
// comparisons with the devices' runs of ports, made at compile time as a switch would be, to a
// direct call that the compiler inlines.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <tuple>
#include <utility>

#include "pc/host.h"

namespace pc {

template <typename... Devices>
class Bus {
 public:
  // The devices, each once.
  template <typename D>
  D& device() {
    return std::get<D>(devices_);
  }

  std::uint8_t read(std::uint16_t port, Time now) {
    std::uint8_t v = 0xFF;
    visit<0, kRuns.size()>(port, [&](auto& d) {
      if constexpr (requires { d.read(port, now); }) v = d.read(port, now);
    });
    return v;
  }
  // Returns whether the device written to keeps an event, which the write may have moved.
  bool write(std::uint16_t port, std::uint8_t value, Time now) {
    bool keeps_event = false;
    visit<0, kRuns.size()>(port, [&](auto& d) {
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
  template <typename D>
  static constexpr bool kAnswers = requires {
    D::kPorts;
  };
  template <typename D>
  static constexpr std::size_t ports_of() {
    if constexpr (kAnswers<D>)
      return std::size(D::kPorts);
    else
      return 0;
  }
  static constexpr std::size_t kPortCount = (ports_of<Devices>() + ...);

  // A run of consecutive ports of one device (its place in the list).
  struct Run {
    std::uint16_t first, last;
    std::size_t device;
  };
  // The devices' ports as runs, in order; two devices on one port do not compile.
  static constexpr auto kRunTable = [] {
    struct Port {
      std::uint16_t port;
      std::size_t device;
    };
    std::array<Port, kPortCount> ports{};
    std::size_t n = 0, index = 0;
    auto add = [&]<typename D>() {
      if constexpr (kAnswers<D>)
        for (const std::uint16_t port : D::kPorts) ports[n++] = {port, index};
      ++index;
    };
    (add.template operator()<Devices>(), ...);
    std::sort(ports.begin(), ports.end(), [](Port a, Port b) { return a.port < b.port; });
    std::array<Run, kPortCount> runs{};
    std::size_t count = 0;
    for (const Port& p : ports) {
      if (count > 0 && runs[count - 1].last >= p.port) throw "a port taken twice";
      if (count > 0 && runs[count - 1].last + 1 == p.port && runs[count - 1].device == p.device)
        runs[count - 1].last = p.port;
      else
        runs[count++] = {p.port, p.port, p.device};
    }
    return std::pair{runs, count};
  }();
  static constexpr auto kRuns = [] {
    std::array<Run, kRunTable.second> runs{};
    std::copy_n(kRunTable.first.begin(), runs.size(), runs.begin());
    return runs;
  }();

  // f on the device that answers `port` among runs [Lo, Hi), if one does: halving the runs at
  // each comparison, down to one run and a direct call. The upper half is the smaller where
  // they do not halve evenly, so the highest port, the display's status that programs poll,
  // is reached in the fewest comparisons.
  template <std::size_t Lo, std::size_t Hi, typename F>
  void visit(std::uint16_t port, F&& f) {
    if constexpr (Hi - Lo == 1) {
      constexpr Run r = kRuns[Lo];
      if (r.first == r.last ? port == r.first : port >= r.first && port <= r.last)
        f(std::get<r.device>(devices_));
    } else if constexpr (Hi > Lo) {
      constexpr std::size_t mid = (Lo + Hi + 1) / 2;
      if (port < kRuns[mid].first)
        visit<Lo, mid>(port, f);
      else
        visit<mid, Hi>(port, f);
    }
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
