// The BIOS keystroke tables: for each key, what is stored plain, with Shift, with Ctrl and with
// Alt (checked in the BIOS's order: Alt, then Ctrl, then Shift). Only the keystrokes of the
// standard set (interrupt 16h services 00h and 01h) are made; the grey keys of the enhanced
// keyboard give the same keystrokes as their keypad twins, with ASCII 0.
#include "host/sdl/keyboard.h"

#include <array>

namespace host {
namespace {

struct KeyRow {
  SDL_Scancode key;
  std::uint16_t plain, shift, ctrl, alt;
};

constexpr std::uint16_t k(int scan, int ascii) {
  return static_cast<std::uint16_t>(scan << 8 | ascii);
}

// Keys other than the letters and the keypad's digits.
constexpr KeyRow kKeys[] = {
    {SDL_SCANCODE_ESCAPE, k(0x01, 0x1B), k(0x01, 0x1B), k(0x01, 0x1B), 0},
    {SDL_SCANCODE_1, k(0x02, '1'), k(0x02, '!'), 0, k(0x78, 0)},
    {SDL_SCANCODE_2, k(0x03, '2'), k(0x03, '@'), k(0x03, 0), k(0x79, 0)},
    {SDL_SCANCODE_3, k(0x04, '3'), k(0x04, '#'), 0, k(0x7A, 0)},
    {SDL_SCANCODE_4, k(0x05, '4'), k(0x05, '$'), 0, k(0x7B, 0)},
    {SDL_SCANCODE_5, k(0x06, '5'), k(0x06, '%'), 0, k(0x7C, 0)},
    {SDL_SCANCODE_6, k(0x07, '6'), k(0x07, '^'), k(0x07, 0x1E), k(0x7D, 0)},
    {SDL_SCANCODE_7, k(0x08, '7'), k(0x08, '&'), 0, k(0x7E, 0)},
    {SDL_SCANCODE_8, k(0x09, '8'), k(0x09, '*'), 0, k(0x7F, 0)},
    {SDL_SCANCODE_9, k(0x0A, '9'), k(0x0A, '('), 0, k(0x80, 0)},
    {SDL_SCANCODE_0, k(0x0B, '0'), k(0x0B, ')'), 0, k(0x81, 0)},
    {SDL_SCANCODE_MINUS, k(0x0C, '-'), k(0x0C, '_'), k(0x0C, 0x1F), k(0x82, 0)},
    {SDL_SCANCODE_EQUALS, k(0x0D, '='), k(0x0D, '+'), 0, k(0x83, 0)},
    {SDL_SCANCODE_BACKSPACE, k(0x0E, 0x08), k(0x0E, 0x08), k(0x0E, 0x7F), 0},
    {SDL_SCANCODE_TAB, k(0x0F, 0x09), k(0x0F, 0), 0, 0},
    {SDL_SCANCODE_LEFTBRACKET, k(0x1A, '['), k(0x1A, '{'), k(0x1A, 0x1B), 0},
    {SDL_SCANCODE_RIGHTBRACKET, k(0x1B, ']'), k(0x1B, '}'), k(0x1B, 0x1D), 0},
    {SDL_SCANCODE_RETURN, k(0x1C, 0x0D), k(0x1C, 0x0D), k(0x1C, 0x0A), 0},
    {SDL_SCANCODE_SEMICOLON, k(0x27, ';'), k(0x27, ':'), 0, 0},
    {SDL_SCANCODE_APOSTROPHE, k(0x28, '\''), k(0x28, '"'), 0, 0},
    {SDL_SCANCODE_GRAVE, k(0x29, '`'), k(0x29, '~'), 0, 0},
    {SDL_SCANCODE_BACKSLASH, k(0x2B, '\\'), k(0x2B, '|'), k(0x2B, 0x1C), 0},
    {SDL_SCANCODE_NONUSBACKSLASH, k(0x56, '\\'), k(0x56, '|'), 0, 0},  // left of Z, 102 keys
    {SDL_SCANCODE_COMMA, k(0x33, ','), k(0x33, '<'), 0, 0},
    {SDL_SCANCODE_PERIOD, k(0x34, '.'), k(0x34, '>'), 0, 0},
    {SDL_SCANCODE_SLASH, k(0x35, '/'), k(0x35, '?'), 0, 0},
    {SDL_SCANCODE_SPACE, k(0x39, ' '), k(0x39, ' '), k(0x39, ' '), k(0x39, ' ')},
    // The grey cursor keys.
    {SDL_SCANCODE_HOME, k(0x47, 0), k(0x47, 0), k(0x77, 0), 0},
    {SDL_SCANCODE_UP, k(0x48, 0), k(0x48, 0), 0, 0},
    {SDL_SCANCODE_PAGEUP, k(0x49, 0), k(0x49, 0), k(0x84, 0), 0},
    {SDL_SCANCODE_LEFT, k(0x4B, 0), k(0x4B, 0), k(0x73, 0), 0},
    {SDL_SCANCODE_RIGHT, k(0x4D, 0), k(0x4D, 0), k(0x74, 0), 0},
    {SDL_SCANCODE_END, k(0x4F, 0), k(0x4F, 0), k(0x75, 0), 0},
    {SDL_SCANCODE_DOWN, k(0x50, 0), k(0x50, 0), 0, 0},
    {SDL_SCANCODE_PAGEDOWN, k(0x51, 0), k(0x51, 0), k(0x76, 0), 0},
    {SDL_SCANCODE_INSERT, k(0x52, 0), k(0x52, 0), 0, 0},
    {SDL_SCANCODE_DELETE, k(0x53, 0), k(0x53, 0), 0, 0},
    // The keypad's operators, the same whatever Num Lock says.
    {SDL_SCANCODE_KP_MULTIPLY, k(0x37, '*'), k(0x37, '*'), 0, 0},
    {SDL_SCANCODE_KP_MINUS, k(0x4A, '-'), k(0x4A, '-'), 0, 0},
    {SDL_SCANCODE_KP_PLUS, k(0x4E, '+'), k(0x4E, '+'), 0, 0},
    {SDL_SCANCODE_KP_DIVIDE, k(0x35, '/'), k(0x35, '/'), 0, 0},
    {SDL_SCANCODE_KP_ENTER, k(0x1C, 0x0D), k(0x1C, 0x0D), k(0x1C, 0x0A), 0},
};

// Letters by their place in SDL's scancode order (A to Z), with the PC's scan code of each.
constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The keypad with Num Lock on: digits and the point; off: the cursor keys.
struct KeypadRow {
  SDL_Scancode key;
  std::uint8_t scan;
  char digit;
  std::uint8_t ctrl_scan;  // with Ctrl and Num Lock off, 0 for none
};
constexpr KeypadRow kKeypad[] = {
    {SDL_SCANCODE_KP_7, 0x47, '7', 0x77},   {SDL_SCANCODE_KP_8, 0x48, '8', 0},
    {SDL_SCANCODE_KP_9, 0x49, '9', 0x84},   {SDL_SCANCODE_KP_4, 0x4B, '4', 0x73},
    {SDL_SCANCODE_KP_5, 0x4C, '5', 0},      {SDL_SCANCODE_KP_6, 0x4D, '6', 0x74},
    {SDL_SCANCODE_KP_1, 0x4F, '1', 0x75},   {SDL_SCANCODE_KP_2, 0x50, '2', 0},
    {SDL_SCANCODE_KP_3, 0x51, '3', 0x76},   {SDL_SCANCODE_KP_0, 0x52, '0', 0},
    {SDL_SCANCODE_KP_PERIOD, 0x53, '.', 0},
};

}  // namespace

std::uint16_t pc_keystroke(SDL_Scancode key, std::uint16_t modifiers) {
  const bool alt = modifiers & KMOD_ALT;
  const bool ctrl = modifiers & KMOD_CTRL;
  const bool shift = modifiers & KMOD_SHIFT;

  if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
    const int index = key - SDL_SCANCODE_A;
    const std::uint8_t scan = kLetterScan[index];
    if (alt) return k(scan, 0);
    if (ctrl) return k(scan, index + 1);
    const bool upper = shift != static_cast<bool>(modifiers & KMOD_CAPS);
    return k(scan, (upper ? 'A' : 'a') + index);
  }
  if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10) {
    const int index = key - SDL_SCANCODE_F1;
    if (alt) return k(0x68 + index, 0);
    if (ctrl) return k(0x5E + index, 0);
    if (shift) return k(0x54 + index, 0);
    return k(0x3B + index, 0);
  }
  for (const KeypadRow& row : kKeypad) {
    if (row.key != key) continue;
    if (alt) return 0;  // Alt with the keypad's digits composes a character code: not kept
    if (ctrl) return row.ctrl_scan ? k(row.ctrl_scan, 0) : 0;
    const bool digits = shift != static_cast<bool>(modifiers & KMOD_NUM);
    if (digits) return k(row.scan, row.digit);
    return row.key == SDL_SCANCODE_KP_5 ? 0 : k(row.scan, 0);
  }
  for (const KeyRow& row : kKeys) {
    if (row.key != key) continue;
    if (alt) return row.alt;
    if (ctrl) return row.ctrl;
    return shift ? row.shift : row.plain;
  }
  return 0;  // modifiers, locks, F11/F12 and the rest of the enhanced keys
}

}  // namespace host
