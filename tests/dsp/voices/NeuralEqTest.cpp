// The NeuralEq: its fixed band filters, the gains and injections the GRU sets, and the
// GRU's pace of one step every 512 model samples whatever the input.
#include "VoiceTestSupport.h"
#include "dsp/common/CpuFeatures.h"
#include "dsp/voices/NeuralEq.h"
#include "dsp/voices/NeuralEqKernels.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

namespace torvane
{
namespace
{
    using dsp::NeuralEq;
    using dsp::NeuralEqWeights;

    constexpr double modelRate = 44100.0;

    TEST (NeuralEqBands, PeakAtUnityNearFortyHertzTimesPowersOfTwo)
    {
        // Each band-pass b0 (1 - z^-2) / (1 + a1 z^-1 + a2 z^-2) evaluated on a fine log grid.
        for (int k = 0; k < NeuralEq::numBands; ++k)
        {
            const auto& band = NeuralEq::bands[k];
            double bestGain = 0.0, bestFrequency = 0.0;
            for (double f = 20.0; f < 20000.0; f *= 1.0001)
            {
                const auto z1 = std::polar (1.0, -test::twoPi * f / modelRate);
                const auto h =
                    (double) band.b0 * (1.0 - z1 * z1) / (1.0 + (double) band.a1 * z1 + (double) band.a2 * z1 * z1);
                if (std::abs (h) > bestGain)
                {
                    bestGain = std::abs (h);
                    bestFrequency = f;
                }
            }
            const double centre = 40.0 * std::pow (2.0, k);
            // The top band's peak sits 6 % high: the table was designed without pre-warping.
            EXPECT_NEAR (bestFrequency / centre, 1.0, 0.07) << "band " << k;
            EXPECT_NEAR (20.0 * std::log10 (bestGain), 0.0, 0.01) << "band " << k;
        }
    }

    // Weights whose GRU ignores its inputs: the outputs are exp(output bias).
    std::unique_ptr<NeuralEqWeights> fixedOutputs (const float (&gains)[9], const float (&injections)[9])
    {
        auto w = std::make_unique<NeuralEqWeights>();
        for (int k = 0; k < 9; ++k)
        {
            w->outputBias[k] = std::log (gains[k]);
            w->outputBias[9 + k] = injections[k] > 0.0f ? std::log (injections[k]) : -40.0f;
        }
        return w;
    }

    struct BandCase
    {
        int band;
        bool squareInput; // the excitation is the square for bands 0..2, the driven input above
    };

    class NeuralEqBand : public ::testing::TestWithParam<BandCase>
    {
    };

    TEST_P (NeuralEqBand, GainAndInjectionActOnTheirOwnBand)
    {
        const auto [band, squareInput] = GetParam();
        const double frequency = 40.0 * std::pow (2.0, band);
        const int n = (int) modelRate;
        const auto tone = test::sine (frequency, modelRate, n, 0.5f);
        const int settled = n / 2;

        // A gain of 2 in this band doubles a model output tone at its centre.
        {
            float gains[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1}, injections[9] = {};
            gains[band] = 2.0f;
            const auto weights = fixedOutputs (gains, injections);
            NeuralEq eq;
            eq.reset (weights.get());
            std::vector<float> out;
            for (const float y : tone)
                out.push_back (eq.process (0.0f, y, -1.0f, 1.0f, 0.0f));
            const double gainDb =
                test::rmsDb (out.data() + settled, n - settled) - test::rmsDb (tone.data() + settled, n - settled);
            EXPECT_NEAR (gainDb, 20.0 * std::log10 (2.0), 0.1);
        }

        // An injection of 1 in this band adds the band-passed excitation, taken from the
        // square feature or from the driven input as the band dictates, never the other.
        {
            float gains[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1}, injections[9] = {};
            injections[band] = 1.0f;
            const auto weights = fixedOutputs (gains, injections);
            NeuralEq right, wrong;
            right.reset (weights.get());
            wrong.reset (weights.get());
            std::vector<float> fromRight, fromWrong;
            for (const float v : tone)
            {
                fromRight.push_back (squareInput ? right.process (0.0f, 0.0f, -1.0f, 1.0f, v)
                                                 : right.process (v, 0.0f, -1.0f, 1.0f, 0.0f));
                fromWrong.push_back (squareInput ? wrong.process (v, 0.0f, -1.0f, 1.0f, 0.0f)
                                                 : wrong.process (0.0f, 0.0f, -1.0f, 1.0f, v));
            }
            // The driven input is tanh(185 x), nearly a unit square: 4/pi at its fundamental.
            const double expectedDb =
                20.0 * std::log10 (squareInput ? 0.5 / std::sqrt (2.0)
                                               : 4.0 / juce::MathConstants<double>::pi / std::sqrt (2.0));
            EXPECT_NEAR (test::rmsDb (fromRight.data() + settled, n - settled), expectedDb, 0.5);
            EXPECT_NEAR (test::peakFrequency (fromRight.data() + settled, n - settled, modelRate), frequency,
                         frequency * 0.01);
            EXPECT_LT (test::rmsDb (fromWrong.data() + settled, n - settled), expectedDb - 20.0);
        }
    }

    INSTANTIATE_TEST_SUITE_P (Voices, NeuralEqBand,
                              ::testing::Values (BandCase{0, true}, BandCase{2, true}, BandCase{3, false},
                                                 BandCase{6, false}),
                              [] (const auto& suite) { return "Band" + std::to_string (suite.param.band); });

    TEST (NeuralEqGru, StepsEvery512SamplesEvenInSilence)
    {
        NeuralEq eq;
        eq.reset (test::testVoiceWeights().eq.get());
        const auto y = test::sine (440.0, modelRate, 4 * 512, 0.5f);

        // Until the first step the targets are neutral and the output is the model output.
        std::vector<int> changes;
        float previousTarget = eq.getTargetGain (4);
        for (int i = 0; i < (int) y.size(); ++i)
        {
            const float out = eq.process (0.0f, y[(size_t) i], -4.0f / 3.0f, 1.0f, 0.0f);
            if (i < 512)
            {
                ASSERT_EQ (out, y[(size_t) i]) << i;
            }
            if (eq.getTargetGain (4) != previousTarget)
                changes.push_back (i);
            previousTarget = eq.getTargetGain (4);
        }
        EXPECT_EQ (changes, (std::vector<int>{511, 1023, 1535, 2047}));
    }

    TEST (NeuralEqGru, WithoutWeightsPassesTheModelOutput)
    {
        NeuralEq eq;
        eq.reset (nullptr);
        for (const float y : test::sine (440.0, modelRate, 2048, 0.5f))
            ASSERT_EQ (eq.process (0.3f, y, 0.0f, 1.0f, 1.0f), y);
    }

    // The AVX2 path (filters four lanes at a time, the bands' single-precision updates
    // eight at a time) gives the baseline's bits, outputs and every state, sample after
    // sample, with targets that jump as the GRU's do.
    TEST (NeuralEqSample, Avx2GivesTheBaselineBits)
    {
        if (!dsp::neuralEqAvx2Compiled() || !dsp::cpuHasAvx2Fma())
            GTEST_SKIP() << "this processor lacks AVX2";

        using State = dsp::NeuralEqSampleState;
        const auto& c = NeuralEq::laneCoefficients();
        State plain, fast;
        juce::Random random (8);
        for (int i = 0; i < 20000; ++i)
        {
            if (i % 512 == 0)
                for (int k = 0; k < State::numBands; ++k)
                {
                    plain.targetGain[k] = fast.targetGain[k] = 4.0f * random.nextFloat();
                    plain.targetInjection[k] = fast.targetInjection[k] = random.nextFloat();
                }
            const auto x = 0.5f * (random.nextFloat() - 0.5f), y = random.nextFloat() - 0.5f;
            const auto square = random.nextBool() ? 0.3f : -0.3f, driven = random.nextFloat() * 2.0f - 1.0f;
            const float a = dsp::neuralEqSample (c, plain, x, y, square, driven);
            const float b = dsp::neuralEqSampleAvx2 (c, fast, x, y, square, driven);
            ASSERT_EQ (a, b) << "sample " << i;
        }
        const auto same = [] (const auto& a, const auto& b) { return std::memcmp (a, b, sizeof (a)) == 0; };
        EXPECT_TRUE (same (plain.s1, fast.s1) && same (plain.s2, fast.s2));
        EXPECT_TRUE (same (plain.energy, fast.energy) && same (plain.gain, fast.gain) &&
                     same (plain.injection, fast.injection));
        // And the run reached every band: no state left at its start.
        for (int k = 0; k < State::numBands; ++k)
        {
            EXPECT_GT (plain.energy[k], 0.0f) << k;
            EXPECT_NE (plain.gain[k], 0.0f) << k;
            EXPECT_NE (plain.s1[State::lane (k, 2)], 0.0) << k;
        }
    }
} // namespace
} // namespace torvane
