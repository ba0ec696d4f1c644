// The loader's mathematical functions, in integer arithmetic only, so that they give the same
// bits in every build: natively, on the web, on a DOS machine with or without a coprocessor.
// The C library's own are not correctly rounded everywhere (glibc's sine is half an ulp and a
// bit off at 297 and 351 degrees), so a table made with them would depend on the library the
// build links.
#pragma once

namespace maths {

// Each rounds a result carried to about 93 bits to the nearest double: the correctly rounded
// value except for inputs whose result lies within about 2^-93 of its size of the halfway point
// between two doubles. The sine and cosine take |x| below 2^31 (a NaN beyond).
double sin(double x);
double cos(double x);
double exp(double x);
double log(double x);
// The nearest integer, halves away from zero, as the C library's round.
double round(double x);

}  // namespace maths
