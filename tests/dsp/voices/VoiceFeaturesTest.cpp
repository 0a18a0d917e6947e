// The feature voices' extra inputs: level, onset ramp, sub-octave square and the onset timer.
#include "VoiceTestSupport.h"
#include "dsp/voices/VoiceFeatures.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace torvane
{
namespace
{
    using dsp::VoiceFeatures;

    class VoiceFeatureInputs : public ::testing::Test
    {
    protected:
        void SetUp() override { start (44100.0); }

        void start (double rate)
        {
            features.reset();
            features.setModelRate (rate);
        }

        // Runs a signal and keeps every output.
        std::vector<VoiceFeatures::Values> run (const std::vector<float>& x)
        {
            std::vector<VoiceFeatures::Values> out;
            out.reserve (x.size());
            for (const float v : x)
                out.push_back (features.process (v));
            return out;
        }

        static int countOnsets (const std::vector<VoiceFeatures::Values>& v, float& previous)
        {
            int onsets = 0;
            for (const auto& f : v)
            {
                onsets += f.onset < previous ? 1 : 0;
                previous = f.onset;
            }
            return onsets;
        }

        VoiceFeatures features;
    };

    TEST_F (VoiceFeatureInputs, SilenceGivesTheFloorLevelNoSquareAndNoOnset)
    {
        const auto out = run (std::vector<float> (44100 * 2, 0.0f));
        for (const auto& f : out)
        {
            ASSERT_NEAR (f.level, -4.0f / 3.0f, 1.0e-6f);
            ASSERT_EQ (f.square, 0.0f);
            ASSERT_EQ (f.onset, 1.0f);
        }
        // The onset timer starts at 1.4 s and does not run on past it.
        EXPECT_GE (features.getOnsetTime(), 1.4f);
        EXPECT_LT (features.getOnsetTime(), 1.4f + 1.0f / 44100.0f);
    }

    class SquareFeature : public VoiceFeatureInputs, public ::testing::WithParamInterface<double>
    {
    };

    TEST_P (SquareFeature, IsAnOctaveBelowASteadyTone)
    {
        const double tone = GetParam();
        const auto out = run (test::sine (tone, 44100.0, 44100 * 2, 0.5f));

        // Skip the first half second while the envelope and low-passes settle.
        std::vector<float> square;
        int flips = 0;
        for (size_t i = 22050; i < out.size(); ++i)
        {
            square.push_back (out[i].square);
            flips += out[i].square * out[i - 1].square < 0.0f ? 1 : 0;
        }
        const double seconds = square.size() / 44100.0;
        EXPECT_NEAR (flips / seconds, tone, 2.0); // one flip per input cycle
        EXPECT_NEAR (test::peakFrequency (square.data(), (int) square.size(), 44100.0), tone / 2.0, tone * 0.01);
        EXPECT_NEAR (std::abs (square.back()), 1.0f, 1.0e-6f); // min(1, 8 env) with env well above 1/8
    }

    INSTANTIATE_TEST_SUITE_P (Voices, SquareFeature, ::testing::Values (82.41, 196.0, 440.0, 880.0),
                              [] (const auto& suite) { return std::to_string ((int) suite.param) + "Hz"; });

    TEST_F (VoiceFeatureInputs, SquareOfASignalThatNeverSwingsNegativeFlipsAtMostOnce)
    {
        // A positive offset with a ripple that never takes the signal below zero: the
        // comparator may trip once on the way up but never resets, whatever the ripple does.
        auto x = test::sine (110.0, 44100.0, 44100, 0.1f);
        for (auto& v : x)
            v += 0.3f;
        float sign = 1.0f; // the square's sign after a reset
        int flips = 0;
        for (const auto& f : run (x))
        {
            if (f.square != 0.0f && (f.square > 0.0f) != (sign > 0.0f))
            {
                ++flips;
                sign = -sign;
            }
        }
        EXPECT_LE (flips, 1);

        // The same ripple around zero flips once per cycle.
        start (44100.0);
        const auto around = run (test::sine (110.0, 44100.0, 44100, 0.1f));
        int cycles = 0;
        for (size_t i = 1; i < around.size(); ++i)
            cycles += around[i].square * around[i - 1].square < 0.0f ? 1 : 0;
        EXPECT_NEAR (cycles, 110, 2);
    }

    TEST_F (VoiceFeatureInputs, OnsetNeedsTheLevelToFallBelowTheRearmThresholdFirst)
    {
        const auto burst = test::sine (110.0, 44100.0, 4410, 0.5f);
        const auto between = test::sine (110.0, 44100.0, 22050, 0.02f); // between re-arm (0.0106) and onset (0.0295)
        const std::vector<float> silence (26460, 0.0f);
        float previous = 1.0f;

        EXPECT_EQ (countOnsets (run (burst), previous), 1);
        EXPECT_EQ (countOnsets (run (between), previous), 0);
        EXPECT_EQ (countOnsets (run (burst), previous), 0) << "retriggered without re-arming";
        EXPECT_EQ (countOnsets (run (silence), previous), 0);
        EXPECT_EQ (countOnsets (run (burst), previous), 1) << "did not re-arm after the level fell";
    }

    TEST_F (VoiceFeatureInputs, OnsetRampClimbsBackToOneInAboutTwoAndAHalfSeconds)
    {
        auto x = test::sine (110.0, 44100.0, 44100 * 3, 0.5f);
        const auto out = run (x);
        int onsetAt = -1, fullAt = -1;
        for (int i = 0; i < (int) out.size(); ++i)
        {
            if (onsetAt < 0 && out[(size_t) i].onset < 1.0f)
                onsetAt = i;
            if (onsetAt >= 0 && fullAt < 0 && out[(size_t) i].onset == 1.0f)
                fullAt = i;
        }
        ASSERT_GE (onsetAt, 0);
        ASSERT_GT (fullAt, onsetAt);
        // 1 / 9.389539e-6 steps, less what single-precision accumulation gains on the way (0.14 %).
        EXPECT_NEAR (fullAt - onsetAt, 1.0 / 9.389539e-6, 0.005 / 9.389539e-6);
    }

    class OnsetTimer : public VoiceFeatureInputs, public ::testing::WithParamInterface<double>
    {
    };

    TEST_P (OnsetTimer, CountsSecondsOfTheModelRateSinceTheLastNote)
    {
        const double rate = GetParam();
        start (rate);
        run (std::vector<float> ((size_t) rate, 0.0f));
        ASSERT_GE (features.getOnsetTime(), 1.4f);

        // A note: the timer restarts within a few milliseconds of its attack ...
        const auto note = test::pluck (110.0, rate, (int) (rate * 0.6), 0.7f);
        int firstRestart = -1, lastRestart = -1;
        float previous = features.getOnsetTime();
        for (int i = 0; i < (int) note.size(); ++i)
        {
            features.process (note[(size_t) i]);
            if (features.getOnsetTime() < previous)
            {
                lastRestart = i;
                firstRestart = firstRestart < 0 ? i : firstRestart;
            }
            previous = features.getOnsetTime();
        }
        ASSERT_GE (firstRestart, 0);
        EXPECT_LT (firstRestart, rate * 0.005);
        EXPECT_LT (lastRestart, rate * 0.1);
        const int restartedAt = lastRestart;

        // ... and then counts in seconds of the model rate.
        EXPECT_NEAR (features.getOnsetTime(), (note.size() - restartedAt) / rate, 0.01);
    }

    INSTANTIATE_TEST_SUITE_P (Voices, OnsetTimer, ::testing::Values (11025.0, 44100.0, 104000.0),
                              [] (const auto& suite) { return std::to_string ((int) suite.param) + "Hz"; });
} // namespace
} // namespace torvane
