/*
 * Computes normalised biquad coefficients for three filter shapes and evaluates the gain of such a
 * section at a given frequency. The design step divides through by a0, so the evaluation and any
 * user of the coefficients take the leading denominator term as 1. Nothing is stored between
 * calls.
 */
#pragma once

#include <cmath>
#include <complex>

// Second-order sections after the audio-EQ cookbook, normalised by a0.
namespace torvane::dsp::cookbook
{
constexpr double pi = 3.14159265358979323846;

enum class Shape
{
    lowPass,
    highPass,
    peaking
};

struct Coefficients
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

inline Coefficients design (Shape shape, double frequency, double q, double gainDb, double sampleRate) noexcept
{
    const double w = 2.0 * pi * frequency / sampleRate;
    const double cosW = std::cos (w);
    // With q above 0 and the frequency between 0 and half the sample rate, alpha is positive, so
    // a0 exceeds 1 and the final division is well defined.
    const double alpha = std::sin (w) / (2.0 * q);

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;

    switch (shape)
    {
        // At 0 Hz both coefficient sums are 2 - 2 cosW, giving unity gain. The pass shapes ignore
        // gainDb.
        case Shape::lowPass:
            b0 = (1.0 - cosW) * 0.5;
            b1 = 1.0 - cosW;
            b2 = b0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cosW;
            a2 = 1.0 - alpha;
            break;
        case Shape::highPass:
            b0 = (1.0 + cosW) * 0.5;
            b1 = -(1.0 + cosW);
            b2 = b0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * cosW;
            a2 = 1.0 - alpha;
            break;
        case Shape::peaking:
        {
            // Dividing by 40 makes A the square root of the linear gain; at the centre the
            // response is A / (1 / A) = A * A. For 12 dB, A is about 2 and the peak about 4.
            const double A = std::pow (10.0, gainDb / 40.0);
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * cosW;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * cosW;
            a2 = 1.0 - alpha / A;
            break;
        }
    }

    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

inline double magnitude (const Coefficients& c, double frequency, double sampleRate) noexcept
{
    const auto z1 = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
    const auto z2 = z1 * z1;
    return std::abs ((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}
} // namespace torvane::dsp::cookbook
