// Golden traces: a run summarised as text that diffs well (a hash of every refresh's pixels and
// palette, every sound chip write), compared with a file kept in tests/golden/. Run the tests
// with UPDATE_GOLDEN=1 to write the files anew after an intended change.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "pc/host.h"

namespace test {

inline std::uint64_t fnv1a(const std::uint8_t* p, std::size_t n,
                           std::uint64_t h = 1469598103934665603ull) {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Records refreshes and chip writes up to a time limit, one line each.
class TraceHost : public pc::Host {
 public:
  TraceHost(double until_seconds, double key_seconds) : until_(until_seconds), key_(key_seconds) {}
  void on_tick(pc::Time now) override {
    if (!pressed_ && pc::time_to_seconds(now) >= key_) {
      pc::push_key(0x39, ' ');
      pressed_ = true;
    }
  }
  void on_frame(const pc::Frame& f) override {
    if (pc::time_to_seconds(f.time) > until_) return;
    std::uint64_t h = f.pixels ? fnv1a(f.pixels, 64000) : fnv1a(f.text, 4000);
    h = fnv1a(f.dac, 768, h);
    char line[96];
    std::snprintf(line, sizeof line, "refresh %llu mode %02X %016llx\n",
                  static_cast<unsigned long long>(f.number), f.mode,
                  static_cast<unsigned long long>(h));
    trace += line;
  }
  void on_opl_write(std::uint64_t sample, std::uint8_t reg, std::uint8_t value) override {
    if (static_cast<double>(sample) / pc::kOplSampleHz > until_) return;
    char line[64];
    std::snprintf(line, sizeof line, "opl %llu %02X %02X\n",
                  static_cast<unsigned long long>(sample), reg, value);
    trace += line;
  }
  std::string trace;

 private:
  double until_, key_;
  bool pressed_ = false;
};

inline void expect_golden(const std::string& name, const std::string& trace) {
  const std::string path = std::string(TEST_SOURCE_DIR) + "/tests/golden/" + name;
  if (std::getenv("UPDATE_GOLDEN")) {
    errno = 0;
    std::ofstream out(path, std::ios::binary);
    out << trace;
    out.close();
    if (!out)
      ADD_FAILURE() << "UPDATE_GOLDEN: cannot write " << path << ": "
                    << (errno != 0 ? std::strerror(errno) : "the write failed");
    return;
  }
  std::ifstream f(path, std::ios::binary);
  ASSERT_TRUE(f) << path << " is missing: run with UPDATE_GOLDEN=1 to write it";
  const std::string golden{std::istreambuf_iterator<char>(f), {}};
  if (golden == trace) return;
  // Name the first line that differs, so the failure says where the run went another way.
  std::istringstream a(golden), b(trace);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool ga = static_cast<bool>(std::getline(a, la)),
               gb = static_cast<bool>(std::getline(b, lb));
    if (!ga && !gb) break;
    if (la != lb || ga != gb) {
      ADD_FAILURE() << name << ":" << line << ": expected \"" << (ga ? la : "(end)")
                    << "\", the run gave \"" << (gb ? lb : "(end)") << "\"";
      return;
    }
  }
}

}  // namespace test
