// What a plug-in validator does to automatable parameters: values outside 0..1 and
// non-finite ones through setValue, from several threads while audio runs and the editor is
// open, and getText / getValueForText on odd values and strings. None of it may crash, reach
// the audio as a non-finite or out-of-range number, or hand the host a non-finite value.
#include "helpers/MessagePump.h"
#include "helpers/ProcessorHarness.h"
#include "helpers/Signals.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace torvane
{
namespace
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // A bound against a runaway chain, not a loudness target: 16 is about 24 dB above full scale.
    constexpr float outputLimit = 16.0f;

    // Prepares and renders in one go, so the parameters under test must be set before the call.
    // Both processors of a pair get the same input and block size here, which the sample-by-sample
    // comparison relies on.
    juce::AudioBuffer<float> render (TorvaneProcessor& processor)
    {
        processor.setRateAndBufferSizeDetails (48000.0, 256);
        processor.prepareToPlay (48000.0, 256);
        auto audio = test::toBuffer (test::pluck (110.0, 48000.0, 4800), test::sine (330.0, 48000.0, 4800, 0.4f));
        test::processInBlocks (processor, audio, 256);
        return audio;
    }

    // Values that reach setValue from hosts and validators, and what each must amount to:
    // a number outside 0..1 is the nearest end, a NaN is the parameter's default.
    struct Hostile
    {
        const char* name;
        float value;
    };
    // The list covers numbers just outside the range, a huge finite one, both infinities and NaN.
    // The threads test draws from it too.
    const Hostile hostileValues[] = {{"NaN", nan}, {"-inf", -inf}, {"+inf", inf}, {"-1", -1.0f}, {"2", 2.0f},
                                     {"1e30", 1.0e30f}};

    // As a VST3 wrapper delivers a host's value: set, then tell the listeners (the store among them).
    void hostSets (juce::AudioProcessorParameter& p, float value)
    {
        // The listeners are handed the raw value, not what the parameter made of it, so a hostile
        // number arrives by two routes and both have to cope with it.
        p.setValue (value);
        p.sendValueChangedMessageToListeners (value);
    }

    float meaningOf (juce::AudioProcessorParameter& p, float hostile)
    {
        // NaN has to be taken out first: comparisons with it are false, so the limiter below would
        // hand it straight back.
        if (std::isnan (hostile))
            return p.getDefaultValue();
        // For example, -inf and -1 become 0, while 2, 1e30 and +inf become 1.
        return juce::jlimit (0.0f, 1.0f, hostile);
    }

    TEST (HostParameterAbuse, HostileValuesReachTheAudioAsTheNearestLegalOne)
    {
        for (const auto& id : parameterIDs())
        {
            for (const auto& hostile : hostileValues)
            {
                SCOPED_TRACE (id + " = " + hostile.name);
                // A fresh pair for each case keeps one hostile value from leaking into the next,
                // so a failure belongs to the parameter and value in the trace.
                TorvaneProcessor abused, reference;
                auto* p = abused.parameters.getParameter (id);
                auto* q = reference.parameters.getParameter (id);
                hostSets (*p, hostile.value);
                // The reference takes the same set-and-notify route with the legal value, which
                // leaves the value itself as the one difference between the two.
                hostSets (*q, meaningOf (*q, hostile.value));
                // This also catches a NaN that was kept, since NaN is not equal to anything,
                // itself included.
                EXPECT_EQ (p->getValue(), q->getValue()) << "what the host reads back";

                const auto a = render (abused);
                const auto b = render (reference);
                ASSERT_TRUE (test::allFinite (a));
                EXPECT_LE (a.getMagnitude (0, a.getNumSamples()), outputLimit);
                // No tolerance: once the value is made legal, both processors have the same
                // settings and must give the same samples. That needs rendering to be repeatable.
                // The assertion ends the whole test at the first difference instead of reporting
                // thousands.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < a.getNumSamples(); ++i)
                        ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << ", sample " << i;
            }
        }
    }

    TEST (HostParameterAbuse, TextOfOddValuesAndValuesOfOddTextStayFinite)
    {
        TorvaneProcessor processor;
        // Besides the hostile values, this has negative zero and 1e-40, which is below the
        // smallest normal float.
        const float values[] = {nan, -inf, inf, -1.0f, 2.0f, 1.0e30f, -0.0f, 1.0e-40f, 0.0f, 0.5f, 1.0f};
        // Some of these overflow when parsed: 1e999 and the 400 nines exceed even a double, while
        // 3.4e38 still just fits a float.
        const juce::String texts[] = {"", "nan", "NaN %", "inf", "-inf", "1e999", "-1e999", "0x10", "  50 %", "%%%",
                                      juce::String::fromUTF8 ("\xc3\xa9t\xc3\xa9"), juce::String::repeatedString ("9", 400),
                                      "-", ".", "1e-45", "Fuzz", "on", "OFF", "-0", "3.4e38", "\t\n"};

        for (auto* p : processor.getParameters())
        {
            SCOPED_TRACE (p->getName (64));
            for (const auto v : values)
            {
                const auto text = p->getText (v, 1024);
                EXPECT_TRUE (text.isNotEmpty()) << "text of " << v;
                // The text is parsed back, but closeness to v is not asked for, as v may itself be
                // out of range or no number. The result must merely be a legal value.
                const auto back = p->getValueForText (text);
                EXPECT_TRUE (std::isfinite (back) && back >= 0.0f && back <= 1.0f) << "'" << text << "' reads as " << back;
            }
            for (const auto& text : texts)
            {
                const auto v = p->getValueForText (text);
                EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << "'" << text << "' reads as " << v;
            }
        }
    }

    TEST (HostParameterAbuse, SeveralThreadsSettingAndReadingWhileAudioRuns)
    {
        TorvaneProcessor processor;
        processor.setRateAndBufferSizeDetails (44100.0, 128);
        processor.prepareToPlay (44100.0, 128);
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

        // The audio thread captures these by reference, so it must be joined before they go out of
        // scope. It counts its findings, and the main thread judges them after the join.
        std::atomic<bool> running{true};
        std::atomic<int> blocks{0}, nonFinite{0}, loud{0};
        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> io (2, 128);
                juce::MidiBuffer midi;
                double phase = 0.0;
                while (running)
                {
                    // processBlock works in place, so the input is written afresh each time;
                    // otherwise the last output would be fed back in.
                    for (int i = 0; i < 128; ++i, phase += 0.05)
                    {
                        io.setSample (0, i, 0.7f * (float) std::sin (phase));
                        io.setSample (1, i, 0.5f);
                    }
                    processor.processBlock (io, midi);
                    nonFinite += test::allFinite (io) ? 0 : 1;
                    loud += io.getMagnitude (0, 128) > outputLimit ? 1 : 0;
                    ++blocks;
                }
            });

        // Validator threads: setValue with anything, then read the text back and parse it.
        std::vector<std::thread> hosts;
        for (int t = 0; t < 3; ++t)
        {
            hosts.emplace_back (
                [&processor, t]
                {
                    // A seed per thread makes each thread's draws repeatable, though not how the
                    // threads interleave.
                    juce::Random random (100 + t);
                    const auto& params = processor.getParameters();
                    for (int k = 0; k < 3000; ++k)
                    {
                        auto* p = params[random.nextInt (params.size())];
                        // About one value in five is hostile; the rest are legal, so the
                        // parameters keep moving through their normal range as well.
                        const auto v = random.nextInt (5) == 0
                                           ? hostileValues[random.nextInt ((int) std::size (hostileValues))].value
                                           : random.nextFloat();
                        if (random.nextBool())
                            hostSets (*p, v);
                        else
                            p->setValueNotifyingHost (v);
                        // The results are dropped on purpose: another thread may change the
                        // parameter between the calls, so no particular text or value can be
                        // expected here.
                        p->getValueForText (p->getText (p->getValue(), 64));
                        p->getText (v, 8);
                    }
                });
        }
        // Audio keeps running until the last setter is done. This thread is blocked meanwhile, so
        // it pumps messages only afterwards.
        for (auto& h : hosts)
            h.join();
        test::pumpMessages (100); // the editor takes in whatever the store holds now
        running = false;
        audio.join();
        // The editor belongs to the processor's lifetime and must be gone before the processor is
        // destroyed.
        editor.reset();

        // Without this, the two zero counts below would also pass if no block had ever run.
        EXPECT_GT (blocks.load(), 0);
        EXPECT_EQ (nonFinite.load(), 0);
        EXPECT_EQ (loud.load(), 0);
    }
} // namespace
} // namespace torvane
