// Drives the built torvane-render program as a user would and checks its files and errors.
#include "common/WavWriter.h"
#include "helpers/ProcessorHarness.h"
#include "helpers/ProgramRun.h"
#include "helpers/Signals.h"
#include "helpers/TemporaryDirectory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace torvane
{
namespace
{
    // The exit code and the printed text come back together, so a test can stream the tool's own
    // message into its failure report.
    test::ProgramRun runRender (const juce::StringArray& args)
    {
        return test::runProgram (TORVANE_RENDER_EXE, args, 60000);
    }

    // Returns nothing because ASSERT_NE needs a void function. A failed assertion leaves only this
    // helper, not the test that called it. The writer is destroyed on return, which finishes the
    // header and closes the file, so the file can be read or handed to the tool straight
    // afterwards.
    void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 24)
    {
        // A JUCE file output stream opens an existing file at its end, so an old file has to go
        // first or the new WAV would be appended to it.
        file.deleteFile();
        auto writer = torvane::createWavWriter (file.createOutputStream(), rate, audio.getNumChannels(), bits);
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // Gives an empty buffer when the file cannot be read as a WAV, and then leaves rate and bits
    // untouched. Callers therefore check the sample or channel count before they index into the
    // result.
    juce::AudioBuffer<float> readWav (const juce::File& file, double* rate = nullptr, int* bits = nullptr)
    {
        // The reader is given ownership of the input stream; the true argument also has the stream
        // deleted when no reader can be made, so the released pointer does not leak.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        if (rate != nullptr)
            *rate = reader->sampleRate;
        if (bits != nullptr)
            *bits = (int) reader->bitsPerSample;
        return audio;
    }

    // Gives each test its own directory holding a half-second stereo input, along with the samples
    // as they read back from that file. Tests hand the path to the tool and use the buffer as
    // their in-process reference.
    class RenderTool : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Quantise once through a 24-bit file so the in-process reference sees the same samples.
            writeWav (stereoIn,
                      test::toBuffer (test::pluck (110.0, 48000.0, 24000), test::pluck (165.0, 48000.0, 24000)),
                      48000.0);
            // The reference comes from the file and not from the generated plucks. Those have
            // finer steps than 24 bits can hold, and an exact comparison with the tool's output
            // would fail on the rounding.
            input = readWav (stereoIn);
            // An unreadable file gives an empty buffer, so this stops the test here when the input
            // could not be written or read.
            ASSERT_EQ (input.getNumSamples(), 24000);
        }

        // Declared before the two files because members are initialised in declaration order and
        // both paths are built from it.
        test::TemporaryDirectory dir;
        juce::File stereoIn = dir.file ("in.wav");
        juce::File out = dir.file ("out.wav");
        juce::AudioBuffer<float> input;
    };

    // Renders the same samples twice, once through the program and once through a processor in
    // this process, with equal settings, rate and block size, then compares them sample by sample.
    TEST_F (RenderTool, RendersExactlyWhatTheProcessorProducesInHostBlocks)
    {
        // The 24000 input samples do not divide evenly by 256: 93 full blocks cover 23808 and
        // leave 192, so the comparison also covers a short last block.
        const auto result = runRender ({stereoIn.getFullPathName(), out.getFullPathName(), "--set", "Drive=20", "--set",
                                        "Sound=Fuzz", "--set", "Tone=30", "--set", "Out=-3", "--block", "256"});
        ASSERT_EQ (result.exitCode, 0) << result.output;

        double rate = 0.0;
        int bits = 0;
        const auto rendered = readWav (out, &rate, &bits);
        EXPECT_EQ (rate, 48000.0);
        // Float output is what makes an exact comparison possible; integer samples would add a
        // rounding step that the reference does not have.
        EXPECT_EQ (bits, 32);
        ASSERT_EQ (rendered.getNumChannels(), 2);
        ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());

        auto processor = test::makeProcessor (48000.0, 256);
        test::setParameter (*processor, "Drive", 20.0f);
        // The processor takes the choice as its index, so 1 here stands for the Fuzz named on the
        // command line.
        test::setParameter (*processor, "Sound", 1.0f);
        test::setParameter (*processor, "Tone", 30.0f);
        test::setParameter (*processor, "Out", -3.0f);
        // Prepared a second time because the parameters were changed after makeProcessor, so
        // processing starts from a state prepared with them already in place.
        processor->prepareToPlay (48000.0, 256);
        auto expected = input;
        test::processInBlocks (*processor, expected, 256);

        // Equality is exact, with no tolerance. ASSERT stops at the first difference and prints
        // its channel and sample index, where EXPECT could print thousands.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                ASSERT_EQ (rendered.getSample (ch, i), expected.getSample (ch, i)) << ch << " " << i;
    }

    // Has no reference render to compare with; it checks that the settings are accepted together,
    // that the length is kept and that the result is finite and audible.
    TEST_F (RenderTool, EveryParameterIsSettableAndRandomBlocksWork)
    {
        // Covers the different ways a value can be written: plain and negative numbers, a choice
        // by name (Saw), and switches given both as a word (on) and as a digit (1).
        const juce::StringArray settings{"Drive=35",  "Out=-6", "Mix=80",  "Down=40",  "Up=30", "Fat=50", "Body=-12",
                                         "Sound=Saw", "Wah=20", "Gate=15", "OnOff=on", "Amp=1", "Tone=65"};
        // The fixed seed is there to make the random block sizes the same from run to run, so a
        // failure can be repeated.
        juce::StringArray args{
            stereoIn.getFullPathName(), out.getFullPathName(), "--random-blocks", "--block", "300", "--seed", "7"};
        for (const auto& s : settings)
            args.addArray ({"--set", s});

        const auto result = runRender (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        const auto rendered = readWav (out);
        ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());
        EXPECT_TRUE (test::allFinite (rendered));
        // A silent file would pass the finite check, so the left channel must also exceed an RMS
        // of 0.001, which is -60 dB.
        EXPECT_GT (rendered.getRMSLevel (0, 0, rendered.getNumSamples()), 0.001f);
    }

    // Runs with default settings at 44.1 kHz, unlike the stereo tests at 48 kHz, so a tool that
    // always wrote two channels or a fixed rate would fail here.
    TEST_F (RenderTool, MonoInMonoOut)
    {
        const auto monoIn = dir.file ("mono.wav");
        juce::AudioBuffer<float> mono (1, 4800);
        mono.copyFrom (0, 0, test::sine (440.0, 44100.0, 4800).data(), 4800);
        writeWav (monoIn, mono, 44100.0);

        const auto result = runRender ({monoIn.getFullPathName(), out.getFullPathName()});
        ASSERT_EQ (result.exitCode, 0) << result.output;
        double rate = 0.0;
        const auto rendered = readWav (out, &rate);
        EXPECT_EQ (rendered.getNumChannels(), 1);
        EXPECT_EQ (rate, 44100.0);
        EXPECT_GT (rendered.getMagnitude (0, 0, 4800), 0.1f);
    }

    juce::String malformed (const char* name)
    {
        return juce::File (TORVANE_TEST_DATA_DIR "/wav/malformed").getChildFile (name).getFullPathName();
    }

    // Runs the tool once per row and checks the exit code, the message and the directory
    // afterwards. The checks in the loop are EXPECTs, so one failing row does not hide the rows
    // after it.
    TEST_F (RenderTool, FailuresExplainThemselvesInOneLineAndLeaveNoOutput)
    {
        const auto garbage = dir.file ("garbage.wav");
        garbage.replaceWithText ("this is not audio at all");

        const struct
        {
            juce::StringArray args;
            // 2 is for a command line that cannot be understood, 1 for a request that was
            // understood but cannot be carried out. So "--set Drive" without a value gives 2,
            // while "Drive=80", well formed but out of range, gives 1.
            int exitCode;
            // Only a fragment that must occur somewhere in the output, so the full wording can
            // change without breaking the test.
            const char* message;
        } cases[] = {
            {{dir.file ("missing.wav").getFullPathName(), out.getFullPathName()}, 1, "cannot find input"},
            {{garbage.getFullPathName(), out.getFullPathName()}, 1, "cannot read"},
            {{stereoIn.getFullPathName(), out.getFullPathName(), "--set", "Loudness=3"}, 1, "unknown parameter ID"},
            {{stereoIn.getFullPathName(), out.getFullPathName(), "--set", "Drive=80"}, 1, "must lie between"},
            {{stereoIn.getFullPathName(), out.getFullPathName(), "--set", "Drive=loud"}, 1, "takes a number"},
            {{stereoIn.getFullPathName(), out.getFullPathName(), "--set", "Sound=Banjo"}, 1, "takes one of"},
            {{stereoIn.getFullPathName(), out.getFullPathName(), "--set", "Amp=maybe"}, 1, "is a switch"},
            {{stereoIn.getFullPathName(), out.getFullPathName(), "--set", "Drive"}, 2, "ID=VALUE"},
            {{stereoIn.getFullPathName(), out.getFullPathName(), "--block", "0"}, 2, "--block"},
            {{stereoIn.getFullPathName()}, 2, "expected an input and an output"},
            {{stereoIn.getFullPathName(), out.getFullPathName(), "--loud"}, 2, "unknown option"},
            {{stereoIn.getFullPathName(), out.getFullPathName(), "--block", "99999999999999999999999"}, 2, "--block"},
            {{stereoIn.getFullPathName(), out.getFullPathName(), "--block", "1-2"}, 2, "--block"},
            {{stereoIn.getFullPathName(), out.getFullPathName(), "--seed", "-99999999999999999999"}, 2, "--seed"},
            {{stereoIn.getFullPathName(), out.getFullPathName(), "--set", "Drive=nan"}, 1, "takes a number"},
            {{stereoIn.getFullPathName(), out.getFullPathName(), "--set", "Drive=1e400"}, 1, "takes a number"},
            {{stereoIn.getFullPathName(), out.getFullPathName(), "--preset", dir.path().getFullPathName()}, 1,
             "cannot read preset"},
            {{malformed ("truncated-samples.wav"), out.getFullPathName()}, 1, "cut short"},
            {{malformed ("huge-data-chunk.wav"), out.getFullPathName()}, 1, "cut short"},
            {{malformed ("rf64-petabyte.wav"), out.getFullPathName()}, 1, "cut short"},
            {{malformed ("six-channels.wav"), out.getFullPathName()}, 1, "mono or stereo"},
            {{malformed ("absurd-rate.wav"), out.getFullPathName()}, 1, "sample rate"},
            {{malformed ("aiff-named-wav.wav"), out.getFullPathName()}, 1, "not a WAV"},
            {{malformed ("empty.wav"), out.getFullPathName()}, 1, "too short"},
            {{stereoIn.getFullPathName(), dir.path().getFullPathName()}, 1, "cannot"},
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
            // Written afresh for each row, so a row that damages the file cannot make later rows
            // fail too.
            out.replaceWithText ("previous render");
            const auto result = runRender (c.args);
            EXPECT_EQ (result.exitCode, c.exitCode);
            EXPECT_TRUE (result.output.contains (c.message)) << result.output;
            // The trim removes the line break that ends the message; one left after that means a
            // second line.
            EXPECT_FALSE (result.output.trim().containsAnyOf ("\r\n")) << "one line, not:\n" << result.output;
            EXPECT_EQ (out.loadFileAsString(), "previous render");                   // untouched, never half-written
            // The three are in.wav, garbage.wav and out.wav; missing.wav is named in a row but
            // never created. A test that adds a file to the directory must raise this number.
            EXPECT_EQ (dir.path().getNumberOfChildFiles (juce::File::findFiles), 3); // no stray temporaries
        }
    }
} // namespace
} // namespace torvane
