// The amp stage as it runs (skewed equaliser, rational tanh, fast dB) against a plain
// implementation of the same algorithm: one sample at a time, library maths, fourteen
// sections in a row.
#include "dsp/amp/AmpStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using torvane::dsp::AmpEqualiserBank;
using torvane::dsp::AmpStage;

namespace
{
// Carries filter and compressor state from one call to the next, so feeding it consecutive blocks
// gives the same result as one long run. Both tests take the sections from an already prepared
// stage and compare within a tolerance, not bit for bit.
struct PlainAmp
{
    std::array<std::array<double, 5>, AmpStage::numSections> c{};
    double s1[AmpStage::numSections][2]{}, s2[AmpStage::numSections][2]{};
    // The reduction never goes negative, so a last value of -1 forces the first sample to work out
    // the gain, and the initial 1.0 is never applied.
    float attack, release, reduction = 0.0f, last = -1.0f, gain = 1.0f;

    // One-pole coefficients for a 1 ms attack and a 200 ms release; at 48 kHz the attack is
    // exp(-1/48), about 0.979.
    PlainAmp (const AmpStage& stage, double rate)
        : attack ((float) std::exp (-1.0 / (0.001 * rate)))
        , release ((float) std::exp (-1.0 / (0.2 * rate)))
    {
        for (int i = 0; i < AmpStage::numSections; ++i)
            c[(size_t) i] = stage.getSection (i);
    }

    double equalise (double x, int ch)
    {
        for (int j = 0; j < AmpStage::numSections; ++j)
        {
            const auto& k = c[(size_t) j];
            const auto y = k[0] * x + s1[j][ch];
            // This must come before the next line, because it needs the second state as the
            // previous sample left it.
            s1[j][ch] = k[1] * x - k[3] * y + s2[j][ch];
            s2[j][ch] = k[2] * x - k[4] * y;
            x = y;
        }
        return x;
    }

    void process (float* l, float* r, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float sl = std::tanh (2.38864f * l[i]) / 2.38864f, sr = std::tanh (2.38864f * r[i]) / 2.38864f;
            const float p = std::max (std::abs (sl), std::abs (sr));
            float o = 0.0f;
            // The gate is at -13.1 dB, just under the knee's start at -13 dB, so skipping the
            // logarithm below it still gives the zero the curve would.
            if (p > std::pow (10.0f, -0.655f))
            {
                o = 20.0f * std::log10 (p + 1.0e-9f) + 10.0f;
                // The branches meet at the knee's ends: o = 3 gives 36 * 0.8333 / 12 = 2.5, the
                // same as 0.8333 * 3, and o = -3 gives 0.
                o = o >= 3.0f ? 0.8333333f * o : o > -3.0f ? (o + 3.0f) * (o + 3.0f) * 0.8333333f / 12.0f : 0.0f;
            }
            const float k = o > reduction ? attack : release;
            reduction = (1.0f - k) * o + k * reduction;
            if (reduction != last)
            {
                last = reduction;
                gain = std::pow (10.0f, (9.5f - reduction) / 20.0f);
            }
            l[i] = (float) equalise ((double) (gain * sl), 0);
            r[i] = (float) equalise ((double) (gain * sr), 1);
        }
    }
};
} // namespace

TEST (AmpEqualiser, BothPathsEqualTheCascadeRunSampleBySample)
{
    AmpStage stage;
    stage.prepare (48000.0, 512);
    std::mt19937 random (3);
    std::uniform_real_distribution<double> u (-1.0, 1.0);

    for (const bool baseline : {false, true})
    {
        SCOPED_TRACE (baseline ? "baseline" : AmpEqualiserBank::usesAvx2() ? "avx2" : "baseline (no AVX2 here)");
        // The switch belongs to the class, not to a bank, so it outlasts this loop and is put back
        // at the end of the test.
        AmpEqualiserBank::forceBaseline (baseline);
        AmpEqualiserBank bank;
        for (int i = 0; i < AmpStage::numSections; ++i)
        {
            const auto c = stage.getSection (i);
            bank.setSection (i, c[0], c[1], c[2], c[3], c[4]);
        }
        PlainAmp plain (stage, 48000.0);

        double worst = 0.0;
        // The bank and the reference both live across these blocks, so state carried between calls
        // is checked too. Five of the sizes are shorter than the fourteen sections.
        for (const int n : {1, 2, 3, 64, 17, 1, 200, 5}) // block edges are where the skew is undone
        {
            std::vector<double> l ((size_t) n), r ((size_t) n);
            for (int i = 0; i < n; ++i)
                l[(size_t) i] = u (random), r[(size_t) i] = 0.5 * u (random);
            // The bank works in place, so it gets copies and the reference still reads the
            // untouched input.
            auto el = l, er = r;
            bank.process (el.data(), er.data(), n);
            for (int i = 0; i < n; ++i)
            {
                worst = std::max (worst, std::abs (el[(size_t) i] - plain.equalise (l[(size_t) i], 0)));
                worst = std::max (worst, std::abs (er[(size_t) i] - plain.equalise (r[(size_t) i], 1)));
            }
        }
        EXPECT_LT (worst, 1.0e-12);
    }
    AmpEqualiserBank::forceBaseline (false);
}

TEST (AmpEqualiser, StageEqualsThePlainAlgorithmOnALoudChangingSignal)
{
    constexpr double rate = 44100.0;
    AmpStage stage;
    stage.prepare (rate, 512);
    PlainAmp plain (stage, rate);

    // A note swelling well past the knee and decaying below it, with odd block sizes.
    const int length = (int) rate;
    std::vector<float> l ((size_t) length), r ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        // Half a sine over the one second: silent at both ends, 1.5 at the middle.
        const auto envelope = (float) (1.5 * std::sin (M_PI * t));
        l[(size_t) i] = envelope * (float) std::sin (2.0 * M_PI * 196.0 * t);
        r[(size_t) i] = 0.7f * envelope * (float) std::sin (2.0 * M_PI * 293.0 * t);
    }
    auto pl = l, pr = r;
    plain.process (pl.data(), pr.data(), length);

    juce::AudioBuffer<float> io (2, length);
    io.copyFrom (0, 0, l.data(), length);
    io.copyFrom (1, 0, r.data(), length);
    juce::dsp::AudioBlock<float> block (io);
    for (int start = 0, k = 0; start < length; ++k)
    {
        // Sizes cycle through 97, 158, 219, 280 and 341, all within the 512 given to prepare.
        const int n = std::min (length - start, 97 + 61 * (k % 5));
        // Only the first block is flagged as first, which makes the stage start fully on; a
        // fade-in would differ from the reference, which has no dry mix.
        stage.process (block.getSubBlock ((size_t) start, (size_t) n), true, start == 0);
        start += n;
    }

    double worst = 0.0, peak = 0.0;
    for (int i = 0; i < length; ++i)
    {
        worst = std::max ({worst, (double) std::abs (io.getSample (0, i) - pl[(size_t) i]),
                           (double) std::abs (io.getSample (1, i) - pr[(size_t) i])});
        peak = std::max (peak, (double) std::abs (pl[(size_t) i]));
    }
    EXPECT_GT (peak, 0.5); // the compressor and make-up gain were both at work
    EXPECT_LT (worst, 2.0e-5);
}
