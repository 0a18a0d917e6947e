#include "dsp/body/Body.h"
#include "helpers/Measure.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using torvane::dsp::Body;
using torvane::dsp::BodyMix;
using namespace torvane::test;

namespace
{
juce::dsp::ProcessSpec specAt (double rate, int block = 512)
{
    return {rate, (juce::uint32) block, 2};
}

juce::AudioBuffer<float> runBody (Body<float>& body, juce::AudioBuffer<float> audio, int block = 512)
{
    for (int start = 0; start < audio.getNumSamples(); start += block)
    {
        const auto n = std::min (block, audio.getNumSamples() - start);
        body.process (juce::dsp::AudioBlock<float> (audio).getSubBlock ((size_t) start, (size_t) n));
    }
    return audio;
}
} // namespace

// Full scale drives the shaper to its ceiling 1 / (1 - e^-4); after the -7.8 dB
// post-gain that is 0.415, and a first-order low-pass below a quarter of the
// rate cannot overshoot it. At 16 kHz the cutoff is held at 0.45 x the rate,
// where the bilinear one-pole rings on noise but stays stable.
struct FullScaleCase
{
    double rate;
    double noiseBound;
};

class BodyFullScale : public ::testing::TestWithParam<FullScaleCase>
{
};

TEST_P (BodyFullScale, StaysWithinTheShaperCeiling)
{
    const double rate = GetParam().rate;
    const double ceiling = std::pow (10.0, -0.39) / (1.0 - std::exp (-4.0));

    Body<float> body;
    body.prepare (specAt (rate));
    const int n = (int) rate;
    const auto out = runBody (body, toBuffer (sine (40.0, rate, n, 1.0f), noise (n, 1.0f, 9)));

    EXPECT_TRUE (allFinite (out));
    const int from = n / 4; // past the gains' 0.1 s ramp from the first prepare
    const auto tonePeak = peakAbs (out.getReadPointer (0, from), n - from);
    const auto noisePeak = peakAbs (out.getReadPointer (1, from), n - from);
    EXPECT_LE (tonePeak, ceiling + 1.0e-5);
    EXPECT_GT (tonePeak, 0.97 * ceiling) << "a slow full-scale tone saturates";
    EXPECT_LE (noisePeak, (GetParam().noiseBound > 0.0 ? GetParam().noiseBound : ceiling) + 1.0e-5);
}

INSTANTIATE_TEST_SUITE_P (Rates, BodyFullScale,
                          ::testing::Values (FullScaleCase{16000.0, 1.0}, FullScaleCase{44100.0, 0.0},
                                             FullScaleCase{48000.0, 0.0}, FullScaleCase{96000.0, 0.0}));

TEST (Body, AddsHarmonicsToAQuietTone)
{
    const double rate = 48000.0;
    Body<float> body;
    body.prepare (specAt (rate));
    const int n = (int) rate;
    const auto out = runBody (body, toBuffer (sine (200.0, rate, n, 0.1f), sine (200.0, rate, n, 0.1f)));
    const auto* x = out.getReadPointer (0, n / 2);

    // The shaper is odd: a second harmonic can only come from the polynomial's even terms.
    const auto secondDb = toneDb (x, n / 2, 400.0, rate) - toneDb (x, n / 2, 200.0, rate);
    RecordProperty ("secondHarmonicDb", std::to_string (secondDb));
    EXPECT_GT (secondDb, -55.0);
}

namespace
{
// The chain's body mix on a two-channel working block with its own scratch.
struct MixRig
{
    static constexpr double rate = 48000.0;
    static constexpr int n = 480;
    BodyMix mix;
    juce::SmoothedValue<float> smoother;
    juce::AudioBuffer<float> source{2, n}, scratch{2, 8192}, working{2, n};

    MixRig()
    {
        mix.prepare (specAt (rate, n));
        smoother.reset (rate, 0.05);
        const auto x = sine (110.0, rate, n, 0.3f);
        for (int ch = 0; ch < 2; ++ch)
            source.copyFrom (ch, 0, x.data(), n);
        working.clear();
    }

    void run (float target)
    {
        smoother.setTargetValue (target);
        mix.process (juce::dsp::AudioBlock<float> (working), juce::dsp::AudioBlock<float> (source),
                     juce::dsp::AudioBlock<float> (scratch), smoother, target);
    }
};
} // namespace

TEST (BodyMix, IsSkippedOnceTheGainHasSettledAtZero)
{
    MixRig rig;
    rig.smoother.setCurrentAndTargetValue (1.0f);
    rig.run (1.0f);
    EXPECT_GT (peakAbs (rig.working.getReadPointer (0), MixRig::n), 0.1f);

    for (int i = 0; i < 6; ++i) // 60 ms: the 50 ms ramp to 0 runs out
        rig.run (0.0f);
    EXPECT_FALSE (rig.smoother.isSmoothing());

    // Marked scratch and working: a skipped stage touches neither.
    rig.scratch.applyGain (0.0f);
    rig.scratch.setSample (0, 0, 123.0f);
    const auto working = rig.working;
    rig.run (0.0f);

    EXPECT_EQ (rig.scratch.getSample (0, 0), 123.0f);
    for (int i = 0; i < MixRig::n; ++i)
        ASSERT_EQ (rig.working.getSample (1, i), working.getSample (1, i));
}

TEST (BodyMix, GainFollowsTheRampSampleBySample)
{
    // Same input into two mixes, one settled at full gain and one ramping up
    // from 0: the ratio of what they add is the ramp itself.
    MixRig settled, ramping;
    settled.smoother.setCurrentAndTargetValue (1.0f);
    settled.run (1.0f);
    ramping.run (1.0f);

    const float step = 1.0f / (float) (0.05 * MixRig::rate);
    int checked = 0;
    for (int i = 0; i < MixRig::n; ++i)
    {
        const auto full = settled.working.getSample (0, i);
        if (std::abs (full) < 1.0e-3f)
            continue;
        EXPECT_NEAR (ramping.working.getSample (0, i) / full, step * (float) (i + 1), 1.0e-4f) << "sample " << i;
        ++checked;
    }
    EXPECT_GT (checked, MixRig::n / 2);
}
