// What the compiler and the programs call besides pc/pc.h: the C library's block functions,
// inside the program's segment (DS = ES), with the string instructions, and the compiler's
// 64-bit division. (The square root is with the loader's other arithmetic, in real.cpp.)
#include <cstddef>
#include <cstdint>

#include "dos/program.h"

using dos::offset_of;

extern "C" {

void* memcpy(void* dst, const void* src, std::size_t n) {
  std::uint16_t d = offset_of(dst), s = offset_of(src), c = static_cast<std::uint16_t>(n);
  asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(c) : : "memory");
  return dst;
}

void* memmove(void* dst, const void* src, std::size_t n) {
  if (offset_of(dst) <= offset_of(src) || offset_of(dst) >= offset_of(src) + n) {
    return memcpy(dst, src, n);
  }
  // Overlapping with the destination above: from the last byte down.
  std::uint16_t d = static_cast<std::uint16_t>(offset_of(dst) + n - 1);
  std::uint16_t s = static_cast<std::uint16_t>(offset_of(src) + n - 1);
  std::uint16_t c = static_cast<std::uint16_t>(n);
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(c) : : "memory");
  return dst;
}

void* memset(void* dst, int v, std::size_t n) {
  std::uint16_t d = offset_of(dst), c = static_cast<std::uint16_t>(n);
  asm volatile("rep stosb" : "+D"(d), "+c"(c) : "a"(static_cast<std::uint8_t>(v)) : "memory");
  return dst;
}

int memcmp(const void* a, const void* b, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(a);
  const auto* q = static_cast<const unsigned char*>(b);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  }
  return 0;
}

namespace {
// n / d and n % d on 64 bits, which 32-bit code calls out for. A divisor below 2^32 (all that
// the software double and the maths library divide by) takes two DIVs: the high half, then
// its remainder with the low half; a wider one goes bit by bit.
std::uint64_t divide_64(std::uint64_t n, std::uint64_t d, std::uint64_t& remainder) {
  if ((d >> 32) == 0) {
    const auto divisor = static_cast<std::uint32_t>(d);
    const auto high = static_cast<std::uint32_t>(n >> 32);
    std::uint32_t q0, r0;
    asm("divl %4"
        : "=a"(q0), "=d"(r0)
        : "a"(static_cast<std::uint32_t>(n)), "d"(high % divisor), "rm"(divisor)
        : "cc");
    remainder = r0;
    return std::uint64_t{high / divisor} << 32 | q0;
  }
  std::uint64_t q = 0, r = 0;
  for (int i = 63; i >= 0; --i) {
    r = (r << 1) | ((n >> i) & 1);
    if (r >= d) {
      r -= d;
      q |= std::uint64_t{1} << i;
    }
  }
  remainder = r;
  return q;
}
}  // namespace

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d) {
  std::uint64_t r;
  return divide_64(n, d, r);
}

std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d) {
  std::uint64_t r;
  divide_64(n, d, r);
  return r;
}
}
