// Settings that only the tests' builds of the programs read, to reach in a moment a case that a
// real run reaches only on a full disk or after a day. The programs are linked with
// host/test_setting.cpp, where no setting is ever set; the tests' builds of them
// (tests/CMakeLists.txt) with tests/support/test_setting.cpp, which reads them from the
// environment.
#pragma once

namespace host {

// The setting's value, or nullptr when it is not set (always, in the programs).
const char* test_setting(const char* name);

}  // namespace host
