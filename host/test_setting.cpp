// The programs' test settings: none. The tests' builds link their own definition in its place.
#include "host/test_setting.h"

namespace host {

const char* test_setting(const char*) { return nullptr; }

}  // namespace host
