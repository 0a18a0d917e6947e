#pragma once

#include <algorithm>

namespace torvane::dsp
{
// The rational tanh every voice model was trained with. It is part of the sound:
// swapping in std::tanh changes the voices, so every path (scalar, SSE2, AVX2 and
// the Python reference) evaluates this same polynomial ratio in single precision.
namespace rational
{
    // Beyond this the ratio leaves [-1, 1]; clamping keeps it saturated.
    constexpr float tanhClamp = 7.905311f;

    // Numerator in x^2, highest power first; the result is multiplied by x once at the end.
    constexpr float tanhNumerator[7] = {
        -2.7607684e-16f, //
        2.000188e-13f,   //
        -8.604672e-11f,  //
        5.1222973e-8f,   //
        1.4857224e-5f,   //
        6.3726195e-4f,   //
        4.8935246e-3f,   //
    };

    // Denominator in x^2, highest power first.
    constexpr float tanhDenominator[4] = {
        1.1982584e-6f, //
        1.1853471e-4f, //
        2.2684347e-3f, //
        4.893525e-3f,  //
    };

    inline float tanh (float x) noexcept
    {
        x = std::min (std::max (x, -tanhClamp), tanhClamp);
        const float x2 = x * x;

        float p = tanhNumerator[0];
        for (int i = 1; i < 7; ++i)
            p = p * x2 + tanhNumerator[i];
        p = x * p;

        float q = tanhDenominator[0];
        for (int i = 1; i < 4; ++i)
            q = q * x2 + tanhDenominator[i];

        return p / q;
    }

    inline float sigmoid (float x) noexcept
    {
        return 0.5f * rational::tanh (0.5f * x) + 0.5f;
    }
} // namespace rational
} // namespace torvane::dsp
