// The browser's key names reach the same BIOS keystrokes as the window's keys: every name the
// page can send maps to the USB usage that SDL's scancode of that key carries.
#include "host/keyboard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using host::KeyModifiers;
using host::pc_keystroke;
using host::usb_usage_from_code;

std::uint16_t key(const char* code, KeyModifiers m = {}) {
  return pc_keystroke(usb_usage_from_code(code), m);
}

TEST(KeyboardCodes, NamesGiveTheKeysOfTheirPlace) {
  EXPECT_EQ(key("KeyA"), 0x1E61);
  EXPECT_EQ(key("KeyZ", {.shift = true}), 0x2C5A);
  EXPECT_EQ(key("KeyC", {.ctrl = true}), 0x2E03);
  EXPECT_EQ(key("Digit1", {.shift = true}), 0x0221);
  EXPECT_EQ(key("Digit0"), 0x0B30);
  EXPECT_EQ(key("Digit9"), 0x0A39);
  EXPECT_EQ(key("F1"), 0x3B00);
  EXPECT_EQ(key("F10", {.alt = true}), 0x7100);
  EXPECT_EQ(key("Space"), 0x3920);
  EXPECT_EQ(key("Escape"), 0x011B);
  EXPECT_EQ(key("Enter"), 0x1C0D);
  EXPECT_EQ(key("Backquote", {.shift = true}), 0x297E);
  EXPECT_EQ(key("IntlBackslash"), 0x565C);
  EXPECT_EQ(key("ArrowLeft", {.ctrl = true}), 0x7300);
  EXPECT_EQ(key("Delete"), 0x5300);
  EXPECT_EQ(key("Numpad7", {.num_lock = true}), 0x4737);
  EXPECT_EQ(key("Numpad0"), 0x5200);
  EXPECT_EQ(key("NumpadDecimal", {.num_lock = true}), 0x532E);
  EXPECT_EQ(key("NumpadEnter", {.ctrl = true}), 0x1C0A);
}

TEST(KeyboardCodes, KeysThePageKeepsOrThePcLacksMakeNone) {
  for (const char* code :
       {"F11",     "F12",         "ShiftLeft",   "ControlRight", "AltLeft", "MetaLeft", "CapsLock",
        "NumLock", "ContextMenu", "PrintScreen", "Key",          "KeyAA",   "Keya",     "Digit",
        "F0",      "F13",         "F1x",         "Numpad",       "",        "Unknown"}) {
    EXPECT_EQ(key(code), 0) << code;
  }
}

// The letters, digits and function keys run in usage order.
TEST(KeyboardCodes, RowsFollowTheUsageOrder) {
  for (char c = 'A'; c <= 'Z'; ++c) {
    EXPECT_EQ(usb_usage_from_code(std::string("Key") + c), host::Usb::a + (c - 'A'));
  }
  for (char c = '1'; c <= '9'; ++c) {
    EXPECT_EQ(usb_usage_from_code(std::string("Digit") + c), host::Usb::digit1 + (c - '1'));
    EXPECT_EQ(usb_usage_from_code(std::string("Numpad") + c), host::Usb::numpad1 + (c - '1'));
  }
  for (int n = 1; n <= 12; ++n) {
    EXPECT_EQ(usb_usage_from_code("F" + std::to_string(n)), host::Usb::f1 + n - 1);
  }
}

}  // namespace
