#pragma once

// Measurements on plain sample arrays, for the effect-stage tests.
#include <algorithm>
#include <cmath>
#include <vector>

namespace torvane::test
{
/** Amplitude of the component at one frequency: correlation with a Hann-windowed complex tone. */
inline double toneAmplitude (const float* x, int n, double frequency, double sampleRate)
{
    constexpr double twoPi = 6.283185307179586;
    double re = 0.0, im = 0.0, windowSum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * i / n);
        const double phase = twoPi * frequency * i / sampleRate;
        re += w * x[i] * std::cos (phase);
        im += w * x[i] * std::sin (phase);
        windowSum += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / windowSum;
}

inline double toneDb (const float* x, int n, double frequency, double sampleRate)
{
    return 20.0 * std::log10 (toneAmplitude (x, n, frequency, sampleRate) + 1.0e-30);
}

inline float peakAbs (const float* x, int n)
{
    float p = 0.0f;
    for (int i = 0; i < n; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

/** The delay (0..maxLag samples) at which `delayed` best matches `reference`, by cross-correlation. */
inline int bestLag (const float* reference, const float* delayed, int n, int maxLag)
{
    int best = 0;
    double bestSum = -1.0e300;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i + maxLag < n; ++i)
            sum += (double) reference[i] * delayed[i + lag];
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

/** Power envelope: squared signal averaged over a centred window, so it adds no delay. */
inline std::vector<float> powerEnvelope (const std::vector<float>& x, int halfWidth)
{
    std::vector<float> out (x.size(), 0.0f);
    double sum = 0.0;
    const int n = (int) x.size();
    for (int i = -halfWidth; i < n; ++i)
    {
        if (i + halfWidth < n)
            sum += (double) x[(size_t) (i + halfWidth)] * x[(size_t) (i + halfWidth)];
        if (i - halfWidth - 1 >= 0)
            sum -= (double) x[(size_t) (i - halfWidth - 1)] * x[(size_t) (i - halfWidth - 1)];
        if (i >= 0)
            out[(size_t) i] = (float) (sum / (2 * halfWidth + 1));
    }
    return out;
}
} // namespace torvane::test
