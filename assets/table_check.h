// A fault in a table that is built at compile time stops the build. The call is not a constant
// expression, so the compiler rejects it where a table's construction reaches it and shows the
// reason; unlike a throw, it also works where exceptions are off (the DOS build).
#pragma once

inline void table_fault(const char* reason) { (void)reason; }
