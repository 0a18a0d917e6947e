#pragma once

#include "dsp/octave_down/OctaveDownResonators.h"

#include <array>
#include <cstddef>

namespace torvane::dsp
{
// "Down": a sub-octave generator. A bank of complex resonators at a decimated
// model rate follows the strongest partials; each carries a unit vector that
// turns at half its band's phase speed, and the bands that stand out from
// their neighbours sum those vectors into a tone an octave below.
class OctaveDown
{
public:
    static constexpr int numBands = 65;

    OctaveDown();

    void prepare (double sampleRate);

    // One host sample in (the mono sum), the smoothed generator output back.
    float step (float x) noexcept;

    // The chain's saturation of the generator output for a "Down" value v (0..100).
    static float shape (float smoothed, float v) noexcept;

    int getDecimation() const noexcept { return decimation; }

    // The widest vector bank the processor runs is used, unless a narrower one is asked
    // for (tests, benchmarks). AVX2 and AVX-512 give the same bits; SSE2 takes exact roots.
    enum class VectorPath
    {
        sse2,
        avx2,
        avx512
    };
    static VectorPath vectorPath() noexcept;
    static void limitVectorPath (VectorPath widest) noexcept;
    static bool usesAvx2() noexcept { return vectorPath() != VectorPath::sse2; }
    static void forceBaseline (bool baseline) noexcept
    {
        limitVectorPath (baseline ? VectorPath::sse2 : VectorPath::avx512);
    }
    double getModelRate() const noexcept { return modelRate; }

private:
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;

        float process (float x) noexcept
        {
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    float generate (float a) noexcept;
    void updateResonators (double input) noexcept;

    double hostRate = 44100.0;
    int decimation = 3;
    double modelRate = 14700.0;
    Biquad antiAlias[2];

    OctaveDownResonators bank;
    // Band k at k + 1, zero below the first band and above the last.
    alignas (32) std::array<float, OctaveDownResonators::padded + 1> envelope{};
    alignas (32) std::array<float, OctaveDownResonators::padded> weight{}; // zero above the last band

    float envelopeCoefficient = 0.0f;
    float weightCoefficient = 0.0f;
    float dcCoefficient = 0.0f;
    float outputCoefficient = 0.0f;

    int counter = 0;
    float previous = 0.0f, current = 0.0f;
    float dcState = 0.0f, smooth1 = 0.0f, smooth2 = 0.0f;
};
} // namespace torvane::dsp
