/*
 * Checks how a voice library turns named weight files into per-voice models. The first test feeds
 * it from an in-memory map holding good, mismatched, truncated and incomplete sets, then reads
 * back which voices got weights and which files were reported. The second takes the sets compiled
 * into the binary and compares their presence with the files in the resource folder.
 */
#include "dsp/voice/VoiceLibrary.h"
#include "dsp/voices/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace torvane::dsp
{
namespace
{
    /** A library built from test weight files placed under chosen resource names. */
    struct Fixture
    {
        std::map<juce::String, juce::MemoryBlock> files;

        // The callback captures this and returns pointers into the map's blocks, so the fixture
        // must outlive any use of it and its files must not change meanwhile.
        VoiceLibrary build() const
        {
            return VoiceLibrary (
                [this] (const char* name, size_t& size) -> const void*
                {
                    const auto it = files.find (name);
                    // A null return with size untouched is how an absent resource is told apart
                    // from a damaged one.
                    if (it == files.end())
                        return nullptr;
                    size = it->second.getSize();
                    return it->second.getData();
                });
        }
    };

    TEST (VoiceLibrary, LoadsCompleteSetsAndRefusesWrongOrBrokenOnes)
    {
        const auto drive = test::readVoiceTestData ("test_drive_lstm.tvw");
        const auto features = test::readVoiceTestData ("test_feature_lstm.tvw");
        const auto eq = test::readVoiceTestData ("test_neural_eq.tvw");
        // Dropping the last seven bytes leaves the start of the file intact, so only a check
        // against its length can catch it.
        juce::MemoryBlock truncated (drive.getData(), drive.getSize() - 7);

        Fixture f;
        f.files["fuzz.tvw"] = drive;      // fine
        f.files["mouse.tvw"] = features;  // a feature model where a drive model belongs
        f.files["wooly.tvw"] = truncated; // broken file
        f.files["saw.tvw"] = features;    // fine, with its equaliser
        f.files["saw_eq.tvw"] = eq;
        f.files["bassy.tvw"] = features; // equaliser missing

        const auto library = f.build();
        EXPECT_NE (library.weightsFor (1).model, nullptr);
        EXPECT_EQ (library.weightsFor (1).eq, nullptr);
        EXPECT_EQ (library.weightsFor (2).model, nullptr);
        EXPECT_EQ (library.weightsFor (3).model, nullptr);
        EXPECT_NE (library.weightsFor (4).model, nullptr);
        EXPECT_NE (library.weightsFor (4).eq, nullptr);
        // The feature file itself loads for voice 4, so a null model here shows that a missing
        // equaliser withholds the whole set.
        EXPECT_EQ (library.weightsFor (5).model, nullptr);
        EXPECT_EQ (library.weightsFor (0).model, nullptr);

        const auto problems = library.getProblems().joinIntoString ("\n");
        EXPECT_EQ (library.getProblems().size(), 3) << problems;
        for (const char* name : {"mouse.tvw", "wooly.tvw", "bassy.tvw"})
            EXPECT_TRUE (problems.contains (name)) << problems;
    }

    TEST (VoiceLibrary, EmbeddedSetsAllLoad)
    {
        // Whatever is compiled in must load cleanly: a broken export never ships silently.
        const auto& library = VoiceLibrary::embedded();
        EXPECT_TRUE (library.getProblems().isEmpty()) << library.getProblems().joinIntoString ("\n");
        const auto embedded = juce::File (TORVANE_TEST_DATA_DIR)
                                  .getParentDirectory()
                                  .getParentDirectory()
                                  .getChildFile ("Resources/voices");
        for (int voice = 1; voice <= 5; ++voice)
        {
            const auto shipped = embedded.getChildFile (VoiceLibrary::modelFiles[voice]).existsAsFile();
            // Compares both ways: a file left out of the build fails, and so does an embedded set
            // with no file in the folder.
            EXPECT_EQ (library.weightsFor (voice).model != nullptr, shipped) << VoiceLibrary::modelFiles[voice];
        }
    }
} // namespace
} // namespace torvane::dsp
