#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace torvane::dsp
{
// 48-bit linear congruential generator; its state survives every prepare so
// the widener's drift never repeats after a re-prepare.
struct Lcg48
{
    static constexpr std::uint64_t multiplier = 25214903917ull;
    static constexpr std::uint64_t increment = 11ull;
    static constexpr std::uint64_t mask = (1ull << 48) - 1;

    std::uint64_t state = 1976;

    // Uniform in [0, 1): the upper 32 of the 48 bits.
    double next() noexcept
    {
        state = (state * multiplier + increment) & mask;
        return std::min (0.9999999, (double) (state >> 16) * 0x1.0p-32);
    }
};

// "Fat": a widener that adds a slowly drifting, high-passed, 5-13 ms delayed
// copy of the mono sum to the left and subtracts it from the right, followed by
// a per-channel enhancer that adds a rectified low band for even harmonics.
class FatStage
{
public:
    FatStage();

    void prepare (double sampleRate);

    // target: 0.6 x the "Fat" target on its 0..100 scale. The delay line is
    // written on every call, active or not.
    void widen (juce::dsp::AudioBlock<float> block, float target) noexcept;

    // fatPerSample: the smoothed "Fat" value (0..100) for every sample of the block.
    void enhance (juce::dsp::AudioBlock<float> block, const float* fatPerSample) noexcept;

    float getAmount() const noexcept { return amount; }

private:
    double sampleRate = 44100.0;
    int size = 0;
    std::vector<float> buffer;
    int writeIndex = 0;

    float highPassCoefficient = 0.0f;
    float noiseCoefficient = 0.0f;
    float lfoIncrement = 0.0f;
    float amountCoefficient = 0.0f;
    float highPassState = 0.0f, lfoPhase = 0.0f, noise1 = 0.0f, noise2 = 0.0f, amount = 0.0f;
    Lcg48 random;

    float bandCoefficient = 0.0f, followerCoefficient = 0.0f;
    float band[2] = {}, follower[2] = {};
};
} // namespace torvane::dsp
