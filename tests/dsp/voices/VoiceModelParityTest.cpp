// The plug-in's voice model against the Python reference (tools/voices/voicemodel.py)
// that training uses: same weights, same 2 s input, same blocks and model rates, sample
// by sample. The reference is run at test time, all cases of a voice kind in one batch.
#include "VoiceTestSupport.h"
#include "dsp/voices/VoiceModel.h"
#include "helpers/Signals.h"
#include "helpers/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

namespace torvane
{
namespace
{
    using dsp::LstmPath;
    using dsp::VoiceModel;

    // Both sides get this value: the model through setConditioning, Python through the manifest.
    // number() widens the float to a double and prints 0.60000002384185791, so Python reads the
    // float's exact value and not 0.6.
    constexpr float conditioning = 0.6f;
    // Largest allowed absolute difference per sample, which is 80 dB below full scale.
    constexpr float tolerance = 1.0e-4f;

    // One rendering set-up. The name is at once the test name, the stem of the exchanged files and
    // the key in Reference::cases, so it must be unique and valid in all three.
    struct ParityCase
    {
        const char* name;
        bool features;
        double hostRate;
        bool swept; // the model rate moves every block, and now and then equals the host rate (direct path)
    };

    const ParityCase cases[] = {
        {"DriveAt44k", false, 44100.0, false},       {"DriveAt48k", false, 48000.0, false},
        {"DriveAt96k", false, 96000.0, false},       {"FeaturesAt44k", true, 44100.0, false},
        {"FeaturesAt48k", true, 48000.0, false},     {"FeaturesAt96k", true, 96000.0, false},
        {"FeaturesSweptAt48k", true, 48000.0, true}, {"FeaturesSweptAt96k", true, 96000.0, true},
    };

    // Block sizes cycle through odd lengths so block edges fall everywhere.
    struct Block
    {
        int size;
        double modelRate;
    };

    // Called once for the manifest and again for the test's own loop, so it must depend on nothing
    // but its arguments. At 48 kHz the 96000 samples take 36 rounds of the seven sizes (2658
    // samples each) and a last block cut to 312, which makes 253 blocks.
    std::vector<Block> blocksFor (const ParityCase& c, int total)
    {
        static const int sizes[] = {512, 37, 256, 1024, 1, 700, 128};
        std::vector<Block> blocks;
        for (int start = 0, b = 0; start < total; ++b)
        {
            const int n = std::min (sizes[b % 7], total - start);
            // For the 44.1 kHz cases this equals the host rate, so every one of their blocks takes
            // the direct path.
            double rate = 44100.0;
            // The exponent runs from -1.4 to 1.0, so the rate moves between about 16.7 kHz and
            // 88.2 kHz, starting near 38.4 kHz at block 0. It crosses a 48 kHz host rate but stays
            // below 96 kHz, where only blocks 4, 13, 22 and so on reach the host rate.
            if (c.swept)
                rate = b % 9 == 4 ? c.hostRate : 44100.0 * std::pow (2.0, 1.2 * std::sin (0.07 * b) - 0.2);
            blocks.push_back ({n, rate});
            start += n;
        }
        return blocks;
    }

    std::vector<float> inputFor (const ParityCase& c)
    {
        return test::guitarPhrase (c.hostRate, 2.0);
    }

    // What one case yields: one output sample per input sample, and one onset time per block,
    // taken after that block.
    struct Rendered
    {
        std::vector<float> output, onsetTimes;
    };

    // If error is not empty, cases has no entries, so check it before looking up a name.
    struct Reference
    {
        juce::String error;
        std::map<std::string, Rendered> cases;
    };

    // Doubles with 17 significant digits come back bit for bit: the reference must see the
    // very model rates the plug-in sees.
    std::string number (double value)
    {
        std::ostringstream out;
        out << std::setprecision (17) << value;
        return out.str();
    }

    // Lets the JSON writer add the quotes and escape backslashes and the like, since the manifest
    // is otherwise put together by hand.
    std::string quoted (const juce::File& file)
    {
        return juce::JSON::toString (juce::var (file.getFullPathName())).toStdString();
    }

    // Writes each matching case's input and a manifest naming its files and blocks, runs Python
    // once, then reads the results into memory while the temporary directory still exists. The
    // weights are named once for the whole manifest, which is why a batch can hold only one voice
    // kind.
    Reference renderReference (bool features)
    {
        Reference reference;
        test::TemporaryDirectory directory;
        const auto data = test::voiceTestDataFile ("");
        auto fileFor = [&] (const ParityCase& c, const char* extension)
        { return directory.file (juce::String (c.name) + extension); };

        std::ostringstream json;
        json << "{\"lstm\": " << quoted (data.getChildFile (features ? "test_feature_lstm.tvw" : "test_drive_lstm.tvw"))
             << ", \"eq\": " << (features ? quoted (data.getChildFile ("test_neural_eq.tvw")) : "null")
             << ", \"cases\": [";
        const char* separator = "";
        for (const auto& c : cases)
        {
            if (c.features != features)
                continue;
            const auto input = inputFor (c);
            test::writeFloats (fileFor (c, ".in"), input);
            json << separator << "{\"input\": " << quoted (fileFor (c, ".in"))
                 << ", \"output\": " << quoted (fileFor (c, ".out"))
                 << ", \"onsetTime\": " << quoted (fileFor (c, ".onset")) << ", \"hostRate\": " << number (c.hostRate)
                 << ", \"conditioning\": " << number (conditioning) << ", \"blocks\": [";
            const char* blockSeparator = "";
            for (const auto& b : blocksFor (c, (int) input.size()))
            {
                json << blockSeparator << "[" << b.size << ", " << number (b.modelRate) << "]";
                blockSeparator = ", ";
            }
            json << "]}";
            separator = ", ";
        }
        json << "]}";

        const auto manifest = directory.file ("manifest.json");
        manifest.replaceWithText (json.str());
        reference.error = test::runPythonReference (manifest);
        if (reference.error.isEmpty())
            for (const auto& c : cases)
                if (c.features == features)
                    reference.cases[c.name] = {test::readFloats (fileFor (c, ".out")),
                                               test::readFloats (fileFor (c, ".onset"))};
        return reference;
    }

    // Each voice kind has its own function-local static, so Python starts at most once per kind
    // and only if a case of that kind runs. The three drive cases share one result and the five
    // feature cases the other; a failure is kept too and reported by each case.
    const Reference& referenceFor (bool features)
    {
        if (features)
        {
            static const Reference reference = renderReference (true);
            return reference;
        }
        static const Reference reference = renderReference (false);
        return reference;
    }

    class VoiceModelParity : public ::testing::TestWithParam<ParityCase>
    {
    };

    TEST_P (VoiceModelParity, MatchesThePythonReferenceSampleBySample)
    {
        const auto& c = GetParam();
        // Has to come before referenceFor(), which would otherwise try to launch an interpreter
        // with an empty path.
        if (test::pythonWithNumpy().isEmpty())
            GTEST_SKIP() << "/usr/bin/python3 with numpy is needed for the reference (Debian: python3-numpy)";

        const auto& reference = referenceFor (c.features);
        // Stops here on failure, because at() below would throw on the empty map.
        ASSERT_TRUE (reference.error.isEmpty()) << reference.error;
        const auto& expected = reference.cases.at (c.name);

        // Every LSTM path this processor has: the reference, SSE2 and, where present, AVX2/FMA and AVX-512.
        for (const auto path : {LstmPath::reference, LstmPath::sse2, LstmPath::avx2, LstmPath::avx512})
        {
            if (!isLstmPathAvailable (path))
                continue;
            SCOPED_TRACE (test::lstmPathName (path));

            const auto& weights = test::testVoiceWeights();
            // A new model for each path, so no state carries over from the path before.
            VoiceModel model;
            model.setLstmPath (path);
            model.prepare (c.hostRate);
            if (c.features)
            {
                model.reset (weights.features.get(), weights.eq.get());
            }
            else
            {
                model.reset (weights.drive.get());
                model.setConditioning (conditioning);
            }

            // process() overwrites its buffer, so the input is made afresh for each path.
            auto x = inputFor (c);
            std::vector<float> onsetTimes;
            int start = 0;
            for (const auto& b : blocksFor (c, (int) x.size()))
            {
                model.process (x.data() + start, b.size, b.modelRate);
                // Read after every block, so that index b here and in the reference both mean the
                // state after block b.
                onsetTimes.push_back (model.getOnsetTime());
                start += b.size;
            }

            // Fatal, because the loop below indexes the expected output by the size of x.
            ASSERT_EQ (x.size(), expected.output.size());
            double worst = 0.0;
            size_t worstAt = 0;
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double error = std::abs ((double) x[i] - expected.output[i]);
                if (error > worst)
                {
                    worst = error;
                    worstAt = i;
                }
            }
            EXPECT_LE (worst, tolerance) << "at sample " << worstAt;

            // Two nearly silent outputs would also agree within the tolerance; these limits make
            // sure that there is a real signal to compare.
            float peak = 0.0f;
            for (const float v : x)
                peak = std::max (peak, std::abs (v));
            const float rmsDb = test::rmsDb (x.data(), (int) x.size());
            EXPECT_GT (peak, 0.5f);
            EXPECT_GT (rmsDb, -24.0f);

            // The onset timer drives the wah sweep between blocks: the features are computed
            // with the same operations as the reference, so it matches exactly.
            if (c.features)
            {
                ASSERT_EQ (onsetTimes.size(), expected.onsetTimes.size());
                for (size_t b = 0; b < onsetTimes.size(); ++b)
                    ASSERT_EQ (onsetTimes[b], expected.onsetTimes[b]) << "after block " << b;
            }

            std::cout << c.name << ", " << test::lstmPathName (path) << ": largest difference " << worst
                      << " at sample " << worstAt << ", peak " << 20.0 * std::log10 (peak) << " dBFS, RMS " << rmsDb
                      << " dBFS\n";
        }
    }

    INSTANTIATE_TEST_SUITE_P (Voices, VoiceModelParity, ::testing::ValuesIn (cases),
                              [] (const auto& suite) { return std::string (suite.param.name); });
} // namespace
} // namespace torvane
