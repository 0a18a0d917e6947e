#pragma once

#include "dsp/common/SimdLanes.h"

#include <cstddef>

// Phase arithmetic for spectral processing, as templates over a float or
// simd::Float4 so whole rows of bins run four at a time with the same results.
// The float evaluation, not the polynomial fits, sets the errors (PhaseMathTest).
namespace torvane::dsp::phase
{
constexpr float pi = 3.14159265358979f;
constexpr float twoPi = 6.28318530717959f;

// Polynomials in the square of the reduced argument, lowest power first; each is
// the Chebyshev interpolant (near-minimax) of the named function on its range.
namespace coefficients
{
    // (atan (t) / t - 1) / t^2 for |t| <= tan (pi/8); atan within 1e-9.
    constexpr float atan[] = {-0.33333331761168520f, 0.19999540483648963f, -0.14263955597984639f, 0.10743731490791083f,
                              -0.064519282081217488f};
    // (sin (r) / r - 1) / r^2 for |r| <= pi/4; sin within 1e-8.
    constexpr float sin[] = {-0.16666664662314379f, 0.0083327482706297495f, -0.00019587890880412386f};
    // (cos (r) - 1) / r^2 for |r| <= pi/4; cos within 2e-10.
    constexpr float cos[] = {-0.49999999969119311f, 0.041666650644517033f, -0.0013887589155600575f,
                             2.4463788293265744e-5f};
} // namespace coefficients

// c[0] + s (c[1] + s (c[2] + ...)).
template <typename V, std::size_t count>
inline V horner (V s, const float (&c)[count]) noexcept
{
    V sum = c[count - 1];
    for (std::size_t i = count - 1; i-- > 0;)
        sum = c[i] + s * sum;
    return sum;
}

// Brings a phase into -pi..pi: subtracts the nearest whole number of turns
// (halves rounded away from zero; truncation after adding one half of the sign).
template <typename V>
inline V wrap (V a) noexcept
{
    using namespace simd;
    const V turns = a * (1.0f / twoPi);
    return a - twoPi * truncate (turns + select (turns < 0.0f, V (-0.5f), V (0.5f)));
}

// atan2 (y, x) within 3e-7 rad, with the library's signs at zeros:
// (+-0, +0) -> +-0 and (+-0, -0) -> +-pi.
template <typename V>
inline V atan2 (V y, V x) noexcept
{
    using namespace simd;
    constexpr float tanPiOver8 = 0.414213562373095f;
    const V ax = abs (x), ay = abs (y);
    const V hi = max (ax, ay), lo = min (ax, ay);

    // Above pi/8 the ratio moves to atan (lo / hi) = pi/4 + atan ((lo - hi) / (lo + hi)),
    // so the polynomial only covers |t| <= tan (pi/8) and one division serves both.
    const auto far = lo > tanPiOver8 * hi;
    const V t = select (far, lo - hi, lo) / select (far, lo + hi, select (hi > 0.0f, hi, V (1.0f)));
    const V s = t * t;
    V a = t + t * s * horner (s, coefficients::atan);
    a = a + select (far, V (pi / 4.0f), V (0.0f));
    a = select (ay > ax, pi / 2.0f - a, a);
    a = select (isNegative (x), pi - a, a);
    return copySign (a, y);
}

// Sine and cosine together, within 1.5e-7 for arguments up to a few hundred turns.
template <typename V>
inline void sinCos (V x, V& sine, V& cosine) noexcept
{
    using namespace simd;
    constexpr float twoOverPi = 0.636619772367581f;
    // pi/2 in three parts, the first two short enough that their products with
    // the quarter-turn count are exact.
    constexpr float halfPiA = 1.5703125f;
    constexpr float halfPiB = 4.837512969970703125e-4f;
    constexpr float halfPiC = 7.54978995489188216e-8f;

    const V scaled = x * twoOverPi;
    const V q = truncate (scaled + select (scaled < 0.0f, V (-0.5f), V (0.5f)));
    const V r = ((x - q * halfPiA) - q * halfPiB) - q * halfPiC; // |r| <= pi/4
    const V r2 = r * r;
    const V sinR = r + r * r2 * horner (r2, coefficients::sin);
    const V cosR = 1.0f + r2 * horner (r2, coefficients::cos);

    // Quadrant q mod 4, from a floor built on truncation.
    const V quarter = q * 0.25f;
    const V whole = truncate (quarter);
    const V quadrant = q - 4.0f * (whole - select (whole > quarter, V (1.0f), V (0.0f)));
    const V halfQuadrant = quadrant * 0.5f;
    const auto odd = halfQuadrant != truncate (halfQuadrant);
    const auto sineNegative = quadrant > 1.5f;
    const auto cosineNegative = (quadrant > 0.5f) & (quadrant < 2.5f);

    const V s = select (odd, cosR, sinR);
    const V c = select (odd, sinR, cosR);
    sine = select (sineNegative, -s, s);
    cosine = select (cosineNegative, -c, c);
}
} // namespace torvane::dsp::phase
