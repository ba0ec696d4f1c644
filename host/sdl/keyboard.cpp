// SDL's scancodes are the USB usages that the shared keystroke tables are keyed by.
#include "host/sdl/keyboard.h"

#include "host/keyboard.h"

namespace host {

static_assert(+SDL_SCANCODE_A == Usb::a && +SDL_SCANCODE_0 == Usb::digit0 &&
              +SDL_SCANCODE_F1 == Usb::f1 && +SDL_SCANCODE_UP == Usb::arrow_up &&
              +SDL_SCANCODE_KP_0 == Usb::numpad0 &&
              +SDL_SCANCODE_NONUSBACKSLASH == Usb::intl_backslash);

std::uint16_t pc_keystroke(SDL_Scancode key, std::uint16_t modifiers) {
  KeyModifiers m;
  m.shift = modifiers & KMOD_SHIFT;
  m.ctrl = modifiers & KMOD_CTRL;
  m.alt = modifiers & KMOD_ALT;
  m.caps_lock = modifiers & KMOD_CAPS;
  m.num_lock = modifiers & KMOD_NUM;
  return pc_keystroke(static_cast<std::uint16_t>(key), m);
}

}  // namespace host
