// Random numbers: one generator for the whole program.
//
// Park-Miller minimal standard generator, multiplier 48271, modulus
// 2^31 - 1, state 4660 until seeded. A unit double in [0, 1) takes two steps
// s1, s2: ((s1 & 0x1FFFFFFC) + (s2 & 0x1FFFFFF8) / 2^27) / 2^29.
#pragma once

// A double in [min, max) (bounds in either order): min + unit * (max - min).
double Rnd(double a = 1, double b = 0);

// An int from min to max, both included (bounds in either order): the
// truncation of unit * (max - min + 1) + min.
int Rand(int a, int b);

void SeedRnd(int seed);
int RndSeed();
