// The programs that the end-to-end tests run: the build's own, or another build's when
// OUTPUTS_TEST_BIN names its bin/ folder (to see what an older build does in each case).
#pragma once

#include <cstdlib>
#include <string>

namespace test {

inline std::string bin(const std::string& name) {
  const char* other = std::getenv("OUTPUTS_TEST_BIN");
  return (other ? std::string(other) : std::string(TEST_BINARY_DIR) + "/bin") + "/" + name;
}

// The tests' build of a program, which reads the test settings (host/test_setting.h).
inline std::string test_build(const std::string& name) {
  return std::string(TEST_BINARY_DIR) + "/tests/bin/" + name;
}

}  // namespace test
