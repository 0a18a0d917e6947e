/*
 * Tests the voice engine at two levels. The direct tests prepare a VoiceEngine, mostly run process
 * on short signals, and read back the settings, shelves, fade gain or samples it leaves. The last
 * test runs the whole processor at several sample rates while parameters jump between blocks, and
 * checks for heap use, non-finite samples and excessive peaks. Voices 1 to 3 are drive voices with
 * one set of weights, 4 and 5 are feature voices with two, and voice 0 is given none.
 */
#include "dsp/voice/VoiceEngine.h"
#include "dsp/voice/VoiceTables.h"
#include "dsp/voices/VoiceTestSupport.h"
#include "helpers/AllocationCounter.h"
#include "helpers/ProcessorHarness.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

namespace torvane::dsp
{
namespace
{
    constexpr double rate = 48000.0;

    // Returns bare pointers; the object behind testVoiceWeights() keeps ownership, so it must
    // outlive the engines given them.
    VoiceEngine::Weights weightsFor (int voice)
    {
        const auto& w = test::testVoiceWeights();
        if (voicetables::isFeatureVoice (voice))
            return {w.features.get(), w.eq.get()};
        return {w.drive.get(), nullptr};
    }

    void installTestWeights (VoiceEngine& engine)
    {
        for (int voice = 1; voice <= 5; ++voice)
            engine.setWeights (voice, weightsFor (voice));
    }

    /** Runs one call on a short block and returns the settings it derived. */
    VoiceEngine::Settings settingsFor (int voice, float d, float F, float gate, float wah = 0.5f)
    {
        // A new engine per call keeps one row's state from reaching the next, so the settings
        // depend on the arguments alone.
        VoiceEngine engine;
        installTestWeights (engine);
        engine.prepare (rate);
        auto x = test::sine (220.0, rate, 64, 0.1f);
        float* channels[] = {x.data()};
        engine.process (juce::dsp::AudioBlock<float> (channels, 1, x.size()), voice, d, F, wah, gate);
        return engine.getSettings();
    }

    float dB (float gain)
    {
        return juce::Decibels::gainToDecibels (gain, -200.0f);
    }

    TEST (VoiceEngine, DriveMappingAndGainStaging)
    {
        // For feature voices the expected l is (d - 0.32) / 0.68, held at 0 below that: d = 0.49
        // gives 0.17 / 0.68 = 0.25. A negative F attenuates voices 1 to 3 only, which is why the
        // row with voice 4 and F = -5 expects -14 dB and not -19.
        const struct
        {
            const char* what;
            int voice;
            float d, F;
            float l, extra, inDb, boost;
        } rows[] = {
            {"F = -10 attenuates voices 1-3 by 10 dB", 2, 0.0f, -10.0f, 0.0f, 0.0f, -10.0f, 0.0f},
            {"positive F never boosts the input", 1, 0.3f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f},
            {"d <= 0.32: plain bias, no extra", 3, 0.32f, 10.0f, 0.0f, 0.0f, 0.0f, 0.0f},
            {"full drive, Fuzz: l = 1 and 50 dB extra", 1, 1.0f, 50.0f, 1.0f, 50.0f, 0.0f, 0.0f},
            {"full drive, Wooly: 15 dB extra", 3, 1.0f, 50.0f, 1.0f, 15.0f, 0.0f, 0.0f},
            {"half way, Mouse: m = 40, l = 0.8", 2, 0.66f, 20.0f, 0.8f, 0.0f, 0.0f, 0.0f},
            {"feature voice at low drive: -14 dB in", 4, 0.2f, -5.0f, 0.0f, 0.0f, -14.0f, 0.0f},
            {"feature voice at l = 0.25: -7 dB in", 5, 0.49f, 5.0f, 0.25f, 0.0f, -7.0f, 0.0f},
            {"feature voice at full drive: 36 dB boost", 4, 1.0f, 50.0f, 1.0f, 0.0f, 0.0f, 36.0f},
        };
        for (const auto& r : rows)
        {
            SCOPED_TRACE (r.what);
            const auto s = settingsFor (r.voice, r.d, r.F, 0.0f);
            EXPECT_NEAR (s.l, r.l, 1e-5f);
            EXPECT_NEAR (s.extra, r.extra, 1e-3f);
            EXPECT_NEAR (dB (s.inGain), r.inDb, 1e-3f);
            EXPECT_NEAR (s.boost, r.boost, 1e-3f);
            EXPECT_NEAR (dB (s.extraGain), r.extra, 1e-3f);
            // Half the decibels is the square root of the gain, so applying this twice gives the
            // full extra: 50 dB splits into 25 and 25.
            EXPECT_NEAR (dB (s.extraGainHalf), r.extra / 2.0f, 1e-3f);
            EXPECT_NEAR (dB (s.satDrive), 0.85f * r.boost, 1e-3f);
        }
    }

    TEST (VoiceEngine, OutputLevelFollowsTheTableAcrossDrive)
    {
        // The table's points lie 2.5 apart in F from -10 to 50, so the index is (F + 10) / 2.5. F
        // = 21 gives 12.4 and 14.15 + 0.4 * 0.16 = 14.214 dB; F = 60 would give 28 and is held at
        // the last index, 24.
        const struct
        {
            int voice;
            float F, levelDb;
        } rows[] = {
            {1, -10.0f, 17.83f},  {1, 50.0f, 3.64f}, // both ends
            {2, 60.0f, 10.65f},                      // beyond the range: last entry
            {1, -8.75f, 16.845f},                    // half way between the first two points
            {3, 0.0f, 12.98f},                       // on a point
            {5, 21.0f, 14.214f},                     // index 12.4: 0.4 of the way from 14.15 to 14.31
        };
        for (const auto& r : rows)
            EXPECT_NEAR (dB (settingsFor (r.voice, 0.5f, r.F, 0.0f).outLevel), r.levelDb, 1e-3f)
                << "voice " << r.voice << " F " << r.F;
    }

    TEST (VoiceEngine, GateThresholdsPowerAndCompensation)
    {
        // The rows fit two segments that meet at gate 0.3. Below it power stays 0 and the
        // threshold climbs from -64 to -30 dB, so 0.15 gives -47. Above it power is (gate - 0.3) /
        // 0.7: 0.5625 gives 0.375, a threshold of -30 + 14 * 0.375 = -24.75 dB and a dead zone of
        // 0.05 * 0.375^2 = 0.00703125.
        const struct
        {
            const char* what;
            int voice;
            float d, gate;
            float amount, power, thresholdDb, deadZone, compDb;
        } rows[] = {
            {"0.2 % and below: no gate", 1, 0.5f, 0.002f, 0.0f, 0.0f, -64.0f, 0.0f, 0.0f},
            {"15 %: gating with power 0", 2, 0.5f, 0.15f, 0.15f, 0.0f, -47.0f, 0.0f, 0.0f},
            {"65 %: power 0.5, Fuzz at d 0.5", 1, 0.5f, 0.65f, 0.65f, 0.5f, -23.0f, 0.0125f, 2.09f},
            {"between rows and columns, Mouse", 2, 0.4f, 0.5625f, 0.5625f, 0.375f, -24.75f, 0.00703125f, 7.2725f},
            {"full gate at low drive, Wooly: floored at -6 dB", 3, 0.1f, 1.0f, 1.0f, 1.0f, -16.0f, 0.05f, -6.0f},
            {"feature voices never gate", 4, 0.5f, 0.9f, 0.0f, 0.0f, -64.0f, 0.0f, 0.0f},
        };
        for (const auto& r : rows)
        {
            SCOPED_TRACE (r.what);
            const auto s = settingsFor (r.voice, r.d, 0.0f, r.gate);
            EXPECT_NEAR (s.gateAmount, r.amount, 1e-6f);
            EXPECT_NEAR (s.gate.power, r.power, 1e-5f);
            EXPECT_NEAR (dB (s.gate.high), r.thresholdDb, 1e-3f);
            EXPECT_NEAR (dB (s.gate.low), r.thresholdDb - 8.0f, 1e-3f);
            EXPECT_NEAR (s.gate.deadZone, r.deadZone, 1e-6f);
            EXPECT_NEAR (s.compensationDb, r.compDb, 1e-3f);
            // Takes the compensation back out and a further 7 dB per unit of power. In the Fuzz
            // row that is -2.09 - 3.5 = -5.59 dB.
            EXPECT_NEAR (dB (s.postGateGain), -r.compDb - 7.0f * r.power, 1e-3f);
        }
    }

    TEST (VoiceEngine, ShelvesAreTheCookbookDesigns)
    {
        VoiceEngine engine;
        // The shelves are ready after prepare alone; no weights or audio are needed.
        engine.prepare (rate);
        EXPECT_FALSE (engine.getShelf (1).enabled);
        EXPECT_FALSE (engine.getShelf (5).enabled);

        // Magnitude of each enabled shelf at DC and at Nyquist.
        const auto magnitude = [] (const VoiceEngine::ShelfRecord& r, double w)
        {
            // Stands for one sample of delay, z^-1 in the usual notation: 1 at DC and -1 at
            // Nyquist, where the b1 and a1 terms change sign.
            const std::complex<double> z = std::polar (1.0, -w);
            return std::abs ((r.b0 + r.b1 * z + r.b2 * z * z) / (1.0 + r.a1 * z + r.a2 * z * z));
        };
        // Voices 2 and 3 have a low shelf, which leaves Nyquist at 0 dB, and voice 4 a high shelf,
        // which leaves DC there.
        const struct
        {
            int voice;
            double lowDb, highDb;
        } rows[] = {{2, 3.0, 0.0}, {3, -5.0, 0.0}, {4, 0.0, 7.0}};
        for (const auto& r : rows)
        {
            const auto& shelf = engine.getShelf (r.voice);
            ASSERT_TRUE (shelf.enabled) << r.voice;
            EXPECT_NEAR (20.0 * std::log10 (magnitude (shelf, 0.0)), r.lowDb, 1e-6) << r.voice;
            EXPECT_NEAR (20.0 * std::log10 (magnitude (shelf, juce::MathConstants<double>::pi)), r.highDb, 0.05)
                << r.voice;
        }
    }

    TEST (VoiceEngine, IdenticalChannelsShareOneComputationAndSplitWithoutAClick)
    {
        for (int voice : {2, 5})
        {
            SCOPED_TRACE (voice);
            VoiceEngine stereo, rightAlone;
            for (auto* e : {&stereo, &rightAlone})
            {
                installTestWeights (*e);
                e->prepare (rate);
            }

            // The channels are equal for 20 blocks, 5120 samples, and differ for the 20 after
            // that.
            constexpr int block = 256, blocks = 40, split = 20;
            const auto left = test::guitarPhrase (rate, block * blocks / rate);
            auto right = left;
            for (int i = split * block; i < block * blocks; ++i)
                right[(size_t) i] *= 0.9f; // becomes different half way

            // r and alone start as equal copies, since process overwrites its input and the two
            // engines must see the same right channel.
            std::vector<float> l (left), r (right), alone (right);
            for (int b = 0; b < blocks; ++b)
            {
                float* both[] = {l.data() + b * block, r.data() + b * block};
                stereo.process (juce::dsp::AudioBlock<float> (both, 2, block), voice, 0.6f, 20.0f, 0.5f, 0.1f);
                float* one[] = {alone.data() + b * block};
                rightAlone.process (juce::dsp::AudioBlock<float> (one, 1, block), voice, 0.6f, 20.0f, 0.5f, 0.1f);

                if (b < split)
                {
                    ASSERT_EQ (0, std::memcmp (both[0], both[1], sizeof (float) * block)) << "block " << b;
                }
            }

            // The right channel continues exactly as if it had been computed on its own all along,
            // so the step across the split is no larger than the voice's own steps before it.
            for (size_t i = 0; i < r.size(); ++i)
                ASSERT_NEAR (r[i], alone[i], 1e-6f) << i;

            float largestStepBefore = 0.0f;
            const auto splitAt = (size_t) (split * block);
            for (size_t i = 1; i < splitAt; ++i)
                largestStepBefore = std::max (largestStepBefore, std::abs (r[i] - r[i - 1]));
            EXPECT_LE (std::abs (r[splitAt] - r[splitAt - 1]), largestStepBefore);
        }
    }

    TEST (VoiceEngine, VoiceChangeRestartsAFadeInOfTwentyMilliseconds)
    {
        VoiceEngine engine;
        installTestWeights (engine);
        engine.prepare (rate);

        auto x = test::sine (200.0, rate, 2048, 0.3f);
        float* channels[] = {x.data()};
        // Twenty milliseconds at 48000 Hz are 960 samples. Blocks of one sample let the gain be
        // read after a single step, the first of which already lifts it to 1/960.
        juce::dsp::AudioBlock<float> one (channels, 1, 1);
        engine.process (one, 1, 0.5f, 10.0f, 0.5f, 0.0f);
        EXPECT_FLOAT_EQ (engine.getFadeGain(), 1.0f / 960.0f);

        for (int i = 1; i < 959; ++i)
        {
            float* c[] = {x.data() + i};
            engine.process (juce::dsp::AudioBlock<float> (c, 1, 1), 1, 0.5f, 10.0f, 0.5f, 0.0f);
        }
        EXPECT_LT (engine.getFadeGain(), 1.0f);
        // 960 steps of 1/960 in single precision land a hair below 1; the next one clamps.
        for (int i : {959, 960})
        {
            float* c[] = {x.data() + i};
            engine.process (juce::dsp::AudioBlock<float> (c, 1, 1), 1, 0.5f, 10.0f, 0.5f, 0.0f);
            EXPECT_GT (engine.getFadeGain(), 0.9999f);
        }
        EXPECT_EQ (engine.getFadeGain(), 1.0f);

        float* next[] = {x.data() + 961};
        // The restart drops from full gain to zero, so the first sample of voice 3 is again at
        // 1/960.
        engine.process (juce::dsp::AudioBlock<float> (next, 1, 1), 3, 0.5f, 10.0f, 0.5f, 0.0f);
        EXPECT_FLOAT_EQ (engine.getFadeGain(), 1.0f / 960.0f);
    }

    TEST (VoiceEngine, WahAndOnsetsMoveTheFeatureVoicesModelRate)
    {
        const auto rateAfter = [] (float wah, int voice)
        {
            VoiceEngine engine;
            installTestWeights (engine);
            engine.prepare (rate);
            auto x = test::guitarPhrase (rate, 1.0);
            for (size_t start = 0; start + 512 <= x.size(); start += 512)
            {
                float* c[] = {x.data() + start};
                engine.process (juce::dsp::AudioBlock<float> (c, 1, 512), voice, 0.5f, 0.0f, wah, 0.0f);
            }
            return engine.getSettings().modelRate;
        };

        EXPECT_EQ (rateAfter (0.0f, 2), 44100.0); // drive voices always run at the nominal rate
        EXPECT_LT (rateAfter (0.0f, 4), rateAfter (1.0f, 4));
        // The limits are 2.5 octaves below and 1.25 above 44100: about 7796 and 104888 Hz. The
        // 1e-6 allows for rounding.
        EXPECT_GE (rateAfter (0.0f, 5), 44100.0 * std::pow (2.0, -2.5) - 1e-6);
        EXPECT_LE (rateAfter (1.0f, 5), 44100.0 * std::pow (2.0, 1.25) + 1e-6);
    }

    class VoiceEngineEverywhere : public ::testing::TestWithParam<double>
    {
    };

    TEST_P (VoiceEngineEverywhere, EveryVoiceStaysFiniteAndBoundedUnderAutomation)
    {
        const auto sampleRate = GetParam();
        // From a single sample up to the 2048 given to prepareToPlay, taken in turn; the last
        // block is cut to what is left.
        const int blockSizes[] = {1, 32, 512, 2048};
        for (int voice = 0; voice <= 5; ++voice)
        {
            auto processor = test::makeProcessor (sampleRate, 2048);
            for (int v = 1; v <= 5; ++v)
                processor->setVoiceWeights (v, weightsFor (v));
            test::setParameter (*processor, "Sound", (float) voice);
            processor->prepareToPlay (sampleRate, 2048);

            juce::Random random (voice * 31 + (int) sampleRate);
            const auto left = test::guitarPhrase (sampleRate, 0.5);
            // Noise on the right keeps the channels different, so the engine cannot share one
            // computation between them.
            const auto right = test::noise ((int) left.size(), 0.2f, voice);
            auto audio = test::toBuffer (left, right);
            juce::MidiBuffer midi;
            float maxPeak = 0.0f;
            for (int start = 0, b = 0; start < audio.getNumSamples(); ++b)
            {
                const auto n = std::min (blockSizes[b % 4], audio.getNumSamples() - start);
                for (const char* id : {"Drive", "Gate", "Wah", "Tone"})
                {
                    auto* p = processor->parameters.getParameter (id);
                    p->setValueNotifyingHost (random.nextFloat());
                }
                // The block refers to the memory of audio, so the output lands there for allFinite
                // below.
                float* pointers[] = {audio.getWritePointer (0, start), audio.getWritePointer (1, start)};
                juce::AudioBuffer<float> block (pointers, 2, n);
                // Created after the parameter changes and the buffer, so that only processBlock is
                // counted.
                test::AllocationCounter counter;
                processor->processBlock (block, midi);
                ASSERT_EQ (counter.count(), 0u) << "voice " << voice << " block " << b;
                maxPeak = std::max (maxPeak, block.getMagnitude (0, n));
                start += n;
            }
            // Needed beside the peak check, since std::max keeps the old value when the new one is
            // NaN.
            EXPECT_TRUE (test::allFinite (audio)) << "voice " << voice;
            EXPECT_LT (maxPeak, 8.0f) << "voice " << voice;
        }
    }

    // Rates below, at and above 44100 Hz, the nominal model rate of the drive voices.
    INSTANTIATE_TEST_SUITE_P (Rates, VoiceEngineEverywhere,
                              ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0, 192000.0));
} // namespace
} // namespace torvane::dsp
