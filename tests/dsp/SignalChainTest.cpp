/*
 * Drives the whole processor block by block and checks the behaviour that depends on time: bypass
 * fade, silence skip, mixing, sound changes, tone ramps and metering. A typical test makes a
 * processor, sets parameters, prepares it, runs a buffer in place and compares it with the
 * untouched input or a second render. Whether a parameter is set before or after prepareToPlay
 * matters, since later changes are ramped. Neutral voices are chosen where a voice's own level or
 * delay would blur the result. The tone cutoffs and the band meter are also tested on their own.
 */
#include "dsp/meter/BandMeter.h"
#include "dsp/tone/ToneStage.h"
#include "helpers/ProcessorHarness.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

namespace torvane
{
namespace
{
    using test::makeProcessor;
    using test::setParameter;

    constexpr double rate = 48000.0;

    juce::AudioBuffer<float> tone (double frequency, int samples, float amplitude = 0.5f)
    {
        return test::toBuffer (test::sine (frequency, rate, samples, amplitude),
                               test::sine (frequency, rate, samples, amplitude, 0.5));
    }

    // The window runs from start up to but not including end, so 0 to 240 is the first 5 ms.
    float windowRms (const juce::AudioBuffer<float>& b, int channel, int start, int end)
    {
        return test::rms (b.getReadPointer (channel, start), end - start);
    }

    TEST (SignalChain, BypassCrossfadesOverTwentyMillisecondsThenPassesBitExact)
    {
        // The 960-sample fade is 3.75 of these blocks, so it ends inside the fourth one, at offset
        // 192, and the switch to dry cannot lean on a block boundary.
        constexpr int block = 256;
        auto processor = makeProcessor (rate, block);
        processor->prepareToPlay (rate, block);

        auto input = tone (1000.0, block * 12);
        // Processing overwrites its buffer, so input is kept as the dry reference and copied anew
        // for each pass.
        auto output = input;
        test::processInBlocks (*processor, output, block); // warm up, on
        EXPECT_FALSE (processor->bypassed().load());

        setParameter (*processor, "OnOff", 0.0f);
        output = input;
        test::processInBlocks (*processor, output, block);
        EXPECT_TRUE (processor->bypassed().load());

        // 0.02 s at 48 kHz = 960 samples: processed at the start, exactly dry from sample 960 on.
        EXPECT_GT (std::abs (output.getSample (0, 0) - input.getSample (0, 0)), 1e-3f);
        // Bit-exact comparison, so a dry path that still went through a gain or filter would fail.
        // ASSERT stops at the first mismatch instead of reporting thousands.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 960; i < input.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;
        // Just before the end of the ramp some processed signal must remain; a fade that finishes
        // early fails here.
        EXPECT_NE (output.getSample (0, 958), input.getSample (0, 958));

        // And back on: dry at the first sample, fully processed again after the ramp.
        setParameter (*processor, "OnOff", 1.0f);
        output = input;
        test::processInBlocks (*processor, output, block);
        // Leaves room for the first step of the ramp: one step of a linear ramp over 960 samples
        // is about 0.001.
        EXPECT_NEAR (output.getSample (0, 0), input.getSample (0, 0), 2e-3f);
        EXPECT_EQ (processor->getChain().getBypassMix(), 1.0f);
    }

    TEST (SignalChain, SilenceSkipEngagesAfterOneSecondAndReleasesOnSignal)
    {
        // Divides the rate evenly: 100 blocks are exactly one second, so the expected count is
        // 101.
        constexpr int block = 480;
        auto processor = makeProcessor (rate, block);
        test::useNeutralVoices (*processor); // the chain's own skip, whatever a voice leaves behind
        processor->prepareToPlay (rate, block);
        const auto& chain = processor->getChain();

        juce::AudioBuffer<float> silence (2, block);
        juce::MidiBuffer midi;
        int blocks = 0;
        // The cap of 1000 blocks, 10 s of audio, ends the loop if the skip never engages.
        while (chain.getSilentSamples() < chain.getSilenceLimit() && blocks < 1000)
        {
            // The chain writes its output into this buffer, which would otherwise come back as the
            // next input.
            silence.clear();
            processor->processBlock (silence, midi);
            ++blocks;
        }
        // The first block after a prepare never counts (last output is unknown), then one second.
        EXPECT_EQ (blocks, 1 + (int) rate / block);
        EXPECT_EQ (silence.getMagnitude (0, block), 0.0f);

        auto signal = tone (440.0, block);
        processor->processBlock (signal, midi);
        // A single block with signal resets the count, and that same block must already sound, so
        // the onset of a note is not lost.
        EXPECT_EQ (chain.getSilentSamples(), 0);
        EXPECT_GT (signal.getMagnitude (0, block), 0.05f);
    }

    TEST (SignalChain, SilenceSkipAlsoEngagesBehindTheDefaultVoice)
    {
        // Whatever the voice leaves behind in silence (a bias, a filter tail) dies away
        // below the threshold, so the skip still engages, a little later than one second.
        constexpr int block = 480;
        auto processor = makeProcessor (rate, block);
        processor->prepareToPlay (rate, block);
        juce::AudioBuffer<float> silence (2, block);
        juce::MidiBuffer midi;
        int blocks = 0;
        while (processor->getChain().getSilentSamples() < processor->getChain().getSilenceLimit() && blocks < 1000)
        {
            silence.clear();
            processor->processBlock (silence, midi);
            ++blocks;
        }
        // The limit is 200 blocks, two seconds: one for the count itself and up to one for the
        // voice to die away.
        EXPECT_LT (blocks, 2 * (int) rate / block);
    }

    // What follows a rest of a second or more must not depend on what was played before it:
    // once the skip engages, the stages are back where a prepare leaves them, so a phrase after
    // the rest is the same, bit for bit, as right after a re-prepare with the same settings.
    TEST (SignalChain, APhraseAfterTheSilenceSkipSoundsAsAfterAPrepare)
    {
        constexpr int block = 480;
        // Each row lists the parameters changed from their defaults; the empty list leaves them
        // all alone.
        const std::vector<std::pair<const char*, std::vector<std::pair<const char*, float>>>> cases {
            {"defaults", {}},
            {"octaves, amp and body", {{"Up", 60.0f}, {"Down", 70.0f}, {"Amp", 1.0f}, {"Body", -6.0f}, {"Sound", 1.0f}}},
            {"Warp with its gate", {{"Sound", 0.0f}, {"Drive", 20.0f}, {"Gate", 30.0f}}},
        };
        const auto phrase = tone (110.0, block * 100, 0.3f);
        // Pitch, level and length all differ from phrase, so state left over from it would change
        // the repeat.
        const auto otherPhrase = tone (173.0, block * 60, 0.4f);
        juce::MidiBuffer midi;

        for (const auto& [name, settings] : cases)
        {
            SCOPED_TRACE (name);
            auto processor = makeProcessor (rate, block);
            processor->prepareToPlay (rate, block);
            for (const auto& [id, value] : settings)
                setParameter (*processor, id, value);
            juce::AudioBuffer<float> silence (2, block * 150); // the effects' fades finish first
            silence.clear();
            test::processInBlocks (*processor, silence, block);

            // The settings have finished fading by now, so this prepare gives the reference a
            // clean start without parameter ramps. It is the last prepare: the other phrase, the
            // rest and the repeat all run on from here.
            processor->prepareToPlay (rate, block);
            auto reference = phrase;
            test::processInBlocks (*processor, reference, block);

            auto other = otherPhrase;
            test::processInBlocks (*processor, other, block);
            int blocks = 0;
            while (processor->getChain().getSilentSamples() < processor->getChain().getSilenceLimit() && blocks < 1000)
            {
                juce::AudioBuffer<float> rest (2, block);
                rest.clear();
                processor->processBlock (rest, midi);
                ++blocks;
            }
            // Without the skip the comparison below would test nothing, so the test stops here.
            ASSERT_LT (blocks, 1000) << "the skip never engaged";

            auto again = phrase;
            test::processInBlocks (*processor, again, block);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < phrase.getNumSamples(); ++i)
                    ASSERT_EQ (again.getSample (ch, i), reference.getSample (ch, i)) << ch << " " << i;
        }
    }

    TEST (SignalChain, SilenceSkipWaitsForRampsToFinish)
    {
        constexpr int block = 480;
        auto processor = makeProcessor (rate, block);
        processor->prepareToPlay (rate, block);
        setParameter (*processor, "Up", 50.0f); // a 0.5 s ramp

        juce::AudioBuffer<float> silence (2, block);
        juce::MidiBuffer midi;
        // The same 101 blocks are enough when nothing is ramping. Here the count must still be
        // short of the limit, because the ramp holds it back.
        for (int i = 0; i < 1 + (int) rate / block; ++i)
        {
            silence.clear();
            processor->processBlock (silence, midi);
        }
        EXPECT_LT (processor->getChain().getSilentSamples(), processor->getChain().getSilenceLimit());
    }

    TEST (SignalChain, MixFollowsTheSineLawAndOutScalesTheResult)
    {
        // Comparison starts at half the length, 6144 samples or 128 ms.
        constexpr int block = 512, length = block * 24;
        const auto input = tone (700.0, length, 0.3f);

        // Every render uses a new processor, so no filter or ramp state passes from one setting to
        // the next and the renders can be compared sample by sample.
        const auto render = [&] (float mix, float out)
        {
            auto processor = makeProcessor (rate, block);
            test::useNeutralVoices (*processor); // no resampler delay, so dry lines up with the input
            setParameter (*processor, "Mix", mix);
            setParameter (*processor, "Out", out);
            processor->prepareToPlay (rate, block);
            auto audio = input;
            test::processInBlocks (*processor, audio, block);
            return audio;
        };

        // With Mix at 100 the sine law leaves no dry signal, so this render serves as the
        // processed part for every row.
        const auto wet = render (100.0f, 0.0f);
        const struct
        {
            float mix, out;
        } rows[] = {{0.0f, 0.0f}, {25.0f, 0.0f}, {50.0f, 0.0f}, {75.0f, -6.0f}, {0.0f, -20.0f}};

        for (const auto& row : rows)
        {
            SCOPED_TRACE ("Mix " + std::to_string (row.mix) + ", Out " + std::to_string (row.out));
            const auto mixed = render (row.mix, row.out);
            const auto p = row.mix / 100.0;
            // Equal-power gains whose squares add up to 1. Mix 25 gives p = 0.25, a dry gain of
            // 0.924 and a wet gain of 0.383.
            const auto dryGain = std::sin (0.5 * M_PI * (1.0 - p)), wetGain = std::sin (0.5 * M_PI * p);
            // Decibels to a factor: -20 gives 0.1 and -6 about 0.501.
            const auto outGain = std::pow (10.0, row.out / 20.0);

            // After the mixer's own 50 ms ramp has settled.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = length / 2; i < length; ++i)
                    ASSERT_NEAR (mixed.getSample (ch, i),
                                 outGain * (dryGain * input.getSample (ch, i) + wetGain * wet.getSample (ch, i)), 2e-6)
                        << i;
        }
    }

    TEST (SignalChain, SoundChangeFadesOutThenInOverTwelveMilliseconds)
    {
        constexpr int block = 1024; // longer than the 576-sample fade
        auto processor = makeProcessor (rate, block);
        // Gets the same input but never changes sound, so it shows the level the other one should
        // have without a fade.
        auto reference = makeProcessor (rate, block);
        test::useNeutralVoices (*processor); // the fade, not how two voices differ
        test::useNeutralVoices (*reference);
        processor->prepareToPlay (rate, block);
        reference->prepareToPlay (rate, block);

        auto a = tone (1000.0, block * 4);
        auto b = a;
        test::processInBlocks (*processor, a, block);
        test::processInBlocks (*reference, b, block);
        EXPECT_EQ (processor->getChain().getActiveSound(), 3);

        setParameter (*processor, "Sound", 1.0f);
        // The tone restarts at its first sample, which breaks the phase, but it does so for both
        // processors alike.
        a = tone (1000.0, block);
        b = a;
        test::processInBlocks (*processor, a, block);
        test::processInBlocks (*reference, b, block);

        const auto level = windowRms (b, 0, 0, block);
        // Faded out after 12 ms; what remains is the 30 Hz high-pass settling (about -45 dB).
        EXPECT_LT (windowRms (a, 0, 700, block), 1e-2f * level);
        EXPECT_GT (windowRms (a, 0, 0, 100), 0.5f * level); // still sounding at first
        // The new sound is already active at the end of the block in which the old one faded out.
        EXPECT_EQ (processor->getChain().getActiveSound(), 1);

        a = tone (1000.0, block);
        b = a;
        test::processInBlocks (*processor, a, block);
        test::processInBlocks (*reference, b, block);
        // The output stayed silent from the end of the fade-out to the block's end, and the
        // fade-in starts from zero with this block.
        EXPECT_LT (std::abs (a.getSample (0, 0)), 0.01f);
        // Sample 700 lies past the 576-sample fade-in, so the levels must match again.
        EXPECT_NEAR (test::rmsDb (a.getReadPointer (0, 700), block - 700),
                     test::rmsDb (b.getReadPointer (0, 700), block - 700), 0.05f);
    }

    TEST (ToneStage, CutoffsAcrossTheKnob)
    {
        // Each half of the knob moves one cutoff on a logarithmic scale while the other rests. At
        // 25 the low-pass is the geometric mean of 150 and 20000, 1732.05 Hz; at 75 the high-pass
        // is that of 30 and 2000, 244.949 Hz. At a low rate the low-pass is capped at 0.49 of it:
        // 0.49 * 22050 = 10804.5 Hz.
        const struct
        {
            float tone;
            double sampleRate;
            float lowPass, highPass;
        } rows[] = {
            {50.0f, 48000.0, 20000.0f, 30.0f}, {0.0f, 48000.0, 150.0f, 30.0f},    {100.0f, 48000.0, 20000.0f, 2000.0f},
            {50.0f, 22050.0, 10804.5f, 30.0f}, {25.0f, 48000.0, 1732.05f, 30.0f}, {75.0f, 48000.0, 20000.0f, 244.949f},
        };
        for (const auto& r : rows)
        {
            EXPECT_NEAR (dsp::ToneStage::lowPassCutoff (r.tone, r.sampleRate), r.lowPass, r.lowPass * 1e-4f) << r.tone;
            EXPECT_NEAR (dsp::ToneStage::highPassCutoff (r.tone), r.highPass, r.highPass * 1e-4f) << r.tone;
        }
    }

    TEST (ToneStage, KnobShapesTheSpectrumThroughTheChain)
    {
        constexpr int block = 512, length = block * 40;
        // Returns the chain's gain in dB at one frequency: output level over the settled second
        // half minus input level.
        const auto levelAt = [&] (float toneSetting, double frequency)
        {
            auto processor = makeProcessor (rate, block);
            test::useNeutralVoices (*processor);
            setParameter (*processor, "Tone", toneSetting);
            processor->prepareToPlay (rate, block);
            auto audio = tone (frequency, length, 0.1f);
            test::processInBlocks (*processor, audio, block);
            return test::rmsDb (audio.getReadPointer (0, length / 2), length / 2) -
                   test::rmsDb (tone (frequency, length, 0.1f).getReadPointer (0), length);
        };

        // Neutral: the -3 dB trim and a 30 Hz high-pass only.
        EXPECT_NEAR (levelAt (50.0f, 1000.0), -3.0f, 0.1f);
        // The figure includes the 3 dB trim, so the high-pass itself must take off more than 17
        // dB.
        EXPECT_LT (levelAt (50.0f, 10.0), -20.0f);
        // Fully down: 150 Hz low-pass; fully up: 2 kHz high-pass.
        EXPECT_LT (levelAt (0.0f, 1500.0), -3.0f - 35.0f);
        // 200 Hz is a decade below the cutoff, as 1500 Hz is a decade above the low-pass. A
        // first-order filter would reach only about 20 dB there, so 35 dB asks for a steeper one.
        EXPECT_LT (levelAt (100.0f, 200.0), -3.0f - 35.0f);
        EXPECT_NEAR (levelAt (100.0f, 12000.0), -3.0f, 0.5f);
    }

    TEST (ToneStage, MovingTheKnobRampsOverFiftyMilliseconds)
    {
        // The 50 ms ramp is 2400 samples, half of this block, so the cutoff has to move within the
        // block; one update per block would fail the checks below.
        constexpr int block = 4800; // 100 ms, one block
        auto processor = makeProcessor (rate, block);
        test::useNeutralVoices (*processor); // the tone stage's ramp, not the voice's level
        processor->prepareToPlay (rate, block);
        auto warm = tone (1500.0, block);
        test::processInBlocks (*processor, warm, block);

        setParameter (*processor, "Tone", 0.0f);
        auto audio = tone (1500.0, block);
        test::processInBlocks (*processor, audio, block);

        const auto early = windowRms (audio, 0, 0, 240);      // first 5 ms: still open
        const auto middle = windowRms (audio, 0, 1200, 1440); // around 25 ms: closing
        const auto late = windowRms (audio, 0, 3600, 4800);   // after 75 ms: closed at 150 Hz
        // The tone has an RMS of 0.354, and the 3 dB trim leaves about 0.25 while the filter is
        // open.
        EXPECT_GT (early, 0.2f);
        EXPECT_LT (middle, early);
        EXPECT_GT (middle, 10.0f * late);
        EXPECT_LT (late, 0.005f);
    }

    // The levels belong to the caller: process only raises them, and the reader clears them when
    // it takes a peak.
    TEST (BandMeter, SortsEnergyIntoBandsAndHoldsPeaks)
    {
        dsp::BandMeter meter;
        meter.prepare (rate);
        dsp::BandMeter::Levels levels{};

        // Returns the index of the loudest of the five bands; on a tie the lower one wins.
        const auto measure = [&] (double frequency, float amplitude)
        {
            for (auto& l : levels)
                l.store (0.0f);
            // Clears what the meter itself remembers of the last tone; the levels live outside it,
            // hence the loop above.
            meter.reset();
            const auto x = test::sine (frequency, rate, 9600, amplitude);
            meter.process (x.data(), x.data(), (int) x.size(), levels);
            int loudest = 0;
            for (int b = 1; b < 5; ++b)
                if (levels[(size_t) b].load() > levels[(size_t) loudest].load())
                    loudest = b;
            return loudest;
        };

        EXPECT_EQ (measure (40.0, 0.5f), 0);
        EXPECT_EQ (measure (8000.0, 0.5f), 4);

        // A quieter block never lowers a held peak; taking it (exchange with 0) does.
        measure (40.0, 0.5f);
        // The call above is made for the level it leaves behind, not for its result.
        const auto held = levels[0].load();
        const auto quiet = test::sine (40.0, rate, 4800, 0.01f);
        meter.process (quiet.data(), quiet.data(), (int) quiet.size(), levels);
        EXPECT_EQ (levels[0].load(), held);
        // One atomic step reads the peak and clears it, so a peak stored by another thread in
        // between cannot be lost.
        EXPECT_GT (levels[0].exchange (0.0f), 0.4f);
        EXPECT_EQ (levels[0].load(), 0.0f);
    }

    TEST (BandMeter, RunsOnlyWhileTheEditorAsksForIt)
    {
        auto processor = makeProcessor (rate, 512);
        processor->prepareToPlay (rate, 512);
        auto audio = tone (200.0, 512);
        juce::MidiBuffer midi;
        processor->processBlock (audio, midi);
        for (auto& l : processor->bandLevels())
            EXPECT_EQ (l.load(), 0.0f);

        // Takes effect with the next block, without another prepare.
        processor->meterEnabled() = true;
        audio = tone (200.0, 512);
        processor->processBlock (audio, midi);
        float total = 0.0f;
        for (auto& l : processor->bandLevels())
            total += l.load();
        // Summed over all bands, since this checks only that metering runs, not where 200 Hz
        // lands.
        EXPECT_GT (total, 0.05f);
    }
} // namespace
} // namespace torvane
