// A folder of the running test's own, for the files it makes: ctest runs tests, and other
// checkouts run their suites, side by side.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

// PREFIX_PID_TESTNAME under the system's temporary folder, made empty.
inline std::filesystem::path fresh_test_dir(const std::string& prefix) {
  namespace fs = std::filesystem;
  // A parameterised test's name holds a '/': the folder is one name all the same.
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::string folder = prefix + "_" + std::to_string(::getpid()) + "_" + name;
  std::replace(folder.begin(), folder.end(), '/', '_');
  const fs::path dir = fs::temp_directory_path() / folder;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A fixture whose every test runs with a fresh folder of its own, removed afterwards; BASE is
// ::testing::Test or a ::testing::TestWithParam.
template <class Base = ::testing::Test>
class InFreshDir : public Base {
 protected:
  void SetUp() override {
    dir_ =
        fresh_test_dir(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name());
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // The names in the folder, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::filesystem::path dir_;
};

}  // namespace test
