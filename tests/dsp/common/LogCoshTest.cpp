// The curves' antiderivatives run a whole stretch of log-cosh at once in vector lanes with
// polynomials of their own: as close to the exact value as the library's form, the same bits
// on every path, and the anti-aliased curve's mean, where a small step makes it a
// difference of two nearly equal integrals, no worse than before.
#include "dsp/common/Antialiased.h"
#include "dsp/common/MinimumPhaseOversampler.h"
#include "dsp/voice/VoiceCurves.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace torvane
{
namespace
{
    long double exactLogCosh (long double x)
    {
        const auto a = std::fabs (x);
        return a + std::log1p (std::exp (-2.0L * a)) - 0.693147180559945309417232121458176568L;
    }

    // The scale of the rounding the form |x| + log1p (...) - ln 2 carries: its largest term's last bit.
    double unit (double x)
    {
        return (std::abs (x) + 0.6931471805599453) * DBL_EPSILON;
    }

    std::vector<double> many (const std::vector<double>& in)
    {
        std::vector<double> out (in.size());
        dsp::logCoshMany (in.data(), out.data(), (int) in.size());
        return out;
    }

    std::vector<double> sweep()
    {
        std::vector<double> x;
        // Steps fine enough to land on every part of the reductions, both signs.
        for (int i = -200000; i <= 200000; ++i)
            x.push_back (i * 1.0e-4);
        std::mt19937 random (7);
        std::uniform_real_distribution<double> exponent (-320.0, 3.0);
        for (int i = 0; i < 100000; ++i)
            x.push_back ((i % 2 ? -1.0 : 1.0) * std::pow (10.0, exponent (random)));
        for (const double v : {0.0, -0.0, 4.9e-324, -2.2e-308, 1.0e-300, 0.34657359027997264, 0.3465735902799727,
                               0.4406867935097715, 17.999999999999996, 18.0, 18.000000000000004, 40.0, 1.0e10, 1.0e300,
                               DBL_MAX})
        {
            x.push_back (v);
            x.push_back (-v);
        }
        return x;
    }

    struct Paths
    {
        ~Paths() { dsp::forceLogCoshPath (false, false); }
    };

    TEST (LogCoshMany, AsCloseToTheExactValueAsTheLibraryForm)
    {
        const Paths restore;
        const auto x = sweep();
        for (const bool baseline : {false, true})
        {
            SCOPED_TRACE (baseline ? "baseline" : "fastest");
            dsp::forceLogCoshPath (false, baseline);
            const auto fast = many (x);
            double worstFast = 0.0, worstLibrary = 0.0;
            double worstAt = 0.0;
            size_t differing = 0;
            for (size_t i = 0; i < x.size(); ++i)
            {
                differing += fast[i] != dsp::logCosh (x[i]);
                if (std::abs (x[i]) > 1.0e300)
                    continue; // the last bit of |x| itself is all there is out there (checked below)
                const auto exact = exactLogCosh (x[i]);
                const auto u = unit (x[i]);
                const auto errorFast = (double) std::fabs ((long double) fast[i] - exact) / u;
                const auto errorLibrary = (double) std::fabs ((long double) dsp::logCosh (x[i]) - exact) / u;
                if (errorFast > worstFast)
                {
                    worstFast = errorFast;
                    worstAt = x[i];
                }
                worstLibrary = std::max (worstLibrary, errorLibrary);
            }
            std::printf ("[ figures  ] worst error in last bits of |x| + ln 2: lanes %.3f (at %.17g), library %.3f; "
                         "%zu of %zu values differ from the library's\n",
                         worstFast, worstAt, worstLibrary, differing, x.size());
            EXPECT_LE (worstFast, 1.0) << "at " << worstAt;
            EXPECT_LE (worstFast, worstLibrary + 0.25);
        }
    }

    TEST (LogCoshMany, SameBitsOnEveryPathAndTheLibrarysBeyondTheTransition)
    {
        const Paths restore;
        const auto x = sweep();
        dsp::forceLogCoshPath (false, true);
        const auto baseline = many (x);
        dsp::forceLogCoshPath (false, false);
        const auto fastest = many (x);

        size_t differing = 0;
        for (size_t i = 0; i < x.size(); ++i)
        {
            differing += std::memcmp (&baseline[i], &fastest[i], sizeof (double)) != 0;
            if (std::abs (x[i]) >= 18.0)
            {
                EXPECT_EQ (fastest[i], dsp::logCosh (x[i])) << x[i];
            }
        }
        EXPECT_EQ (differing, 0u);

        // Every run length, so each tail of the lanes is taken, and the odd values among them.
        for (int n = 1; n <= 9; ++n)
        {
            std::vector<double> in (x.begin() + 200000 - 3, x.begin() + 200000 - 3 + n), out (n + 1, 99.0);
            in.back() = n % 2 ? 25.0 : -1.0e-310;
            dsp::logCoshMany (in.data(), out.data(), n);
            for (int i = 0; i < n; ++i)
                EXPECT_EQ (out[(size_t) i], many ({in[(size_t) i]})[0]) << n;
            EXPECT_EQ (out[(size_t) n], 99.0) << "wrote past the run";
        }
    }

    TEST (LogCoshMany, NonFiniteValuesAsTheLibraryGivesThem)
    {
        const Paths restore;
        const std::vector<double> x = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(), 0.5};
        for (const bool baseline : {false, true})
        {
            dsp::forceLogCoshPath (false, baseline);
            const auto y = many (x);
            EXPECT_TRUE (std::isnan (y[0]));
            EXPECT_EQ (y[1], std::numeric_limits<double>::infinity());
            EXPECT_EQ (y[2], std::numeric_limits<double>::infinity());
            EXPECT_NEAR (y[3], dsp::logCosh (0.5), 1.0e-16);
        }
    }

    // The anti-aliased curve's mean between two inputs, (F(x1) - F(x0)) / dx, against the exact
    // value: with a small step the two integrals nearly cancel, so any error in them shows.
    struct MeanCase
    {
        const char* name;
        dsp::VoicePreCurve pre;
        dsp::VoicePostCurve post;
        bool usePre;
        long double (*exactIntegral) (long double x);
    };

    long double softClipExact (long double x) // extra gain 316 (50 dB) into the soft clip
    {
        const long double g = (double) 316.22776f;
        const auto a = std::fabs (g * x);
        if (a <= 0.6L)
            return 0.5L * a * a / g;
        return (0.18L + 0.6L * (a - 0.6L) + 0.09L * exactLogCosh ((a - 0.6L) / 0.3L)) / g;
    }

    long double saturationExact (long double y) // level 0.12, gain 17.8 (25 dB)
    {
        const long double level = (double) 0.12f, gain = (double) 17.782795f;
        return level * level / gain * exactLogCosh (y * gain / level);
    }

    long double boostExact (long double v) // boost 36 dB
    {
        const long double b = (double) 63.095734f;
        return 0.5L * exactLogCosh (2.0L * b * v) / (2.0L * b);
    }

    const MeanCase meanCases[] = {
        {"SoftClipAt50dB", {316.22776f, 1.0f, true, false}, {}, true, softClipExact},
        {"BoostTanhAt36dB", {1.0f, 63.095734f, false, true}, {}, true, boostExact},
        {"SaturationAfterTheModel", {}, {1.0f, 17.782795f, 0.12f, true, false}, false, saturationExact},
    };

    class AntiderivativeMean : public ::testing::TestWithParam<MeanCase>
    {
    };

    TEST_P (AntiderivativeMean, NoWorseThanTheLibraryFormAtAnyStep)
    {
        const Paths restore;
        const auto& c = GetParam();
        const auto integrals = [&c] (const std::vector<double>& x)
        {
            std::vector<double> out (x.size());
            if (c.usePre)
                c.pre.antiderivatives (x.data(), out.data(), (int) x.size());
            else
                c.post.antiderivatives (x.data(), out.data(), (int) x.size());
            return out;
        };

        // Pairs of inputs: from inside the knee to far above it, steps from just above the
        // fallback's 1e-6 to large ones.
        std::vector<double> x;
        for (double from = -1.0; from <= 1.0; from += 0.00731)
            for (const double dx : {1.0000001e-6, 1.5e-6, 3.0e-6, 1.0e-5, 1.0e-4, 1.0e-3, 0.01, 0.3, -2.0e-6})
            {
                x.push_back (from);
                x.push_back (from + dx);
            }
        for (const double knee : {0.6 / 316.22776, 0.6 / 316.22776 + 1.0e-7})
            for (const double dx : {1.1e-6, 4.0e-6, -1.1e-6})
            {
                x.push_back (knee);
                x.push_back (knee + dx);
            }

        dsp::forceLogCoshPath (true, false);
        const auto library = integrals (x);
        dsp::forceLogCoshPath (false, false);
        const auto fast = integrals (x);

        double worstFast = 0.0, worstLibrary = 0.0;
        for (size_t i = 0; i < x.size(); i += 2)
        {
            const auto dx = x[i + 1] - x[i];
            const auto exact = (c.exactIntegral (x[i + 1]) - c.exactIntegral (x[i])) / (long double) dx;
            worstFast = std::max (worstFast, (double) std::fabs ((fast[i + 1] - fast[i]) / dx - exact));
            worstLibrary = std::max (worstLibrary, (double) std::fabs ((library[i + 1] - library[i]) / dx - exact));
        }
        std::printf ("[ figures  ] %s: worst error of the mean: lanes %.3g, library %.3g\n", c.name, worstFast,
                     worstLibrary);
        // Both far below what the curve's single-precision output resolves (its values reach about 1).
        EXPECT_LT (worstFast, 1.0e-8);
        EXPECT_LE (worstFast, 2.0 * worstLibrary);
    }

    INSTANTIATE_TEST_SUITE_P (Curves, AntiderivativeMean, ::testing::ValuesIn (meanCases),
                              [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

    // Through the whole curve at twice the rate: a loud chord into each curve at its highest
    // setting, through the reference log-cosh and through the lanes (both widths: the same bits).
    TEST (OversampledCurve, LanesGiveTheReferenceCurveToTheLastBitsOfItsOutput)
    {
        const Paths restore;
        auto signal = test::sine (110.0, 48000.0, 24000, 0.9f);
        const auto high = test::sine (2489.0, 48000.0, 24000, 0.3f);
        for (size_t i = 0; i < signal.size(); ++i)
            signal[i] += high[i] * (float) (i % 5000) / 5000.0f; // quiet stretches too: inside the knee
        for (const auto& c : meanCases)
        {
            SCOPED_TRACE (c.name);
            std::vector<float> out[3]; // reference, baseline lanes, fastest lanes
            for (const int path : {0, 1, 2})
            {
                dsp::forceLogCoshPath (path == 0, path == 1);
                dsp::OversampledCurve curve;
                curve.prepare (48000.0, true);
                auto left = signal, right = signal;
                for (auto& v : right)
                    v *= 0.01f; // mostly inside the soft clip's identity
                for (int start = 0; start < (int) signal.size(); start += 512)
                {
                    const int n = std::min (512, (int) signal.size() - start);
                    if (c.usePre)
                        curve.processPair (c.pre, left.data() + start, right.data() + start, n);
                    else
                        curve.processPair (c.post, left.data() + start, right.data() + start, n);
                }
                left.insert (left.end(), right.begin(), right.end());
                out[path] = left;
            }
            EXPECT_EQ (out[1], out[2]);
            double worst = 0.0, peak = 0.0;
            size_t differing = 0;
            for (size_t i = 0; i < out[0].size(); ++i)
            {
                worst = std::max (worst, (double) std::abs (out[0][i] - out[1][i]));
                peak = std::max (peak, (double) std::abs (out[0][i]));
                differing += out[0][i] != out[1][i];
            }
            std::printf ("[ figures  ] %s: %zu of %zu samples differ, by at most %.3g (peak %.3g)\n", c.name,
                         differing, out[0].size(), worst, peak);
            EXPECT_GT (peak, 0.05);
            EXPECT_LE (worst, 4.0 * FLT_EPSILON * peak);
        }
    }

    // A shaper object that runs a stretch at once is the per-sample one, bit for bit, when its
    // curve's antiderivatives are the scalar form's.
    TEST (Antialiased, StretchAtOnceIsSampleBySampleThroughTheReference)
    {
        const Paths restore;
        dsp::forceLogCoshPath (true, false);
        const dsp::VoicePreCurve curve{316.22776f, 1.0f, true, false};
        auto signal = test::sine (2489.0, 96000.0, 1000, 0.01f);
        signal[500] = signal[501] = signal[502]; // steps of zero: the fallback
        signal[700] = signal[699] + 5.0e-7f;
        auto stretched = signal, single = signal;
        dsp::AntialiasState a{}, b{};
        int start = 0;
        for (const int n : {1, 300, 129, 570}) // over the run length inside and across calls
        {
            dsp::Antialiased (curve, a).processStretch (stretched.data() + start, n);
            dsp::Antialiased shaper (curve, b);
            for (int i = start; i < start + n; ++i)
                single[(size_t) i] = shaper (single[(size_t) i]);
            start += n;
        }
        EXPECT_EQ (stretched, single);
        EXPECT_GT (*std::max_element (single.begin(), single.end()), 0.5f);
    }
} // namespace
} // namespace torvane
