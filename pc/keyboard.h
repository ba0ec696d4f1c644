// The keyboard as the BIOS keeps it: keystrokes (scan code << 8 | ASCII) in the 16-word ring
// of the BIOS data area, stored there as the keyboard interrupt would store them. A host may
// press keys from any thread; they reach the ring at the PC's next step.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace pc {

class Keyboard {
 public:
  // Power-on: an empty ring, no keystroke on its way.
  void reset(std::uint8_t* mem);
  // A keystroke from the host, from any thread.
  void press(std::uint16_t key);
  // The keystrokes pressed since the last call reach the ring, on the program's thread.
  void deliver(std::uint8_t* mem);
  // int 16h, AH = 01h and 00h, once the keys pressed are delivered.
  static bool waiting(const std::uint8_t* mem);
  static std::uint16_t take(std::uint8_t* mem);  // the oldest keystroke; one must be waiting

 private:
  std::mutex mutex_;
  std::vector<std::uint16_t> pressed_;
};

}  // namespace pc
