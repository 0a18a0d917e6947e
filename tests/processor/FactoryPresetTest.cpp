// The shipped preset set: it installs with the bundle, every file loads, and none of
// them ships silent or blasting on material of its own category.
#include "helpers/ProcessorHarness.h"
#include "helpers/Signals.h"
#include "helpers/TemporaryDirectory.h"
#include "processor/PresetFile.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace torvane
{
namespace
{
    constexpr double rate = 48000.0;

    std::vector<juce::File> factoryPresets()
    {
        // Looks in this one folder, not below it. Sorting gives the parameterised tests a stable
        // order whatever order the file system reports.
        auto files = juce::File (TORVANE_FACTORY_PRESETS).findChildFiles (juce::File::findFiles, false, "*.tvz");
        files.sort();
        return {files.begin(), files.end()};
    }

    /** Two seconds of material that suits the preset's category (first character of its name). */
    std::vector<float> materialFor (juce::juce_wchar category)
    {
        const auto n = (int) (2.0 * rate);
        std::vector<float> x ((size_t) n, 0.0f);
        // Mixes a note into the buffer, adding where notes overlap and cutting off what runs past
        // the end. The last guitar note starts at 1.65 s and lasts 0.6 s, so its final 0.25 s is
        // dropped.
        const auto addNote = [&] (double start, double frequency, float amplitude, double seconds)
        {
            const auto note = test::pluck (frequency, rate, (int) (seconds * rate), amplitude);
            const auto offset = (size_t) (start * rate);
            for (size_t i = 0; i < note.size() && offset + i < x.size(); ++i)
                x[offset + i] += note[i];
        };

        switch (category)
        {
            case '1': // bass
                for (int k = 0; k < 4; ++k)
                    addNote (0.5 * k, 55.0 * std::pow (2.0, k / 12.0 * 5), 0.6f, 0.5);
                break;
            case '2': // a sustained synth-like tone: bright, steady harmonics
                // Ten harmonics of 130.81 Hz, each at 0.25 / h, so the tone reaches up to about
                // 1308 Hz and does not decay.
                for (int i = 0; i < n; ++i)
                    for (int h = 1; h <= 10; ++h)
                        x[(size_t) i] += 0.25f / (float) h * (float) std::sin (test::twoPi * 130.81 * h * i / rate);
                break;
            case '3': // kick and noisy snare hits
                // Eight hits a quarter of a second apart, kicks on even k and noise on odd k. The
                // last one ends at 1.75 + 0.2 = 1.95 s, inside the buffer.
                for (int k = 0; k < 8; ++k)
                {
                    const auto start = (size_t) (0.25 * k * rate);
                    // Seeded with the hit number, so the noise is the same in each run and the
                    // measured levels are repeatable.
                    juce::Random random (k);
                    for (size_t i = 0; i < (size_t) (0.2 * rate) && start + i < x.size(); ++i)
                    {
                        const auto t = (double) i / rate;
                        x[start + i] +=
                            k % 2 == 0
                                ? 0.8f * (float) (std::sin (test::twoPi * (50.0 + 80.0 * std::exp (-t * 30.0)) * t) *
                                                  std::exp (-t * 12.0))
                                : 0.4f * (random.nextFloat() * 2.0f - 1.0f) * (float) std::exp (-t * 25.0);
                    }
                }
                break;
            case '4': // a piano-like chord
                for (double f : {261.63, 329.63, 392.0})
                    addNote (0.0, f, 0.3f, 2.0);
                break;
            default: // guitar and everything else: a plucked phrase
                for (int k = 0; k < 6; ++k)
                    addNote (0.33 * k, 82.41 * std::pow (2.0, (k * 5 % 12) / 12.0), 0.5f, 0.6);
                break;
        }
        return x;
    }

    TEST (FactoryPresets, ShipInsideTheBundleInEveryCategory)
    {
        const auto files = factoryPresets();
        // Six categories of at least six presets make 36. This also catches an empty folder, which
        // would leave the parameterised test below with nothing to run.
        EXPECT_GE (files.size(), 36u);

        std::map<juce::juce_wchar, int> perCategory;
        for (const auto& f : files)
            ++perCategory[f.getFileName()[0]];
        for (juce::juce_wchar c : {'0', '1', '2', '3', '4', '5'})
            EXPECT_GE (perCategory[c], 6) << "category " << (char) c;
        // Looking up a missing category above inserts it with a count of 0, so all six keys exist
        // by now. A size beyond 6 means some file name starts with another character.
        EXPECT_EQ (perCategory.size(), 6u) << "every preset belongs to a category";

        const auto installed = juce::File (TORVANE_VST3_BUNDLE).getChildFile ("Contents/Resources/Presets");
        EXPECT_EQ ((size_t) installed.findChildFiles (juce::File::findFiles, false, "*.tvz").size(), files.size());
    }

    TEST (FactoryPresets, TogetherTheyUseEveryVoiceAndEveryControl)
    {
        // Gathers, for each parameter id, the distinct values found across the presets.
        std::map<juce::String, std::set<float>> seen;
        for (const auto& file : factoryPresets())
        {
            juce::ValueTree tree;
            ASSERT_TRUE (readPresetTree (file, tree)) << file.getFileName();
            for (const auto& entry : tree)
                seen[entry["id"].toString()].insert ((float) entry["value"]);
        }

        // Compared as a whole set, so a voice that no preset uses fails, and so does a value
        // outside 0 to 5.
        EXPECT_EQ (seen["Sound"], (std::set<float>{0, 1, 2, 3, 4, 5}));
        TorvaneProcessor defaults;
        for (const char* id : {"Drive", "Mix", "Down", "Up", "Fat", "Body", "Wah", "Gate", "OnOff", "Amp", "Tone"})
        {
            const auto value = test::parameterValue (defaults, id);
            // An id that appears in no preset has an empty set, for which any_of is false, so it
            // fails as well.
            EXPECT_TRUE (std::any_of (seen[id].begin(), seen[id].end(), [&] (float v) { return v != value; }))
                << id << " never moves from its default";
        }
    }

    class FactoryPreset : public ::testing::TestWithParam<juce::File>
    {
    };

    TEST_P (FactoryPreset, LoadsAndRendersItsInstrumentAtASaneLevel)
    {
        const auto& file = GetParam();
        auto processor = test::makeProcessor (rate, 512);
        // Anything printed while loading fails the test. The capture has to be ended by
        // GetCapturedStdout() before another one can start.
        testing::internal::CaptureStdout();
        processor->loadPresetFile (file);
        EXPECT_EQ (testing::internal::GetCapturedStdout(), "");
        processor->prepareToPlay (rate, 512);

        // The first character of the file name picks the material, so a bass preset is judged on
        // bass notes and a drum preset on hits.
        const auto dry = materialFor (file.getFileName()[0]);
        auto audio = test::toBuffer (dry, dry);
        test::processInBlocks (*processor, audio, 512);

        ASSERT_TRUE (test::allFinite (audio));
        const auto dryDb = test::rmsDb (dry.data(), (int) dry.size());
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto wetDb = test::rmsDb (audio.getReadPointer (ch), audio.getNumSamples());
            // 6 dB is about a factor of two, so a dry RMS of 0.1 allows roughly 0.05 to 0.2 in
            // each channel, measured over the full two seconds.
            EXPECT_NEAR (wetDb, dryDb, 6.0f) << "channel " << ch;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Shipped, FactoryPreset, ::testing::ValuesIn (factoryPresets()),
                              [] (const auto& paramInfo)
                              {
                                  // GoogleTest accepts letters and digits in these names and needs
                                  // them to be unique. Spaces and punctuation are dropped, so "1
                                  // Low-End" becomes "1LowEnd", and two files that differ just in
                                  // punctuation would clash.
                                  return paramInfo.param.getFileNameWithoutExtension()
                                      .retainCharacters (
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                      .toStdString();
                              });
} // namespace
} // namespace torvane
