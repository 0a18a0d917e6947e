/*
 * Checks the real transform against slow sums in long double, in both directions and for both
 * engines. Each parameterised test prepares a RealFft, writes into a buffer the object hands out,
 * runs the transform in place of the slow sum and reads the result from the object again. The
 * spectrum is N/2 + 1 interleaved (re, im) pairs, N + 2 floats, and neither direction scales, so
 * forward then inverse multiplies by N. FFTW cases are skipped where its library is absent.
 */
#include "dsp/octave_up/RealFft.h"
#include "helpers/AllocationCounter.h"
#include "helpers/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using torvane::dsp::RealFft;

namespace
{
struct FftCase
{
    // Log2 of the size: order 10 means 1024 samples.
    int order;
    RealFft::Engine engine;
};

std::string engineName (RealFft::Engine engine)
{
    return engine == RealFft::Engine::builtIn ? "BuiltIn" : "Fftw";
}

// The octave up's frame sizes, and the smallest sizes the built-in transform takes.
const FftCase fftCases[] = {
    {3, RealFft::Engine::builtIn},
    {4, RealFft::Engine::builtIn},
    {10, RealFft::Engine::builtIn},
    {11, RealFft::Engine::builtIn},
    {12, RealFft::Engine::builtIn},
    {10, RealFft::Engine::fftwWhenAvailable},
    {11, RealFft::Engine::fftwWhenAvailable},
    {12, RealFft::Engine::fftwWhenAvailable},
};

std::vector<double> gaussian (int n, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> normal;
    std::vector<double> x ((size_t) n);
    for (auto& v : x)
        v = normal (random);
    return x;
}

// cos and sin of 2 pi j / N for j < N, in long double.
struct UnitCircle
{
    // The tables hold each of the N angles once, so the reference sums below look values up
    // instead of calling cos and sin for every product.
    explicit UnitCircle (int size)
        : n (size)
        , cosine ((size_t) size)
        , sine ((size_t) size)
    {
        for (int j = 0; j < n; ++j)
        {
            const long double angle = 2.0L * 3.14159265358979323846L * j / n;
            cosine[(size_t) j] = std::cos (angle);
            sine[(size_t) j] = std::sin (angle);
        }
    }

    // e^(2 pi i k t / N) as (cos, sin) of the exactly reduced angle.
    size_t at (long long k, long long t) const { return (size_t) ((k * t) % n); }

    long long n;
    std::vector<long double> cosine, sine;
};

// Bins 0..N/2 of the unscaled forward DFT.
std::vector<std::complex<double>> naiveDft (const std::vector<double>& x)
{
    const auto n = (long long) x.size();
    const UnitCircle circle ((int) n);
    // The input is real, so the bins above N/2 are conjugates of these and need no storage.
    std::vector<std::complex<double>> bins ((size_t) (n / 2 + 1));
    for (long long k = 0; k <= n / 2; ++k)
    {
        long double re = 0.0L, im = 0.0L;
        for (long long t = 0; t < n; ++t)
        {
            // With N = 8, k = 3 and t = 5 the product 15 reduces to index 7.
            const auto j = circle.at (k, t);
            re += (long double) x[(size_t) t] * circle.cosine[j];
            im -= (long double) x[(size_t) t] * circle.sine[j];
        }
        bins[(size_t) k] = {(double) re, (double) im};
    }
    return bins;
}
} // namespace

class RealFftCases : public ::testing::TestWithParam<FftCase>
{
protected:
    void SetUp() override
    {
        // Skipping here also keeps the test body from running, so the bodies can take FFTW for
        // granted.
        if (GetParam().engine == RealFft::Engine::fftwWhenAvailable && !RealFft::isFftwAvailable())
            GTEST_SKIP() << "FFTW's runtime library (libfftw3f.so.3) is not installed";
    }
};

TEST_P (RealFftCases, ForwardMatchesANaiveDftAndLeavesItsInput)
{
    const auto c = GetParam();
    RealFft fft;
    fft.prepare (c.order, c.engine);
    const int n = fft.getSize();
    ASSERT_EQ (n, 1 << c.order);
    EXPECT_EQ (fft.isUsingFftw(), c.engine != RealFft::Engine::builtIn);

    const auto x = gaussian (n, (unsigned) c.order);
    for (int t = 0; t < n; ++t)
        fft.getTimeData()[t] = (float) x[(size_t) t];
    fft.forward();

    // Errors relative to a typical bin of unit-variance noise, sqrt (N).
    const auto expected = naiveDft (x);
    double worst = 0.0;
    for (int k = 0; k <= n / 2; ++k)
    {
        const std::complex<double> got (fft.getSpectrumData()[2 * k], fft.getSpectrumData()[2 * k + 1]);
        worst = std::max (worst, std::abs (got - expected[(size_t) k]) / std::sqrt ((double) n));
    }
    RecordProperty ("worstRelativeError", torvane::test::significant (worst));
    EXPECT_LT (worst, 2e-6);

    // An exact match is fair because the same doubles are rounded to float again; a transform that
    // used its input as scratch space would fail here.
    for (int t = 0; t < n; ++t)
        ASSERT_EQ (fft.getTimeData()[t], (float) x[(size_t) t]) << "sample " << t;
}

TEST_P (RealFftCases, InverseIsTheUnscaledInverseDftAndIgnoresTheEdgeImaginaries)
{
    const auto c = GetParam();
    RealFft fft;
    fft.prepare (c.order, c.engine);
    const int n = fft.getSize();

    // A random half spectrum; the imaginary parts of bins 0 and N/2 have no
    // real signal behind them, so they must not change the result.
    const auto values = gaussian (n + 2, 100u + (unsigned) c.order);
    for (int i = 0; i < n + 2; ++i)
        fft.getSpectrumData()[i] = (float) values[(size_t) i];

    const UnitCircle circle (n);
    std::vector<double> expected ((size_t) n);
    for (long long t = 0; t < n; ++t)
    {
        // values[n] is the real part of bin N/2, whose cosine is +1 at even t and -1 at odd t.
        long double sum = values[0] + values[(size_t) n] * (t % 2 == 0 ? 1.0L : -1.0L);
        for (long long k = 1; k < n / 2; ++k)
        {
            const auto j = circle.at (k, t);
            // Bin N - k is the conjugate of bin k, so the pair adds up to twice the real part of
            // bin k times e^(2 pi i k t / N).
            sum += 2.0L * (values[(size_t) (2 * k)] * circle.cosine[j] - values[(size_t) (2 * k + 1)] * circle.sine[j]);
        }
        expected[(size_t) t] = (double) sum;
    }

    fft.inverse();

    // Relative to the RMS of the expected output, sqrt (2N).
    double worst = 0.0;
    // Each middle bin contributes a variance of 4 and the two edge bins 1 each: 4 (N/2 - 1) + 2 =
    // 2N - 2, close to 2N.
    for (int t = 0; t < n; ++t)
        worst = std::max (worst, std::abs (fft.getTimeData()[t] - expected[(size_t) t]) / std::sqrt (2.0 * n));
    RecordProperty ("worstRelativeError", torvane::test::significant (worst));
    EXPECT_LT (worst, 2e-6);
}

TEST_P (RealFftCases, RoundTripReturnsNTimesTheInputWithoutTouchingTheHeap)
{
    const auto c = GetParam();
    RealFft fft;
    fft.prepare (c.order, c.engine);
    const int n = fft.getSize();
    const auto x = gaussian (n, 200u + (unsigned) c.order);
    for (int t = 0; t < n; ++t)
        fft.getTimeData()[t] = (float) x[(size_t) t];

    {
        torvane::test::AllocationCounter counter;
        // The input is already in the buffer, so this call must also leave the contents alone;
        // clearing them would break the round trip below.
        fft.prepare (c.order, c.engine); // the same size and engine again is free
        fft.forward();
        fft.inverse();
        EXPECT_EQ (counter.count(), 0u);
    }

    double worst = 0.0;
    for (int t = 0; t < n; ++t)
        worst = std::max (worst, std::abs (fft.getTimeData()[t] / (double) n - x[(size_t) t]));
    EXPECT_LT (worst, 2e-6);
}

INSTANTIATE_TEST_SUITE_P (OrdersAndEngines, RealFftCases, ::testing::ValuesIn (fftCases),
                          [] (const auto& paramInfo) {
                              // Gives names such as BuiltInOrder10; GoogleTest wants them unique
                              // and made of letters, digits and underscores.
                              return engineName (paramInfo.param.engine) + "Order" +
                                     std::to_string (paramInfo.param.order);
                          });

TEST (RealFft, TheBuiltInEngineIsUsedWhenAskedForAndFftwWheneverItIsThere)
{
    RealFft builtIn, best;
    builtIn.prepare (10, RealFft::Engine::builtIn);
    // No engine is named here, so this tests the default choice.
    best.prepare (10);
    EXPECT_FALSE (builtIn.isUsingFftw());
    EXPECT_EQ (best.isUsingFftw(), RealFft::isFftwAvailable());

    // Switching engines at the same size takes effect.
    best.prepare (10, RealFft::Engine::builtIn);
    // The order is unchanged, so prepare must compare the engine too before it treats a call as a
    // repeat.
    EXPECT_FALSE (best.isUsingFftw());
}

TEST (RealFft, BuffersAreAlignedForVectorLoads)
{
    // This test has no fixture to skip it: where FFTW is absent, the second pass checks the
    // buffers of whatever prepare falls back to.
    for (const auto engine : {RealFft::Engine::builtIn, RealFft::Engine::fftwWhenAvailable})
    {
        RealFft fft;
        fft.prepare (11, engine);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (fft.getTimeData()) % 64, 0u);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (fft.getSpectrumData()) % 64, 0u);
    }
}
