// The vector LSTM steps against the plain scalar step, and the rational tanh against
// the real one (a wrong coefficient would show as a large error somewhere).
#include "VoiceTestSupport.h"
#include "dsp/voices/LstmKernels.h"
#include "dsp/common/RationalTanh.h"
#include "dsp/voices/VoiceFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

namespace torvane
{
namespace
{
    using namespace dsp;

    TEST (LstmRationalTanh, StaysWithinAMillionthOfTanhAndSaturates)
    {
        double worst = 0.0;
        // The sweep covers -12 to 12 in steps of 0.00001.
        for (int i = -1200000; i <= 1200000; ++i)
        {
            const float x = (float) i * 1.0e-5f;
            worst = std::max (worst, std::abs ((double) rational::tanh (x) - std::tanh ((double) x)));
            // Odd symmetry must hold exactly, not just within the error bound.
            ASSERT_EQ (rational::tanh (-x), -rational::tanh (x)) << x;
        }
        EXPECT_LT (worst, 1.0e-6);
        // Inputs beyond tanhClamp must give the very value reached at the clamp.
        EXPECT_EQ (rational::tanh (1.0e6f), rational::tanh (rational::tanhClamp));
        EXPECT_NEAR (rational::tanh (1.0e6f), 1.0f, 1.0e-6f);
        EXPECT_EQ (rational::sigmoid (0.0f), 0.5f);
        EXPECT_NEAR (rational::sigmoid (4.0f), 1.0 / (1.0 + std::exp (-4.0)), 1.0e-6);
    }

    struct KernelCase
    {
        LstmPath path;
        bool features;
        float tolerance; // largest output difference from the reference over the run
    };

    class LstmKernel : public ::testing::TestWithParam<KernelCase>
    {
    };

    TEST_P (LstmKernel, FollowsTheScalarReference)
    {
        const auto& param = GetParam();
        // Running a step whose instructions the processor lacks would crash the test program, so
        // the case is skipped before any kernel is called.
        if (!isLstmPathAvailable (param.path))
            GTEST_SKIP() << "this processor lacks the instructions for this path";

        const auto& weights = param.features ? *test::testVoiceWeights().features : *test::testVoiceWeights().drive;
        const int numInputs = weights.getNumInputs();
        const auto fast = getLstmStep (param.path, numInputs);
        const auto reference = getLstmStep (LstmPath::reference, numInputs);
        // If both lookups gave the same function, the comparison below would pass without testing
        // anything.
        ASSERT_NE (fast, reference);

        // 32 bytes is the width of an AVX register, which satisfies aligned loads.
        alignas (32) float bias[lstmGateRows];
        // The drive model gets a fixed drive of 0.7 folded into its bias before the run: a drive
        // weight of 0.2 with a bias of 0.1 gives 0.24. The feature model uses its bias unchanged.
        for (int k = 0; k < lstmGateRows; ++k)
            bias[k] = param.features ? weights.lstm.bias[k] : 0.7f * weights.lstm.drive[k] + weights.lstm.bias[k];

        const auto input = test::guitarPhrase (44100.0, 1.0);
        VoiceFeatures features;
        features.reset();
        features.setModelRate (44100.0);
        // Both states start at zero and each kernel feeds on its own, so rounding differences can
        // build up over the run as they would in real use.
        LstmState a{}, b{};
        double worst = 0.0, outputPeak = 0.0;

        for (const float x : input)
        {
            const auto f = features.process (x);
            const float inputs[lstmMaxInputs] = {x, f.level, f.onset, f.square};
            const float expected = reference (weights.lstm, bias, inputs, a);
            const float actual = fast (weights.lstm, bias, inputs, b);
            worst = std::max (worst, (double) std::abs (actual - expected));
            outputPeak = std::max (outputPeak, (double) std::abs (expected));
        }
        EXPECT_LE (worst, param.tolerance);
        EXPECT_GT (outputPeak, 0.3); // the comparison ran on a model that was doing something
        for (int u = 0; u < lstmHiddenSize; ++u)
        {
            EXPECT_NEAR (a.hidden[u], b.hidden[u], param.tolerance);
            // In an LSTM the hidden values are bounded by the tanh but the cell values are not, so
            // the cell is allowed ten times the difference, for example 1e-4 on the AVX2 path.
            EXPECT_NEAR (a.cell[u], b.cell[u], 10 * param.tolerance);
        }
        std::cout << "largest difference from the reference: " << worst << "\n";
    }

    // SSE2 repeats the reference's order of operations except in the final sum; AVX2
    // rounds differently (FMA) everywhere, and AVX-512 as AVX2 does.
    INSTANTIATE_TEST_SUITE_P (
        Voices, LstmKernel,
        ::testing::Values (KernelCase{LstmPath::sse2, false, 1.0e-6f}, KernelCase{LstmPath::sse2, true, 1.0e-6f},
                           KernelCase{LstmPath::avx2, false, 1.0e-5f}, KernelCase{LstmPath::avx2, true, 1.0e-5f},
                           KernelCase{LstmPath::avx512, false, 1.0e-5f}, KernelCase{LstmPath::avx512, true, 1.0e-5f}),
        [] (const auto& suite) {
            return std::string (test::lstmPathName (suite.param.path)) + (suite.param.features ? "Features" : "Drive");
        });

    // The sixteen-lane step does each gate row's and each unit's operations in the AVX2
    // step's order, so the two give the same bits, state and output, step after step.
    TEST (LstmKernelAvx512, GivesTheSameBitsAsAvx2)
    {
        if (!isLstmPathAvailable (LstmPath::avx512))
            GTEST_SKIP() << "this processor lacks AVX-512";

        for (const bool featureVoice : {false, true})
        {
            SCOPED_TRACE (featureVoice ? "features" : "drive");
            const auto& weights =
                featureVoice ? *test::testVoiceWeights().features : *test::testVoiceWeights().drive;
            const int numInputs = weights.getNumInputs();
            const auto wide = getLstmStep (LstmPath::avx512, numInputs);
            const auto avx2 = getLstmStep (LstmPath::avx2, numInputs);
            ASSERT_NE (wide, avx2);

            alignas (32) float bias[lstmGateRows];
            for (int k = 0; k < lstmGateRows; ++k)
                bias[k] = featureVoice ? weights.lstm.bias[k] : 0.9f * weights.lstm.drive[k] + weights.lstm.bias[k];

            // Loud enough that the gates saturate now and then, so the clamps are covered too.
            const auto input = test::guitarPhrase (44100.0, 0.5);
            VoiceFeatures features;
            features.reset();
            features.setModelRate (44100.0);
            LstmState a{}, b{};
            int steps = 0;
            for (const float x : input)
            {
                const auto f = features.process (4.0f * x);
                const float inputs[lstmMaxInputs] = {4.0f * x, f.level, f.onset, f.square};
                ASSERT_EQ (wide (weights.lstm, bias, inputs, a), avx2 (weights.lstm, bias, inputs, b))
                    << "step " << steps;
                ++steps;
            }
            for (int u = 0; u < lstmHiddenSize; ++u)
            {
                EXPECT_EQ (a.hidden[u], b.hidden[u]) << u;
                EXPECT_EQ (a.cell[u], b.cell[u]) << u;
            }
        }
    }
} // namespace
} // namespace torvane
