// Validation of an untrusted module: the structure the player walks must lie inside the bytes;
// what the player tolerates is named once as a warning.
#include "rad/validate.h"

#include <cstdio>
#include <set>

#include "rad/module.h"

namespace {

std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*Xh", digits, value);
  return text;
}

std::string num(std::uint32_t value) { return std::to_string(value); }

class Validator {
 public:
  Validator(const std::uint8_t* bytes, std::size_t length) : b_(bytes), length_(length) {}

  RadValidation run() {
    check();
    return std::move(v_);
  }

 private:
  bool fail(RadFault fault, std::uint32_t offset, std::string text) {
    v_.fault = fault;
    v_.fault_at = {offset, std::move(text)};
    return false;
  }
  // Each kind of warning (its key) is reported once, at its first occurrence.
  void warn(const std::string& key, std::uint32_t offset, std::string text) {
    if (warned_.insert(key).second) v_.warnings.push_back({offset, std::move(text)});
  }
  bool inside(std::uint64_t offset, std::uint64_t bytes) const { return offset + bytes <= length_; }

  bool check() {
    if (length_ > kRadMaxModuleBytes) {
      v_ = rad_validate_length(length_);
      return false;
    }
    if (length_ < 18) {
      return fail(RadFault::short_header, static_cast<std::uint32_t>(length_),
                  "file of " + num(static_cast<std::uint32_t>(length_)) +
                      " bytes ends inside the 18-byte header");
    }
    static constexpr char kSignature[] = "RAD ";
    for (std::uint32_t i = 0; i < 4; ++i) {
      if (b_[i] != static_cast<std::uint8_t>(kSignature[i])) {
        return fail(RadFault::bad_signature, i, "bad signature (not \"RAD \")");
      }
    }
    if (b_[16] != kRadVersion) {
      return fail(RadFault::bad_version, 16, "bad version " + hex(b_[16], 2) + " (not 10h)");
    }
    const std::uint8_t flags = b_[17];
    std::uint32_t at = 18;
    if (flags & 0x80) {
      while (at < length_ && b_[at] != 0) ++at;
      if (at >= length_) {
        return fail(RadFault::description_past_end, 18,
                    "description runs past the end (no 0 byte ends it)");
      }
      ++at;
    }

    bool defined[32] = {};
    for (;;) {
      if (!inside(at, 1)) {
        return fail(RadFault::instrument_list_past_end, at,
                    "instrument list runs past the end (no 0 byte ends it)");
      }
      const std::uint8_t number = b_[at];
      if (number == 0) {
        ++at;
        break;
      }
      if (!inside(at, 1 + kRadInstrumentBytes)) {
        return fail(RadFault::instrument_list_past_end, at,
                    "instrument " + num(number) + " runs past the end");
      }
      if (number > kRadInstruments) {
        warn("instrument>31", at,
             "instrument number " + num(number) + " is above 31 and is ignored");
      } else {
        defined[number] = true;
      }
      at += 1 + kRadInstrumentBytes;
    }

    if (!inside(at, 1)) {
      return fail(RadFault::order_list_past_end, at, "order length lies past the end");
    }
    const std::uint8_t order_length = b_[at];
    const std::uint32_t order_list = at + 1;
    if (!inside(order_list, order_length)) {
      return fail(RadFault::order_list_past_end, at,
                  "order list of " + num(order_length) + " entries runs past the end");
    }
    const std::uint32_t table = order_list + order_length;
    if (!inside(table, 2 * kRadPatterns)) {
      return fail(RadFault::pattern_table_past_end, table, "pattern table runs past the end");
    }
    check_orders(order_list, order_length);

    for (int p = 0; p < kRadPatterns; ++p) {
      const std::uint32_t entry = table + 2 * p;
      const std::uint32_t offset = b_[entry] | b_[entry + 1] << 8;
      if (offset == 0) continue;
      if (offset >= length_) {
        return fail(RadFault::pattern_offset_outside, entry,
                    "pattern " + num(p) + " offset " + num(offset) + " lies outside the file");
      }
      if (!check_pattern(p, offset, defined)) return false;
    }
    return true;
  }

  void check_orders(std::uint32_t order_list, std::uint8_t length) {
    const std::uint32_t at0 = order_list;
    if (length == 0) {
      warn("orders-empty", at0 - 1, "order list is empty; nothing plays");
      return;
    }
    if (b_[at0] & kRadJumpMarker) {
      warn("order0-jump", at0, "order entry 0 is a jump marker; it plays as an empty pattern");
    }
    for (std::uint32_t i = 0; i < length; ++i) {
      const std::uint8_t entry = b_[order_list + i];
      if (entry & kRadJumpMarker) {
        const std::uint8_t target = entry & 0x7F;
        if (target >= length) {
          warn("jump-past", order_list + i,
               "order position " + num(i) + " jumps to " + num(target) +
                   ", past the order list; playback goes on at position 0");
        }
        if (jump_cycles(order_list, length, static_cast<std::uint8_t>(i))) {
          warn("jump-cycle", order_list + i,
               "order position " + num(i) +
                   " leads into a cycle of jump markers; playback goes on with order entry 0");
        }
      } else if (entry >= kRadPatterns) {
        warn("pattern>31", order_list + i,
             "order position " + num(i) + " names pattern " + num(entry) +
                 ", above 31; it plays as an empty pattern");
      }
    }
  }

  // The chain of jumps that the sequencer follows from a position, with the same bounds.
  bool jump_cycles(std::uint32_t order_list, std::uint8_t length, std::uint8_t position) const {
    for (int jumps = 0; b_[order_list + position] & kRadJumpMarker; ++jumps) {
      if (jumps >= length) return true;
      position = b_[order_list + position] & 0x7F;
      if (position >= length) position = 0;
    }
    return false;
  }

  bool check_pattern(int p, std::uint32_t at, const bool (&defined)[32]) {
    const std::string name = "pattern " + num(p);
    for (;;) {
      if (!inside(at, 1)) {
        return fail(RadFault::line_header_past_end, at, name + ": line header past the end");
      }
      const std::uint8_t header = b_[at];
      const std::uint8_t line = header & 0x7F;
      if (line >= kRadLines) {
        warn("line>63 " + name, at,
             name + ": line number " + num(line) + " is above 63; it and the rest never play");
        return true;
      }
      ++at;
      std::uint8_t channel;
      do {
        if (!inside(at, 3) || ((b_[at + 2] & 0x0F) && !inside(at, 4))) {
          return fail(RadFault::event_past_end, at,
                      name + " line " + num(line) + ": event runs past the end");
        }
        channel = b_[at];
        const std::uint8_t note = b_[at + 1];
        const std::uint8_t effect = b_[at + 2];
        if ((channel & 0x7F) > 8) {
          warn("channel>8 " + name, at,
               name + " line " + num(line) + ": channel " + num(channel & 0x7F) +
                   " is above 8; its events are skipped");
        }
        const std::uint8_t instrument = (note >> 7) << 4 | effect >> 4;
        if (note != 0 && (effect & 0x0F) != 3 && instrument != 0 && !defined[instrument]) {
          warn("undefined " + num(instrument), at,
               name + " line " + num(line) + ": instrument " + num(instrument) +
                   " is not defined; it loads nothing");
        }
        const std::uint8_t n = note & 0x0F;
        if (note != 0 && (n == 13 || n == 14 || n == 0)) {
          warn("note " + name, at,
               name + " line " + num(line) + ": note field " + num(n) + " starts no note");
        }
        at += (effect & 0x0F) ? 4 : 3;
      } while (!(channel & 0x80));
      if (header & 0x80) return true;
    }
  }

  const std::uint8_t* b_;
  std::size_t length_;
  RadValidation v_;
  std::set<std::string> warned_;
};

}  // namespace

RadValidation rad_validate(const std::uint8_t* bytes, std::size_t length) {
  return Validator(bytes, length).run();
}

RadValidation rad_validate_length(std::size_t length) {
  RadValidation v;
  if (length > kRadMaxModuleBytes) {
    v.fault = RadFault::too_long;
    v.fault_at = {kRadMaxModuleBytes,
                  "file is " + std::to_string(length) + " bytes, more than the " +
                      std::to_string(kRadMaxModuleBytes) + " that 16-bit offsets reach"};
  }
  return v;
}

std::string rad_finding_line(const RadFinding& finding) {
  return finding.text + " at offset " + num(finding.offset) + " (" + hex(finding.offset, 4) + ")";
}
