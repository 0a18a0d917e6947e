/*
 * Holds the single-precision phase helpers to the double-precision C library: atan2 by absolute
 * error and by the sign of its zeros, sinCos by absolute error, and wrap by the whole turns it
 * takes off. The scalar overloads carry these accuracy tests. Where SSE2 lanes are compiled in,
 * the four-lane overloads are compared with the scalar ones bit for bit. Random inputs come from
 * fixed seeds, so a failure repeats.
 */
#include "dsp/octave_up/PhaseMath.h"
#include "helpers/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace torvane::dsp;

namespace
{
constexpr double twoPiDouble = 6.283185307179586476925;

// Points all round the circle at magnitudes from 1e-6 to 1e6, plus the axes.
std::vector<std::pair<float, float>> circlePoints()
{
    std::mt19937 random (11);
    std::uniform_real_distribution<double> turn (-0.5, 0.5), decades (-6.0, 6.0);
    std::vector<std::pair<float, float>> points;
    for (int i = 0; i < 2000000; ++i)
    {
        // The exponent is uniform, so each decade of magnitude gets about the same number of
        // points; a uniform radius would leave almost none below 1. Sine goes first because the
        // pairs are (y, x), the argument order of atan2.
        const double angle = twoPiDouble * turn (random), radius = std::pow (10.0, decades (random));
        points.emplace_back ((float) (radius * std::sin (angle)), (float) (radius * std::cos (angle)));
    }
    // Adds 24 exact points: the four half axes and the four diagonals, where |y| equals |x|, at
    // three radii.
    for (const float r : {1e-30f, 1.0f, 3e7f})
        for (const float s : {1.0f, -1.0f})
            points.insert (points.end(), {{s * r, 0.0f}, {0.0f, s * r}, {s * r, r}, {s * r, -r}});
    return points;
}

// Unlike ==, this tells 0.0f from -0.0f.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

TEST (PhaseMath, Atan2IsWithin3e7RadiansEverywhere)
{
    double worst = 0.0;
    // The difference is not wrapped, so a result on the wrong side of the cut at pi counts as an
    // error of about 2 pi.
    for (const auto& [y, x] : circlePoints())
        worst = std::max (worst, std::abs ((double) phase::atan2 (y, x) - std::atan2 ((double) y, (double) x)));
    RecordProperty ("worstRadians", torvane::test::significant (worst));
    EXPECT_LT (worst, 3e-7);
}

TEST (PhaseMath, Atan2HasTheLibrarySignsAtZeros)
{
    for (const float y : {0.0f, -0.0f})
        for (const float x : {0.0f, -0.0f, 2.0f, -2.0f})
        {
            const auto expected = (float) std::atan2 ((double) y, (double) x);
            EXPECT_TRUE (sameBits (phase::atan2 (y, x), expected))
                << "atan2 (" << y << ", " << x << ") = " << phase::atan2 (y, x) << ", not " << expected;
        }
}

TEST (PhaseMath, SinCosIsWithin1e7ForWrappedPhasesAndWithin1p5e7ForAFewHundredTurns)
{
    struct Range
    {
        double limit;
        double tolerance;
    };
    // The wide range reaches about 191 turns either way (1200 / 6.2832).
    const Range ranges[] = {{3.1416, 1e-7}, {1200.0, 1.5e-7}};

    std::mt19937 random (5);
    for (const auto& range : ranges)
    {
        std::uniform_real_distribution<double> uniform (-range.limit, range.limit);
        double worst = 0.0;
        for (int i = 0; i < 1000000; ++i)
        {
            // Rounded to float first, so that the reference sees the same x as sinCos. Near 1200
            // floats lie 1.2e-4 apart, far more than the tolerance.
            const auto x = (float) uniform (random);
            float s, c;
            phase::sinCos (x, s, c);
            worst = std::max ({worst, std::abs (s - std::sin ((double) x)), std::abs (c - std::cos ((double) x))});
        }
        RecordProperty ("worstUpTo" + std::to_string ((int) range.limit), torvane::test::significant (worst));
        EXPECT_LT (worst, range.tolerance) << "over +-" << range.limit;
    }
}

TEST (PhaseMath, WrapRemovesWholeTurnsOnly)
{
    std::mt19937 random (9);
    std::uniform_real_distribution<float> uniform (-400.0f, 400.0f);
    for (int i = 0; i < 100000; ++i)
    {
        const float a = uniform (random);
        const float w = phase::wrap (a);
        ASSERT_LE (std::abs (w), 3.1416f) << a;
        // For a = 10 the result is near -2.56637 and turns comes out as 2.
        const double turns = ((double) a - (double) w) / twoPiDouble;
        ASSERT_NEAR (turns, std::round (turns), 1e-5) << a;
    }
    // Phases already within half a turn come back unchanged, without even a rounding error.
    EXPECT_EQ (phase::wrap (1.0f), 1.0f);
    EXPECT_EQ (phase::wrap (-1.0f), -1.0f);
}

#if TORVANE_SSE2_LANES
TEST (PhaseMath, FourLanesGiveTheScalarResultBitForBit)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f), exponent (-20.0f, 20.0f), angle (-300.0f, 300.0f);
    for (int i = 0; i < 200000; ++i)
    {
        float y[4], x[4], a[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            y[lane] = unit (random) * std::exp2 (exponent (random));
            // Lane 3 keeps x at negative zero while its neighbours hold ordinary values, so a
            // special case in one lane must not leak into the others.
            x[lane] = lane == 3 ? -0.0f : unit (random) * std::exp2 (exponent (random));
            a[lane] = angle (random);
        }

        float atanLanes[4], wrapLanes[4], sinLanes[4], cosLanes[4];
        simd::store (atanLanes, phase::atan2 (simd::load<simd::Float4> (y), simd::load<simd::Float4> (x)));
        simd::store (wrapLanes, phase::wrap (simd::load<simd::Float4> (a)));
        simd::Float4 s, c;
        phase::sinCos (simd::load<simd::Float4> (a), s, c);
        simd::store (sinLanes, s);
        simd::store (cosLanes, c);

        for (int lane = 0; lane < 4; ++lane)
        {
            float sinScalar, cosScalar;
            phase::sinCos (a[lane], sinScalar, cosScalar);
            ASSERT_TRUE (sameBits (atanLanes[lane], phase::atan2 (y[lane], x[lane]))) << y[lane] << ", " << x[lane];
            ASSERT_TRUE (sameBits (wrapLanes[lane], phase::wrap (a[lane]))) << a[lane];
            ASSERT_TRUE (sameBits (sinLanes[lane], sinScalar)) << a[lane];
            ASSERT_TRUE (sameBits (cosLanes[lane], cosScalar)) << a[lane];
        }
    }
}
#endif
