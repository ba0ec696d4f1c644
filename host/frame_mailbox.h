// The frame hand-off between the thread that runs the PC and the one that shows its frames: the
// program's thread fills the back slot and publishes it; the showing thread takes the latest
// published one. Neither waits for the other (a triple buffer).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <utility>

namespace host {

// A scanned-out refresh: the 320x200 indices (when it shows a picture) and the DAC's 768 levels.
struct FrameSlot {
  bool graphics = false;
  std::uint8_t pixels[64000] = {};
  std::uint8_t dac[768] = {};
};

class FrameMailbox {
 public:
  FrameSlot& back() { return slots_[back_]; }
  // Returns true when the showing thread had taken everything before: it must be told.
  bool publish() {
    std::lock_guard lock(mutex_);
    std::swap(back_, ready_);
    const bool was_fresh = fresh_;
    fresh_ = true;
    return !was_fresh;
  }
  // The latest published frame, or nullptr when none came since the last take; it stays the
  // caller's until the next take.
  const FrameSlot* take() {
    std::lock_guard lock(mutex_);
    if (!fresh_) return nullptr;
    std::swap(front_, ready_);
    fresh_ = false;
    return &slots_[front_];
  }

 private:
  std::array<FrameSlot, 3> slots_;
  int back_ = 0, ready_ = 1, front_ = 2;
  bool fresh_ = false;
  std::mutex mutex_;
};

}  // namespace host
