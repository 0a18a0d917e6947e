/*
 * Writes preset files into temporary folders, loads them with loadPresetFile and compares the
 * resulting parameter values with what a new processor holds. A successful load starts from the
 * defaults, keeps the current Out and applies the entries of the file, after translating older
 * IDs. A file that cannot be used leaves the values alone and prints one error line. The last test
 * feeds the well-formedness check directly with serialised trees, whole and cut short.
 */
#include "helpers/ProcessorHarness.h"
#include "helpers/TemporaryDirectory.h"
#include "processor/Parameters.h"
#include "processor/PresetFile.h"

#include <gtest/gtest.h>

#include <map>

namespace torvane
{
namespace
{
    using Entries = std::vector<std::pair<const char*, juce::var>>;

    // Produces the binary ValueTree form: a "Parameters" root with one "PARAM" child per entry, in
    // the order given. Values keep their var type, so a case can store an int, a double or text
    // under an ID.
    void writePreset (const juce::File& file, const Entries& entries)
    {
        juce::ValueTree tree ("Parameters");
        for (const auto& [id, value] : entries)
            tree.appendChild (juce::ValueTree ("PARAM", {{"id", id}, {"value", value}}), nullptr);
        // FileOutputStream appends to an existing file, so an old one has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        tree.writeToStream (out);
    }

    // Snapshot in plain units rather than 0 to 1, keyed by ID, so two processors can be compared
    // with a single map equality.
    std::map<juce::String, float> allValues (TorvaneProcessor& p)
    {
        std::map<juce::String, float> values;
        for (const auto& id : parameterIDs())
            values[id] = test::parameterValue (p, id);
        return values;
    }

    /** Records what the host is told, per parameter index. */
    struct HostListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            // The value arrives on the 0 to 1 scale, so Sound index 3 is recorded as 3 / 5 = 0.6.
            changes.emplace_back (index, value);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<std::pair<int, float>> changes;
    };

    struct LoadCase
    {
        // Becomes the test name suffix, so it must be unique in the suite and free of spaces and
        // punctuation.
        const char* name;
        Entries file;
        std::map<juce::String, float> expected; // parameters that must hold these values afterwards
    };

    class PresetLoading : public ::testing::TestWithParam<LoadCase>
    {
    };

    TEST_P (PresetLoading, LoadsAsExpected)
    {
        const auto& c = GetParam();
        test::TemporaryDirectory dir;
        const auto file = dir.file ("preset.tvz");
        writePreset (file, c.file);

        // These start values differ from the defaults, so a parameter the load failed to reset
        // shows up. In NoSoundEntryGivesWooly, Sound has to go from 1 to 3 and Drive from 40 to 0
        // although the file names neither.
        TorvaneProcessor processor;
        test::setParameter (processor, "Out", -5.0f); // whatever the user had
        test::setParameter (processor, "Sound", 1.0f);
        test::setParameter (processor, "Drive", 40.0f);

        // A failed load prints a line to stdout, so empty output shows that the file was accepted.
        testing::internal::CaptureStdout();
        processor.loadPresetFile (file);
        EXPECT_EQ (testing::internal::GetCapturedStdout(), "");

        TorvaneProcessor fresh;
        auto expected = allValues (fresh); // defaults ...
        expected["Out"] = -5.0f;           // ... but the output level is kept
        // Applied last so that a case can override a default. Parameters a case does not list are
        // still checked, against their defaults or the kept Out.
        for (const auto& [id, value] : c.expected)
            expected[id] = value;
        // Map equality compares floats exactly, with no tolerance.
        EXPECT_EQ (allValues (processor), expected);

        // Nothing retired survives in the store's state.
        for (const char* retired : {"DoomButton", "GritButton", "AcidButton", "FuzzyButton", "Warp", "WarpButton",
                                    "WarpGate", "Filter", "PedalModel", "onButton"})
            EXPECT_FALSE (findParameterEntry (processor.parameters.state, retired).isValid()) << retired;
    }

    // The Warp cases fix how the old second gate merges into Gate. With Sound 0, WarpGate 35
    // replaces Gate 10; with Sound 2, Gate stays 10; with Sound 0 and WarpButton but no WarpGate,
    // Gate becomes 0. In LegacyRenamesAll the old "Output" entry of 3 has no expected value
    // because Out still has to be -5 afterwards, and OnOff is left out because 1 is its default.
    INSTANTIATE_TEST_SUITE_P (
        Files, PresetLoading,
        ::testing::Values (
            LoadCase{"OutEntryIsOverwritten",
                     {{"Out", -20.0}, {"Drive", 30.0}, {"Sound", 2}},
                     {{"Drive", 30.0f}, {"Sound", 2.0f}}},
            LoadCase{"NoOutEntryKeepsOut", {{"Drive", 30.0}, {"Sound", 4}}, {{"Drive", 30.0f}, {"Sound", 4.0f}}},
            LoadCase{"NoSoundEntryGivesWooly", {{"Mix", 60}}, {{"Mix", 60.0f}}},
            LoadCase{
                "LegacyModelAndOnButton", {{"PedalModel", 2}, {"onButton", 0}}, {{"Sound", 2.0f}, {"OnOff", 0.0f}}},
            LoadCase{"LegacyRenamesAll",
                     {{"Filter", 20.0},
                      {"Output", 3.0},
                      {"OctDown", 11.0},
                      {"OctUp", 12.0},
                      {"RingMod", 13.0},
                      {"PedalModel", 5},
                      {"PedalFilter", 14.0},
                      {"PedalGate", 15.0},
                      {"onButton", 1},
                      {"Preamp", 1}},
                     {{"Tone", 20.0f},
                      {"Down", 11.0f},
                      {"Up", 12.0f},
                      {"Fat", 13.0f},
                      {"Sound", 5.0f},
                      {"Wah", 14.0f},
                      {"Gate", 15.0f},
                      {"Amp", 1.0f}}},
            LoadCase{"WarpGateFoldsIntoGateOnWarp",
                     {{"WarpButton", 1}, {"WarpGate", 35.0}, {"Gate", 10.0}, {"Sound", 0}},
                     {{"Gate", 35.0f}, {"Sound", 0.0f}}},
            LoadCase{"WarpGateIgnoredForOtherSounds",
                     {{"WarpButton", 1}, {"WarpGate", 35.0}, {"Gate", 10.0}, {"Sound", 2}},
                     {{"Gate", 10.0f}, {"Sound", 2.0f}}},
            LoadCase{"WarpWithoutWarpGateClearsGate",
                     {{"WarpButton", 1}, {"Gate", 10.0}, {"Sound", 0}},
                     {{"Gate", 0.0f}, {"Sound", 0.0f}}},
            LoadCase{"OldWarpSwitchAndOldGateName",
                     {{"Warp", 1}, {"WarpGate", 22.0}, {"PedalGate", 10.0}},
                     {{"Gate", 22.0f}}}, // no Sound entry counts as Warp for the fold, then Sound is Wooly
            LoadCase{"RetiredSwitchesDropped",
                     {{"DoomButton", 1}, {"GritButton", 1}, {"AcidButton", 0}, {"FuzzyButton", 1}, {"Tone", 70.0}},
                     {{"Tone", 70.0f}}},
            LoadCase{"UnknownIdsIgnoredAndTextCountsAsZero",
                     {{"Sparkle", 3.0}, {"Fat", "lots"}, {"Up", 44.5}},
                     {{"Fat", 0.0f}, {"Up", 44.5f}}}),
        [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

    // Sound already sits at its default of 3 in a new processor, so comparing values before and
    // after could not show whether the host was told. The listener records the notification
    // itself.
    TEST (PresetFiles, SoundIsAnnouncedAgainWhenTheFileHasNone)
    {
        test::TemporaryDirectory dir;
        const auto file = dir.file ("noSound.tvz");
        writePreset (file, {{"Drive", 12.0}});

        TorvaneProcessor processor;
        const auto soundIndex = processor.parameters.getParameter ("Sound")->getParameterIndex();
        HostListener host;
        processor.addListener (&host);
        processor.loadPresetFile (file);
        // The listener is destroyed before the processor, so it has to be unregistered while both
        // exist.
        processor.removeListener (&host);

        const auto told = std::count_if (host.changes.begin(), host.changes.end(),
                                         [&] (const auto& c) { return c.first == soundIndex && c.second == 0.6f; });
        // At least one matching notification is required; repeated ones are allowed.
        EXPECT_GE (told, 1);
    }

    TEST (PresetFiles, MissingFileAndGarbageChangeNothing)
    {
        test::TemporaryDirectory dir;
        TorvaneProcessor processor;
        test::setParameter (processor, "Drive", 22.0f);
        test::setParameter (processor, "Sound", 5.0f);
        // Drive and Sound were moved off their defaults first, so a reset to defaults would be
        // noticed as well as a partly applied file.
        const auto before = allValues (processor);

        // A folder is no preset, even one named like a preset file.
        dir.file ("folder.tvz").createDirectory();
        std::vector<juce::File> files{dir.file ("does-not-exist.tvz"), dir.file ("folder.tvz")};
        // Files that fuzzing found making the framework's reader misbehave, and a few by hand.
        for (const auto& f :
             juce::File (TORVANE_TEST_DATA_DIR "/presets/malformed").findChildFiles (juce::File::findFiles, false))
            files.push_back (f);
        // Two entries are added by hand, so this requires at least four files from the data
        // folder. With a wrong folder path the loop would otherwise pass having tested almost
        // nothing.
        ASSERT_GT (files.size(), 5u);

        // One processor serves all files, so a change made by any of them also fails the
        // comparisons after it.
        for (const auto& file : files)
        {
            SCOPED_TRACE (file.getFileName().toStdString());
            testing::internal::CaptureStdout();
            processor.loadPresetFile (file);
            EXPECT_EQ (testing::internal::GetCapturedStdout(), "LOAD PRESET ERROR\n");
            EXPECT_EQ (allValues (processor), before);
        }
    }

    TEST (PresetFiles, EmptyFileResetsEverythingButOut)
    {
        test::TemporaryDirectory dir;
        const auto file = dir.file ("empty.tvz");
        // A file of zero bytes counts as a preset without entries, unlike the malformed files
        // above, which change nothing.
        file.create();

        TorvaneProcessor processor;
        for (const auto& id : parameterIDs())
        {
            auto* p = processor.parameters.getParameter (id);
            // 0.9 is a host position, which puts Mix at 90 instead of 100 and Tone at 90 instead
            // of 50.
            p->setValueNotifyingHost (0.9f);
        }
        // Read back after the change, so the expectation uses the value as the store holds it.
        const auto out = test::parameterValue (processor, "Out");

        processor.loadPresetFile (file);
        TorvaneProcessor fresh;
        auto expected = allValues (fresh);
        expected["Out"] = out;
        EXPECT_EQ (allValues (processor), expected);
    }

    TEST (PresetFiles, WellFormednessCheckAcceptsWhatTheFrameworkWrites)
    {
        // The properties go through the different value kinds a var can be written as, because
        // each has its own encoding that the check has to step over correctly.
        juce::ValueTree tree ("Parameters");
        tree.setProperty ("undefined", juce::var::undefined(), nullptr);
        tree.setProperty ("void", juce::var(), nullptr);
        // Too large for 32 bits, so it needs the 64-bit encoding.
        tree.setProperty ("int64", (juce::int64) 1 << 40, nullptr);
        tree.setProperty ("bool", true, nullptr);
        // The inner array makes the check descend into values inside values, as the nested child
        // below does for trees.
        tree.setProperty ("array", juce::Array<juce::var>{1, "two", 3.0, juce::Array<juce::var>{false}}, nullptr);
        tree.setProperty ("binary", juce::MemoryBlock ("abc", 3), nullptr);
        auto child = juce::ValueTree ("PARAM", {{"id", "Drive"}, {"value", 12.5}});
        child.appendChild (juce::ValueTree ("Nested"), nullptr);
        tree.appendChild (child, nullptr);

        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        EXPECT_TRUE (isWellFormedValueTree (out.getData(), out.getDataSize()));

        // Every truncation of it is refused.
        for (size_t n = 0; n < out.getDataSize(); ++n)
            EXPECT_FALSE (isWellFormedValueTree (out.getData(), n)) << n;
    }
} // namespace
} // namespace torvane
