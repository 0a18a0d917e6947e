#pragma once

#include <cmath>

namespace torvane::dsp
{
/** dB to linear gain; anything at or below -100 dB is silence. */
template <typename T>
inline T decibelsToGain (T dB) noexcept
{
    return dB > T (-100) ? std::pow (T (10), dB / T (20)) : T (0);
}

/** One-pole smoothing coefficient for a time constant in seconds. */
inline float timeConstantCoefficient (double seconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

/** One-pole coefficient for a corner frequency in Hz. */
inline float cornerCoefficient (double hz, double sampleRate) noexcept
{
    constexpr double twoPi = 6.283185307179586;
    return (float) (1.0 - std::exp (-twoPi * hz / sampleRate));
}

inline float smoothstep (float x) noexcept
{
    return (3.0f - 2.0f * x) * x * x;
}
} // namespace torvane::dsp
