// A whole channel's VoiceModel as the voice engine drives it: real-time safety, state
// copy between channels, reset, and the states it must survive.
#include "VoiceTestSupport.h"
#include "dsp/voices/VoiceModel.h"
#include "helpers/AllocationCounter.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace torvane
{
namespace
{
    using dsp::VoiceModel;

    struct Voice
    {
        const char* name;
        bool features;
    };

    class VoiceModelRun : public ::testing::TestWithParam<Voice>
    {
    protected:
        void reset (VoiceModel& model) const
        {
            const auto& w = test::testVoiceWeights();
            if (GetParam().features)
            {
                model.reset (w.features.get(), w.eq.get());
            }
            else
            {
                model.reset (w.drive.get());
                model.setConditioning (0.6f);
            }
        }

        // A wah-like sweep for the feature voices, the nominal rate for the others.
        double rateForBlock (int block) const
        {
            return GetParam().features ? 44100.0 * std::pow (2.0, 1.2 * std::sin (block * 0.05)) : 44100.0;
        }

        void run (VoiceModel& model, float* x, int n, int firstBlock = 0) const
        {
            for (int start = 0, b = firstBlock; start < n; start += 256, ++b)
                model.process (x + start, std::min (256, n - start), rateForBlock (b));
        }
    };

    TEST_P (VoiceModelRun, AllocatesNothingOnceReset)
    {
        VoiceModel left, right;
        left.prepare (96000.0);
        right.prepare (96000.0);
        reset (left);
        reset (right);
        auto x = test::guitarPhrase (96000.0, 0.5), y = x;

        test::AllocationCounter counter;
        run (left, x.data(), (int) x.size());
        left.process (x.data(), 512, 96000.0);     // direct path
        left.process (x.data(), 512, 1.0e9);       // clamped
        left.process (x.data(), 512, 44100.0 / 4); // resampled, low
        right.copyStateFrom (left);
        run (right, x.data(), (int) x.size());
        VoiceModel::processPair (left, right, x.data(), y.data(), 512, 30000.0);
        reset (left);
        left.setConditioning (0.2f);
        run (left, x.data(), 4096);
        EXPECT_EQ (counter.count(), 0u);
    }

    TEST_P (VoiceModelRun, CopiedStateContinuesExactlyLikeTheOriginal)
    {
        // The engine copies channel 0's model into channel 1 when a mono signal turns stereo.
        VoiceModel original, copy;
        original.prepare (48000.0);
        copy.prepare (48000.0);
        reset (original);

        auto x = test::guitarPhrase (48000.0, 2.0);
        const int half = (int) x.size() / 2;
        run (original, x.data(), half);

        reset (copy);
        copy.process (x.data() + half, 300, 30000.0); // give it a different history and cutoffs first
        copy.copyStateFrom (original);

        std::vector<float> a (x.begin() + half, x.end()), b = a;
        run (original, a.data(), (int) a.size(), 1000);
        run (copy, b.data(), (int) b.size(), 1000);
        EXPECT_EQ (a, b);
        EXPECT_NEAR (original.getOnsetTime(), copy.getOnsetTime(), 0.0f);
        EXPECT_GT (test::rmsDb (a.data(), (int) a.size()), -30.0f);
    }

    // Two channels run together give what each gives alone, bit for bit: through swept
    // rates, blocks of every length, direct-path blocks, and after the right channel ran a
    // block on its own (out of step, so the pair runs them apart until a reset).
    TEST_P (VoiceModelRun, PairedChannelsGiveWhatEachGivesAlone)
    {
        constexpr double hostRate = 48000.0;
        VoiceModel pairA, pairB, soloA, soloB;
        for (auto* m : {&pairA, &pairB, &soloA, &soloB})
        {
            m->prepare (hostRate);
            reset (*m);
        }

        const auto left = test::guitarPhrase (hostRate, 2.0);
        std::vector<float> right (left.size());
        for (size_t i = 211; i < right.size(); ++i)
            right[i] = 0.8f * left[i - 211];

        auto a = left, b = right, c = left, d = right;
        const int sizes[] = {512, 37, 256, 1, 700, 128};
        for (int start = 0, block = 0; start < (int) a.size(); ++block)
        {
            const int n = std::min (sizes[block % 6], (int) a.size() - start);
            const double rate = block % 7 == 3 ? hostRate : rateForBlock (block);
            if (block == 40)
            {
                // The right channel alone for a block: the two are no longer in step.
                pairB.process (b.data() + start, n, rate);
                soloB.process (d.data() + start, n, rate);
            }
            else
            {
                VoiceModel::processPair (pairA, pairB, a.data() + start, b.data() + start, n, rate);
                soloA.process (c.data() + start, n, rate);
                soloB.process (d.data() + start, n, rate);
            }
            if (block == 60)
                for (auto* m : {&pairA, &pairB, &soloA, &soloB})
                    reset (*m);
            start += n;
        }
        EXPECT_EQ (a, c);
        EXPECT_EQ (b, d);
        EXPECT_NE (a, b);
        EXPECT_GT (test::rmsDb (b.data(), (int) b.size()), -30.0f);
    }

    TEST_P (VoiceModelRun, ResetForgetsEverythingThatCameBefore)
    {
        VoiceModel used, fresh;
        used.prepare (88200.0);
        fresh.prepare (88200.0);
        reset (used);
        auto noise = test::noise (88200, 0.8f, 7);
        run (used, noise.data(), (int) noise.size());

        reset (used);
        reset (fresh);
        auto a = test::guitarPhrase (88200.0, 0.5), b = a;
        run (used, a.data(), (int) a.size());
        run (fresh, b.data(), (int) b.size());
        EXPECT_EQ (a, b);
    }

    TEST_P (VoiceModelRun, StaysFiniteAndBoundedOnHotNoise)
    {
        VoiceModel model;
        model.prepare (44100.0);
        reset (model);
        auto x = test::noise (44100 * 2, 4.0f, 3);
        run (model, x.data(), (int) x.size());
        float peak = 0.0f;
        for (const float v : x)
        {
            ASSERT_TRUE (std::isfinite (v));
            peak = std::max (peak, std::abs (v));
        }
        EXPECT_LT (peak, 20.0f);
    }

    INSTANTIATE_TEST_SUITE_P (Voices, VoiceModelRun, ::testing::Values (Voice{"Drive", false}, Voice{"Features", true}),
                              [] (const auto& suite) { return std::string (suite.param.name); });

    TEST (VoiceModelWithoutWeights, IsSilent)
    {
        VoiceModel model;
        model.prepare (48000.0);
        auto x = test::sine (440.0, 48000.0, 1024, 0.5f);
        model.process (x.data(), 1024, 44100.0);
        for (const float v : x)
            ASSERT_EQ (v, 0.0f);
    }

    TEST (VoiceModelLatency, IsZeroAtTheModelRateAndTheResamplersDelayOtherwise)
    {
        VoiceModel model;
        model.prepare (48000.0);
        model.reset (test::testVoiceWeights().drive.get());
        std::vector<float> x (512, 0.0f);
        model.process (x.data(), 512, 48000.0);
        EXPECT_EQ (model.getLatency (48000.0), 0.0);
        model.process (x.data(), 512, 44100.0);
        // ceil(8 / (0.95 * 44100 / 48000)) host samples down, ceil(8 / 0.95) model samples up.
        EXPECT_DOUBLE_EQ (model.getLatency (44100.0), 10.0 + 9.0 * 48000.0 / 44100.0);
    }
} // namespace
} // namespace torvane
