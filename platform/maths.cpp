/*
 * Wraps the standard functions to work in degrees, and narrows or adds numbers with a defined
 * result at the limits.
 */
#include "maths.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace
{
constexpr double toRad = std::numbers::pi / 180.0;
}

double Sin(double degrees)
{
    return std::sin(degrees * toRad);
}
double Cos(double degrees)
{
    return std::cos(degrees * toRad);
}
double ATan2(double y, double x)
{
    return std::atan2(y, x) / toRad;
}
double Sqr(double x)
{
    return std::sqrt(x);
}

float TruncToFloat(double value)
{
    if (!std::isfinite(value))
        return static_cast<float>(value);
    // This conversion may round away from zero: 0.1 becomes about 0.1000000015, which is then
    // stepped back to about 0.0999999940.
    const float nearest = static_cast<float>(value);
    if (std::isinf(nearest))
        return std::copysign(std::numeric_limits<float>::max(), static_cast<float>(value));
    if (static_cast<double>(nearest) == value)
        return nearest;
    // The nearest float lies beyond the value (away from zero): step back one toward zero.
    if (std::fabs(static_cast<double>(nearest)) > std::fabs(value))
        return std::nextafter(nearest, 0.0f);
    return nearest;
}

int WrapAdd(int a, int b)
{
    // Signed overflow is undefined but unsigned sums wrap, so 2147483647 + 1 gives -2147483648.
    return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
