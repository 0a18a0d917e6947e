/*
 * Splits the mono sum with four one-pole low-passes and raises the shared level of each band to
 * the block's peak. prepare() must run first: with zero coefficients the states stay at 0 and the
 * whole signal lands in the top band.
 */
#include "dsp/meter/BandMeter.h"

#include "dsp/common/DspMath.h"

#include <algorithm>
#include <cmath>

namespace torvane::dsp
{
void BandMeter::prepare (double sampleRate) noexcept
{
    constexpr double splits[] = {100.0, 500.0, 1300.0, 3500.0};
    for (size_t i = 0; i < coefficients.size(); ++i)
        coefficients[i] = cornerCoefficient (splits[i], sampleRate);
    reset();
}

void BandMeter::reset() noexcept
{
    states.fill (0.0f);
}

void BandMeter::process (const float* left, const float* right, int numSamples, Levels& levels) noexcept
{
    std::array<float, numBands> peaks{};

    for (int i = 0; i < numSamples; ++i)
    {
        const auto v = 0.5f * (left[i] + right[i]);
        for (size_t k = 0; k < states.size(); ++k)
            states[k] += (v - states[k]) * coefficients[k];

        // Neighbouring low-passes are subtracted, so the five signed bands add up to v again.
        const float bands[numBands] = {std::abs (states[0]), std::abs (states[1] - states[0]),
                                       std::abs (states[2] - states[1]), std::abs (states[3] - states[2]),
                                       std::abs (v - states[3])};
        for (size_t b = 0; b < peaks.size(); ++b)
            peaks[b] = std::max (peaks[b], bands[b]);
    }

    // Peaks are gathered locally, so the atomics are touched once per block; relaxed order is
    // enough because no other data depends on them.
    for (size_t b = 0; b < peaks.size(); ++b)
        if (peaks[b] > levels[b].load (std::memory_order_relaxed))
            levels[b].store (peaks[b], std::memory_order_relaxed);
}
} // namespace torvane::dsp
