// The loader's Real on the real machine. The DOS objects are compiled to make no x87
// instruction of their own (see CMakeLists.txt): every operation on a double is a call to one of
// the routines below, by the names the compiler gives them. Addition, subtraction,
// multiplication, division and the square root use the coprocessor when one is fitted, and the
// integer arithmetic of maths/soft_double.h when not; both round every result to double, so the
// figure is the same bits either way. Comparisons and conversions are exact in integers and need
// no coprocessor at all.
//
// Only the programs whose code computes with Real link this file (the loader and its test
// tools); its start-up runs from the constructor list, before the program's first statement,
// like a runtime unit's initialisation. Built with DOS_REAL_SOFTWARE_ONLY, it has no coprocessor
// path: the DOSBox test runs that variant, as DOSBox always emulates a coprocessor.
#include <cstdint>

#include "dos/program.h"
#include "maths/soft_double.h"

namespace {

using Bits = maths::soft::Bits;

Bits bits(double x) { return __builtin_bit_cast(Bits, x); }
double real(Bits b) { return __builtin_bit_cast(double, b); }

#ifndef DOS_REAL_SOFTWARE_ONLY
bool coprocessor_fitted;
#endif

}  // namespace

#ifndef DOS_REAL_SOFTWARE_ONLY
// The coprocessor path: the only x87 instructions of a program, each routine kept out of line
// so that they stay in this namespace's functions (tests/dos/x87_check.py looks).
namespace dos::coprocessor {

// CR0's EM bit (bit 2, read with SMSW, which also works in virtual 8086 mode) says that x87
// instructions trap, as a BIOS sets it when it finds no coprocessor. Then the usual probe: a
// coprocessor answers FNINIT and FNSTSW with a zero status word, and its control word after
// FNINIT reads 037Fh; without one the no-wait forms do nothing and the words keep what they held.
[[gnu::noinline]] bool probe() {
  std::uint16_t machine_status;
  asm volatile("smsw %0" : "=r"(machine_status));
  if (machine_status & 0x0004) return false;
  std::uint16_t status = 0x5A5A;
  asm volatile("fninit\n\tfnstsw %0" : "+m"(status));
  if ((status & 0x00FF) != 0) return false;
  std::uint16_t control = 0;
  asm volatile("fnstcw %0" : "+m"(control));
  if ((control & 0x103F) != 0x003F) return false;
  // Precision control 53 bits (as a double), round to nearest, every exception masked.
  const std::uint16_t double_precision = 0x027F;
  asm volatile("fldcw %0" : : "m"(double_precision));
  return true;
}

// Rounded to 53 bits by the precision control, stored as a double. (Only a subnormal result
// could round twice, to 53 bits and then to its own precision on the store; the loader has none.)
[[gnu::noinline]] double add(double a, double b) {
  double r;
  asm("fldl %1\n\tfaddl %2\n\tfstpl %0" : "=m"(r) : "m"(a), "m"(b));
  return r;
}
[[gnu::noinline]] double sub(double a, double b) {
  double r;
  asm("fldl %1\n\tfsubl %2\n\tfstpl %0" : "=m"(r) : "m"(a), "m"(b));
  return r;
}
[[gnu::noinline]] double mul(double a, double b) {
  double r;
  asm("fldl %1\n\tfmull %2\n\tfstpl %0" : "=m"(r) : "m"(a), "m"(b));
  return r;
}
[[gnu::noinline]] double div(double a, double b) {
  double r;
  asm("fldl %1\n\tfdivl %2\n\tfstpl %0" : "=m"(r) : "m"(a), "m"(b));
  return r;
}
[[gnu::noinline]] double sqrt(double a) {
  double r;
  asm("fldl %1\n\tfsqrt\n\tfstpl %0" : "=m"(r) : "m"(a));
  return r;
}

}  // namespace dos::coprocessor

namespace {
[[gnu::constructor]] void start_real_arithmetic() {
  coprocessor_fitted = dos::coprocessor::probe();
}
}  // namespace
#endif

bool dos::real_uses_coprocessor() {
#ifndef DOS_REAL_SOFTWARE_ONLY
  return coprocessor_fitted;
#else
  return false;
#endif
}

namespace {
// The comparison as the runtime's routines answer it, with the answer for a NaN.
int ordered_or(double a, double b, int unordered) {
  const int c = maths::soft::compare(bits(a), bits(b));
  return c == maths::soft::kUnordered ? unordered : c;
}
}  // namespace

// The compiler's runtime routines for doubles (the names and conventions of GCC's libgcc): the
// comparisons return a value whose sign answers the comparison, and one that answers false for
// a NaN.
extern "C" {

double __adddf3(double a, double b) {
#ifndef DOS_REAL_SOFTWARE_ONLY
  if (coprocessor_fitted) return dos::coprocessor::add(a, b);
#endif
  return real(maths::soft::add(bits(a), bits(b)));
}

double __subdf3(double a, double b) {
#ifndef DOS_REAL_SOFTWARE_ONLY
  if (coprocessor_fitted) return dos::coprocessor::sub(a, b);
#endif
  return real(maths::soft::sub(bits(a), bits(b)));
}

double __muldf3(double a, double b) {
#ifndef DOS_REAL_SOFTWARE_ONLY
  if (coprocessor_fitted) return dos::coprocessor::mul(a, b);
#endif
  return real(maths::soft::mul(bits(a), bits(b)));
}

double __divdf3(double a, double b) {
#ifndef DOS_REAL_SOFTWARE_ONLY
  if (coprocessor_fitted) return dos::coprocessor::div(a, b);
#endif
  return real(maths::soft::div(bits(a), bits(b)));
}

// The C library's square root, correctly rounded as the native build's.
double sqrt(double a) {
#ifndef DOS_REAL_SOFTWARE_ONLY
  if (coprocessor_fitted) return dos::coprocessor::sqrt(a);
#endif
  return real(maths::soft::sqrt(bits(a)));
}

double __floatsidf(std::int32_t v) { return real(maths::soft::from_int32(v)); }
double __floatunsidf(std::uint32_t v) { return real(maths::soft::from_uint32(v)); }
std::int32_t __fixdfsi(double a) { return maths::soft::to_int32(bits(a)); }

int __eqdf2(double a, double b) { return ordered_or(a, b, 1); }
int __nedf2(double a, double b) { return ordered_or(a, b, 1); }
int __ltdf2(double a, double b) { return ordered_or(a, b, 1); }
int __ledf2(double a, double b) { return ordered_or(a, b, 1); }
int __gtdf2(double a, double b) { return ordered_or(a, b, -1); }
int __gedf2(double a, double b) { return ordered_or(a, b, -1); }
int __unorddf2(double a, double b) {
  return maths::soft::compare(bits(a), bits(b)) == maths::soft::kUnordered;
}
}
