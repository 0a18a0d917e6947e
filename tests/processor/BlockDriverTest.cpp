/*
 * Feeds synthetic signals through complete processors and checks what processBlock leaves in the
 * buffer, which it works on in place. Several cases prepare two processors, send them the same
 * material by two routes and demand equal samples, so state that drifts apart between the pair
 * shows up as a mismatch. Others look at the edges: an unprepared processor, empty buffers,
 * one-sample blocks, non-finite values. The last case leaves audio aside and pins down the answers
 * a host gets when it queries the processor. Each test builds its own processors, so no processor
 * state passes from one test to the next.
 */
#include "helpers/ProcessorHarness.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace torvane
{
namespace
{
    using test::makeProcessor;

    // Left and right get different frequencies and levels, so a swap or an unwanted mix of the
    // channels changes the samples and an exact comparison catches it. The rate has to match the
    // one the processor is prepared with, or the pitches shift.
    juce::AudioBuffer<float> stereoMaterial (int samples, double rate = 48000.0)
    {
        return test::toBuffer (test::sine (220.0, rate, samples, 0.5f), test::sine (331.0, rate, samples, 0.4f, 1.0));
    }

    // Compares without tolerance, so a difference in the last bit fails, and so does a NaN, which
    // equals nothing. A fatal assertion returns from this helper only; the calling test carries on
    // after a mismatch. Both buffers need at least the given number of channels.
    void expectIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels = 2)
    {
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << " sample " << i;
    }

    // prepareToPlay is left out on purpose here: the call has to return with the host's samples as
    // they came in.
    TEST (BlockDriver, LeavesBlocksUntouchedBeforePrepare)
    {
        TorvaneProcessor processor;
        auto audio = stereoMaterial (256);
        const auto original = audio;
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);
        expectIdentical (audio, original);
    }

    // The two degenerate shapes differ: one has two channels with nothing in them, the other a
    // length of 64 and no channel to read. Neither call has an assertion of its own; getting past
    // both and still producing sound is the check.
    TEST (BlockDriver, EmptyBlocksAndChannellessBuffersAreLeftAlone)
    {
        auto processor = makeProcessor (48000.0, 512);
        test::useNeutralVoices (*processor); // "still works" must not hang on a voice's level
        processor->prepareToPlay (48000.0, 512);
        juce::MidiBuffer midi;

        juce::AudioBuffer<float> noSamples (2, 0);
        processor->processBlock (noSamples, midi);
        juce::AudioBuffer<float> noChannels (0, 64);
        processor->processBlock (noChannels, midi);

        // The processor still works normally afterwards.
        auto audio = stereoMaterial (512);
        processor->processBlock (audio, midi);
        EXPECT_TRUE (test::allFinite (audio));
        // Ruling out silence is enough here, so the bound stays well under the input levels of 0.5
        // and 0.4 and does not tie the test to an exact gain.
        EXPECT_GT (audio.getMagnitude (0, 512), 0.1f);
    }

    // A block of 1000 on a processor prepared for 512 should be cut into 512 and 488. The second
    // instance gets that very cut by hand, so a different split, or state lost between slices, can
    // show up as a sample mismatch.
    TEST (BlockDriver, LongBlocksAreProcessedInPreparedSizeSlices)
    {
        auto whole = makeProcessor (48000.0, 512);
        auto sliced = makeProcessor (48000.0, 512);
        whole->prepareToPlay (48000.0, 512);
        sliced->prepareToPlay (48000.0, 512);

        auto a = stereoMaterial (1000);
        auto b = a;
        test::processInBlocks (*whole, a, 1000); // one host block of 1000
        juce::MidiBuffer midi;
        // These pointers reach into b at samples 0 and 512, so the two buffers built on them refer
        // to b's own memory. Both calls therefore write their output straight into b, and nothing
        // has to be copied back before the comparison.
        float* first[] = {b.getWritePointer (0), b.getWritePointer (1)};
        float* second[] = {b.getWritePointer (0, 512), b.getWritePointer (1, 512)};
        juce::AudioBuffer<float> part1 (first, 2, 512), part2 (second, 2, 488);
        sliced->processBlock (part1, midi); // 512 then 488 by hand
        sliced->processBlock (part2, midi);

        expectIdentical (a, b);
    }

    // The stereo processor gets the mono input on both channels, which makes it the reference:
    // each mono output sample must equal half its left plus half its right.
    TEST (BlockDriver, MonoRunsTheChainOnBothChannelsAndAveragesThem)
    {
        const auto input = test::sine (220.0, 48000.0, 300, 0.5f);

        auto mono = makeProcessor (48000.0, 512, true);
        auto stereo = makeProcessor (48000.0, 512);
        for (auto* p : {mono.get(), stereo.get()})
        {
            test::setParameter (*p, "Fat", 80.0f); // makes left and right differ once the widener exists
            p->prepareToPlay (48000.0, 512);
        }

        juce::AudioBuffer<float> monoBuffer (1, 300);
        monoBuffer.copyFrom (0, 0, input.data(), 300);
        auto stereoBuffer = test::toBuffer (input, input);
        juce::MidiBuffer midi;
        mono->processBlock (monoBuffer, midi);
        stereo->processBlock (stereoBuffer, midi);

        // The equality is exact, so the form of the expression counts: halving each side before
        // adding can round differently from halving the sum when values are tiny.
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (monoBuffer.getSample (0, i),
                       0.5f * stereoBuffer.getSample (0, i) + 0.5f * stereoBuffer.getSample (1, i))
                << i;
    }

    // A mono track runs most of the chain once (channel 0 standing for both); what it hands
    // back must be exactly the average of the chain run on two identical channels, at every
    // setting and through automation: a drive ramp (the Warp voice's amount ramp makes the
    // two sides differ), voice changes, the widener coming and going, bypass and silence.
    TEST (BlockDriver, MonoTrackGivesTheAverageOfBothSidesBitForBit)
    {
        // One automation step: just before the block with this index is rendered, the parameter
        // takes the value in both processors.
        struct Move
        {
            int block;
            const char* id;
            float value;
        };
        struct Case
        {
            const char* name;
            std::vector<Move> moves;
        };
        // Block indices stay at 100 or below, so each change lands while the plucks still sound;
        // from block 120 on, the settings stand still and the input is silent.
        const std::vector<Case> cases{
            {"default", {}},
            {"voices and drive",
             {{0, "Sound", 1.0f}, {10, "Drive", 45.0f}, {40, "Sound", 4.0f}, {70, "Sound", 2.0f}, {90, "Drive", 5.0f}}},
            {"warp ramps", {{0, "Sound", 0.0f}, {5, "Drive", 40.0f}, {50, "Drive", 10.0f}, {80, "Gate", 40.0f}}},
            {"every effect, blend",
             {{0, "Up", 60.0f}, {0, "Down", 60.0f}, {0, "Body", -12.0f}, {0, "Amp", 1.0f}, {20, "Mix", 50.0f},
              {30, "Fat", 60.0f}, {60, "Fat", 0.0f}, {100, "Tone", 20.0f}}},
            {"bypass and silence",
             {{0, "Sound", 5.0f}, {10, "OnOff", 0.0f}, {30, "OnOff", 1.0f}, {50, "Wah", 90.0f}, {60, "Sound", 0.0f}}},
        };

        constexpr double rate = 48000.0;
        // Block lengths run from 1 to 512, 256.5 on average, so the 240 silent blocks come to
        // about 61,560 samples, or 1.28 s at 48 kHz.
        constexpr int blocks = 360;
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto mono = makeProcessor (rate, 512, true);
            auto stereo = makeProcessor (rate, 512);
            for (auto* p : {mono.get(), stereo.get()})
                p->prepareToPlay (rate, 512);

            // The fixed seed gives each case and each run the same sequence of block lengths, so a
            // failure reported by block number can be reproduced.
            juce::Random random (3);
            juce::MidiBuffer midi;
            int position = 0;
            for (int b = 0; b < blocks; ++b)
            {
                // Both processors take the change before either renders the block; otherwise the
                // pair would differ by a block of automation.
                for (const auto& m : c.moves)
                    if (m.block == b)
                        for (auto* p : {mono.get(), stereo.get()})
                            test::setParameter (*p, m.id, m.value);

                // Plucks with gaps, and from block 120 on over a second of silence.
                const int n = 1 + random.nextInt (512);
                juce::AudioBuffer<float> monoBuffer (1, n), stereoBuffer (2, n);
                for (int i = 0; i < n; ++i, ++position)
                {
                    // position runs on across blocks, so the 147 Hz tone has no break at block
                    // borders. The envelope starts again every 0.6 s: it falls from 1 to
                    // exp(-2.4), about 0.09, and then jumps back to 1 for the next pluck.
                    const auto t = position / rate;
                    const auto x = b >= 120 ? 0.0f
                                            : (float) (0.4 * std::sin (2.0 * M_PI * 147.0 * t) *
                                                       std::exp (-4.0 * std::fmod (t, 0.6)));
                    monoBuffer.setSample (0, i, x);
                    stereoBuffer.setSample (0, i, x);
                    stereoBuffer.setSample (1, i, x);
                }
                mono->processBlock (monoBuffer, midi);
                stereo->processBlock (stereoBuffer, midi);

                // The average as the driver takes it, with denormals flushed.
                juce::ScopedNoDenormals flush;
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (monoBuffer.getSample (0, i),
                               0.5f * stereoBuffer.getSample (0, i) + 0.5f * stereoBuffer.getSample (1, i))
                        << "block " << b << " sample " << i;
            }
        }
    }

    // One buffer carries the bad samples, the other has plain zeros in the same places; equal
    // outputs show that the processor treats the two alike.
    TEST (BlockDriver, NonFiniteInputSamplesCountAsZero)
    {
        constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
        constexpr auto inf = std::numeric_limits<float>::infinity();

        auto dirty = stereoMaterial (512);
        auto clean = dirty;
        // The hits cover both channels, the first and last sample of the block, and both signs of
        // NaN and infinity.
        const struct
        {
            int channel, index;
            float value;
        } hits[] = {{0, 0, nan}, {1, 17, inf}, {0, 300, -inf}, {1, 511, -nan}};
        for (const auto& h : hits)
        {
            dirty.setSample (h.channel, h.index, h.value);
            clean.setSample (h.channel, h.index, 0.0f);
        }
        // A denormal is finite and must survive the scrub untouched on its way in.
        dirty.setSample (0, 5, 1e-40f);
        clean.setSample (0, 5, 1e-40f);

        auto a = makeProcessor (48000.0, 512);
        auto b = makeProcessor (48000.0, 512);
        a->prepareToPlay (48000.0, 512);
        b->prepareToPlay (48000.0, 512);
        juce::MidiBuffer midi;
        a->processBlock (dirty, midi);
        b->processBlock (clean, midi);

        // Infinity equals infinity, so the comparison below could not tell by itself that the
        // outputs are finite.
        EXPECT_TRUE (test::allFinite (dirty));
        expectIdentical (dirty, clean);
    }

    // One processor is driven into overflow, the other is prepared again by hand, and their next
    // blocks must match.
    TEST (BlockDriver, NonFiniteOutputSilencesTheBlockAndRestartsCleanly)
    {
        auto blown = makeProcessor (48000.0, 256);
        auto reference = makeProcessor (48000.0, 256);
        test::useNeutralVoices (*blown); // a voice could tame the huge block before the output gain
        test::useNeutralVoices (*reference);
        juce::MidiBuffer midi;
        for (auto* p : {blown.get(), reference.get()})
        {
            test::setParameter (*p, "Out", 6.0f);
            test::setParameter (*p, "Mix", 0.0f);
            p->prepareToPlay (48000.0, 256);
            // The warm-up leaves signal history in both processors, so the restart has something
            // to clear and a forgotten stage can be heard in the next block.
            auto warmUp = stereoMaterial (256);
            p->processBlock (warmUp, midi);
        }

        // Finite but huge: doubled by +6 dB it overflows to infinity.
        juce::AudioBuffer<float> huge (2, 256);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                huge.setSample (ch, i, (i % 2 ? 1.0f : -1.0f) * 3.0e38f);
        blown->processBlock (huge, midi);

        // Exact zeros are expected, not samples clamped to the largest float.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (huge.getSample (ch, i), 0.0f);

        // The next block sounds exactly as it would after a host's re-prepare.
        reference->prepareToPlay (48000.0, 256);
        auto next = stereoMaterial (256);
        auto expected = next;
        blown->processBlock (next, midi);
        reference->processBlock (expected, midi);
        EXPECT_TRUE (test::allFinite (next));
        expectIdentical (next, expected);
        // Two silent outputs would pass the comparison as well, so the level is checked too.
        EXPECT_GT (next.getMagnitude (0, 256), 0.1f);
    }

    // Makes 4410 calls of one sample each, 0.1 s at 44.1 kHz, with the processor prepared for a
    // block size of 1.
    TEST (BlockDriver, SingleSampleBlocksRunThroughEveryStage)
    {
        auto processor = makeProcessor (44100.0, 1);
        processor->prepareToPlay (44100.0, 1);
        auto audio = stereoMaterial (4410, 44100.0);

        // Change drive after the first block so the chain walks a one-sample drive ramp.
        juce::MidiBuffer midi;
        float* pointers[2];
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            if (i == 1)
                test::setParameter (*processor, "Drive", 40.0f);
            // The pointers move on to sample i each round, so the one-sample block refers to audio
            // itself and the output collects there for the checks after the loop.
            pointers[0] = audio.getWritePointer (0, i);
            pointers[1] = audio.getWritePointer (1, i);
            juce::AudioBuffer<float> block (pointers, 2, 1);
            processor->processBlock (block, midi);
        }
        EXPECT_TRUE (test::allFinite (audio));
        EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.05f);
    }

    TEST (BlockDriver, HostFacingConfiguration)
    {
        TorvaneProcessor processor;
        using Set = juce::AudioChannelSet;
        // Mono and stereo pass when both sides agree. The 5.1 entry shows that equal sides alone
        // are not enough, and the two mixed entries that conversion between mono and stereo is
        // refused.
        const struct
        {
            Set in, out;
            bool supported;
        } layouts[] = {{Set::mono(), Set::mono(), true},
                       {Set::stereo(), Set::stereo(), true},
                       {Set::mono(), Set::stereo(), false},
                       {Set::stereo(), Set::mono(), false},
                       {Set::create5point1(), Set::create5point1(), false}};
        for (const auto& l : layouts)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (l.in);
            layout.outputBuses.add (l.out);
            EXPECT_EQ (processor.checkBusesLayoutSupported (layout), l.supported)
                << l.in.getDescription() << " -> " << l.out.getDescription();
        }

        EXPECT_EQ (processor.getName(), "Torvane Demo");
        EXPECT_EQ (processor.getNumPrograms(), 1);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
        // A host shifts tracks by the reported latency to keep them aligned, so 0 tells it that no
        // compensation is needed.
        EXPECT_EQ (processor.getLatencySamples(), 0);
        EXPECT_FALSE (processor.acceptsMidi());
        EXPECT_FALSE (processor.producesMidi());
        // The first argument picks the side, true for inputs and false for outputs.
        EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
        EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");

    }
} // namespace
} // namespace torvane
