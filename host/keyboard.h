// Keys of the host's keyboard as the PC's keyboard and BIOS would store them.
//
// A key is named by its USB HID usage (keyboard page 07h): the one numbering the hosts share.
// SDL's scancodes are these usages, and each KeyboardEvent.code name of a browser stands for
// one of them. Keys are taken by position, as a PC without a keyboard driver reads them: the
// US layout.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

// The usages of the keys that make a keystroke (and of the locks).
namespace Usb {
enum : std::uint16_t {
  a = 0x04,  // to z = 0x1D
  z = 0x1D,
  digit1 = 0x1E,  // to digit9 = 0x26, then digit0
  digit2,
  digit3,
  digit4,
  digit5,
  digit6,
  digit7,
  digit8,
  digit9,
  digit0 = 0x27,
  enter = 0x28,
  escape,
  backspace,
  tab,
  space,
  minus,
  equal,
  bracket_left,
  bracket_right,
  backslash,
  non_us_hash,
  semicolon,
  quote,
  backquote,
  comma,
  period,
  slash,
  caps_lock = 0x39,
  f1 = 0x3A,  // to f12 = 0x45
  f10 = 0x43,
  f11 = 0x44,
  f12 = 0x45,
  insert = 0x49,
  home,
  page_up,
  del,
  end,
  page_down,
  arrow_right,
  arrow_left,
  arrow_down,
  arrow_up,
  num_lock = 0x53,
  numpad_divide,
  numpad_multiply,
  numpad_subtract,
  numpad_add,
  numpad_enter,
  numpad1 = 0x59,  // to numpad9 = 0x61, then numpad0
  numpad2,
  numpad3,
  numpad4,
  numpad5,
  numpad6,
  numpad7,
  numpad8,
  numpad9,
  numpad0 = 0x62,
  numpad_decimal,
  intl_backslash = 0x64,  // left of Z on a 102-key keyboard
};
}  // namespace Usb

struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool caps_lock = false;
  bool num_lock = false;
};

// The keystroke (scan code << 8 | ASCII) that the BIOS keyboard interrupt puts into the buffer
// for a key pressed with the given modifiers, or 0 when it stores none: a modifier or lock key
// alone, or a combination outside the standard keystroke set.
std::uint16_t pc_keystroke(std::uint16_t usb_usage, KeyModifiers modifiers);

// The usage of a browser's KeyboardEvent.code name ("KeyA", "Digit1", "ArrowUp", "Numpad7"...),
// 0 for a name that makes no keystroke.
std::uint16_t usb_usage_from_code(std::string_view code);

}  // namespace host
