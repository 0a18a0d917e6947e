/*
 * Feeds tones, plucks and silence to OctaveDown and checks that half the input frequency comes
 * out, that the tail dies away and that blocks agree bit for bit with single steps.
 * PlainOctaveDown is a scalar reference: step low-passes at the host rate, hands one sample per
 * decimation period to generate, then interpolates and smooths the result back up to the host
 * rate. The vector paths must match it within a tolerance, while AVX-512 and AVX2 must match each
 * other exactly. The path limit is static, so tests that change it leave it at avx512 when they
 * end.
 */
#include "dsp/common/Cookbook.h"
#include "dsp/octave_down/OctaveDown.h"
#include "helpers/Measure.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <string>

using torvane::dsp::OctaveDown;
using namespace torvane::test;

namespace
{
std::vector<float> stepAll (OctaveDown& down, const std::vector<float>& in)
{
    return perSample (in, [&] (float x) { return down.step (x); });
}

struct ToneCase
{
    double sampleRate;
    double frequency;
};

const ToneCase toneCases[] = {
    {44100.0, 220.0}, {48000.0, 220.0}, {96000.0, 220.0}, {48000.0, 90.0}, {48000.0, 600.0}, {44100.0, 1500.0},
};
} // namespace

class OctaveDownTones : public ::testing::TestWithParam<ToneCase>
{
};

TEST_P (OctaveDownTones, ToneComesOutAnOctaveLower)
{
    const auto c = GetParam();
    OctaveDown down;
    down.prepare (c.sampleRate);

    const int n = (int) c.sampleRate;
    const auto out = stepAll (down, sine (c.frequency, c.sampleRate, n, 0.5f));

    // Past the 8 ms envelope and 12 ms weight settling, with room to spare.
    const int from = (int) (0.25 * c.sampleRate);
    // The tolerance is 1% of the input frequency, so 2% of the expected one: a 220 Hz input must
    // peak within 2.2 Hz of 110 Hz.
    EXPECT_NEAR (peakFrequency (out.data() + from, n - from, c.sampleRate), 0.5 * c.frequency, 0.01 * c.frequency);
    const auto subDb = toneDb (out.data() + from, n - from, 0.5 * c.frequency, c.sampleRate);
    RecordProperty ("subOctaveDb", std::to_string (subDb));
    EXPECT_GT (subDb, -30.0);
}

INSTANTIATE_TEST_SUITE_P (Tones, OctaveDownTones, ::testing::ValuesIn (toneCases));

TEST (OctaveDown, ModelRateIsAboutTwelveKilohertz)
{
    struct Row
    {
        double host;
        int decimation;
    };
    // The ratio to 12 kHz is truncated and never goes below 1: 44100 / 12000 = 3.675 gives 3 and a
    // model rate of 14700 Hz, while 22050 gives 1 and stays as it is.
    const Row rows[] = {{8000.0, 1}, {22050.0, 1}, {44100.0, 3}, {48000.0, 4}, {96000.0, 8}, {192000.0, 16}};
    for (const auto& row : rows)
    {
        OctaveDown down;
        down.prepare (row.host);
        EXPECT_EQ (down.getDecimation(), row.decimation) << row.host;
        EXPECT_DOUBLE_EQ (down.getModelRate(), row.host / row.decimation);
    }
}

TEST (OctaveDown, SilenceAfterAToneDecaysToZero)
{
    const double rate = 48000.0;
    OctaveDown down;
    down.prepare (rate);
    stepAll (down, sine (220.0, rate, (int) rate / 2, 0.5f));

    const auto tail = stepAll (down, std::vector<float> ((size_t) (2 * rate), 0.0f));
    const int quarter = (int) rate / 4;
    // The first 1200 samples (25 ms) must still ring, which proves the tone had built up a state;
    // without this a dead generator would pass the decay check below.
    EXPECT_GT (peakAbs (tail.data(), quarter / 10), 1.0e-2f);
    EXPECT_LT (peakAbs (tail.data() + tail.size() - (size_t) quarter, quarter), 1.0e-6f);
}

TEST (OctaveDown, LittleOrNothingAboveTheBank)
{
    const double rate = 48000.0;
    const int n = (int) rate;
    const int from = n / 4;

    OctaveDown inRange, above;
    inRange.prepare (rate);
    above.prepare (rate);
    const auto reference = stepAll (inRange, sine (220.0, rate, n, 0.5f));
    const auto high = stepAll (above, sine (4000.0, rate, n, 0.5f));

    // 4 kHz lies beyond the reference bank's top band of 2800 Hz. The limit is relative to a 220
    // Hz tone of the same level, so a change in overall gain does not upset it.
    EXPECT_LT (rmsDb (high.data() + from, n - from), rmsDb (reference.data() + from, n - from) - 40.0f);
}

TEST (OctaveDown, FullDownOnAStrongInputSaturatesNearItsCeiling)
{
    const double rate = 48000.0;
    const int n = (int) rate;
    OctaveDown down;
    down.prepare (rate);
    const auto out = stepAll (down, sine (110.0, rate, n, 0.8f));

    float peak = 0.0f;
    for (int i = n / 4; i < n; ++i)
        peak = std::max (peak, std::abs (OctaveDown::shape (out[(size_t) i], 100.0f)));

    // The lower bound shows that the input really drives shape into saturation; the upper one
    // alone would also hold for silence.
    EXPECT_GT (peak, 1.1f);
    EXPECT_LE (peak, 1.2f);
    EXPECT_EQ (OctaveDown::shape (0.3f, 0.0f), 0.0f);
}

TEST (OctaveDown, BlocksGiveWhatStepAndShapeGiveSampleBySample)
{
    // Blocks longer and shorter than the internal chunks, amounts that ramp through 0 and
    // sit there (the generator does not step), at rates with decimation 3, 4 and 1.
    struct Case
    {
        double rate;
        int blockSize;
    };
    for (const auto c : {Case{44100.0, 512}, Case{48000.0, 1000}, Case{48000.0, 3}, Case{22050.0, 300}})
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, blocks of " + std::to_string (c.blockSize));
        const int n = (int) c.rate;
        const auto left = pluck (110.0, c.rate, n, 0.7f);
        const auto right = sine (233.0, c.rate, n, 0.3f);
        std::vector<float> amounts ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            // The sine turns negative at about 0.52 of the run (6 * 0.52 = pi) and is still
            // negative at the end, so the clamp below holds the amount at 0 from there on.
            const float ramp = 100.0f * std::sin (6.0f * (float) i / (float) n); // down through 0 and back
            // The forced zeros start where the ramp is near 91, so the amount also jumps to 0 and
            // back. With blocks of 3, 300 and 512 the stretch covers whole blocks, and with blocks
            // of 1000 it sits inside one.
            amounts[(size_t) i] = i > n / 3 && i < n / 3 + 700 ? 0.0f : std::max (ramp, 0.0f);
        }

        OctaveDown blockwise, samplewise;
        blockwise.prepare (c.rate);
        samplewise.prepare (c.rate);
        std::vector<float> out ((size_t) n);
        for (int start = 0; start < n; start += c.blockSize)
        {
            const int length = std::min (c.blockSize, n - start);
            const auto s = (size_t) start;
            const bool any = blockwise.process (&left[s], &right[s], &amounts[s], &out[s], length);
            // The return value must agree with the samples written, so a block whose amounts are
            // all 0 has to report false.
            EXPECT_EQ (any, std::any_of (&out[s], &out[s] + length, [] (float x) { return x != 0.0f; }));
        }

        size_t differing = 0;
        float peak = 0.0f;
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            const float v = amounts[i];
            // step must be called only where the amount is above 0. Calling it for the zeros too
            // would advance this generator past the blockwise one, and every later sample could
            // differ.
            const float expected = v > 0.0f ? OctaveDown::shape (samplewise.step (0.5f * (left[i] + right[i])), v) : 0.0f;
            // Comparing bytes is stricter than ==: it tells -0 from +0 and would not reject two
            // identical NaNs.
            differing += std::memcmp (&expected, &out[i], sizeof (float)) != 0 ? 1 : 0;
            peak = std::max (peak, std::abs (expected));
        }
        EXPECT_GT (peak, 0.1f);
        EXPECT_EQ (differing, 0u);
    }
}

TEST (OctaveDown, SaturationTanhIsWithinOneAndAHalfUnitsInTheLastPlace)
{
    // Every 61st single-precision value from 6e-8 to 11 and its negative, against tanh in
    // double: the library's own tanhf is within 1 unit, so the shaped output moves by at
    // most about 2 units of 1.2 (3e-7) from what it gave.
    double worstUnits = 0.0, worstFromLibrary = 0.0;
    // Stepping the bit pattern instead of the value spreads the samples evenly over the exponents,
    // so tiny arguments are covered as densely as large ones: about 3.76 million values in all.
    for (std::uint32_t bits = 0x33800000u; bits < 0x41300000u; bits += 61)
    {
        float y;
        std::memcpy (&y, &bits, sizeof (y));
        const double reference = std::tanh ((double) y);
        const float rounded = (float) reference;
        // One unit is the gap from the rounded reference to the next float above it, so it scales
        // with the result: about 6e-8 for results from 0.5 up to 1, and 1.2e-7 at 1 itself.
        const double unit = (double) std::nextafter (rounded, 2.0f) - (double) rounded;
        const float fast = OctaveDown::tanh (y);
        worstUnits = std::max (worstUnits, std::abs ((double) fast - reference) / unit);
        worstFromLibrary = std::max (worstFromLibrary, (double) std::abs (fast - std::tanh (y)));
        ASSERT_EQ (OctaveDown::tanh (-y), -fast) << y;
    }
    RecordProperty ("worstUnits", std::to_string (worstUnits));
    EXPECT_LT (worstUnits, 1.5);
    EXPECT_LE (worstFromLibrary, 2.5e-7);
    EXPECT_EQ (OctaveDown::tanh (0.0f), 0.0f);
    EXPECT_EQ (OctaveDown::tanh (1.0e30f), 1.0f);
    EXPECT_EQ (OctaveDown::tanh (-3.0e38f), -1.0f);
}

namespace
{
// The generator written out plainly with complex numbers, step by step as
// designed, to hold the vectorised bank to.
struct PlainOctaveDown
{
    using C = std::complex<double>;
    static constexpr int bands = 65;
    int decimation, counter = 0;
    float previous = 0, current = 0, dc = 0, s1 = 0, s2 = 0;
    float envelopeCoefficient, weightCoefficient, dcCoefficient, outputCoefficient;
    C pole[bands], z1[bands], z2[bands], half[bands];
    double gain[bands];
    float envelope[bands] = {}, weight[bands] = {};
    torvane::dsp::cookbook::Coefficients lowPass[2];
    float state[2][2] = {};

    explicit PlainOctaveDown (double host)
    {
        const double pi = 3.14159265358979323846;
        decimation = host > 12000.0 ? (int) (host / 12000.0) : 1;
        const double model = host / decimation;
        for (int k = 0; k < bands; ++k)
        {
            const double f = 35.0 * std::pow (80.0, k / 64.0);
            // The divisor below acts as the band's Q: 12 up to 80 Hz, 18 from 200 Hz, and linear
            // between, so 140 Hz gives b = 0.5 and a Q of 15.
            const double b = f < 80.0 ? 0.0 : (f > 200.0 ? 1.0 : (f - 80.0) / 120.0);
            const double c = std::exp (-pi * f / ((6.0 * b + 12.0) * model));
            pole[k] = std::polar (c, 2.0 * pi * f / model);
            // Each of the two cascaded poles has a gain of 1 / (1 - c) at its centre, so this
            // brings the pair back to unity there.
            gain[k] = (1.0 - c) * (1.0 - c);
            z1[k] = z2[k] = 0.0;
            half[k] = 1.0;
        }
        envelopeCoefficient = (float) (1.0 - std::exp (-1.0 / (0.008 * model)));
        weightCoefficient = (float) (1.0 - std::exp (-1.0 / (0.012 * model)));
        dcCoefficient = (float) (1.0 - std::exp (-2.0 * pi * 50.0 / model));
        // This smoother runs in step, once per host sample, hence host here where the three
        // coefficients above use the model rate of generate.
        outputCoefficient = (float) (1.0 - std::exp (-2.0 * pi * 1200.0 / host));
        const double q[2] = {0.54, 1.31};
        for (int i = 0; i < 2; ++i)
            lowPass[i] =
                torvane::dsp::cookbook::design (torvane::dsp::cookbook::Shape::lowPass, 3200.0, q[i], 0.0, host);
    }

    float generate (float a)
    {
        for (int k = 0; k < bands; ++k)
        {
            z1[k] = pole[k] * z1[k] + (double) a;
            z2[k] = pole[k] * z2[k] + z1[k];
            const C z = gain[k] * z2[k];
            const double magnitude = std::abs (z);
            envelope[k] += ((float) magnitude - envelope[k]) * envelopeCoefficient;
            if (magnitude > 1e-9)
            {
                // half is a unit vector whose square follows the direction of z. If the squared
                // direction is off by an angle d, q points along d / 2, and turning half by that
                // lands on the square root nearest its old value. From half at 0 and z at 90
                // degrees, q = 1 + i and half moves to 45 degrees. This continuity is what halves
                // the frequency.
                const C q = std::conj (half[k]) * std::conj (half[k]) * (z / magnitude) + 1.0;
                // When z points exactly opposite to half squared, q vanishes and has no direction,
                // so half is kept. The second division renormalises the length so that rounding
                // cannot build up.
                if (std::abs (q) > 1e-9)
                    half[k] = half[k] * q / std::abs (q) / std::abs (half[k] * q / std::abs (q));
            }
        }
        double sum = 0.0;
        // A second loop is needed because a band is compared with both neighbours, and envelope[k
        // + 1] must already hold this step's value.
        for (int k = 0; k < bands; ++k)
        {
            const float e = envelope[k];
            const float neighbour = std::max (k > 0 ? envelope[k - 1] : 0.0f, k < bands - 1 ? envelope[k + 1] : 0.0f);
            // Favours local peaks: with a neighbour at 0.1 the target is 0 up to 0.09, 0.5 at 0.1
            // and 1 from 0.1125. The 1e-9 keeps a silent band from dividing 0 by 0.
            float o = std::clamp ((e - 0.9f * neighbour) / (0.2f * e + 1e-9f), 0.0f, 1.0f);
            if (e < 0.0003f)
                o = 0.0f;
            weight[k] += (o - weight[k]) * weightCoefficient;
            // Both half and -half are valid roots, so neighbouring bands may disagree in sign and
            // cancel as one hands over to the other. The sign is flipped only while this band is
            // nearly inaudible and the lower one is sounding, so the jump is not heard. Band k - 1
            // has already been updated in this pass, so the upward order matters.
            if (weight[k] < 0.02f && k > 0 && weight[k - 1] > 0.3f &&
                half[k].real() * half[k - 1].real() + half[k].imag() * half[k - 1].imag() < 0.0)
                half[k] = -half[k];
            sum += (double) (weight[k] * e) * half[k].real();
        }
        dc += ((float) sum - dc) * dcCoefficient;
        return (float) sum - dc;
    }

    float step (float x)
    {
        for (int i = 0; i < 2; ++i)
        {
            const auto& c = lowPass[i];
            const float y = (float) c.b0 * x + state[i][0];
            state[i][0] = (float) c.b1 * x - (float) c.a1 * y + state[i][1];
            state[i][1] = (float) c.b2 * x - (float) c.a2 * y;
            x = y;
        }
        if (++counter >= decimation)
        {
            counter = 0;
            previous = current;
            current = generate (x);
        }
        // Moves in a line from the previous model output to the current one over a model period:
        // with decimation 4 the fractions are 1/4, 2/4, 3/4 and 1. With decimation 1 it is simply
        // current.
        const float i = previous + (current - previous) * (float) (counter + 1) / (float) decimation;
        s1 += (i - s1) * outputCoefficient;
        s2 += (s1 - s2) * outputCoefficient;
        return s2;
    }
};
} // namespace

TEST (OctaveDown, VectorisedBankMatchesThePlainComplexOne)
{
    // Every vector path the processor runs: AVX-512 and AVX2 with refined reciprocal roots,
    // SSE2 with exact ones.
    using Path = OctaveDown::VectorPath;
    for (const auto path : {Path::avx512, Path::avx2, Path::sse2})
        for (const double rate : {44100.0, 48000.0})
        {
            OctaveDown::limitVectorPath (path);
            // The limit is a ceiling, so the trace names the path actually in use, which may be a
            // lower one than was asked for.
            SCOPED_TRACE ("path " + std::to_string ((int) OctaveDown::vectorPath()));
            OctaveDown down;
            down.prepare (rate);
            PlainOctaveDown plain (rate);

            // A note that glides between bands, so weights hand over and phases flip.
            const auto in = pluck (98.0, rate, (int) rate, 0.8f);
            const auto gliding = sine (300.0, rate, (int) rate, 0.3f);
            float worst = 0.0f, peak = 0.0f;
            for (size_t i = 0; i < in.size(); ++i)
            {
                const float x = in[i] + gliding[i] * (float) i / (float) in.size();
                const float a = down.step (x), b = plain.step (x);
                worst = std::max (worst, std::abs (a - b));
                peak = std::max (peak, std::abs (b));
            }
            EXPECT_GT (peak, 0.01f);
            // The reference works partly in double and the bank takes other rounding steps, so
            // agreement is within 1e-5, absolute for peaks up to 1 and relative above that.
            EXPECT_LT (worst, 1.0e-5f * std::max (1.0f, peak)) << "at " << rate << " Hz";
        }
    OctaveDown::limitVectorPath (Path::avx512);
}

TEST (OctaveDown, Avx512BankGivesTheSameBitsAsAvx2)
{
    using Path = OctaveDown::VectorPath;
    OctaveDown::limitVectorPath (Path::avx512);
    if (OctaveDown::vectorPath() != Path::avx512)
        GTEST_SKIP() << "no AVX-512 here";

    // Loud and quiet stretches, a glide across the bands and silence: weights hand over,
    // phases flip, bands fall silent and keep their H, and an absurd impulse.
    const double rate = 44100.0;
    const int n = (int) rate;
    const auto notes = pluck (98.0, rate, n, 0.9f);
    const auto high = sine (1900.0, rate, n, 0.4f);
    std::vector<float> in ((size_t) (2 * n), 0.0f);
    for (int i = 0; i < n; ++i)
        in[(size_t) i] = notes[(size_t) i] + high[(size_t) i] * (float) i / (float) n;
    in[(size_t) n + 100] = 1.0e20f; // past the reciprocal root estimate's range: the exact roots

    OctaveDown wide, narrow;
    wide.prepare (rate);
    narrow.prepare (rate);
    size_t differing = 0;
    float peak = 0.0f;
    for (const float x : in)
    {
        // Both instances run in the same loop under one shared limit, so it has to be switched
        // before each step.
        OctaveDown::limitVectorPath (Path::avx512);
        const float a = wide.step (x);
        OctaveDown::limitVectorPath (Path::avx2);
        const float b = narrow.step (x);
        differing += std::memcmp (&a, &b, sizeof (a)) != 0 ? 1 : 0;
        peak = std::max (peak, std::abs (a));
    }
    OctaveDown::limitVectorPath (Path::avx512);
    EXPECT_GT (peak, 0.01f);
    EXPECT_EQ (differing, 0u);
}
