#pragma once

// Measurements on plain sample arrays and buffers, for the effect-stage tests.
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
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
/** Runs a per-sample processor (one sample in, one out) over a whole signal. */
template <typename Stage>
std::vector<float> perSample (const std::vector<float>& in, Stage&& stage)
{
    std::vector<float> out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = stage (in[i]);
    return out;
}

/** True when every sample of every channel matches exactly from sample `from` on. */
inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = from; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}

/** Three significant digits, for recording errors far below what std::to_string shows. */
inline std::string significant (double value)
{
    std::ostringstream out;
    out << std::setprecision (3) << value;
    return out.str();
}
} // namespace torvane::test
