/*
 * Rnd and Rand draw from one shared state, two steps a number, so each call to either shifts what
 * both give next.
 */
#include "random.h"

#include <cstdint>
#include <utility>

namespace
{

std::int64_t state = 4660;

std::int64_t Step()
{
    state = state * 48271 % 2147483647;
    return state;
}

double Unit()
{
    const std::int64_t s1 = Step();
    const std::int64_t s2 = Step();
    // The second term stays below 4, filling the two low bits masked off s1, so the sum never
    // reaches 2^29.
    return (static_cast<double>(s1 & 0x1FFFFFFC) + static_cast<double>(s2 & 0x1FFFFFF8) / 134217728.0) / 536870912.0;
}

} // namespace

double Rnd(double a, double b)
{
    if (b < a)
        std::swap(a, b);
    return a + Unit() * (b - a);
}

int Rand(int a, int b)
{
    if (b < a)
        std::swap(a, b);
    return static_cast<int>(Unit() * (static_cast<double>(b) - a + 1) + a);
}

void SeedRnd(int seed)
{
    // A state of 0 (or a multiple of the modulus) would stick at 0.
    std::int64_t s = static_cast<std::int64_t>(static_cast<std::uint32_t>(seed)) % 2147483647;
    state = s == 0 ? 1 : s;
}

// Passing this value to SeedRnd later resumes the sequence from here.
int RndSeed()
{
    return static_cast<int>(state);
}
