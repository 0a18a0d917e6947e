/*
 * Checks a stereo widener and a harmonic enhancer that live in one stage object, and a random
 * number generator. Known noise or sines are processed in place, then compared with the input by
 * bits, level, lag or tone strength. The rig runs both halves block by block, widening before
 * enhancing, and keeps its ramp between calls; most other tests call one half alone, so that a
 * result has one cause. The stage is prepared before it gets audio.
 */
#include "dsp/fat/FatStage.h"
#include "helpers/Measure.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using torvane::dsp::FatStage;
using torvane::dsp::Lcg48;
using namespace torvane::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;

// Drives the stage the way the chain does: the widener on 0.6 x the target,
// the enhancer on a 0.5 s linear ramp of "Fat" filled per sample.
struct FatRig
{
    FatStage fat;
    juce::SmoothedValue<float> smoother;
    // Braces would make a vector holding the single value 480; this form makes 480 elements,
    // enough for the longest block that run() cuts.
    std::vector<float> perSample = std::vector<float> (blockSize);

    FatRig()
    {
        fat.prepare (rate);
        smoother.reset (rate, 0.5);
    }

    void run (juce::AudioBuffer<float>& audio, float target)
    {
        // Setting the same target again does not restart the ramp, so repeated calls carry on from
        // where the last one stopped.
        smoother.setTargetValue (target);
        for (int start = 0; start < audio.getNumSamples(); start += blockSize)
        {
            const auto n = std::min (blockSize, audio.getNumSamples() - start);
            auto block = juce::dsp::AudioBlock<float> (audio).getSubBlock ((size_t) start, (size_t) n);
            fat.widen (block, 0.6f * target);
            for (int i = 0; i < n; ++i)
                perSample[(size_t) i] = smoother.getNextValue();
            fat.enhance (block, perSample.data());
        }
    }
};

} // namespace

TEST (FatStage, AtZeroAndSettledTheBlockIsUnchanged)
{
    FatRig rig;
    const auto input = toBuffer (noise (4800, 0.5f, 3), noise (4800, 0.5f, 4));

    auto fresh = input;
    rig.run (fresh, 0.0f);
    EXPECT_TRUE (bitIdentical (fresh, input));

    // Up, then back to 0: once the ramps have run out nothing is added any more.
    for (int i = 0; i < 10; ++i)
    {
        auto audio = input;
        rig.run (audio, 100.0f);
    }
    // Each pass is 4800 samples or 0.1 s, so the rig's 0.5 s ramp is down after 5 of the 15 passes
    // and the others leave time for the stage itself to settle.
    for (int i = 0; i < 15; ++i)
    {
        auto audio = input;
        rig.run (audio, 0.0f);
    }
    EXPECT_EQ (rig.fat.getAmount(), 0.0f);

    auto settled = input;
    rig.run (settled, 0.0f);
    EXPECT_TRUE (bitIdentical (settled, input));
}

TEST (FatStage, WidenerAddsADelayedSideSignalAndKeepsTheSum)
{
    FatStage fat;
    fat.prepare (rate);
    const int n = (int) rate;
    const auto mono = noise (n, 0.5f, 5);
    // Equal channels have no side signal, so whatever l - r shows afterwards was added by widen().
    auto audio = toBuffer (mono, mono);
    fat.widen (juce::dsp::AudioBlock<float> (audio), 60.0f);

    std::vector<float> side ((size_t) n);
    double worstSumError = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto l = audio.getSample (0, i), r = audio.getSample (1, i);
        worstSumError = std::max (worstSumError, (double) std::abs ((l + r) - 2.0f * mono[(size_t) i]));
        side[(size_t) i] = 0.5f * (l - r);
    }

    EXPECT_LT (worstSumError, 1.0e-6);
    // The level is read in the second half, away from the start. 12 dB down is about a quarter of
    // the input's amplitude.
    EXPECT_GT (rmsDb (side.data() + n / 2, n / 2), rmsDb (mono.data(), n) - 12.0f);

    // The side signal is the input 5 to 13 ms back.
    const int lag = bestLag (mono.data() + n / 4, side.data() + n / 4, n - n / 4, (int) (0.02 * rate));
    // At 48 kHz the bounds are about 240 and 624 samples. The search goes up to 960, so a lag that
    // is too long is found and fails here.
    EXPECT_GE (lag, (int) (0.005 * rate));
    EXPECT_LE (lag, (int) (0.013 * rate));
}

TEST (FatStage, MonoBlocksAreLeftToTheEnhancer)
{
    FatStage fat;
    fat.prepare (rate);
    const auto x = noise (2000, 0.5f, 6);
    juce::AudioBuffer<float> audio (1, 2000);
    audio.copyFrom (0, 0, x.data(), 2000);
    const auto before = audio;
    fat.widen (juce::dsp::AudioBlock<float> (audio), 60.0f);
    EXPECT_TRUE (bitIdentical (audio, before));
}

TEST (FatStage, EnhancerAddsEvenHarmonics)
{
    const int n = (int) rate;
    double secondHarmonicDb[2] = {};
    const float settings[2] = {0.0f, 100.0f};

    for (int s = 0; s < 2; ++s)
    {
        // A new stage for each setting keeps the state of the first run out of the second.
        FatStage fat;
        fat.prepare (rate);
        const auto tone = sine (150.0, rate, n, 0.5f);
        auto audio = toBuffer (tone, tone);
        const std::vector<float> fatValues ((size_t) n, settings[s]);
        fat.enhance (juce::dsp::AudioBlock<float> (audio), fatValues.data());
        // These 24000 samples hold exactly 75 cycles of 150 Hz and 150 of 300 Hz, so the two
        // readings do not leak into each other.
        secondHarmonicDb[s] = toneDb (audio.getReadPointer (0, n / 2), n / 2, 300.0, rate) -
                              toneDb (audio.getReadPointer (0, n / 2), n / 2, 150.0, rate);
    }

    EXPECT_LT (secondHarmonicDb[0], -100.0);
    EXPECT_GT (secondHarmonicDb[1], -30.0);
}

TEST (FatStage, GeneratorFollowsTheFortyEightBitRecurrence)
{
    // state' = (state * 25214903917 + 11) mod 2^48 from 1976, output = upper 32 bits / 2^32,
    // values worked out with exact integer arithmetic.
    Lcg48 random;
    // First step: 1976 * 25214903917 + 11 = 49824650140003, still below 2^48. Dropping the lower
    // 16 bits leaves 760263826, and that over 2^32 is 0.177012...
    const std::uint64_t states[] = {49824650140003ull, 110710725951794ull, 6165415898709ull};
    const double outputs[] = {0.17701271595433354, 0.39332351041957736, 0.02190395724028349};

    for (int i = 0; i < 3; ++i)
    {
        // next() has to run before the state is read: each expected state is the one its output
        // was taken from.
        EXPECT_DOUBLE_EQ (random.next(), outputs[i]);
        EXPECT_EQ (random.state, states[i]);
    }

    double sum = 0.0, lowest = 1.0, highest = 0.0;
    for (int i = 0; i < 100000; ++i)
    {
        const auto g = random.next();
        sum += g;
        lowest = std::min (lowest, g);
        highest = std::max (highest, g);
    }
    // The mean of 100000 even draws strays by about 0.0009, so 0.005 leaves more than five times
    // that.
    EXPECT_NEAR (sum / 100000.0, 0.5, 0.005);
    EXPECT_GE (lowest, 0.0);
    EXPECT_LT (highest, 1.0);
}

TEST (FatStage, DriftKeepsRunningAcrossAPrepare)
{
    // Everything but the random state is cleared by a prepare, so a second pass
    // over the same input drifts differently from the first.
    const auto mono = noise (9600, 0.5f, 8);
    const auto input = toBuffer (mono, mono);

    FatStage fat;
    fat.prepare (rate);
    auto firstPass = input;
    fat.widen (juce::dsp::AudioBlock<float> (firstPass), 60.0f);

    fat.prepare (rate);
    auto secondPass = input;
    fat.widen (juce::dsp::AudioBlock<float> (secondPass), 60.0f);

    // A new object repeats the first pass bit for bit, so the difference in the second pass comes
    // from state kept inside the stage.
    FatStage other;
    other.prepare (rate);
    auto freshPass = input;
    other.widen (juce::dsp::AudioBlock<float> (freshPass), 60.0f);

    EXPECT_TRUE (bitIdentical (firstPass, freshPass));
    EXPECT_FALSE (bitIdentical (firstPass, secondPass));
}
