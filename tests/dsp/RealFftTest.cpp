// The audio thread's FFT against a direct DFT in double precision, both ways, and proof that
// a transform touches no heap.
#include "dsp/RealFft.h"
#include "helpers/AllocationCounter.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace torvane
{
namespace
{
    class RealFftOrders : public ::testing::TestWithParam<int>
    {
    };

    TEST_P (RealFftOrders, MatchesADirectTransformBothWays)
    {
        const int order = GetParam();
        const int n = 1 << order;
        dsp::RealFft fft;
        fft.prepare (order);
        ASSERT_EQ (fft.getSize(), n);

        juce::Random random (order);
        std::vector<float> x ((size_t) n), data ((size_t) (2 * n));
        for (auto& v : x)
            v = 2.0f * random.nextFloat() - 1.0f;
        std::copy (x.begin(), x.end(), data.begin());

        {
            test::AllocationCounter counter;
            fft.forward (data.data());
            EXPECT_EQ (counter.count(), 0u);
        }

        // Bins 0..N/2 of the direct sum; errors grow like log N times the float epsilon.
        const auto tolerance = 1.0e-5 * n;
        for (int k = 0; k <= n / 2; ++k)
        {
            std::complex<double> sum;
            for (int i = 0; i < n; ++i)
                sum += (double) x[(size_t) i] * std::polar (1.0, -6.283185307179586 * k * i / n);
            ASSERT_NEAR (data[(size_t) (2 * k)], sum.real(), tolerance) << "bin " << k;
            ASSERT_NEAR (data[(size_t) (2 * k + 1)], sum.imag(), tolerance) << "bin " << k;
        }

        {
            test::AllocationCounter counter;
            fft.inverse (data.data());
            EXPECT_EQ (counter.count(), 0u);
        }
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (data[(size_t) i], x[(size_t) i], 1.0e-5) << "sample " << i;
    }

    INSTANTIATE_TEST_SUITE_P (Orders, RealFftOrders, ::testing::Values (2, 3, 5, 10, 12));
} // namespace
} // namespace torvane
