/*
 * Checks that the dry signal is delayed and filtered to line up with the wet one, first on the
 * stage alone and then through the whole processor. The stage tests compare its output with an
 * ideal sine, with the bare filters or with a twin that ran all along. The processor tests blend
 * at Mix 50, where a misaligned dry path shows as notches in the response, and look for clicks
 * when the voice changes. In each case prepare comes first, then delay or filter settings, then
 * audio.
 */
#include "dsp/mix/DryAlignment.h"
#include "dsp/voice/VoiceCurves.h"
#include "helpers/Measure.h"
#include "helpers/ProcessorHarness.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <complex>

namespace torvane
{
namespace
{
    using test::setParameter;

    // --- The stage alone -------------------------------------------------------------

    struct DelayCase
    {
        // In samples, and it may have a fraction.
        double delay;
        double maxErrorDb; // error relative to the ideal delayed sine
    };

    // Empty fixture that brings in GetParam(). The plain TESTs under the same name do not derive
    // from it and have no parameter.
    class DryAlignmentStage : public ::testing::TestWithParam<DelayCase>
    {
    };

    TEST_P (DryAlignmentStage, DelaysASineByAFractionalAmount)
    {
        constexpr double rate = 48000.0;
        constexpr int length = 8192;
        const auto [delay, maxErrorDb] = GetParam();

        dsp::DryAlignment stage;
        // The whole signal goes through in one call, so the stage is prepared for a block of that
        // length.
        stage.prepare (rate, length, 1);

        for (const double frequency : {300.0, 4000.0, 15000.0})
        {
            SCOPED_TRACE (frequency);
            // Each frequency starts over from a reset stage, and the delay is set again after the
            // reset.
            stage.reset();
            stage.setDelay (delay);
            auto left = test::sine (frequency, rate, length, 0.5f);
            auto right = left;
            auto buffer = test::toBuffer (left, right);
            stage.process (juce::dsp::AudioBlock<float> (buffer));

            double errorSum = 0.0, signalSum = 0.0;
            // The ideal sine also exists before time 0, while the stage got nothing before sample
            // 0, so the first samples cannot match. Starting at 1024 also leaves out a 12 ms fade,
            // which is 576 samples at this rate.
            for (int i = 1024; i < length; ++i)
            {
                // Assumes that the test sine starts at phase 0. A delay of 9.3 puts the ideal
                // value of sample 1024 at input time 1014.7.
                const auto ideal = 0.5 * std::sin (test::twoPi * frequency * (i - delay) / rate);
                const auto e = buffer.getSample (1, i) - ideal;
                errorSum += e * e;
                signalSum += ideal * ideal;
            }
            // -60 dB means an error of a thousandth of the signal's amplitude. Whole delays are
            // held to -140 dB and fractional ones to -60 dB.
            EXPECT_LT (10.0 * std::log10 (errorSum / signalSum), maxErrorDb);
        }
    }

    INSTANTIATE_TEST_SUITE_P (Delays, DryAlignmentStage,
                              ::testing::Values (DelayCase{0.0, -140.0}, DelayCase{3.0, -140.0}, DelayCase{9.3, -60.0},
                                                 DelayCase{19.77, -60.0}, DelayCase{40.6, -60.0}));

    TEST (DryAlignmentStage, LargeMoveCrossfadesAndSmallMoveGlides)
    {
        dsp::DryAlignment stage;
        stage.prepare (48000.0, 256, 1);
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        // One block at the starting delay comes first, so the move below is made by a stage that
        // is already running.
        stage.process (juce::dsp::AudioBlock<float> (buffer));

        stage.setDelay (20.0);
        EXPECT_TRUE (stage.isFading());
        for (int i = 0; i < 3; ++i) // 768 samples > the 576-sample fade
            stage.process (juce::dsp::AudioBlock<float> (buffer));
        EXPECT_FALSE (stage.isFading());
        // Compared exactly: a finished fade has to land on the target itself, not near it.
        EXPECT_EQ (stage.getDelay(), 20.0);

        // One sample is a small move, so the stage slides there without a fade: 256 samples at
        // 0.001 each give 0.256.
        stage.setDelay (21.0);
        EXPECT_FALSE (stage.isFading());
        stage.process (juce::dsp::AudioBlock<float> (buffer));
        EXPECT_NEAR (stage.getDelay(), 20.256, 1e-9); // one block of glide at 0.001 per sample
    }

    TEST (DryAlignmentStage, MatchesTheOversamplingFiltersAndCrossfadesTheirCount)
    {
        constexpr double rate = 44100.0;
        constexpr int block = 1024;
        const auto input = test::noise (block, 0.5f, 3);

        dsp::DryAlignment stage;
        stage.prepare (rate, block, dsp::OversampledCurve::factor);
        dsp::MinimumPhaseOversampler pair;
        pair.prepare (rate, dsp::OversampledCurve::factor);
        EXPECT_GT (pair.getDelay(), 1.0); // the filters really delay, or this proves nothing

        // From nothing to one pair: a 12 ms (529-sample) crossfade, then exactly the pair.
        stage.setFilterPairs (1);
        // No delay is set in this test, so the filter pair is the one thing that can make the
        // output differ from the input.
        auto buffer = test::toBuffer (input, input);
        stage.process (juce::dsp::AudioBlock<float> (buffer));
        auto expected = input;
        pair.filterOnly (expected.data(), block, 0);
        // The comparison is exact, so the stage's filters must have been fed from the first sample
        // of the block, as the bare pair was. Filters started later would carry a different state.
        // Starting at 600 leaves some room after the 529-sample fade.
        for (int i = 600; i < block; ++i)
            ASSERT_EQ (buffer.getSample (0, i), expected[(size_t) i]) << i;
        // Sample 100 is about a fifth of the way through the fade, so it must equal neither the
        // filtered signal nor the plain one.
        EXPECT_NE (buffer.getSample (0, 100), expected[100]);
        EXPECT_NE (buffer.getSample (0, 100), input[100]);
    }

    // Kept only as history for a while (Mix at 100), then heard: from its first sample on
    // it is what a stage that ran all along gives, not its filters starting from rest.
    TEST (DryAlignmentStage, PicksUpWarmAfterOnlyKeepingTheHistory)
    {
        constexpr double rate = 48000.0;
        constexpr int block = 512;
        dsp::DryAlignment running, keeping;
        // Both stages get the same settings, so they differ just in how they are fed: seven blocks
        // through process() or through write(), then one through process() for both.
        for (auto* stage : {&running, &keeping})
        {
            stage->prepare (rate, block, dsp::OversampledCurve::factor);
            stage->setDelay (19.77);
            stage->setFilterPairs (2);
        }

        const auto input = test::noise (block * 8, 0.5f, 21);
        for (int b = 0; b < 8; ++b)
        {
            const std::vector<float> part (input.begin() + b * block, input.begin() + (b + 1) * block);
            auto a = test::toBuffer (part, part);
            // process() overwrites its buffer, so the second stage needs its own copy of the
            // block.
            auto k = a;
            running.process (juce::dsp::AudioBlock<float> (a));
            // Seven blocks are 3584 samples, far more than a 576-sample fade, so the running stage
            // has settled by the time the two are compared.
            if (b < 7)
            {
                keeping.write (juce::dsp::AudioBlock<float> (k));
                continue;
            }
            keeping.process (juce::dsp::AudioBlock<float> (k));
            double error = 0.0, signal = 0.0;
            for (int i = 0; i < block; ++i)
            {
                error += std::pow (k.getSample (1, i) - a.getSample (1, i), 2.0);
                signal += std::pow (a.getSample (1, i), 2.0);
            }
            std::printf ("[ figures  ] first block after keeping only the history: %.1f dB from a stage that ran\n",
                         10.0 * std::log10 (error / signal));
            // An exact match gives log10 (0), which is minus infinity and passes. -120 dB is a
            // millionth of the amplitude.
            EXPECT_LT (10.0 * std::log10 (error / signal), -120.0);
            EXPECT_NE (k.getSample (1, 0), part[0]); // it is the aligned copy, not the input
        }
    }

    // --- In the plug-in: the parallel blend ------------------------------------------

    // Magnitude of the input-to-output transfer function (averaged cross spectrum over
    // input power), in dB, at each bin between lo and hi.
    std::vector<double> transferDb (const std::vector<float>& x, const float* y, int length, double rate, double lo,
                                    double hi)
    {
        // Frames of 4096 samples, each starting 2048 after the last. The input must fill at least
        // one frame, or sxx stays 0 and the division at the end gives NaN.
        constexpr int order = 12, size = 1 << order;
        juce::dsp::FFT fft (order);
        std::vector<std::complex<double>> sxy (size / 2 + 1);
        std::vector<double> sxx (size / 2 + 1, 0.0);
        // The real transform works in place and needs twice the frame size: samples go in at the
        // front, and interleaved real and imaginary parts come out.
        std::vector<float> a (2 * size), b (2 * size);

        for (int start = 0; start + size <= length; start += size / 2)
        {
            for (int i = 0; i < size; ++i)
            {
                // A Hann window fades both ends of the frame to limit leakage between bins. The
                // same weight on x and y cancels in the ratio.
                const auto w = (float) (0.5 - 0.5 * std::cos (test::twoPi * i / size));
                a[(size_t) i] = w * x[(size_t) (start + i)];
                b[(size_t) i] = w * y[start + i];
            }
            fft.performRealOnlyForwardTransform (a.data());
            fft.performRealOnlyForwardTransform (b.data());
            for (int k = 0; k <= size / 2; ++k)
            {
                const std::complex<double> X (a[(size_t) (2 * k)], a[(size_t) (2 * k + 1)]);
                const std::complex<double> Y (b[(size_t) (2 * k)], b[(size_t) (2 * k + 1)]);
                // The sum keeps phase, so parts of y that are unrelated to x tend to cancel over
                // the frames, while parts that follow x add up.
                sxy[(size_t) k] += std::conj (X) * Y;
                sxx[(size_t) k] += std::norm (X);
            }
        }

        std::vector<double> out;
        for (int k = 1; k < size / 2; ++k)
        {
            // Bin k lies at k * rate / 4096. At 48 kHz the bins are about 11.7 Hz apart, so k =
            // 100 is at about 1172 Hz.
            const auto f = k * rate / size;
            if (f >= lo && f <= hi)
                out.push_back (20.0 * std::log10 (std::abs (sxy[(size_t) k]) / sxx[(size_t) k] + 1e-30));
        }
        return out;
    }

    // Deepest point of the Mix 50 response on a nearly linear setting (Drive -10, low-level noise).
    double deepestNotchDb (double rate, int sound)
    {
        constexpr int block = 512;
        auto processor = test::makeProcessor (rate, block);
        setParameter (*processor, "Sound", (float) sound);
        setParameter (*processor, "Drive", -10.0f);
        setParameter (*processor, "Mix", 50.0f);
        // Prepared again after the settings are in place, so the run starts with them.
        processor->prepareToPlay (rate, block);
        // With no latency reported, a host does not shift anything, so dry and wet have to be
        // lined up inside the processor.
        EXPECT_EQ (processor->getLatencySamples(), 0);

        const auto length = (int) (3.0 * rate);
        const auto input = test::noise (length, 0.03f, 11);
        auto audio = test::toBuffer (input, input);
        test::processInBlocks (*processor, audio, block);

        // The first half second is dropped from input and output alike, which leaves out the start
        // and keeps the two in step.
        const auto skip = (int) (0.5 * rate);
        const std::vector<float> x (input.begin() + skip, input.end());
        const auto response = transferDb (x, audio.getReadPointer (0, skip), length - skip, rate, 200.0, 16000.0);
        // A lag between dry and wet cancels where it equals half a period: 10 samples at 48 kHz
        // would put the first notch at 2400 Hz.
        return *std::min_element (response.begin(), response.end());
    }

    // The parameter is the Sound index. The stage of the same name is in namespace dsp, so the
    // tests write dsp::DryAlignment for it.
    class DryAlignment : public ::testing::TestWithParam<int>
    {
    };

    TEST_P (DryAlignment, NoCombNotchesAtAnyHostRate)
    {
        const auto sound = GetParam();
        // A voice may have dips of its own, so the limit is not absolute: other rates may go at
        // most 1 dB deeper than 44.1 kHz does.
        const auto reference = deepestNotchDb (44100.0, sound);
        for (const double rate : {48000.0, 88200.0, 96000.0})
        {
            const auto notch = deepestNotchDb (rate, sound);
            std::printf ("[ figures  ] sound %d: deepest point at 44.1 kHz %.1f dB, at %.1f kHz %.1f dB\n", sound,
                         reference, rate / 1000.0, notch);
            EXPECT_GE (notch, reference - 1.0) << rate;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Voices, DryAlignment, ::testing::Values (0, 1, 3, 4)); // Warp, Fuzz, Wooly, Saw

    // Largest sample-to-sample step in a window: a click shows as a step far above the
    // steady signal's own.
    float largestStep (const juce::AudioBuffer<float>& b, int start, int end)
    {
        float step = 0.0f;
        // Expects two channels. The first index is at least 1 because each step looks one sample
        // back.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = std::max (1, start); i < end; ++i)
                step = std::max (step, std::abs (b.getSample (ch, i) - b.getSample (ch, i - 1)));
        return step;
    }

    TEST (DryAlignment, VoiceChangeMovesTheDryAlignmentWithoutAClick)
    {
        constexpr double rate = 48000.0;
        constexpr int block = 256;
        const struct
        {
            int from, to;
        } changes[] = {{0, 1}, {1, 0}};

        for (const auto& change : changes)
        {
            SCOPED_TRACE (std::to_string (change.from) + " -> " + std::to_string (change.to));
            auto processor = test::makeProcessor (rate, block);
            setParameter (*processor, "Sound", (float) change.from);
            setParameter (*processor, "Drive", -10.0f);
            setParameter (*processor, "Mix", 50.0f);
            processor->prepareToPlay (rate, block);

            const auto half = (int) (0.5 * rate);
            // One unbroken sine, cut in two where the voice changes, so the input itself has no
            // jump there.
            const auto input = test::sine (150.0, rate, 2 * half, 0.1f);
            auto before = test::toBuffer (std::vector<float> (input.begin(), input.begin() + half),
                                          std::vector<float> (input.begin(), input.begin() + half));
            test::processInBlocks (*processor, before, block);
            // Reads the delay being aimed for, which does not depend on how far a fade or glide
            // has come.
            const auto delayBefore = processor->getChain().getDryAlignment().getTarget();

            setParameter (*processor, "Sound", (float) change.to);
            auto after = test::toBuffer (std::vector<float> (input.begin() + half, input.end()),
                                         std::vector<float> (input.begin() + half, input.end()));
            test::processInBlocks (*processor, after, block);
            const auto delayAfter = processor->getChain().getDryAlignment().getTarget();
            EXPECT_GT (std::abs (delayAfter - delayBefore), 5.0); // the alignment really moved

            // Steady means the last 0.1 s before the change and the last 0.1 s of the second half,
            // from 0.4 s after it. The larger one counts, because the two voices have different
            // slopes.
            const auto steady = std::max (largestStep (before, half - 4800, half), largestStep (after, 19200, half));
            const auto atChange = largestStep (after, 0, 4800);
            std::printf ("[ figures  ] sound %d -> %d: largest step %.5f at the change, %.5f steady\n", change.from,
                         change.to, atChange, steady);
            EXPECT_LT (atChange, 1.25f * steady);
        }
    }
} // namespace
} // namespace torvane
