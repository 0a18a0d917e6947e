/*
 * Feeds sines to the octave-down effect one sample at a time and measures pitch, level, decay and
 * saturation of what comes out. Every test prepares its own instance first, then sends whole
 * signals through stepAll. Tests of a steady tone skip the first quarter second, so that settling
 * does not count. The amount knob is not part of step: shape is a static function applied to its
 * output afterwards.
 */
#include "dsp/OctaveDown.h"
#include "helpers/Measure.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using torvane::dsp::OctaveDown;
using namespace torvane::test;

namespace
{
// The state of down carries on from call to call, so a second call continues the signal of the
// first.
std::vector<float> stepAll (OctaveDown& down, const std::vector<float>& in)
{
    std::vector<float> out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = down.step (in[i]);
    return out;
}

struct ToneCase
{
    double sampleRate;
    double frequency;
};

const ToneCase toneCases[] = {
    {44100.0, 220.0}, {48000.0, 220.0}, {96000.0, 220.0}, {48000.0, 90.0}, {48000.0, 600.0}, {44100.0, 1500.0},
};
} // namespace

class OctaveDownTones : public ::testing::TestWithParam<ToneCase>
{
};

TEST_P (OctaveDownTones, ToneComesOutAnOctaveLower)
{
    const auto c = GetParam();
    OctaveDown down;
    down.prepare (c.sampleRate);

    const int n = (int) c.sampleRate;
    const auto out = stepAll (down, sine (c.frequency, c.sampleRate, n, 0.5f));

    // Past the 8 ms envelope and 12 ms weight settling, with room to spare.
    const int from = (int) (0.25 * c.sampleRate);
    // The tolerance is 2 % of the expected pitch: a 220 Hz tone must peak within 2.2 Hz of 110 Hz.
    EXPECT_NEAR (peakFrequency (out.data() + from, n - from, c.sampleRate), 0.5 * c.frequency, 0.01 * c.frequency);
    const auto subDb = toneDb (out.data() + from, n - from, 0.5 * c.frequency, c.sampleRate);
    RecordProperty ("subOctaveDb", std::to_string (subDb));
    EXPECT_GT (subDb, -30.0);
}

INSTANTIATE_TEST_SUITE_P (Tones, OctaveDownTones, ::testing::ValuesIn (toneCases));

TEST (OctaveDown, ModelRateIsAboutTwelveKilohertz)
{
    struct Row
    {
        double host;
        int decimation;
    };
    // The factor is the host rate over 12 kHz, rounded down but at least 1: 44100 / 12000 = 3.675
    // gives 3 and a model rate of 14700 Hz, while 8000 Hz stays as it is.
    const Row rows[] = {{8000.0, 1}, {22050.0, 1}, {44100.0, 3}, {48000.0, 4}, {96000.0, 8}, {192000.0, 16}};
    for (const auto& row : rows)
    {
        OctaveDown down;
        down.prepare (row.host);
        EXPECT_EQ (down.getDecimation(), row.decimation) << row.host;
        EXPECT_DOUBLE_EQ (down.getModelRate(), row.host / row.decimation);
    }
}

TEST (OctaveDown, SilenceAfterAToneDecaysToZero)
{
    const double rate = 48000.0;
    OctaveDown down;
    down.prepare (rate);
    stepAll (down, sine (220.0, rate, (int) rate / 2, 0.5f));

    const auto tail = stepAll (down, std::vector<float> ((size_t) (2 * rate), 0.0f));
    const int quarter = (int) rate / 4;
    // The first 25 ms (1200 samples) must still ring, which shows there was something to decay;
    // the last quarter of the two seconds must be practically zero.
    EXPECT_GT (peakAbs (tail.data(), quarter / 10), 1.0e-2f);
    EXPECT_LT (peakAbs (tail.data() + tail.size() - (size_t) quarter, quarter), 1.0e-6f);
}

TEST (OctaveDown, LittleOrNothingAboveTheBank)
{
    const double rate = 48000.0;
    const int n = (int) rate;
    const int from = n / 4;

    OctaveDown inRange, above;
    inRange.prepare (rate);
    above.prepare (rate);
    const auto reference = stepAll (inRange, sine (220.0, rate, n, 0.5f));
    const auto high = stepAll (above, sine (4000.0, rate, n, 0.5f));

    // Compared with an in-range tone of the same amplitude, so the bound does not depend on the
    // absolute output level.
    EXPECT_LT (rmsDb (high.data() + from, n - from), rmsDb (reference.data() + from, n - from) - 40.0f);
}

TEST (OctaveDown, FullDownOnAStrongInputSaturatesNearItsCeiling)
{
    const double rate = 48000.0;
    const int n = (int) rate;
    OctaveDown down;
    down.prepare (rate);
    const auto out = stepAll (down, sine (110.0, rate, n, 0.8f));

    float peak = 0.0f;
    for (int i = n / 4; i < n; ++i)
        peak = std::max (peak, std::abs (OctaveDown::shape (out[(size_t) i], 100.0f)));

    EXPECT_GT (peak, 1.1f);
    EXPECT_LE (peak, 1.2f);
    // An amount of 0 must mute exactly, not just nearly.
    EXPECT_EQ (OctaveDown::shape (0.3f, 0.0f), 0.0f);
}
