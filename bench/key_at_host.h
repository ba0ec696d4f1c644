// A host for the benchmarks: emulated time as fast as the machine allows, and the space bar
// pressed once when emulated time reaches a given moment.
#pragma once

#include "pc/host.h"

class KeyAtHost : public pc::Host {
 public:
  explicit KeyAtHost(double seconds) : seconds_(seconds) {}
  void on_tick(pc::Time now) override {
    if (!pressed() && pc::time_to_seconds(now) >= seconds_) {
      pc::push_key(0x39, ' ');
      key_time_ = now;
    }
  }
  bool pressed() const { return key_time_ != 0; }
  pc::Time key_time() const { return key_time_; }

 private:
  double seconds_;
  pc::Time key_time_ = 0;
};
