// Drives the built torvane-snapshot program with absurd arguments and damaged input: each
// run fails with a one-line reason and leaves the previous picture as it was.
#include "helpers/ProgramRun.h"
#include "helpers/TemporaryDirectory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace torvane
{
namespace
{
    // Returns the exit code and the printed text of one run, so a failed check can show what the
    // tool said.
    test::ProgramRun runSnapshot (const juce::StringArray& args)
    {
        return test::runProgram (TORVANE_SNAPSHOT_EXE, args, 120000);
    }

    juce::String malformed (const char* name)
    {
        return juce::File (TORVANE_TEST_DATA_DIR "/wav/malformed").getChildFile (name).getFullPathName();
    }

    // The refusals run first and share one output path; the successful run comes last because it
    // replaces the marker text that the loop compares against.
    TEST (SnapshotTool, AbsurdArgumentsAndDamagedInputFailInOneLineAndLeaveNoOutput)
    {
        test::TemporaryDirectory dir;
        const auto out = dir.file ("out.png");
        const auto path = out.getFullPathName();
        const struct
        {
            juce::StringArray args;
            // Text the reason must contain. For most rows it is the option at fault; for the
            // 8000x8000 picture at scale 4 it is the limit, since 8000 * 4 = 32000 exceeds 16384.
            const char* message;
        } cases[] = {
            {{path, "--scale", "nan"}, "--scale"},
            {{path, "--scale", "1e99"}, "--scale"},
            {{path, "--size", "8000x8000", "--scale", "4"}, "16384"},
            {{path, "--size", "99999999999x1"}, "--size"},
            {{path, "--size", "900"}, "--size"},
            {{path, "--area", "0,0,99999999999,5"}, "--area"},
            {{path, "--area", "5000,5000,10,10"}, "outside"},
            {{path, "--at", "inf"}, "--at"},
            {{path, "--at", "-1"}, "--at"},
            {{path, "--feed", malformed ("truncated-samples.wav"), "--at", "1"}, "cut short"},
            {{path, "--feed", malformed ("text-named-wav.wav")}, "not a WAV"},
            {{path, "--feed", malformed ("absurd-rate.wav")}, "sample rate"},
            {{path, "--set", "Drive=nan"}, "takes a number"},
            {{path, path}, "expected one output file"},
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
            // Puts the marker back before each run, so a row is judged only on what its own run
            // did to the file.
            out.replaceWithText ("previous picture");
            const auto result = runSnapshot (c.args);
            // Any failing code will do here; the rows do not tell a bad command line from a failed
            // run.
            EXPECT_NE (result.exitCode, 0);
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
            EXPECT_FALSE (result.output.trim().containsAnyOf ("\r\n")) << "one line, not:\n" << result.output;
            EXPECT_EQ (out.loadFileAsString(), "previous picture");
            // Only out.png may remain, so a temporary file left behind by a refused run is caught.
            EXPECT_EQ (dir.path().getNumberOfChildFiles (juce::File::findFiles), 1);
        }

        // And a sensible request still makes its picture, in place of the old file.
        const auto result = runSnapshot ({path, "--size", "450x175"});
        // Stops here on failure, because out.png would still hold the marker text and the size
        // checks below would only report a picture that could not be decoded.
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto picture = juce::ImageFileFormat::loadFrom (out);
        EXPECT_EQ (picture.getWidth(), 450);
        EXPECT_EQ (picture.getHeight(), 175);
        // Still one file: the new picture took the old one's place and no temporary was left
        // beside it.
        EXPECT_EQ (dir.path().getNumberOfChildFiles (juce::File::findFiles), 1);
    }
} // namespace
} // namespace torvane
