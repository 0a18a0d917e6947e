/*
 * Runs sines, a swelling tone, noise and silence through the octave-up effect and checks pitch,
 * delay, band limit and restart behaviour. The parameterised tests repeat at four host rates,
 * because prepare picks the frame size from the rate, and the frame size sets hop and latency.
 * Signals pass through pushAll one sample at a time, and steady-tone measurements start two frames
 * in, after the latency of one frame.
 */
#include "dsp/OctaveUp.h"
#include "helpers/Measure.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using torvane::dsp::OctaveUp;
using namespace torvane::test;

namespace
{
std::vector<float> pushAll (OctaveUp& up, const std::vector<float>& in)
{
    return perSample (in, [&] (float x) { return up.push (x); });
}

struct RateCase
{
    double sampleRate;
    int frameSize;
    double frequency;
};

// The frame grows with the rate so its length in seconds stays near 21 ms.
const RateCase rateCases[] = {
    {44100.0, 1024, 440.0},
    {48000.0, 1024, 1000.0},
    {96000.0, 2048, 330.0},
    {192000.0, 4096, 3000.0},
};
} // namespace

class OctaveUpRates : public ::testing::TestWithParam<RateCase>
{
};

TEST_P (OctaveUpRates, SineComesOutAnOctaveHigher)
{
    const auto c = GetParam();
    OctaveUp up;
    up.prepare (c.sampleRate);
    ASSERT_EQ (up.getFrameSize(), c.frameSize);
    // Eight hops make a frame, for example 128 samples for a frame of 1024.
    ASSERT_EQ (up.getHopSize(), c.frameSize / 8);

    const int n = (int) c.sampleRate;
    const auto out = pushAll (up, sine (c.frequency, c.sampleRate, n, 0.5f));
    const int from = 2 * c.frameSize;

    // The tolerance is 0.1 % of the octave: 1000 Hz in must peak within 2 Hz of 2000 Hz.
    EXPECT_NEAR (peakFrequency (out.data() + from, n - from, c.sampleRate), 2.0 * c.frequency, 0.002 * c.frequency);
    // Most of the output is the shifted tone, not the original.
    EXPECT_GT (toneDb (out.data() + from, n - from, 2.0 * c.frequency, c.sampleRate),
               toneDb (out.data() + from, n - from, c.frequency, c.sampleRate) + 30.0);
    const auto octaveDb = toneDb (out.data() + from, n - from, 2.0 * c.frequency, c.sampleRate);
    RecordProperty ("octaveDb", std::to_string (octaveDb));
    EXPECT_GT (octaveDb, -20.0);
}

TEST_P (OctaveUpRates, EnvelopeLagsByOneFrame)
{
    // A slow swell and decay of a tone; the octave's power envelope follows it
    // one frame later: each hop plays the oldest hop of the newest frame.
    const auto c = GetParam();
    OctaveUp up;
    up.prepare (c.sampleRate);

    const int n = 12 * c.frameSize;
    auto in = sine (c.frequency, c.sampleRate, n, 0.5f);
    for (int i = 0; i < n; ++i)
    {
        // Time in frames from the peak of a Gaussian that sits 4 frames in. At the first sample t
        // = -4 and the gain is exp (-8), about 0.0003, so the swell starts from almost nothing.
        const double t = (i - n / 3.0) / c.frameSize;
        in[(size_t) i] *= (float) std::exp (-0.5 * t * t);
    }
    const auto out = pushAll (up, in);

    const int halfWidth = c.frameSize / 8;
    const auto inEnvelope = powerEnvelope (in, halfWidth);
    const auto outEnvelope = powerEnvelope (out, halfWidth);
    const int lag = bestLag (inEnvelope.data(), outEnvelope.data(), n, 2 * c.frameSize);

    RecordProperty ("lag", lag);
    // A 32nd of a frame is a quarter of a hop, 32 samples for a frame of 1024; the reported
    // latency below must be exact.
    EXPECT_NEAR (lag, c.frameSize, c.frameSize / 32);
    EXPECT_EQ (up.getLatencySamples(), c.frameSize);
}

TEST_P (OctaveUpRates, NothingAboveAQuarterOfTheRate)
{
    const auto c = GetParam();
    OctaveUp up;
    up.prepare (c.sampleRate);

    const int n = (int) c.sampleRate / 2;
    // An octave above 0.3 of the rate lies past Nyquist and would fold back: at 48 kHz, 14400 Hz
    // would become 28800 Hz and alias to 19200 Hz. The effect must drop such input instead.
    const auto in = sine (0.3 * c.sampleRate, c.sampleRate, n, 0.5f);
    const auto out = pushAll (up, in);
    const int from = 2 * c.frameSize;

    EXPECT_LT (rmsDb (out.data() + from, n - from), rmsDb (in.data() + from, n - from) - 80.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, OctaveUpRates, ::testing::ValuesIn (rateCases));

TEST (OctaveUp, RestartsFromSilenceAfterBeingIdle)
{
    const double rate = 48000.0;
    // 5000 is not a multiple of the 128-sample hop, so deactivate interrupts a hop midway.
    const auto first = sine (700.0, rate, 5000, 0.5f);
    const auto second = noise (6000, 0.3f, 7);

    OctaveUp used, fresh;
    used.prepare (rate);
    fresh.prepare (rate);
    pushAll (used, first);
    used.deactivate();

    // Exact equality: anything left of the first tone would show. Pushing alone wakes the idle
    // instance, without another prepare.
    EXPECT_EQ (pushAll (used, second), pushAll (fresh, second));
    EXPECT_TRUE (used.isActive());
}

TEST (OctaveUp, SilenceInGivesSilenceOut)
{
    OctaveUp up;
    up.prepare (44100.0);
    const auto out = pushAll (up, std::vector<float> (20000, 0.0f));
    // Exactly zero is required, not merely inaudible.
    EXPECT_EQ (peakAbs (out.data(), (int) out.size()), 0.0f);
}
