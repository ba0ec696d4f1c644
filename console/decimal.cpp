/*
 * Peels digits off last first, then writes them reversed after any padding.
 */
#include "console/decimal.h"

int decimal_text(std::uint64_t n, char* out, int width) {
  char digits[kDecimalChars];
  int count = 0;
  // Tests last, so 0 still yields one digit.
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  int at = 0;
  for (int i = count; i < width && i < kDecimalChars; ++i) out[at++] = ' ';
  while (count > 0) out[at++] = digits[--count];
  return at;
}
