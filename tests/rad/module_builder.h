// Modules for tests, assembled from a short description that shows the module in the test:
//
//   Module m{.flags = 0x02, .instruments = {{1, kPiano}}, .orders = {0},
//            .patterns = {{0, {{0, {ev(0, A4, 1)}}, {4, {ev(0, OFF)}}}}}};
//
// The builder sets the "last event" bit of each line's last event and the "last line" bit of
// each pattern's last line; hostile tests patch the built bytes through the offsets it reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Modules are written with designated initializers that leave the other fields at their
// defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace radtest {

// A note field and an octave: notes 1-12 are C#, D, D#, E, F, F#, G, G#, A, A#, B, C.
struct Tone {
  std::uint8_t note;
  std::uint8_t octave;
};

#define RADTEST_OCTAVE(o)                                                                          \
  inline constexpr Tone Cs##o{1, o}, D##o{2, o}, Ds##o{3, o}, E##o{4, o}, F##o{5, o}, Fs##o{6, o}, \
      G##o{7, o}, Gs##o{8, o}, A##o{9, o}, As##o{10, o}, B##o{11, o}, C##o{12, o};
RADTEST_OCTAVE(0)
RADTEST_OCTAVE(1)
RADTEST_OCTAVE(2)
RADTEST_OCTAVE(3)
RADTEST_OCTAVE(4)
RADTEST_OCTAVE(5)
RADTEST_OCTAVE(6)
RADTEST_OCTAVE(7)
#undef RADTEST_OCTAVE
inline constexpr Tone OFF{15, 0};

// One channel event as stored (the builder adds bit 7 of the channel byte on a line's last).
struct Event {
  std::uint8_t channel;
  std::uint8_t note;
  std::uint8_t instrument_effect;
  std::uint8_t parameter;
};

// A note with an instrument (0 keeps the channel's) and an optional effect.
constexpr Event ev(int channel, Tone tone, int instrument = 0, int effect = 0, int parameter = 0) {
  return {static_cast<std::uint8_t>(channel),
          static_cast<std::uint8_t>((tone.note & 0x0F) | (tone.octave & 7) << 4 |
                                    ((instrument >> 4) & 1) << 7),
          static_cast<std::uint8_t>((instrument & 0x0F) << 4 | (effect & 0x0F)),
          static_cast<std::uint8_t>(parameter)};
}
// An effect without a note.
constexpr Event fx(int channel, int effect, int parameter) {
  return {static_cast<std::uint8_t>(channel), 0, static_cast<std::uint8_t>(effect & 0x0F),
          static_cast<std::uint8_t>(parameter)};
}
// The three or four bytes as given.
constexpr Event raw(int channel, int note, int instrument_effect, int parameter = 0) {
  return {static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(note),
          static_cast<std::uint8_t>(instrument_effect), static_cast<std::uint8_t>(parameter)};
}

struct Line {
  std::uint8_t number;
  std::vector<Event> events;
};

struct Pattern {
  std::uint8_t number;
  std::vector<Line> lines;  // in stored order
};

struct Instrument {
  std::uint8_t number;
  std::vector<std::uint8_t> bytes;  // the 11 register bytes
};

// An organ-like voice: carrier attenuation 10 (byte 2), key-scale bits 40h.
inline const std::vector<std::uint8_t> kOrgan = {0x01, 0x02, 0x4A, 0x10, 0xF1, 0xF2,
                                                 0x53, 0x74, 0x06, 0x01, 0x00};
// A second voice with other values everywhere, so loads are told apart.
inline const std::vector<std::uint8_t> kBell = {0x11, 0x12, 0x80, 0x15, 0xA3, 0xA4,
                                                0x25, 0x26, 0x0B, 0x02, 0x03};

struct Built {
  std::vector<std::uint8_t> bytes;
  std::uint32_t order_list = 0;
  std::uint32_t pattern_table = 0;
  std::uint32_t pattern[32] = {};  // 0: not stored
};

struct Module {
  std::uint8_t flags = 0x02;  // 50 Hz, speed 2
  std::string description;    // stored when flags bit 7 is set
  std::vector<Instrument> instruments;
  std::vector<std::uint8_t> orders = {0};
  std::vector<Pattern> patterns;

  Built build() const {
    Built b;
    std::vector<std::uint8_t>& out = b.bytes;
    for (char c : std::string("RAD by REALiTY!!")) out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0x10);
    out.push_back(flags);
    if (flags & 0x80) {
      for (char c : description) out.push_back(static_cast<std::uint8_t>(c));
      out.push_back(0);
    }
    for (const Instrument& i : instruments) {
      out.push_back(i.number);
      out.insert(out.end(), i.bytes.begin(), i.bytes.end());
    }
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(orders.size()));
    b.order_list = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), orders.begin(), orders.end());
    b.pattern_table = static_cast<std::uint32_t>(out.size());
    out.resize(out.size() + 64, 0);
    for (const Pattern& p : patterns) {
      const std::uint32_t at = static_cast<std::uint32_t>(out.size());
      b.pattern[p.number & 31] = at;
      out[b.pattern_table + 2 * (p.number & 31)] = at & 0xFF;
      out[b.pattern_table + 2 * (p.number & 31) + 1] = (at >> 8) & 0xFF;
      for (std::size_t l = 0; l < p.lines.size(); ++l) {
        const Line& line = p.lines[l];
        out.push_back(line.number | (l + 1 == p.lines.size() ? 0x80 : 0));
        for (std::size_t e = 0; e < line.events.size(); ++e) {
          const Event& ev = line.events[e];
          out.push_back(ev.channel | (e + 1 == line.events.size() ? 0x80 : 0));
          out.push_back(ev.note);
          out.push_back(ev.instrument_effect);
          if (ev.instrument_effect & 0x0F) out.push_back(ev.parameter);
        }
      }
    }
    return b;
  }
  std::vector<std::uint8_t> bytes() const { return build().bytes; }
};

}  // namespace radtest
