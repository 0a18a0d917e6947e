// The preset compiler turns the readable source into files; mistakes in the source stop the build.
#include "helpers/ProcessorHarness.h"
#include "helpers/ProgramRun.h"
#include "helpers/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace torvane
{
namespace
{
    // Sets twelve parameters, all but Out. The refusal cases edit this text by search and replace,
    // so the spelling of the lines they look for matters: if "Drive = 22.5" changed here, the
    // replacement would find nothing and the source would stay valid.
    const char* const fullPreset = "Sound = Fuzz\nDrive = 22.5\nMix = 80\nDown = 0\nUp = 10\nFat = 0\nBody = -12\n"
                                   "Wah = 50\nGate = 5\nOnOff = 1\nAmp = 1\nTone = 44\n";

    // Runs the compiler as a separate process, with the source file and the output folder as its
    // arguments. The results land under dir, so dir has to live until they have been read.
    test::ProgramRun compile (const test::TemporaryDirectory& dir, const juce::String& source)
    {
        const auto file = dir.file ("presets.txt");
        file.replaceWithText (source);
        return test::runProgram (TORVANE_PRESETC_EXE, {file.getFullPathName(), dir.file ("out").getFullPathName()}, 30000);
    }

    // The section name becomes the file name, so [0Test Lead] is read back from "0Test Lead.tvz".
    // Voice names turn into numbers on the way: Fuzz loads as 1, Bassy as 5.
    TEST (PresetCompiler, WritesFilesThatLoadWithTheWrittenValues)
    {
        test::TemporaryDirectory dir;
        const auto result =
            compile (dir, juce::String ("# comment\n[0Test Lead]\nabout = A test.\n") + fullPreset +
                              "\n[1Other]\nabout = Another.\n" + juce::String (fullPreset).replace ("Fuzz", "Bassy"));
        ASSERT_EQ (result.exitCode, 0) << result.output;

        TorvaneProcessor processor;
        processor.loadPresetFile (dir.file ("out/0Test Lead.tvz"));
        EXPECT_FLOAT_EQ (test::parameterValue (processor, "Sound"), 1.0f);
        EXPECT_FLOAT_EQ (test::parameterValue (processor, "Drive"), 22.5f);
        EXPECT_FLOAT_EQ (test::parameterValue (processor, "Body"), -12.0f);
        EXPECT_FLOAT_EQ (test::parameterValue (processor, "Amp"), 1.0f);
        EXPECT_FLOAT_EQ (test::parameterValue (processor, "Tone"), 44.0f);
        // Loaded into the same processor, so Sound has to move from 1 to 5.
        processor.loadPresetFile (dir.file ("out/1Other.tvz"));
        EXPECT_FLOAT_EQ (test::parameterValue (processor, "Sound"), 5.0f);
    }

    TEST (PresetCompiler, RefusesMistakesInTheSource)
    {
        // A valid source to start from; most cases spoil it in one place, so that the complaint
        // can be traced to that mistake.
        const juce::String ok = juce::String ("[0A]\nabout = x\n") + fullPreset;
        const struct
        {
            const char* what;
            juce::String source;
            // A fragment looked up in the program's output, which has to keep this wording.
            const char* message;
        } cases[] = {
            {"unknown parameter", ok + "Sparkle = 3\n", "unknown or not presettable parameter Sparkle"},
            {"Out is never stored", ok + "Out = -3\n", "not presettable parameter Out"},
            {"missing parameter", ok.replace ("Tone = 44\n", ""), "missing Tone"},
            {"out of range", ok.replace ("Drive = 22.5", "Drive = 80"), "must lie between"},
            {"unknown voice", ok.replace ("Fuzz", "Kazoo"), "takes one of"},
            {"no description", ok.replace ("about = x\n", ""), "about"},
            {"twice the same key", ok + "Mix = 10\n", "Mix is set twice"},
            {"twice the same name", ok + "\n" + ok, "two presets named 0A"},
            {"stray line", "Drive = 3\n" + ok, "expected [name]"},
            {"path in a name", ok.replace ("[0A]", "[0a/b]"), "without path characters"},
            {"nothing at all", "# only a comment\n", "no presets"},
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // A new directory for each case keeps the files of one from affecting the next.
            test::TemporaryDirectory dir;
            const auto result = compile (dir, c.source);
            EXPECT_EQ (result.exitCode, 1);
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        }
    }
} // namespace
} // namespace torvane
