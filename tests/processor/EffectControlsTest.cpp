// Each effect control is audible through the whole processor, in the way its
// stage promises, measured against the same render with the control at rest.
#include "helpers/Measure.h"
#include "helpers/ProcessorHarness.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <functional>

namespace torvane
{
namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double fundamental = 220.0;

    struct Setting
    {
        const char* id;
        float value;
    };

    juce::AudioBuffer<float> render (std::initializer_list<Setting> settings)
    {
        auto processor = test::makeProcessor (rate, blockSize);
        test::useNeutralVoices (*processor); // what each effect adds, whatever the voice does
        for (const auto& s : settings)
            test::setParameter (*processor, s.id, s.value);
        processor->prepareToPlay (rate, blockSize);

        const int n = (int) (1.5 * rate);
        const auto tone = test::sine (fundamental, rate, n, 0.3f);
        auto audio = test::toBuffer (tone, tone);
        test::processInBlocks (*processor, audio, blockSize);
        return audio;
    }

    // Measurements over the last half second, after every 0.5 s ramp has run out.
    constexpr int tail = (int) (0.5 * rate);
    const float* settled (const juce::AudioBuffer<float>& audio, int ch = 0)
    {
        return audio.getReadPointer (ch, audio.getNumSamples() - tail);
    }

    double levelAt (const juce::AudioBuffer<float>& audio, double frequency)
    {
        return test::toneDb (settled (audio), tail, frequency, rate);
    }

    double sideToMidDb (const juce::AudioBuffer<float>& audio)
    {
        std::vector<float> side ((size_t) tail), mid ((size_t) tail);
        for (int i = 0; i < tail; ++i)
        {
            side[(size_t) i] = 0.5f * (settled (audio, 0)[i] - settled (audio, 1)[i]);
            mid[(size_t) i] = 0.5f * (settled (audio, 0)[i] + settled (audio, 1)[i]);
        }
        return test::rmsDb (side.data(), tail) - test::rmsDb (mid.data(), tail);
    }

    // A render with the control moved, one without, and what the control added
    // (left channel). Up, Down and Body add their paths to the voiced signal and
    // everything after them is linear, so the difference is what they produced,
    // whatever the voice itself does to the tone.
    struct Renders
    {
        juce::AudioBuffer<float> off, on;
        std::vector<float> added = std::vector<float> ((size_t) tail);
        double addedRelativeDb = 0.0; // RMS of the difference against the render without the control

        explicit Renders (Setting setting)
            : off (render ({}))
            , on (render ({setting}))
        {
            for (int i = 0; i < tail; ++i)
                added[(size_t) i] = settled (on)[i] - settled (off)[i];
            addedRelativeDb = test::rmsDb (added.data(), tail) - test::rmsDb (settled (off), tail);
        }
    };

    struct ControlCase
    {
        const char* name;
        Setting on;
        std::function<void (const Renders&)> expectAudible;
    };

    const ControlCase controlCases[] = {
        {"UpAddsTheOctaveAbove",
         {"Up", 100.0f},
         [] (const Renders& r)
         {
             EXPECT_NEAR (test::peakFrequency (r.added.data(), tail, rate), 2.0 * fundamental, 2.0);
             EXPECT_GT (r.addedRelativeDb, -10.0);
         }},
        {"DownAddsTheOctaveBelow",
         {"Down", 100.0f},
         [] (const Renders& r)
         {
             EXPECT_NEAR (test::peakFrequency (r.added.data(), tail, rate), 0.5 * fundamental, 1.0);
             EXPECT_GT (r.addedRelativeDb, -10.0);
         }},
        {"BodyAddsASaturatedCopy",
         {"Body", 0.0f},
         [] (const Renders& r)
         {
             const auto third = test::toneDb (r.added.data(), tail, 3.0 * fundamental, rate) -
                                test::toneDb (r.added.data(), tail, fundamental, rate);
             EXPECT_GT (third, -30.0) << "odd harmonics of the soft clip";
             EXPECT_GT (r.addedRelativeDb, -10.0);
         }},
        {"FatWidensTheImage",
         {"Fat", 100.0f},
         [] (const Renders& r)
         {
             // Identical channels in: without "Fat" they stay identical.
             EXPECT_LT (sideToMidDb (r.off), -100.0);
             EXPECT_GT (sideToMidDb (r.on), -30.0);
         }},
        {"AmpChangesWhatTheVoiceHears",
         {"Amp", 1.0f},
         [] (const Renders& r)
         {
             EXPECT_GT (r.addedRelativeDb, -10.0);
             EXPECT_GT (levelAt (r.on, fundamental), levelAt (r.off, fundamental)) << "9.5 dB of make-up gain";
         }},
    };

    class EffectControl : public ::testing::TestWithParam<ControlCase>
    {
    };

    TEST_P (EffectControl, IsAudibleThroughTheProcessor)
    {
        const auto& c = GetParam();
        const Renders renders (c.on);
        ASSERT_TRUE (test::allFinite (renders.on));
        RecordProperty ("addedRelativeDb", std::to_string (renders.addedRelativeDb));
        c.expectAudible (renders);
    }

    INSTANTIATE_TEST_SUITE_P (Controls, EffectControl, ::testing::ValuesIn (controlCases),
                              [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

    TEST (EffectControls, OctaveDownBypassesTheToneStage)
    {
        // With "Tone" at 100 the high-pass sits at 2 kHz: the voiced 220 Hz tone is
        // cut hard, the 110 Hz sub-octave (added after the tone stage) is not.
        const auto neutral = render ({{"Down", 100.0f}});
        const auto bright = render ({{"Down", 100.0f}, {"Tone", 100.0f}});

        EXPECT_LT (levelAt (bright, fundamental), levelAt (neutral, fundamental) - 30.0);
        EXPECT_NEAR (levelAt (bright, fundamental / 2), levelAt (neutral, fundamental / 2), 1.0);
    }

    TEST (EffectControls, AllAtRestLeaveTheChainAsItWas)
    {
        // Stages that are off or settled at 0 must not touch the signal at all:
        // after a trip up and back down the output matches a render that never moved.
        // The Warp voice forgets its history within the render; a recurrent voice might not.
        auto processor = test::makeProcessor (rate, blockSize);
        auto untouched = test::makeProcessor (rate, blockSize);
        for (auto* p : {processor.get(), untouched.get()})
        {
            test::setParameter (*p, "Sound", 0.0f);
            p->prepareToPlay (rate, blockSize);
        }

        const int n = (int) (2.0 * rate);
        const auto tone = test::sine (fundamental, rate, n, 0.3f);
        auto moved = test::toBuffer (tone, tone);
        auto still = moved;

        for (const auto* id : {"Up", "Down", "Fat"})
            test::setParameter (*processor, id, 80.0f);
        test::setParameter (*processor, "Body", -10.0f);
        test::setParameter (*processor, "Amp", 1.0f);
        test::processInBlocks (*processor, moved, blockSize);
        test::processInBlocks (*untouched, still, blockSize);

        for (const auto* id : {"Up", "Down", "Fat"})
            test::setParameter (*processor, id, 0.0f);
        test::setParameter (*processor, "Body", -40.0f);
        test::setParameter (*processor, "Amp", 0.0f);
        test::processInBlocks (*processor, moved, blockSize); // ramps and fades run out
        test::processInBlocks (*untouched, still, blockSize);

        auto a = test::toBuffer (tone, tone);
        auto b = a;
        test::processInBlocks (*processor, a, blockSize);
        test::processInBlocks (*untouched, b, blockSize);

        // The tone stage and mixer carry state from the different history, so
        // compare after they have forgotten it: the last half second.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = n - tail; i < n; ++i)
                ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-6f) << "channel " << ch << " sample " << i;
    }
} // namespace
} // namespace torvane
