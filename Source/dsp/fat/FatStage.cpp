/*
 * Widens a stereo block with a modulated delay of its mono sum, and separately adds harmonics from
 * its low band. widen() feeds a power-of-two ring and reads it back at a wandering fractional
 * position, while enhance() keeps its own filter states per channel. prepare() sizes the ring,
 * derives the coefficients and clears the signal states; the constructor runs it once at 44.1 kHz
 * so the object is usable from the start.
 */
#include "dsp/fat/FatStage.h"

#include "dsp/common/DspMath.h"

#include <cmath>

namespace torvane::dsp
{
namespace
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
} // namespace

FatStage::FatStage()
{
    prepare (44100.0);
}

void FatStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    // A power of two lets indices wrap with a mask. At 44.1 kHz, 50 ms is 2205 samples and becomes
    // 4096, well over the longest delay of 13 ms.
    const int newSize = juce::nextPowerOfTwo ((int) std::ceil (0.05 * sampleRate));

    // Same size again (a re-prepare on the audio thread): clear, don't reallocate.
    if (newSize != size)
    {
        size = newSize;
        buffer.assign ((size_t) size, 0.0f);
    }
    else
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
    }

    writeIndex = 0;
    highPassCoefficient = cornerCoefficient (150.0, sampleRate);
    noiseCoefficient = cornerCoefficient (1.0, sampleRate);
    lfoIncrement = (float) (twoPi * 0.35 / sampleRate);
    amountCoefficient = timeConstantCoefficient (0.05, sampleRate);
    highPassState = lfoPhase = noise1 = noise2 = amount = 0.0f;

    bandCoefficient = cornerCoefficient (350.0, sampleRate);
    followerCoefficient = cornerCoefficient (40.0, sampleRate);
    band[0] = band[1] = follower[0] = follower[1] = 0.0f;
}

void FatStage::widen (juce::dsp::AudioBlock<float> block, float target) noexcept
{
    if (block.getNumChannels() < 2 || size == 0)
        return;

    const float a = juce::jlimit (0.0f, 1.0f, target / 100.0f);
    const int mask = size - 1;
    const float twoPiF = (float) twoPi;
    float* left = block.getChannelPointer (0);
    float* right = block.getChannelPointer (1);

    for (size_t n = 0; n < block.getNumSamples(); ++n)
    {
        amount += (a - amount) * amountCoefficient;

        const float c = 0.5f * (left[n] + right[n]);
        highPassState += (c - highPassState) * highPassCoefficient;
        // Taking the low-passed signal away leaves the high-passed one. It is stored before the
        // activity check below, so the ring already holds recent audio when the effect is turned
        // up.
        buffer[(size_t) writeIndex] = c - highPassState;

        // The exponential glide only creeps towards 0, so a tiny remainder is snapped to 0. The
        // oscillator and noise stand still while the effect is off.
        if (a <= 0.0f && amount < 0.00001f)
        {
            amount = 0.0f;
        }
        else
        {
            lfoPhase += lfoIncrement;
            if (lfoPhase >= twoPiF)
                lfoPhase -= twoPiF;

            const float g = (float) random.next();
            noise1 += (2.0f * g - 1.0f - noise1) * noiseCoefficient;
            // The second smoothing makes the drift slower still and very small, hence the factor
            // of 40 where it is used.
            noise2 += (noise1 - noise2) * noiseCoefficient;

            const float m = juce::jlimit (0.0f, 1.0f, 0.5f * std::sin (lfoPhase) + 0.5f + 40.0f * noise2);

            // 5 to 13 ms back, the upper end growing with the amount.
            double r = writeIndex - ((0.7 * amount + 0.3) * 0.008 * m + 0.005) * sampleRate;
            // Positions before the start of the ring wrap to its end: with writeIndex 10 and a
            // delay of 441 samples, -431 becomes 3665 in a ring of 4096.
            while (r < 0.0)
                r += size;

            const int i = (int) r;
            const float f = (float) (r - i);
            // The four neighbours are masked because i - 1 and i + 2 can cross either end of the
            // ring.
            const float t = buffer[(size_t) ((i - 1) & mask)];
            const float u = buffer[(size_t) (i & mask)];
            const float v = buffer[(size_t) ((i + 1) & mask)];
            const float w = buffer[(size_t) ((i + 2) & mask)];
            // Cubic (Catmull-Rom) interpolation between u and v.
            const float c3 = 1.5f * (u - v) + 0.5f * (w - t);
            const float c2 = t - 2.5f * u + 2.0f * v - 0.5f * w;
            const float c1 = 0.5f * (v - t);
            const float y = ((c2 + c3 * f) * f + c1) * f + u;

            const float d = 0.8f * amount * y;
            // Opposite signs cancel in left + right, so the mono sum stays as it was apart from
            // rounding.
            left[n] += d;
            right[n] -= d;
        }

        writeIndex = (writeIndex + 1) & mask;
    }
}

void FatStage::enhance (juce::dsp::AudioBlock<float> block, const float* fatPerSample) noexcept
{
    // band and follower hold two channels, so further ones pass through unchanged.
    const size_t numChannels = std::min<size_t> (block.getNumChannels(), 2);

    for (size_t n = 0; n < block.getNumSamples(); ++n)
    {
        const float fat = fatPerSample[n];

        // Below 0.5 the sample is left alone and the filter states hold their last values.
        if (fat < 0.5f)
            continue;

        const float k = fat / 100.0f;
        const float boost = 1.0f + 1.5f * k * k;

        for (size_t ch = 0; ch < numChannels; ++ch)
        {
            float& x = block.getChannelPointer (ch)[n];
            band[ch] += (x - band[ch]) * bandCoefficient;
            // Rectifying creates the even harmonics but also a constant offset; the slow follower
            // tracks that offset and is subtracted below. At fat 50 the boost is 1.375, at 100 it
            // is 2.5.
            const float a = std::abs (band[ch] * boost);
            follower[ch] += (a - follower[ch]) * followerCoefficient;
            x += k * (a - follower[ch]);
        }
    }
}
} // namespace torvane::dsp
