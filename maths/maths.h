// The loader's mathematical functions, made only of additions, subtractions, multiplications
// and divisions of doubles, so that they give the same bits wherever those four are rounded to
// double: with SSE, on a 387 set to double precision, in DOSBox. The C library's own are not
// correctly rounded everywhere (glibc's sine is half an ulp and a bit off at 297 and 351
// degrees), so a table made with them would depend on the library the build links.
#pragma once

namespace maths {

// Each rounds a result carried in double-double arithmetic (about 100 bits) to the nearest
// double: the correctly rounded value except for inputs whose result lies within about 2^-100
// of the halfway point between two doubles.
double sin(double x);
double cos(double x);
double exp(double x);
double log(double x);
// The nearest integer, halves away from zero, as the C library's round.
double round(double x);

}  // namespace maths
