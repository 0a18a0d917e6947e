/*
 * Checks the Warp voice from its parts up to the whole plugin: the Grain drive stage alone, the
 * gate compensation table, WarpVoice with its gate, and last the processor with harmonics measured
 * at its output. Most cases feed a sine or a plucked note through runStereo, which cuts it into
 * blocks as a host would, and then read either the returned left channel or a getter on the voice.
 * Level checks use the second half of a one second run, because gains and gates need time to
 * settle. A voice has to be prepared before it is given a drive or any audio, and it keeps state
 * between blocks, so cases that compare settings build a fresh one each time.
 */
#include "dsp/warp/WarpVoice.h"
#include "helpers/ProcessorHarness.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

namespace torvane::dsp
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;

    juce::dsp::ProcessSpec spec()
    {
        return {rate, (juce::uint32) blockSize, 2};
    }

    /** Runs a mono signal duplicated on two channels through a processing function in blocks. */
    template <typename Fn>
    std::vector<float> runStereo (const std::vector<float>& input, Fn&& process)
    {
        // Processing happens in place, so both channels are copies and the caller's input stays as
        // it was. That lets one input be run through two voices and compared.
        std::vector<float> left (input), right (input);
        for (size_t start = 0; start < input.size(); start += blockSize)
        {
            // The last block may be shorter than the rest. The inputs here are 24000 or 48000
            // samples, which 480 divides evenly into 50 or 100 blocks.
            const auto n = std::min ((size_t) blockSize, input.size() - start);
            float* channels[] = {left.data() + start, right.data() + start};
            process (juce::dsp::AudioBlock<float> (channels, 2, n));
        }
        return left;
    }

    TEST (Grain, DriveSettingsAtTheEndsOfTheRange)
    {
        Grain<float> grain;
        grain.prepare (spec());

        // Cutoff falls in a straight line, 5000 - 60 x drive, so 25 gives 3500. Trim and amount do
        // not: the trim at 25 is lower than at both 0 and 50, so the middle row catches a straight
        // line drawn between the ends.
        const struct
        {
            float drive, trimDb, cutoff, amountTarget;
        } rows[] = {
            {0.0f, -2.6536f, 5000.0f, 0.0f}, // clean: no polynomial, -2.65 dB trim, 5 kHz
            {50.0f, -3.7585f, 2000.0f, 100.0f},
            {25.0f, -10.4534f, 3500.0f, 74.2262f},
            {-10.0f, 5.0021f, 20000.0f, 0.0f}, // 1 - 0.3 x (-10) = 4 times 5 kHz
        };
        for (const auto& r : rows)
        {
            SCOPED_TRACE (r.drive);
            // One Grain serves all rows and no audio runs between them, so the getters have to
            // give the values for the new drive at once, not those of a ramp still under way.
            grain.setDrive (r.drive);
            EXPECT_NEAR (grain.getTrimDb(), r.trimDb, 1e-3f);
            EXPECT_NEAR (grain.getLowPassCutoff(), r.cutoff, 0.5f);
            EXPECT_NEAR (grain.getAmountTarget(), r.amountTarget, 1e-3f);
        }
    }

    TEST (Grain, ShaperKeepsTheOutputBoundedWhateverTheInput)
    {
        Grain<float> grain;
        grain.prepare (spec());
        grain.setDrive (50.0f);

        // Huge input, fully driven: after the ramps settle the output is the arctangent
        // ceiling (pi/2)/atan(1.4) times the trim and the -2 dB output trim.
        const auto input = test::sine (110.0, rate, (int) rate, 50.0f);
        const auto out = runStereo (input, [&] (auto block) { grain.process (block); });

        // With numbers: 1.653 x 0.649 (the -3.7585 dB trim at drive 50) x 0.794 (-2 dB) is about
        // 0.852, so the peak has to lie between 0.681 and 0.8525.
        const auto ceiling = (float) (juce::MathConstants<double>::halfPi / std::atan (1.4)) *
                             std::pow (10.0f, grain.getTrimDb() / 20.0f) * std::pow (10.0f, -0.1f);
        float peak = 0.0f;
        for (size_t i = out.size() / 2; i < out.size(); ++i)
            peak = std::max (peak, std::abs (out[i]));
        EXPECT_LE (peak, ceiling * 1.001f); // the anti-aliasing filters ring a little on the clipped edges
        // The lower limit keeps a silent or far too quiet output from passing as bounded.
        EXPECT_GT (peak, ceiling * 0.8f);
        EXPECT_NEAR ((float) (juce::MathConstants<double>::halfPi / std::atan (1.4)), 1.65f, 0.01f);
    }

    TEST (Grain, InputGateClosesOnlyWithEnoughDrive)
    {
        // The rows pair up: 5 and 25 share -75 dBFS, so only drive tells them apart, and 25
        // appears at -75 and -55, so only level does. The first row is the quietest of all and
        // still stays open.
        const struct
        {
            float drive, levelDb;
            bool closed;
        } rows[] = {
            {10.0f, -90.0f, false}, // no depth below F = 10
            {5.0f, -75.0f, false},  {25.0f, -75.0f, true},  {40.0f, -74.0f, true},
            {25.0f, -55.0f, false}, {40.0f, -50.0f, false},
        };
        for (const auto& r : rows)
        {
            SCOPED_TRACE (std::to_string (r.drive) + " at " + std::to_string (r.levelDb) + " dBFS");
            // Built anew for each row, since a gate left closed by one row would carry over into
            // the next.
            Grain<float> grain;
            grain.prepare (spec());
            grain.setDrive (r.drive);
            const auto input = test::sine (220.0, rate, (int) rate, juce::Decibels::decibelsToGain (r.levelDb));
            runStereo (input, [&] (auto block) { grain.process (block); });
            if (r.closed)
                EXPECT_LT (grain.getGateGain(), 0.01f);
            else
                EXPECT_GT (grain.getGateGain(), 0.999f);
        }
    }

    TEST (WarpGate, CompensationInterpolatesTheTableWithoutAFloor)
    {
        // Columns lie at power x 4, so 0.375 is column 1.5. With drive 0.4 halfway between its
        // rows too, interpolation gives the plain average of the four entries around the point.
        const struct
        {
            float drive, power, dB;
        } rows[] = {
            {0.5f, 0.5f, -3.18f},     // on a grid point
            {0.4f, 0.375f, -2.1275f}, // between rows 0.3/0.5 and columns 1/2
            {0.05f, 0.25f, -1.1f},    // drive below the first row clamps to it
            {1.0f, 1.0f, -23.9103f},  // last column reached at 3.999, below the -6 dB the neural voices floor at
            {0.95f, 0.0f, 0.0f},
        };
        for (const auto& r : rows)
            EXPECT_NEAR (gateCompensationDb (WarpVoice::compensation, r.drive, r.power), r.dB, 1e-3f)
                << r.drive << ", " << r.power;
    }

    TEST (WarpVoice, GateZeroLeavesGrainAlone)
    {
        WarpVoice warp;
        warp.prepareGrain (spec());
        warp.prepareGate (rate, blockSize);
        Grain<float> grain;
        grain.prepare (spec());

        const auto input = test::pluck (196.0, rate, 24000);
        warp.setDrive (30.0f);
        grain.setDrive (30.0f);
        // The power argument is 0.67 here, so it is the gate amount of zero alone that has to keep
        // the gate out of the path.
        const auto viaWarp = runStereo (input, [&] (auto block) { warp.process (block, 0.0f, 0.67f); });
        const auto alone = runStereo (input, [&] (auto block) { grain.process (block); });

        EXPECT_FALSE (warp.isGateActive());
        // Equality is exact, since even a gate at unity gain could change the last bits. ASSERT
        // stops at the first differing sample instead of reporting thousands.
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_EQ (viaWarp[i], alone[i]) << i;
    }

    TEST (WarpVoice, GateSilencesQuietInputAndPassesLoudInput)
    {
        const auto levelThroughGate = [] (float gate, float levelDb)
        {
            WarpVoice warp;
            warp.prepareGrain (spec());
            warp.prepareGate (rate, blockSize);
            warp.setDrive (0.0f);
            const auto input = test::sine (300.0, rate, (int) rate, juce::Decibels::decibelsToGain (levelDb));
            const auto out = runStereo (input, [&] (auto block) { warp.process (block, gate, 0.5f); });
            // Gives the gain through the voice in dB. A sine's RMS lies 3 dB below its peak, so a
            // -60 dBFS input counts as -63, and a result of -40 means -103 came out.
            return test::rmsDb (out.data() + out.size() / 2, (int) out.size() / 2) - (levelDb - 3.0f);
        };

        // Gate 0.2: threshold -41 dB (opening fully at -41, starting at -49).
        EXPECT_LT (levelThroughGate (0.2f, -60.0f), -40.0f);
        // The limit is loose because the voice loses level of its own, such as the -2.65 dB trim
        // at drive 0. Here the input is 21 dB above the threshold, in the -60 case 19 dB below it.
        EXPECT_GT (levelThroughGate (0.2f, -20.0f), -10.0f);
        // Gate 0.65: power 0.5, threshold -23 dB, dead zone and post filters on.
        EXPECT_LT (levelThroughGate (0.65f, -45.0f), -40.0f);
        EXPECT_GT (levelThroughGate (0.65f, -6.0f), -15.0f);
    }

    TEST (WarpVoice, MoreDriveMeansMoreHarmonicsThroughThePlugin)
    {
        const auto thirdHarmonicDb = [] (float drive)
        {
            auto processor = test::makeProcessor (rate, blockSize);
            test::setParameter (*processor, "Sound", 0.0f);
            test::setParameter (*processor, "Drive", drive);
            processor->prepareToPlay (rate, blockSize);
            const auto x = test::sine (250.0, rate, 48000, 0.3f);
            auto audio = test::toBuffer (x, x);
            test::processInBlocks (*processor, audio, blockSize);

            // Goertzel-style projections on the settled second half.
            const auto* y = audio.getReadPointer (0, 24000);
            // 24000 samples hold exactly 125 cycles of 250 Hz and 375 of 750 Hz, so the
            // fundamental does not leak into the third harmonic's sum. Taking the magnitude makes
            // phase and latency irrelevant, and the missing scale factor cancels in the ratio.
            const auto amplitude = [&] (double f)
            {
                double re = 0.0, im = 0.0;
                for (int i = 0; i < 24000; ++i)
                {
                    re += y[i] * std::cos (test::twoPi * f * i / rate);
                    im += y[i] * std::sin (test::twoPi * f * i / rate);
                }
                return std::sqrt (re * re + im * im);
            };
            return 20.0 * std::log10 (amplitude (750.0) / amplitude (250.0));
        };

        const auto clean = thirdHarmonicDb (-10.0f), driven = thirdHarmonicDb (40.0f);
        EXPECT_LT (clean, -30.0);
        // Measured against the clean result, so the case asks for growth with drive and not for a
        // fixed amount of distortion.
        EXPECT_GT (driven, clean + 15.0);
    }
} // namespace
} // namespace torvane::dsp
