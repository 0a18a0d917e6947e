// The trained sets compiled into the plug-in reproduce, through the C++ path, the output
// the Python reference recorded when they were exported (tools/voices/export.py). A set
// exported without its golden files, a damaged embedding or a changed inference path fails.
#include "dsp/voice/VoiceLibrary.h"
#include "dsp/voices/VoiceModel.h"
#include "dsp/voices/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace torvane::dsp
{
namespace
{
    struct EmbeddedVoice
    {
        int index;
        const char* name;
    };

    // GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
    // EmbeddedVoice; without it failures would print the struct's raw bytes.
    void PrintTo (const EmbeddedVoice& voice, std::ostream* out)
    {
        *out << voice.name;
    }

    // The index selects the set in the library and the name selects the golden JSON file, so each
    // pair must stay matched.
    constexpr EmbeddedVoice embeddedVoices[] = {{1, "fuzz"}, {2, "mouse"}, {3, "wooly"}, {4, "saw"}, {5, "bassy"}};

    class EmbeddedVoiceGolden : public ::testing::TestWithParam<EmbeddedVoice>
    {
    };

    TEST_P (EmbeddedVoiceGolden, ReproducesTheOutputRecordedAtExport)
    {
        const auto voice = GetParam();
        const auto weights = VoiceLibrary::embedded().weightsFor (voice.index);
        const auto golden = juce::File (TORVANE_TEST_DATA_DIR).getChildFile ("voices/golden");
        const auto description = golden.getChildFile (juce::String (voice.name) + ".json");
        // Skips only when both the set and its description are absent; having just one of the two
        // falls through to the assertions below and fails.
        if (weights.model == nullptr && !description.existsAsFile())
            GTEST_SKIP() << voice.name << " ships no trained set yet";
        ASSERT_NE (weights.model, nullptr) << voice.name << ": golden files but no embedded set";
        const bool features = weights.model->kind == VoiceModelWeights::Kind::features;
        // A feature model must come with an equaliser and a drive model without one.
        ASSERT_EQ (weights.eq != nullptr, features) << voice.name;

        const auto meta = juce::JSON::parse (description);
        // Parsing a missing or malformed file yields a value that is not an object, so this stops
        // the test before any field is read.
        ASSERT_TRUE (meta.isObject()) << voice.name << ": embedded set without golden files";
        const auto input = test::readFloats (golden.getChildFile (meta["input"].toString()));
        const auto expected = test::readFloats (golden.getChildFile (meta["output"].toString()));
        const auto* conditioning = meta["conditioning"].getArray();
        ASSERT_NE (conditioning, nullptr);
        ASSERT_EQ ((int) input.size(), (int) meta["samples"]);
        // The output file holds one full run per conditioning value, end to end: 3 values over
        // 1000 input samples make 3000 floats.
        ASSERT_EQ (expected.size(), input.size() * (size_t) conditioning->size());

        const double rate = 44100.0;
        constexpr int block = 512;
        for (int k = 0; k < conditioning->size(); ++k)
        {
            const auto l = (float) (double) (*conditioning)[k];
            // A new model for each value keeps the recurrent state of one run from leaking into
            // the next.
            VoiceModel model;
            model.prepare (rate);
            model.reset (weights.model, weights.eq);
            if (!features)
                model.setConditioning (l);

            // Processing overwrites its buffer, so each run works on a copy and the input stays
            // whole for the next value.
            auto y = input;
            // The last block may be short: 1300 samples go through as 512, 512 and 276.
            for (size_t start = 0; start < y.size(); start += block)
                model.process (y.data() + start, (int) std::min<size_t> (block, y.size() - start), rate);

            // Run k starts k input lengths in, so with 1000 samples the run for k = 2 begins at
            // float 2000.
            const float* reference = expected.data() + (size_t) k * input.size();
            double worst = 0.0, energy = 0.0;
            size_t worstAt = 0;
            for (size_t i = 0; i < y.size(); ++i)
            {
                const double error = std::abs ((double) y[i] - (double) reference[i]);
                // The strict comparison keeps the earliest sample among equal errors for the
                // failure message.
                if (error > worst)
                {
                    worst = error;
                    worstAt = i;
                }
                energy += (double) reference[i] * reference[i];
            }
            // A silent golden output would compare a dead model against itself.
            EXPECT_GT (std::sqrt (energy / (double) y.size()), 1.0e-3) << voice.name << " l = " << l;
            // The limit is absolute, 80 dB below a full scale of 1.0, and does not shrink for
            // quiet outputs.
            EXPECT_LE (worst, 1.0e-4) << voice.name << " l = " << l << ": sample " << worstAt;
        }
    }

    // The name becomes the test's suffix, so it must be unique and hold only letters, digits or
    // underscores.
    INSTANTIATE_TEST_SUITE_P (Voices, EmbeddedVoiceGolden, ::testing::ValuesIn (embeddedVoices),
                              [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
} // namespace torvane::dsp
