/*
 * Makes repeatable test signals (tones, seeded noise, plucked notes) and measures signals by
 * level, finiteness and dominant frequency. The generators return mono vectors, which toBuffer
 * joins into a stereo buffer. The level and frequency functions take a pointer and a length, so a
 * test can measure just part of a signal.
 */
#pragma once

// Signal generators and measurements shared by the tests.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace torvane::test
{
inline constexpr double twoPi = 6.283185307179586;

inline std::vector<float> sine (double frequency, double sampleRate, int samples, float amplitude = 0.5f,
                                double phase = 0.0)
{
    std::vector<float> out ((size_t) samples);
    for (int i = 0; i < samples; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (twoPi * frequency * i / sampleRate + phase);
    return out;
}

inline std::vector<float> noise (int samples, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> out ((size_t) samples);
    for (auto& x : out)
        x = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return out;
}

/** A decaying, slightly inharmonic note: a stand-in for a plucked string. */
inline std::vector<float> pluck (double frequency, double sampleRate, int samples, float amplitude = 0.7f)
{
    std::vector<float> out ((size_t) samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto t = i / sampleRate;
        double x = 0.0;
        // Partial h is sharpened by 1 + 0.0005 * h * h, so the sixth of a 100 Hz note sits at
        // 610.8 Hz, not 600. It has 1 / h of the strength and fades at rate 2 + h, so high
        // partials die first.
        for (int h = 1; h <= 6; ++h)
            x += std::sin (twoPi * frequency * h * (1.0 + 0.0005 * h * h) * t) / h * std::exp (-t * (2.0 + h));
        out[(size_t) i] = amplitude * 0.6f * (float) x;
    }
    return out;
}

inline juce::AudioBuffer<float> toBuffer (const std::vector<float>& left, const std::vector<float>& right)
{
    // left sets the length, so right must be equally long.
    juce::AudioBuffer<float> buffer (2, (int) left.size());
    buffer.copyFrom (0, 0, left.data(), (int) left.size());
    buffer.copyFrom (1, 0, right.data(), (int) right.size());
    return buffer;
}

inline float rms (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return n > 0 ? (float) std::sqrt (sum / n) : 0.0f;
}

inline float rmsDb (const float* x, int n)
{
    return juce::Decibels::gainToDecibels (rms (x, n), -200.0f);
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite (buffer.getSample (ch, i)))
                return false;
    return true;
}

/** Frequency of the strongest bin of a Hann-windowed FFT, refined by parabolic interpolation. */
inline double peakFrequency (const float* x, int n, double sampleRate)
{
    int order = 0;
    // Finds the largest power of two within n: 1000 samples give order 9, and the 488 after the
    // first 512 are ignored.
    while ((1 << (order + 1)) <= n)
        ++order;
    const auto size = 1 << order;

    juce::dsp::FFT fft (order);
    // The transform works in place and needs room for twice its size.
    std::vector<float> data ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size; ++i)
        data[(size_t) i] = x[i] * (float) (0.5 - 0.5 * std::cos (twoPi * i / size));
    fft.performFrequencyOnlyForwardTransform (data.data());

    // Bins 0 and size / 2 are left out of the search, so best has a neighbour on both sides.
    int best = 1;
    for (int k = 1; k < size / 2; ++k)
        if (data[(size_t) k] > data[(size_t) best])
            best = k;

    const auto a = std::log (data[(size_t) best - 1] + 1e-20), b = std::log (data[(size_t) best] + 1e-20),
               c = std::log (data[(size_t) best + 1] + 1e-20);
    // Vertex of the parabola through the three log magnitudes, in bins: a = 1, b = 3, c = 2 gives
    // -0.5 / -3 = 0.17, towards the louder neighbour.
    const auto offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (best + offset) * sampleRate / size;
}
} // namespace torvane::test
