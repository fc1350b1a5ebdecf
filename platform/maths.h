// Maths in degrees and double precision.
#pragma once

double Sin(double degrees);
double Cos(double degrees);
double ATan2(double y, double x); // degrees, in (-180, 180]
double Sqr(double x); // the square root

// A double stored into a float by truncation toward zero: the bits beyond
// single precision are dropped, not rounded.
float TruncToFloat(double value);

// a + b as 32-bit signed ints, wrapping on overflow.
int WrapAdd(int a, int b);
