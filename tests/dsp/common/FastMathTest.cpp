/*
 * Sweeps the fast logarithm and decibel helpers against the standard library and bounds the worst
 * error, absolute for log2 and relative for gains.
 */
#include "dsp/common/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace fast = torvane::dsp::fast;

TEST (FastMath, LogAndExpAgreeWithTheLibraryAcrossTheirRanges)
{
    struct Range
    {
        double from, to;
    };
    // Peaks from far below the knee to well above full scale; gains over the amp's span and beyond.
    for (const auto r : {Range{1.0e-9, 1.0e-3}, Range{1.0e-3, 1.0}, Range{0.70, 1.45}, Range{1.0, 1.0e4}})
    {
        double worst = 0.0;
        for (int i = 0; i <= 10000; ++i)
        {
            // Geometric spacing samples each decade equally: from 1e-9 to 1e-3, i = 5000 lands on
            // 1e-6.
            const auto x = r.from * std::pow (r.to / r.from, i / 10000.0);
            worst = std::max (worst, std::abs (fast::log2 (x) - std::log2 (x)));
        }
        EXPECT_LT (worst, 1.0e-8) << r.from << ".." << r.to;
    }

    double worst = 0.0;
    for (int i = 0; i <= 20000; ++i)
    {
        const auto dB = -200.0 + 0.02 * i; // -200 .. +200 dB
        const auto exact = std::pow (10.0, dB / 20.0);
        // Relative, since gains here span 1e-10 to 1e10 and one absolute bound could not suit both
        // ends.
        worst = std::max (worst, std::abs (fast::decibelsToGain (dB) - exact) / exact);
    }
    EXPECT_LT (worst, 1.0e-9);
    EXPECT_NEAR (fast::gainToDecibels (0.5), -6.0205999, 1.0e-6);
    EXPECT_DOUBLE_EQ (fast::decibelsToGain (0.0), 1.0);
}
