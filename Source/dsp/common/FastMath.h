#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace torvane::dsp::fast
{
/** log2 of a positive, finite double, to about 1e-9: the exponent from the bits and an
    odd series in t = (m - 1) / (m + 1) for the mantissa m, taken in [0.707, 1.414). */
inline double log2 (double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    auto exponent = (int) ((bits >> 52) & 0x7ff) - 1023;
    bits = (bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull;
    double m;
    std::memcpy (&m, &bits, sizeof (m));
    if (m > 1.4142135623730951)
    {
        m *= 0.5;
        ++exponent;
    }
    const auto t = (m - 1.0) / (m + 1.0), t2 = t * t;
    const auto series =
        t * (2.0 + t2 * (2.0 / 3.0 + t2 * (2.0 / 5.0 + t2 * (2.0 / 7.0 + t2 * (2.0 / 9.0 + t2 * (2.0 / 11.0))))));
    return (double) exponent + series * 1.4426950408889634;
}

/** 2^x for |x| < 1000, to about 1e-10 relative: a Taylor series of e^(f ln 2) for the
    fraction f in [-0.5, 0.5] and the whole part put straight into the exponent bits. */
inline double exp2 (double x) noexcept
{
    const auto whole = (double) (std::int64_t) (x + (x < 0.0 ? -0.5 : 0.5));
    const auto f = (x - whole) * 0.6931471805599453;
    auto p = 1.0 / 362880.0;
    for (const double c : {1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0})
        p = p * f + c;
    const auto bits = (std::uint64_t) ((std::int64_t) whole + 1023) << 52;
    double scale;
    std::memcpy (&scale, &bits, sizeof (scale));
    return p * scale;
}

/** 20 log10(x) for positive x. */
inline double gainToDecibels (double x) noexcept
{
    return 6.020599913279624 * log2 (x);
}

/** 10^(dB / 20). */
inline double decibelsToGain (double dB) noexcept
{
    return exp2 (dB * 0.16609640474436813);
}
} // namespace torvane::dsp::fast
