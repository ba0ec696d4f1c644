/*
 * Turns a run of bytes typed at a terminal into PC keystrokes by working backwards from each
 * character to the US key that would type it. keystrokes_of walks the bytes once; each pass adds
 * exactly one keystroke and moves on by at least one byte, so broken input cannot stall it. Escape
 * sequences and ASCII become a USB usage with modifiers, which pc_keystroke turns into the final
 * value. Characters beyond ASCII skip that step and carry their code page 437 code with scan code
 * 0. Nothing is remembered between calls.
 */
#include "host/terminal/keys.h"

#include "assets/cp437.h"
#include "host/keyboard.h"

namespace host::terminal {
namespace {

struct Key {
  std::uint16_t usage = 0;
  bool shift = false;
};

// The key and Shift that type an ASCII character on a US keyboard; usage 0 for none.
Key key_of_ascii(char c) {
  if (c >= 'a' && c <= 'z') return {static_cast<std::uint16_t>(Usb::a + (c - 'a'))};
  if (c >= 'A' && c <= 'Z') return {static_cast<std::uint16_t>(Usb::a + (c - 'A')), true};
  if (c >= '1' && c <= '9') return {static_cast<std::uint16_t>(Usb::digit1 + (c - '1'))};
  if (c == '0') return {Usb::digit0};
  // Kept in the order of the digit row, so the position gives the key: '#' is at 2, hence digit1 +
  // 2, the 3 key. ')' at 9 belongs to the 0 key.
  constexpr std::string_view kShiftedDigits = "!@#$%^&*()";
  if (const std::size_t i = kShiftedDigits.find(c); i != std::string_view::npos)
    return {static_cast<std::uint16_t>(i == 9 ? std::size_t{Usb::digit0} : Usb::digit1 + i), true};
  struct Pair {
    char plain, shifted;
    std::uint16_t usage;
  };
  static constexpr Pair kPunctuation[] = {
      {' ', ' ', Usb::space},        {'-', '_', Usb::minus},         {'=', '+', Usb::equal},
      {'[', '{', Usb::bracket_left}, {']', '}', Usb::bracket_right}, {'\\', '|', Usb::backslash},
      {';', ':', Usb::semicolon},    {'\'', '"', Usb::quote},        {'`', '~', Usb::backquote},
      {',', '<', Usb::comma},        {'.', '>', Usb::period},        {'/', '?', Usb::slash},
  };
  for (const Pair& p : kPunctuation) {
    // Space has the same character in both columns; testing the plain one first types it without
    // Shift.
    if (c == p.plain) return {p.usage};
    if (c == p.shifted) return {p.usage, true};
  }
  return {};
}

std::uint16_t keystroke(std::uint16_t usage, bool shift = false, bool ctrl = false,
                        bool alt = false) {
  KeyModifiers m;
  m.shift = shift;
  m.ctrl = ctrl;
  m.alt = alt;
  return pc_keystroke(usage, m);
}

// A control character (00h-1Fh, 7Fh) as the key that sends it.
std::uint16_t keystroke_of_control(unsigned char c) {
  // These cases must come before the letter range below, which holds 08h, 09h, 0Ah and 0Dh too and
  // would make them Ctrl-H, Ctrl-I, Ctrl-J and Ctrl-M.
  switch (c) {
    case 0x08:
    case 0x7F:
      return keystroke(Usb::backspace);
    case 0x09:
      return keystroke(Usb::tab);
    case 0x0A:
    case 0x0D:
      return keystroke(Usb::enter);
    case 0x1B:
      return keystroke(Usb::escape);
    case 0x00:
      return keystroke(Usb::digit2, false, true);
    default:
      break;
  }
  // 03h gives a + 3 - 1, the C key with Ctrl.
  if (c >= 0x01 && c <= 0x1A)
    return keystroke(static_cast<std::uint16_t>(Usb::a + c - 1), false, true);
  return keystroke(Usb::escape);  // Ctrl with \ ] ^ _: not kept apart
}

std::uint16_t keystroke_of_ascii(unsigned char c, bool alt) {
  // Alt is dropped here: Esc followed by 0Dh is a plain Enter.
  if (c < 0x20 || c == 0x7F) return keystroke_of_control(c);
  const Key k = key_of_ascii(static_cast<char>(c));
  const std::uint16_t stroke = keystroke(k.usage, k.shift, false, alt);
  // A result of 0 is taken as no keystroke for this combination, and Esc stands in so that the key
  // still counts.
  return stroke != 0 ? stroke : keystroke(Usb::escape);
}

// The final character of an ESC [ or ESC O sequence with its number, as the key it stands for.
std::uint16_t keystroke_of_sequence(char final, int number) {
  switch (final) {
    case 'A':
      return keystroke(Usb::arrow_up);
    case 'B':
      return keystroke(Usb::arrow_down);
    case 'C':
      return keystroke(Usb::arrow_right);
    case 'D':
      return keystroke(Usb::arrow_left);
    case 'H':
      return keystroke(Usb::home);
    case 'F':
      return keystroke(Usb::end);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      // ESC O R gives f1 + 2, which is F3.
      return keystroke(static_cast<std::uint16_t>(Usb::f1 + (final - 'P')));
    case '~':
      switch (number) {
        case 1:
        case 7:
          return keystroke(Usb::home);
        case 2:
          return keystroke(Usb::insert);
        case 3:
          return keystroke(Usb::del);
        case 4:
        case 8:
          return keystroke(Usb::end);
        case 5:
          return keystroke(Usb::page_up);
        case 6:
          return keystroke(Usb::page_down);
        default:
          break;
      }
      // F1-F5 are 11-15, F6-F10 17-21.
      if (number >= 11 && number <= 15)
        return keystroke(static_cast<std::uint16_t>(Usb::f1 + number - 11));
      // The numbering skips 16, so the offset is one larger than above: 17 - 12 = 5 gives F6, and
      // 21 gives F10.
      if (number >= 17 && number <= 21)
        return keystroke(static_cast<std::uint16_t>(Usb::f1 + number - 12));
      break;
    default:
      break;
  }
  return keystroke(Usb::escape);
}

// The length of the UTF-8 sequence that starts with `lead`, 0 for a byte that starts none.
std::size_t utf8_length(unsigned char lead) {
  // C0h and C1h could only begin overlong forms, and 80h-BFh only continue a character, so they
  // fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::uint16_t keystroke_of_character(std::string_view utf8) {
  // Only the upper half is searched, so a symbol that the code page has below 80h, such as the
  // heart at 03h, ends as '?'.
  for (int code = 0x80; code < 0x100; ++code)
    if (cp437_to_utf8(static_cast<std::uint8_t>(code)) == utf8)
      return static_cast<std::uint16_t>(code);
  return '?';
}

}  // namespace

std::vector<std::uint16_t> keystrokes_of(std::string_view bytes, bool cp437) {
  std::vector<std::uint16_t> keys;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // An Esc that is the last byte fails this test and is handled below as the Esc key itself.
    if (c == 0x1B && i + 1 < bytes.size()) {
      const char next = bytes[i + 1];
      if (next == '[' || next == 'O') {
        // ESC [ digits ; digits final, or ESC O final.
        std::size_t j = i + 2;
        int number = 0;
        bool first = true;
        while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
          // Only the first number counts; later ones, which carry modifiers, are skipped. ESC [ 1
          // ; 5 C is read as number 1 with final C, a plain right arrow.
          if (bytes[j] == ';') first = false;
          if (first) number = number * 10 + (bytes[j] - '0');
          ++j;
        }
        // Bytes that end before a final character leave '\0', which matches no sequence and so
        // becomes Esc.
        const char final = j < bytes.size() ? bytes[j] : '\0';
        keys.push_back(keystroke_of_sequence(final, number));
        i = j < bytes.size() ? j + 1 : j;
        continue;
      }
      // Two Esc bytes in a row make one Esc keystroke. Before a byte of 80h or more, Esc is taken
      // alone and that byte is read on the next pass.
      if (static_cast<unsigned char>(next) < 0x80) {
        keys.push_back(keystroke_of_ascii(static_cast<unsigned char>(next), true));
        i += 2;
        continue;
      }
    }
    if (c < 0x80) {
      keys.push_back(keystroke_of_ascii(c, false));
      ++i;
      continue;
    }
    if (cp437) {
      keys.push_back(c);
      ++i;
      continue;
    }
    const std::size_t n = utf8_length(c);
    // The length check keeps a character cut off at the end from being looked up in part. Stepping
    // one byte gives a '?' for each byte left: E2h 82h at the end makes two.
    if (n == 0 || i + n > bytes.size()) {
      keys.push_back(keystroke_of_character({}));  // a byte of no character: '?'
      ++i;
      continue;
    }
    // C3h A9h, an e with an acute accent, is found at 82h and stored as 0082h.
    keys.push_back(keystroke_of_character(bytes.substr(i, n)));
    i += n;
  }
  return keys;
}

}  // namespace host::terminal
