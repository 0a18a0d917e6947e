// The digital curves run at twice the rate with antiderivative anti-aliasing: far less
// inharmonic energy from a high note, and below the aliasing the same curve as before.
#include "dsp/warp/Grain.h"
#include "dsp/common/MinimumPhaseOversampler.h"
#include "dsp/voice/VoiceCurves.h"
#include "helpers/Measure.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

namespace torvane
{
namespace
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;
    constexpr double highNote = 2489.0;

    // Energy between 20 Hz and 20 kHz that is not at a harmonic of f0, relative to the
    // harmonics, over the last 16384 samples (Blackman-Harris window).
    double aliasingDb (const std::vector<float>& signal, double f0)
    {
        constexpr int order = 14, size = 1 << order;
        std::vector<float> data (2 * size, 0.0f);
        const auto* x = signal.data() + signal.size() - size;
        for (int i = 0; i < size; ++i)
        {
            const auto p = test::twoPi * i / size;
            data[(size_t) i] =
                (float) ((0.35875 - 0.48829 * std::cos (p) + 0.14128 * std::cos (2 * p) - 0.01168 * std::cos (3 * p)) *
                         x[i]);
        }
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());

        double harmonic = 0.0, other = 0.0;
        for (int k = 1; k <= size / 2; ++k)
        {
            const auto f = k * rate / size;
            if (f < 20.0 || f > 20000.0)
                continue;
            const auto power = (double) data[(size_t) k] * data[(size_t) k];
            const auto h = std::round (f / f0);
            (h >= 1.0 && std::abs (f - h * f0) <= 6.0 * rate / size ? harmonic : other) += power;
        }
        return 10.0 * std::log10 (other / harmonic);
    }

    // A stage under test: takes a mono signal, returns it shaped, plain or anti-aliased.
    using Stage = std::function<std::vector<float> (std::vector<float>, bool antiAliased)>;

    Stage warpShaper (float drive)
    {
        return [drive] (std::vector<float> x, bool antiAliased)
        {
            dsp::Grain<float> grain;
            grain.setAntiAliasing (antiAliased);
            grain.prepare ({rate, (juce::uint32) blockSize, 1});
            grain.setDrive (drive);
            for (size_t start = 0; start < x.size(); start += blockSize)
            {
                float* channels[] = {x.data() + start};
                grain.process (
                    juce::dsp::AudioBlock<float> (channels, 1, std::min ((size_t) blockSize, x.size() - start)));
            }
            return x;
        };
    }

    template <typename Curve>
    Stage voiceCurve (Curve curve)
    {
        return [curve] (std::vector<float> x, bool antiAliased)
        {
            dsp::OversampledCurve shaper;
            shaper.prepare (rate, antiAliased);
            for (size_t start = 0; start < x.size(); start += blockSize)
                shaper.process (curve, x.data() + start, (int) std::min ((size_t) blockSize, x.size() - start), 0);
            return x;
        };
    }

    float dB (float value)
    {
        return std::pow (10.0f, value / 20.0f);
    }

    struct StageCase
    {
        const char* name;
        Stage stage;
        float amplitude;     // of the 2489 Hz test note
        double plainAtLeast; // the plain curve's figure, so the measurement is seen to bite
        double cleanAtMost;  // anti-aliased
    };

    const StageCase stageCases[] = {
        {"WarpShaperDrive36", warpShaper (36.0f), 0.5f, -25.0, -50.0},
        {"WarpShaperDrive50", warpShaper (50.0f), 0.5f, -25.0, -50.0},
        {"ExtraGainSoftClip50dB", voiceCurve (dsp::VoicePreCurve{dB (50.0f), 1.0f, true, false}), 0.5f, -25.0, -38.0},
        {"BoostTanh36dB", voiceCurve (dsp::VoicePreCurve{1.0f, dB (36.0f), false, true}), 0.5f, -25.0, -38.0},
        {"SaturationAfterModel25dB", voiceCurve (dsp::VoicePostCurve{1.0f, dB (25.0f), 0.12f, true, false}), 0.3f,
         -25.0, -38.0},
        {"BoostSaturationAfterModel", voiceCurve (dsp::VoicePostCurve{dB (0.85f * 36.0f), 1.0f, 1.0f, false, true}),
         0.3f, -25.0, -38.0},
    };

    class AntiAliasing : public ::testing::TestWithParam<StageCase>
    {
    };

    TEST_P (AntiAliasing, HighNoteAliasesFarBelowItsHarmonics)
    {
        const auto& c = GetParam();
        const auto note = test::sine (highNote, rate, (int) rate, c.amplitude);
        const auto plain = aliasingDb (c.stage (note, false), highNote);
        const auto clean = aliasingDb (c.stage (note, true), highNote);
        std::printf ("[ figures  ] %s: %.1f dB plain, %.1f dB anti-aliased\n", c.name, plain, clean);
        EXPECT_GT (plain, c.plainAtLeast);
        EXPECT_LT (clean, c.cleanAtMost);
    }

    TEST_P (AntiAliasing, LowNoteKeepsTheCurveAndItsLevel)
    {
        const auto& c = GetParam();
        // A low note from quiet to loud: fundamental and low harmonics as the plain curve gives
        // them (there is no aliasing here to remove), within 0.1 dB and 0.5 dB.
        for (const float level : {0.02f, 0.1f, 0.5f})
        {
            SCOPED_TRACE (level);
            const auto note = test::sine (110.0, rate, (int) rate, level);
            const auto plain = c.stage (note, false);
            const auto clean = c.stage (note, true);
            const auto n = 16384;
            const auto* p = plain.data() + plain.size() - n;
            const auto* q = clean.data() + clean.size() - n;
            EXPECT_NEAR (test::toneDb (q, n, 110.0, rate), test::toneDb (p, n, 110.0, rate), 0.1);
            for (const int harmonic : {2, 3, 5})
            {
                const auto reference = test::toneDb (p, n, 110.0 * harmonic, rate);
                if (reference > test::toneDb (p, n, 110.0, rate) - 60.0)
                {
                    EXPECT_NEAR (test::toneDb (q, n, 110.0 * harmonic, rate), reference, 0.5) << harmonic;
                }
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (Stages, AntiAliasing, ::testing::ValuesIn (stageCases),
                              [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

    TEST (MinimumPhaseOversampler, FlatToTwentyKilohertzWithTheDelayUpFront)
    {
        for (const double hostRate : {44100.0, 48000.0, 96000.0})
        {
            SCOPED_TRACE (hostRate);
            dsp::MinimumPhaseOversampler pair;
            pair.prepare (hostRate, dsp::OversampledCurve::factor);

            std::vector<float> impulse (4096, 0.0f);
            impulse[0] = 1.0f;
            pair.filterOnly (impulse.data(), (int) impulse.size(), 0);

            // Minimum phase: the response peaks within a few samples (a linear-phase filter
            // this steep would peak tens of samples late), and the reported delay says where.
            const auto peak = std::max_element (impulse.begin(), impulse.end(),
                                                [] (float a, float b) { return std::abs (a) < std::abs (b); });
            std::printf ("[ figures  ] %.0f Hz: delay at 1 kHz %.2f samples, peak at sample %d\n", hostRate,
                         pair.getDelay(), (int) (peak - impulse.begin()));
            EXPECT_LE (peak - impulse.begin(), 6);
            EXPECT_NEAR (pair.getDelay(), (double) (peak - impulse.begin()), 2.0);

            // Pass band to 20 kHz, or to 0.45 of the rate below 44.4 kHz (at 44.1 kHz, 20 kHz
            // itself is a little into the transition: about -1.1 dB for the pair).
            for (const double f : {100.0, 1000.0, 10000.0, 18000.0, std::min (20000.0, 0.43 * hostRate)})
            {
                const auto tone = test::sine (f, hostRate, 8192, 0.5f);
                auto filtered = tone;
                pair.reset();
                pair.filterOnly (filtered.data(), (int) filtered.size(), 1);
                EXPECT_NEAR (test::toneDb (filtered.data() + 4096, 4096, f, hostRate),
                             test::toneDb (tone.data() + 4096, 4096, f, hostRate), 0.15)
                    << f;
            }
        }
    }

    TEST (MinimumPhaseOversampler, StopBandIsEightyDecibelsDownWhereAliasesWouldFold)
    {
        for (const double hostRate : {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0})
        {
            SCOPED_TRACE (hostRate);
            dsp::MinimumPhaseOversampler pair;
            pair.prepare (hostRate, 2);
            const auto pass = std::min (20000.0, 0.45 * hostRate);
            double worst = 0.0;
            for (double f = hostRate - pass; f <= hostRate; f += hostRate / 2000.0)
                worst = std::max (worst, pair.magnitude (f));
            EXPECT_LT (20.0 * std::log10 (worst), -80.0);
            EXPECT_NEAR (pair.magnitude (pass), 1.0, 1.0e-4);
            EXPECT_LE (pair.getNumCoefficients(), 8);
            // Up and down: the signal passes the half-band filter twice.
            if (hostRate > 40000.0)
                std::printf ("[ figures  ] %.1f kHz: one pair at 20 kHz %+.6f dB\n", hostRate / 1000.0,
                             40.0 * std::log10 (pair.magnitude (20000.0)));
        }
    }

    // The plain form of the same filters: each section (a + z^-2) / (1 + a z^-2) runs at the
    // high rate on the zero-stuffed signal, the odd chain one high-rate sample late.
    struct HighRateHalfBand
    {
        std::vector<double> coefficients;
        std::vector<std::array<double, 4>> states; // x[n-1], x[n-2], y[n-1], y[n-2]
        double oddDelayed = 0.0;

        explicit HighRateHalfBand (std::vector<double> c)
            : coefficients (std::move (c))
            , states (coefficients.size())
        {
        }

        double operator() (double x)
        {
            double even = x, odd = x;
            for (size_t c = 0; c < coefficients.size(); ++c)
            {
                auto& v = c % 2 == 0 ? even : odd;
                auto& s = states[c];
                const auto y = coefficients[c] * (v - s[3]) + s[1];
                s = {v, s[0], y, s[2]};
                v = y;
            }
            const auto out = 0.5 * (even + oddDelayed);
            oddDelayed = odd;
            return out;
        }
    };

    TEST (MinimumPhaseOversampler, PolyphaseFormEqualsTheFiltersRunAtTheHighRate)
    {
        for (const double hostRate : {44100.0, 96000.0})
        {
            SCOPED_TRACE (hostRate);
            dsp::MinimumPhaseOversampler pair;
            pair.prepare (hostRate, 2);

            const auto curve = [] (float v) { return std::tanh (3.0f * v); };
            auto signal = test::sine (3000.0, hostRate, 2048, 0.8f);
            for (size_t i = 0; i < signal.size(); ++i)
                signal[i] += 0.1f * (float) std::sin (0.37 * (double) i * (double) i / 2048.0);

            auto fast = signal;
            pair.process (fast.data(), (int) fast.size(), 0, curve);

            const auto& c = pair.getCoefficients();
            const std::vector<double> coefficients (c.begin(), c.begin() + pair.getNumCoefficients());
            HighRateHalfBand up (coefficients), down (coefficients);
            double worst = 0.0;
            for (size_t i = 0; i < signal.size(); ++i)
            {
                const auto first = curve ((float) up (2.0 * signal[i]));
                const auto second = curve ((float) up (0.0));
                const auto y = down ((double) first);
                down ((double) second);
                worst = std::max (worst, std::abs (y - (double) fast[i]));
            }
            EXPECT_LT (worst, 1.0e-5);
        }
    }

    TEST (OversampledCurve, BothChannelsAtOnceEqualEachOnItsOwn)
    {
        // Active and idle curves, and a block boundary in between, at two rates.
        for (const double hostRate : {44100.0, 96000.0})
        {
            SCOPED_TRACE (hostRate);
            dsp::OversampledCurve paired, single;
            paired.prepare (hostRate, true);
            single.prepare (hostRate, true);
            auto left = test::sine (2489.0, hostRate, 1500, 0.9f), right = test::sine (311.0, hostRate, 1500, 0.7f);
            auto l = left, r = right;
            int start = 0;
            for (const int n : {700, 1, 799})
            {
                const dsp::VoicePreCurve curve{8.0f, 1.0f, start < 700, false};
                paired.processPair (curve, left.data() + start, right.data() + start, n);
                single.process (curve, l.data() + start, n, 0);
                single.process (curve, r.data() + start, n, 1);
                start += n;
            }
            EXPECT_EQ (left, l);
            EXPECT_EQ (right, r);
            EXPECT_GT (*std::max_element (left.begin(), left.end()), 0.5f);
        }
    }
    // The filter passes run over a stretch of samples with the shaper between them; that must
    // be the sample-by-sample form exactly, for one channel, for both at once (each path), at
    // an even and an odd number of coefficients, across block boundaries and with a shaper
    // that keeps state (the antiderivative's previous input) and takes a stretch at once
    // (through the reference log-cosh, whose bits the per-sample shaper gives).
    TEST (MinimumPhaseOversampler, StagedPassesGiveTheSampleBySampleBits)
    {
        dsp::forceLogCoshPath (true, false);
        for (const bool baseline : {false, true})
            for (const double hostRate : {44100.0, 48000.0, 96000.0})
            {
                SCOPED_TRACE (juce::String (hostRate) + (baseline ? " baseline" : " fastest"));
                dsp::MinimumPhaseOversampler::forceBaseline (baseline);
                dsp::MinimumPhaseOversampler staged, pairs, reference;
                for (auto* o : {&staged, &pairs, &reference})
                    o->prepare (hostRate, 2);
                const dsp::VoicePostCurve curve{1.0f, 4.0f, 0.3f, true, false};
                std::array<dsp::AntialiasState, 6> states{};

                auto left = test::sine (2489.0, hostRate, 1400, 0.9f), right = test::sine (311.0, hostRate, 1400, 0.7f);
                for (size_t i = 0; i < left.size(); ++i)
                    right[i] += 0.2f * (float) std::sin (0.37 * (double) i * (double) i / 2048.0);
                auto l1 = left, r1 = right, l2 = left, r2 = right;
                int start = 0;
                for (const int n : {300, 1, 611, 488})
                {
                    staged.process (left.data() + start, n, 0, dsp::Antialiased (curve, states[0]));
                    staged.process (right.data() + start, n, 1, dsp::Antialiased (curve, states[1]));
                    pairs.processPair (l1.data() + start, r1.data() + start, n, dsp::Antialiased (curve, states[2]),
                                       dsp::Antialiased (curve, states[3]));
                    reference.processSampleBySample (l2.data() + start, n, 0, dsp::Antialiased (curve, states[4]));
                    reference.processSampleBySample (r2.data() + start, n, 1, dsp::Antialiased (curve, states[5]));
                    start += n;
                }
                EXPECT_EQ (left, l2);
                EXPECT_EQ (right, r2);
                EXPECT_EQ (l1, l2);
                EXPECT_EQ (r1, r2);
                EXPECT_GT (*std::max_element (l2.begin(), l2.end()), 0.2f);
            }
        dsp::MinimumPhaseOversampler::forceBaseline (false);
        dsp::forceLogCoshPath (false, false);
    }
} // namespace
} // namespace torvane
