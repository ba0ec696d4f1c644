// The BIOS keystroke tables: for each key, what is stored plain, with Shift, with Ctrl and with
// Alt (checked in the BIOS's order: Alt, then Ctrl, then Shift). Only the keystrokes of the
// standard set (interrupt 16h services 00h and 01h) are made; the grey keys of the enhanced
// keyboard give the same keystrokes as their keypad twins, with ASCII 0.
#include "host/keyboard.h"

#include <string_view>

namespace host {
namespace {

struct KeyRow {
  std::uint16_t key;
  std::uint16_t plain, shift, ctrl, alt;
};

constexpr std::uint16_t k(int scan, int ascii) {
  return static_cast<std::uint16_t>(scan << 8 | ascii);
}

// Keys other than the letters and the keypad's digits.
constexpr KeyRow kKeys[] = {
    {Usb::escape, k(0x01, 0x1B), k(0x01, 0x1B), k(0x01, 0x1B), 0},
    {Usb::digit1, k(0x02, '1'), k(0x02, '!'), 0, k(0x78, 0)},
    {Usb::digit2, k(0x03, '2'), k(0x03, '@'), k(0x03, 0), k(0x79, 0)},
    {Usb::digit3, k(0x04, '3'), k(0x04, '#'), 0, k(0x7A, 0)},
    {Usb::digit4, k(0x05, '4'), k(0x05, '$'), 0, k(0x7B, 0)},
    {Usb::digit5, k(0x06, '5'), k(0x06, '%'), 0, k(0x7C, 0)},
    {Usb::digit6, k(0x07, '6'), k(0x07, '^'), k(0x07, 0x1E), k(0x7D, 0)},
    {Usb::digit7, k(0x08, '7'), k(0x08, '&'), 0, k(0x7E, 0)},
    {Usb::digit8, k(0x09, '8'), k(0x09, '*'), 0, k(0x7F, 0)},
    {Usb::digit9, k(0x0A, '9'), k(0x0A, '('), 0, k(0x80, 0)},
    {Usb::digit0, k(0x0B, '0'), k(0x0B, ')'), 0, k(0x81, 0)},
    {Usb::minus, k(0x0C, '-'), k(0x0C, '_'), k(0x0C, 0x1F), k(0x82, 0)},
    {Usb::equal, k(0x0D, '='), k(0x0D, '+'), 0, k(0x83, 0)},
    {Usb::backspace, k(0x0E, 0x08), k(0x0E, 0x08), k(0x0E, 0x7F), 0},
    {Usb::tab, k(0x0F, 0x09), k(0x0F, 0), 0, 0},
    {Usb::bracket_left, k(0x1A, '['), k(0x1A, '{'), k(0x1A, 0x1B), 0},
    {Usb::bracket_right, k(0x1B, ']'), k(0x1B, '}'), k(0x1B, 0x1D), 0},
    {Usb::enter, k(0x1C, 0x0D), k(0x1C, 0x0D), k(0x1C, 0x0A), 0},
    {Usb::semicolon, k(0x27, ';'), k(0x27, ':'), 0, 0},
    {Usb::quote, k(0x28, '\''), k(0x28, '"'), 0, 0},
    {Usb::backquote, k(0x29, '`'), k(0x29, '~'), 0, 0},
    {Usb::backslash, k(0x2B, '\\'), k(0x2B, '|'), k(0x2B, 0x1C), 0},
    {Usb::intl_backslash, k(0x56, '\\'), k(0x56, '|'), 0, 0},  // left of Z, 102 keys
    {Usb::comma, k(0x33, ','), k(0x33, '<'), 0, 0},
    {Usb::period, k(0x34, '.'), k(0x34, '>'), 0, 0},
    {Usb::slash, k(0x35, '/'), k(0x35, '?'), 0, 0},
    {Usb::space, k(0x39, ' '), k(0x39, ' '), k(0x39, ' '), k(0x39, ' ')},
    // The grey cursor keys.
    {Usb::home, k(0x47, 0), k(0x47, 0), k(0x77, 0), 0},
    {Usb::arrow_up, k(0x48, 0), k(0x48, 0), 0, 0},
    {Usb::page_up, k(0x49, 0), k(0x49, 0), k(0x84, 0), 0},
    {Usb::arrow_left, k(0x4B, 0), k(0x4B, 0), k(0x73, 0), 0},
    {Usb::arrow_right, k(0x4D, 0), k(0x4D, 0), k(0x74, 0), 0},
    {Usb::end, k(0x4F, 0), k(0x4F, 0), k(0x75, 0), 0},
    {Usb::arrow_down, k(0x50, 0), k(0x50, 0), 0, 0},
    {Usb::page_down, k(0x51, 0), k(0x51, 0), k(0x76, 0), 0},
    {Usb::insert, k(0x52, 0), k(0x52, 0), 0, 0},
    {Usb::del, k(0x53, 0), k(0x53, 0), 0, 0},
    // The keypad's operators, the same whatever Num Lock says.
    {Usb::numpad_multiply, k(0x37, '*'), k(0x37, '*'), 0, 0},
    {Usb::numpad_subtract, k(0x4A, '-'), k(0x4A, '-'), 0, 0},
    {Usb::numpad_add, k(0x4E, '+'), k(0x4E, '+'), 0, 0},
    {Usb::numpad_divide, k(0x35, '/'), k(0x35, '/'), 0, 0},
    {Usb::numpad_enter, k(0x1C, 0x0D), k(0x1C, 0x0D), k(0x1C, 0x0A), 0},
};

// Letters by their place in the usage order (A to Z), with the PC's scan code of each.
constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The keypad with Num Lock on: digits and the point; off: the cursor keys.
struct KeypadRow {
  std::uint16_t key;
  std::uint8_t scan;
  char digit;
  std::uint8_t ctrl_scan;  // with Ctrl and Num Lock off, 0 for none
};
constexpr KeypadRow kKeypad[] = {
    {Usb::numpad7, 0x47, '7', 0x77},     {Usb::numpad8, 0x48, '8', 0},
    {Usb::numpad9, 0x49, '9', 0x84},     {Usb::numpad4, 0x4B, '4', 0x73},
    {Usb::numpad5, 0x4C, '5', 0},        {Usb::numpad6, 0x4D, '6', 0x74},
    {Usb::numpad1, 0x4F, '1', 0x75},     {Usb::numpad2, 0x50, '2', 0},
    {Usb::numpad3, 0x51, '3', 0x76},     {Usb::numpad0, 0x52, '0', 0},
    {Usb::numpad_decimal, 0x53, '.', 0},
};

}  // namespace

std::uint16_t pc_keystroke(std::uint16_t key, KeyModifiers modifiers) {
  const bool alt = modifiers.alt;
  const bool ctrl = modifiers.ctrl;
  const bool shift = modifiers.shift;

  if (key >= Usb::a && key <= Usb::z) {
    const int index = key - Usb::a;
    const std::uint8_t scan = kLetterScan[index];
    if (alt) return k(scan, 0);
    if (ctrl) return k(scan, index + 1);
    const bool upper = shift != modifiers.caps_lock;
    return k(scan, (upper ? 'A' : 'a') + index);
  }
  if (key >= Usb::f1 && key <= Usb::f10) {
    const int index = key - Usb::f1;
    if (alt) return k(0x68 + index, 0);
    if (ctrl) return k(0x5E + index, 0);
    if (shift) return k(0x54 + index, 0);
    return k(0x3B + index, 0);
  }
  for (const KeypadRow& row : kKeypad) {
    if (row.key != key) continue;
    if (alt) return 0;  // Alt with the keypad's digits composes a character code: not kept
    if (ctrl) return row.ctrl_scan ? k(row.ctrl_scan, 0) : 0;
    const bool digits = shift != modifiers.num_lock;
    if (digits) return k(row.scan, row.digit);
    return row.key == Usb::numpad5 ? 0 : k(row.scan, 0);
  }
  for (const KeyRow& row : kKeys) {
    if (row.key != key) continue;
    if (alt) return row.alt;
    if (ctrl) return row.ctrl;
    return shift ? row.shift : row.plain;
  }
  return 0;  // modifiers, locks, F11/F12 and the rest of the enhanced keys
}

std::uint16_t usb_usage_from_code(std::string_view code) {
  // The rows of letters, digits, function keys and keypad digits by their last characters.
  const auto suffix = [&](std::string_view prefix, std::string_view& rest) {
    if (code.substr(0, prefix.size()) != prefix) return false;
    rest = code.substr(prefix.size());
    return true;
  };
  std::string_view rest;
  if (suffix("Key", rest) && rest.size() == 1 && rest[0] >= 'A' && rest[0] <= 'Z') {
    return static_cast<std::uint16_t>(Usb::a + (rest[0] - 'A'));
  }
  if (suffix("Digit", rest) && rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') {
    return rest[0] == '0' ? std::uint16_t{Usb::digit0}
                          : static_cast<std::uint16_t>(Usb::digit1 + (rest[0] - '1'));
  }
  if (suffix("Numpad", rest) && rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') {
    return rest[0] == '0' ? std::uint16_t{Usb::numpad0}
                          : static_cast<std::uint16_t>(Usb::numpad1 + (rest[0] - '1'));
  }
  if (suffix("F", rest) && (rest.size() == 1 || rest.size() == 2)) {
    int n = 0;
    for (const char c : rest) n = c >= '0' && c <= '9' ? n * 10 + (c - '0') : -100;
    if (n >= 1 && n <= 12) return static_cast<std::uint16_t>(Usb::f1 + n - 1);
    return 0;
  }
  struct Named {
    std::string_view code;
    std::uint16_t usage;
  };
  static constexpr Named kNamed[] = {
      {"Enter", Usb::enter},
      {"Escape", Usb::escape},
      {"Backspace", Usb::backspace},
      {"Tab", Usb::tab},
      {"Space", Usb::space},
      {"Minus", Usb::minus},
      {"Equal", Usb::equal},
      {"BracketLeft", Usb::bracket_left},
      {"BracketRight", Usb::bracket_right},
      {"Backslash", Usb::backslash},
      {"Semicolon", Usb::semicolon},
      {"Quote", Usb::quote},
      {"Backquote", Usb::backquote},
      {"Comma", Usb::comma},
      {"Period", Usb::period},
      {"Slash", Usb::slash},
      {"CapsLock", Usb::caps_lock},
      {"Insert", Usb::insert},
      {"Home", Usb::home},
      {"PageUp", Usb::page_up},
      {"Delete", Usb::del},
      {"End", Usb::end},
      {"PageDown", Usb::page_down},
      {"ArrowRight", Usb::arrow_right},
      {"ArrowLeft", Usb::arrow_left},
      {"ArrowDown", Usb::arrow_down},
      {"ArrowUp", Usb::arrow_up},
      {"NumLock", Usb::num_lock},
      {"NumpadDivide", Usb::numpad_divide},
      {"NumpadMultiply", Usb::numpad_multiply},
      {"NumpadSubtract", Usb::numpad_subtract},
      {"NumpadAdd", Usb::numpad_add},
      {"NumpadEnter", Usb::numpad_enter},
      {"NumpadDecimal", Usb::numpad_decimal},
      {"IntlBackslash", Usb::intl_backslash},
  };
  for (const Named& n : kNamed) {
    if (n.code == code) return n.usage;
  }
  return 0;
}

}  // namespace host
