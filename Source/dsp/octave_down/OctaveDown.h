#pragma once

#include "dsp/octave_down/OctaveDownResonators.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

    // A block as the chain runs it: the mono sum of left and right in, the output shaped
    // for amounts[i] (the "Down" value at sample i) out. Where an amount is 0 or less the
    // output is 0 and the generator does not step. Returns whether any output is not 0.
    bool process (const float* left, const float* right, const float* amounts, float* out, int numSamples) noexcept;

    // The chain's saturation of the generator output for a "Down" value v (0..100).
    static float shape (float smoothed, float v) noexcept
    {
        const float k = v / 100.0f;
        return 1.2f * tanh ((1.0f + 0.5f * k * k) * 0.08f * v * smoothed / 1.2f);
    }

    // tanh within 1.5 units in the last place, inline and without branches: the library's
    // call cost as much as the rest of a host sample's work.
    static float tanh (float y) noexcept
    {
        // Below 0.625 an odd polynomial (least squares on the relative error), 0.9 units.
        const float u = y * y;
        float r = -0.005691935773938894f;
        r = r * u + 0.02062624879181385f;
        r = r * u - 0.05373530462384224f;
        r = r * u + 0.13331380486488342f;
        r = r * u - 0.3333328068256378f;
        const float small = y + y * u * r;

        // Above, 1 - 2 / (1 + e^2a): e^x as 2^n e^r, r = x - n ln 2 in two parts, |r| <= ln 2 / 2.
        const float a = std::min (std::abs (y), 10.0f); // tanh(10) is 1 in single precision
        const float x = a + a;
        constexpr float roundingShift = 12582912.0f; // 1.5 * 2^23: adding it rounds to a whole number
        const float n = (x * 1.44269504f + roundingShift) - roundingShift;
        const float t = (x - n * 0.693145751953125f) - n * 1.428606765330187e-6f;
        float p = 1.0f / 5040.0f;
        for (const float c : {1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f, 1.0f, 1.0f})
            p = p * t + c;
        std::int32_t bits;
        std::memcpy (&bits, &p, sizeof (bits));
        bits += (std::int32_t) n << 23;
        float e;
        std::memcpy (&e, &bits, sizeof (e));
        const float large = std::copysign (1.0f - 2.0f / (1.0f + e), y);

        return a < 0.625f ? small : large;
    }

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

    // What runs at the host rate, apart so that a block keeps it in registers.
    struct HostSide
    {
        Biquad antiAlias[2];
        int counter = 0;
        float previous = 0.0f, current = 0.0f; // the last two generator outputs
        float smooth1 = 0.0f, smooth2 = 0.0f;
    };

    float advance (HostSide& side, float x) noexcept;
    // The host-rate work and the generator for n samples of the mono sum; y may be x.
    void run (const float* x, float* y, int n) noexcept;
    // shape() over n samples.
    static void shapeAll (const float* smoothed, const float* amounts, float* out, int n) noexcept;
    float generate (float a) noexcept;
    void updateResonators (double input) noexcept;

    double hostRate = 44100.0;
    int decimation = 3;
    double modelRate = 14700.0;
    HostSide host;

    OctaveDownResonators bank;
    // Band k at k + 1, zero below the first band and above the last.
    alignas (32) std::array<float, OctaveDownResonators::padded + 1> envelope{};
    alignas (32) std::array<float, OctaveDownResonators::padded> weight{}; // zero above the last band

    float envelopeCoefficient = 0.0f;
    float weightCoefficient = 0.0f;
    float dcCoefficient = 0.0f;
    float outputCoefficient = 0.0f;

    float dcState = 0.0f;

    // A block runs in chunks of this many host samples.
    static constexpr int chunkLength = 256;
    std::array<float, chunkLength> chunkInput{}, chunkModel{};
};
} // namespace torvane::dsp
