// Runs a piece of test code as the program of a freshly powered-on emulated PC, with the
// loader's globals reset as a fresh program load would leave them.
#pragma once

#include <functional>
#include <utility>

#include "loader/figure.h"
#include "loader/loader.h"
#include "loader/strip.h"
#include "pc/host.h"

namespace loader_test {

inline std::function<void()>& pc_body() {
  static std::function<void()> body;
  return body;
}

inline int run_in_pc(std::function<void()> body) {
  pc_body() = std::move(body);
  pc::Host host;
  pc::Config config;
  const pc::Program program{"loader-test", loader_reset_globals, [] { pc_body()(); }};
  return pc::run(program, host, config);
}

}  // namespace loader_test
