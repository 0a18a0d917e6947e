// Drives the built torvane-voice-run program, which evaluation relies on to measure the
// plug-in's own inference path: its output must be what a VoiceModel produces in-process.
#include "dsp/voices/VoiceModel.h"
#include "dsp/voices/VoiceTestSupport.h"
#include "common/WavWriter.h"
#include "helpers/ProgramRun.h"
#include "helpers/Signals.h"
#include "helpers/TemporaryDirectory.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace torvane
{
namespace
{
    // One way of running the tool. With features set, the feature weights are used along with
    // their equaliser; otherwise the drive weights with a fixed drive. The name becomes part of
    // the test's name.
    struct VoiceRunCase
    {
        const char* name;
        bool features;
        double fileRate;
    };

    // GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace
    // as the struct. Without it a failure would show the parameter as raw bytes.
    void PrintTo (const VoiceRunCase& c, std::ostream* out)
    {
        *out << c.name;
    }

    int runTool (const juce::StringArray& args, juce::String& output)
    {
        const auto run = test::runProgram (TORVANE_VOICE_RUN_EXE, args, 60000);
        output = run.output;
        return run.exitCode;
    }

    // Uses the writer's default of 32 bits, so the float samples reach the tool unrounded and the
    // model in the test can start from the same values. The file should not exist yet, as the
    // stream would append to it.
    void writeFloatWav (const juce::File& file, const std::vector<float>& x, double rate)
    {
        auto writer = torvane::createWavWriter (file.createOutputStream(), rate, 1);
        ASSERT_NE (writer, nullptr);
        const float* channels[] = {x.data()};
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, (int) x.size()));
    }

    // An unreadable file and one that is not mono both give an empty vector, which the caller's
    // size check then reports.
    std::vector<float> readMonoWav (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr || reader->numChannels != 1)
            return {};
        juce::AudioBuffer<float> audio (1, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);
        return {audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples()};
    }

    class VoiceRunTool : public ::testing::TestWithParam<VoiceRunCase>
    {
    };

    // Feeds one pluck to the tool and to a model in this process, set up with the same weights and
    // conditioning, and demands identical samples.
    TEST_P (VoiceRunTool, WritesWhatTheModelProducesInProcess)
    {
        const auto c = GetParam();
        test::TemporaryDirectory dir;
        const auto in = dir.file ("in.wav");
        const auto out = dir.file ("out.wav");
        const auto x = test::pluck (110.0, c.fileRate, 20000, 0.3f);
        writeFloatWav (in, x, c.fileRate);

        juce::StringArray args{in.getFullPathName(), out.getFullPathName()};
        // These arguments must agree with the model set up further down: the same weights, and a
        // drive of 0.6 on both sides.
        if (c.features)
            args.addArray ({"--weights", test::voiceTestDataFile ("test_feature_lstm.tvw").getFullPathName(), "--eq",
                            test::voiceTestDataFile ("test_neural_eq.tvw").getFullPathName()});
        else
            args.addArray (
                {"--weights", test::voiceTestDataFile ("test_drive_lstm.tvw").getFullPathName(), "--drive", "0.6"});
        juce::String text;
        ASSERT_EQ (runTool (args, text), 0) << text;
        const auto y = readMonoWav (out);
        // The sizes must match before the loop below, which indexes both vectors by the length of
        // y.
        ASSERT_EQ (y.size(), x.size());

        const auto& w = test::testVoiceWeights();
        dsp::VoiceModel model;
        model.prepare (c.fileRate);
        if (c.features)
        {
            model.reset (w.features.get(), w.eq.get());
        }
        else
        {
            model.reset (w.drive.get());
            model.setConditioning (0.6f);
        }
        // Processed in place in blocks of 512; 20000 samples make 39 full blocks and a last one of
        // 32. The model rate stays at 44100 while prepare was given the file's rate, so the 48 kHz
        // case exercises the resampling.
        auto expected = x;
        for (size_t start = 0; start < expected.size(); start += 512)
            model.process (expected.data() + start, (int) std::min<size_t> (512, expected.size() - start), 44100.0);

        // The energy is gathered because two silent outputs would also differ by 0; the match only
        // means something if the expected signal is audible.
        double worst = 0.0, energy = 0.0;
        for (size_t i = 0; i < y.size(); ++i)
        {
            worst = std::max (worst, std::abs ((double) y[i] - expected[i]));
            energy += (double) expected[i] * expected[i];
        }
        EXPECT_GT (energy, 1.0e-3);
        EXPECT_EQ (worst, 0.0);
    }

    // The last argument names the tests after their cases instead of numbering them. GoogleTest
    // accepts only letters, digits and underscores there, and the names must differ.
    INSTANTIATE_TEST_SUITE_P (Cases, VoiceRunTool,
                              ::testing::Values (VoiceRunCase{"DriveAtModelRate", false, 44100.0},
                                                 VoiceRunCase{"DriveResampledFrom48k", false, 48000.0},
                                                 VoiceRunCase{"FeaturesWithEq", true, 44100.0}),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });

    // Gives feature weights without an equaliser and expects a refusal that names the missing
    // option and writes no output file.
    TEST (VoiceRunToolErrors, RefusesAFeatureSetWithoutItsEqualiser)
    {
        test::TemporaryDirectory dir;
        const auto in = dir.file ("in.wav");
        writeFloatWav (in, test::pluck (110.0, 44100.0, 1000), 44100.0);
        juce::String text;
        const auto code = runTool ({in.getFullPathName(), dir.file ("out.wav").getFullPathName(), "--weights",
                                    test::voiceTestDataFile ("test_feature_lstm.tvw").getFullPathName()},
                                   text);
        EXPECT_NE (code, 0);
        EXPECT_TRUE (text.contains ("--eq")) << text;
        EXPECT_FALSE (dir.file ("out.wav").existsAsFile());
    }
} // namespace
} // namespace torvane
