/*
 * Holds keystrokes pressed on any thread in a locked list until deliver moves them into the BIOS
 * ring in emulated memory, where waiting and take work without the lock.
 */
#include "pc/keyboard.h"

#include "pc/bios_data.h"

namespace pc {
namespace {

std::uint16_t after(std::uint16_t slot) {
  const std::uint16_t next = slot + 2;
  return next == kKeyBufferEnd ? kKeyBufferStart : next;
}

void store(std::uint8_t* mem, std::uint16_t key) {
  const std::uint16_t tail = word_at(mem, kBdaKeyTail);
  const std::uint16_t next = after(tail);
  // One slot stays empty, since equal head and tail mean no key: the 16 words hold at most 15.
  if (next == word_at(mem, kBdaKeyHead)) return;  // buffer full: the BIOS beeps and drops the key
  set_word(mem, kBiosData + tail, key);
  set_word(mem, kBdaKeyTail, next);
}

}  // namespace

void Keyboard::reset(std::uint8_t* mem) {
  {
    std::lock_guard lock(mutex_);
    pressed_.clear();
  }
  set_word(mem, kBdaKeyHead, kKeyBufferStart);
  set_word(mem, kBdaKeyTail, kKeyBufferStart);
}

void Keyboard::press(std::uint16_t key) {
  std::lock_guard lock(mutex_);
  pressed_.push_back(key);
}

void Keyboard::deliver(std::uint8_t* mem) {
  std::lock_guard lock(mutex_);
  for (std::uint16_t key : pressed_) store(mem, key);
  pressed_.clear();
}

bool Keyboard::waiting(const std::uint8_t* mem) {
  return word_at(mem, kBdaKeyHead) != word_at(mem, kBdaKeyTail);
}

// On an empty ring this would step the head past the tail, and 15 stale words would then count as
// waiting.
std::uint16_t Keyboard::take(std::uint8_t* mem) {
  const std::uint16_t head = word_at(mem, kBdaKeyHead);
  const std::uint16_t key = word_at(mem, kBiosData + head);
  set_word(mem, kBdaKeyHead, after(head));
  return key;
}

}  // namespace pc
