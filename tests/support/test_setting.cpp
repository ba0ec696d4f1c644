// The test settings of the tests' builds of the programs (tests/CMakeLists.txt): from the
// environment. Linked as an object of its own, it stands in for the kit's host/test_setting.cpp.
#include <cstdlib>

#include "host/test_setting.h"

namespace host {

const char* test_setting(const char* name) { return std::getenv(name); }

}  // namespace host
