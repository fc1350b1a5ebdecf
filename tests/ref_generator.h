// The random generator's definition, kept apart from the platform's code, so
// that tests compare the show with the definition rather than with itself.
#pragma once

#include <cstdint>

struct RefGen {
    std::int64_t s = 4660;

    double Unit()
    {
        s = s * 48271 % 2147483647;
        const std::int64_t a = s;
        s = s * 48271 % 2147483647;
        return ((a & 0x1FFFFFFC) + (s & 0x1FFFFFF8) / 134217728.0) / 536870912.0;
    }
    // Rand (lo, hi) with lo <= hi, and a colour channel drawn as Rnd (lo, hi) truncated.
    int Rand(int lo, int hi) { return static_cast<int>(Unit() * (hi - lo + 1) + lo); }
    int Channel(double lo, double hi) { return static_cast<int>(lo + Unit() * (hi - lo)); }
};
