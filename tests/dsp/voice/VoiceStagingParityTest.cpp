// What the voice engine feeds a model against what the training pipeline feeds it
// (tools/training/references.py, model_input): same clip, same Drive, gain, curve and
// oversampling filters, sample by sample. A model only meets in the plug-in what it
// was trained on if the two agree over the whole Drive range, the pot's end included.
#include "dsp/voice/VoiceEngine.h"
#include "dsp/voice/VoiceTables.h"
#include "dsp/voices/VoiceTestSupport.h"
#include "helpers/Signals.h"
#include "helpers/TemporaryDirectory.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <iostream>
#include <map>
#include <ostream>
#include <sstream>

namespace torvane::dsp
{
namespace
{
    // Both sides take the same single-precision steps; what is left is the rounding of
    // std::tanh against numpy's and of a few dozen operations in the filters, a few parts
    // in 10^7 of full scale. 1e-5 (100 dB down) is far below anything a model tells apart,
    // and far below what the training once fed instead (the curve plain, at the host rate,
    // without the filters: up to 0.3 past the pot's end, 2e-3 within its travel).
    constexpr double tolerance = 1.0e-5;

    struct StagingCase
    {
        int voice;
        float drive;
        double hostRate = 44100.0;
        bool antiAliasing = true;
    };

    const char* voiceName (int voice)
    {
        static const char* names[] = {"", "fuzz", "mouse", "wooly", "saw", "bassy"};
        return names[voice];
    }

    std::string caseName (const StagingCase& c)
    {
        std::ostringstream out;
        out << voiceName (c.voice) << "AtDrive" << (c.drive < 0 ? "Minus" : "") << std::abs ((int) c.drive)
            << (c.hostRate != 44100.0 ? "At" + std::to_string ((int) (c.hostRate / 1000)) + "k" : "")
            << (c.antiAliasing ? "" : "Plain");
        return out.str();
    }

    void PrintTo (const StagingCase& c, std::ostream* out)
    {
        *out << caseName (c);
    }

    std::vector<StagingCase> allCases()
    {
        std::vector<StagingCase> cases;
        for (int voice = 1; voice <= voicetables::numVoices; ++voice)
            for (const float drive : {-10.0f, 20.0f, 36.0f, 50.0f})
                cases.push_back ({voice, drive});
        cases.push_back ({1, 50.0f, 48000.0});
        cases.push_back ({3, 43.0f, 96000.0});
        cases.push_back ({1, 36.0f, 44100.0, false});
        return cases;
    }

    // A plucked phrase on the left; on the right the same, softer, over a slow offset, so the
    // two channels differ and run the engine's side-by-side path.
    std::pair<std::vector<float>, std::vector<float>> inputFor (const StagingCase& c)
    {
        auto left = test::guitarPhrase (c.hostRate, 1.5);
        auto right = left;
        for (size_t i = 0; i < right.size(); ++i)
            right[i] = 0.4f * right[i] + 0.05f * (float) std::sin (test::twoPi * 1.5 * (double) i / c.hostRate);
        return {left, right};
    }

    struct Staged
    {
        std::vector<float> left, right;
    };

    Staged runEngine (const StagingCase& c)
    {
        auto [left, right] = inputFor (c);
        const auto& weights = test::testVoiceWeights();
        VoiceEngine engine;
        for (int voice = 1; voice <= voicetables::numVoices; ++voice)
            engine.setWeights (voice, voicetables::isFeatureVoice (voice)
                                          ? VoiceEngine::Weights{weights.features.get(), weights.eq.get()}
                                          : VoiceEngine::Weights{weights.drive.get(), nullptr});
        engine.setAntiAliasing (c.antiAliasing);
        engine.prepare (c.hostRate);

        Staged staged{std::vector<float> (left.size()), std::vector<float> (left.size())};
        engine.setModelInputProbe (staged.left.data(), staged.right.data(), (int) left.size());
        const auto d = driveRange().convertTo0to1 (c.drive);
        static const int sizes[] = {512, 37, 256, 1024, 1, 700, 128};
        for (int start = 0, b = 0; start < (int) left.size(); ++b)
        {
            const int n = std::min (sizes[b % 7], (int) left.size() - start);
            float* channels[] = {left.data() + start, right.data() + start};
            engine.process (juce::dsp::AudioBlock<float> (channels, 2, (size_t) n), c.voice, d, c.drive, 0.5f, 0.0f);
            start += n;
        }
        EXPECT_EQ (engine.getModelInputProbeLength(), (int) left.size());
        return staged;
    }

    std::string number (double value)
    {
        std::ostringstream out;
        out << std::setprecision (17) << value;
        return out.str();
    }

    std::string quoted (const juce::File& file)
    {
        return juce::JSON::toString (juce::var (file.getFullPathName())).toStdString();
    }

    struct Reference
    {
        juce::String error;
        std::map<std::string, Staged> cases;
    };

    // Every case in one run of the Python side.
    const Reference& reference()
    {
        static const Reference result = []
        {
            Reference r;
            test::TemporaryDirectory directory;
            std::ostringstream json;
            json << "{\"cases\": [";
            const char* separator = "";
            for (const auto& c : allCases())
            {
                const auto name = caseName (c);
                const auto [left, right] = inputFor (c);
                test::writeFloats (directory.file (name + ".l.in"), left);
                test::writeFloats (directory.file (name + ".r.in"), right);
                json << separator << "{\"voice\": \"" << voiceName (c.voice) << "\", \"drive\": " << number (c.drive)
                     << ", \"hostRate\": " << number (c.hostRate)
                     << ", \"antiAliasing\": " << (c.antiAliasing ? "true" : "false")
                     << ", \"inputs\": [" << quoted (directory.file (name + ".l.in")) << ", "
                     << quoted (directory.file (name + ".r.in")) << "], \"outputs\": ["
                     << quoted (directory.file (name + ".l.out")) << ", " << quoted (directory.file (name + ".r.out"))
                     << "]}";
                separator = ", ";
            }
            json << "]}";
            const auto manifest = directory.file ("manifest.json");
            manifest.replaceWithText (json.str());

            const auto script =
                test::voiceToolsDirectory().getParentDirectory().getChildFile ("training/stage_reference.py");
            juce::ChildProcess process;
            const juce::StringArray command{test::pythonWithNumpy(), script.getFullPathName(),
                                            manifest.getFullPathName()};
            if (!process.start (command))
                r.error = "could not start " + command.joinIntoString (" ");
            else
            {
                const auto output = process.readAllProcessOutput();
                if (!process.waitForProcessToFinish (5 * 60 * 1000) || process.getExitCode() != 0)
                    r.error = command.joinIntoString (" ") + " failed:\n" + output;
            }
            if (r.error.isEmpty())
                for (const auto& c : allCases())
                {
                    const auto name = caseName (c);
                    r.cases[name] = {test::readFloats (directory.file (name + ".l.out")),
                                     test::readFloats (directory.file (name + ".r.out"))};
                }
            return r;
        }();
        return result;
    }

    class VoiceStagingParity : public ::testing::TestWithParam<StagingCase>
    {
    };

    TEST_P (VoiceStagingParity, EngineFeedsTheModelWhatTrainingFedIt)
    {
        const auto& c = GetParam();
        if (test::pythonWithNumpy().isEmpty())
            GTEST_SKIP() << "/usr/bin/python3 with numpy and scipy is needed for the training side";
        const auto& r = reference();
        ASSERT_TRUE (r.error.isEmpty()) << r.error;
        const auto& expected = r.cases.at (caseName (c));
        const auto staged = runEngine (c);

        const std::pair<const std::vector<float>*, const std::vector<float>*> channels[] = {
            {&staged.left, &expected.left}, {&staged.right, &expected.right}};
        for (const auto& [mine, theirs] : channels)
        {
            ASSERT_EQ (mine->size(), theirs->size());
            double worst = 0.0, peak = 0.0;
            size_t worstAt = 0;
            for (size_t i = 0; i < mine->size(); ++i)
            {
                const auto error = std::abs ((double) (*mine)[i] - (double) (*theirs)[i]);
                peak = std::max (peak, std::abs ((double) (*theirs)[i]));
                if (error > worst)
                {
                    worst = error;
                    worstAt = i;
                }
            }
            // Silence on both sides would agree about nothing.
            EXPECT_GT (peak, 0.01);
            EXPECT_LE (worst, tolerance) << "at sample " << worstAt << ": engine " << (*mine)[worstAt]
                                         << ", training " << (*theirs)[worstAt];
            std::cout << caseName (c) << ": largest difference " << worst << " at sample " << worstAt << ", peak "
                      << peak << "\n";
        }
    }

    INSTANTIATE_TEST_SUITE_P (Voices, VoiceStagingParity, ::testing::ValuesIn (allCases()),
                              [] (const auto& testInfo) { return caseName (testInfo.param); });
} // namespace
} // namespace torvane::dsp
