// The resampled run with a model that passes its input through: what comes back is the
// input, delayed by the stated latency and band-limited to the model's Nyquist frequency.
#include "VoiceTestSupport.h"
#include "dsp/common/CpuFeatures.h"
#include "dsp/voices/ModelRateConverter.h"
#include "dsp/common/SincResamplerKernels.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>

namespace torvane
{
namespace
{
    using dsp::ModelRateConverter;

    const auto identity = [] (float x) { return x; };

    // Runs x through a converter in blocks, with one model rate per block.
    std::vector<float> convert (ModelRateConverter& converter, std::vector<float> x, int blockSize,
                                const std::function<double (int block)>& modelRate)
    {
        for (int start = 0, block = 0; start < (int) x.size(); start += blockSize, ++block)
            converter.process (x.data() + start, std::min (blockSize, (int) x.size() - start), modelRate (block),
                               identity);
        return x;
    }

    double gainDb (const std::vector<float>& in, const std::vector<float>& out, int first)
    {
        const int n = (int) in.size() - first;
        return test::rmsDb (out.data() + first, n) - test::rmsDb (in.data() + first, n);
    }

    class ResamplerAtHostRate : public ::testing::TestWithParam<double>
    {
    };

    TEST_P (ResamplerAtHostRate, OneKilohertzComesBackUnchangedAfterTheStatedLatency)
    {
        const double hostRate = GetParam();
        const double modelRate = ModelRateConverter::nominalModelRate;
        const double q = modelRate / hostRate;
        ModelRateConverter converter;
        converter.prepare (hostRate);

        const int n = (int) hostRate;
        const auto input = test::sine (1000.0, hostRate, n, 0.5f);
        const auto output = convert (converter, input, 512, [&] (int) { return modelRate; });
        const bool direct = hostRate == modelRate;

        const auto& down = converter.getDownResampler();
        const auto& up = converter.getUpResampler();
        const double stated = direct ? 0.0 : down.getHalfWidth() + up.getHalfWidth() / q;
        EXPECT_DOUBLE_EQ (converter.getLatency (q), stated);
        EXPECT_DOUBLE_EQ (converter.latencyAt (q), stated); // what the dry side is told before the block runs

        // And for rates no block has run at, the span the feature voices sweep: what running one gives.
        for (const double exponent : {-2.5, -1.25, -0.4, 0.7, 1.25})
        {
            ModelRateConverter other;
            other.prepare (hostRate);
            const auto rate = modelRate * std::pow (2.0, exponent);
            const auto predicted = other.latencyAt (rate / hostRate);
            convert (other, std::vector<float> (64, 0.0f), 64, [&] (int) { return rate; });
            EXPECT_DOUBLE_EQ (predicted, other.getLatency (rate / hostRate)) << exponent;
        }

        // Same frequency, same level (steady part only).
        const int first = n / 4;
        EXPECT_NEAR (test::peakFrequency (output.data() + first, n - first, hostRate), 1000.0, 0.5);
        const auto in = test::fitSine (input, first, n - first, 1000.0, hostRate);
        const auto out = test::fitSine (output, first, n - first, 1000.0, hostRate);
        const double levelDb = 20.0 * std::log10 (out.amplitude / in.amplitude);
        EXPECT_NEAR (levelDb, 0.0, 0.1);

        // Latency from the phase lag, unwrapped around the stated value. Kernel rows are kept
        // for 256 phases, rounded down, so each resampler may add up to 1/256 of its sample.
        const double period = hostRate / 1000.0;
        double lag = (in.phase - out.phase) / test::twoPi * period;
        lag -= period * std::round ((lag - stated) / period);
        const double quantisation = direct ? 0.0 : (1.0 + 1.0 / q) / 256.0;
        EXPECT_GE (lag, stated - 1.0e-3);
        EXPECT_LE (lag, stated + quantisation + 1.0e-3);

        // The same latency for a click, which cannot be off by whole periods.
        ModelRateConverter second;
        second.prepare (hostRate);
        std::vector<float> click ((size_t) n / 10, 0.0f);
        click[100] = 1.0f;
        const auto response = convert (second, click, 512, [&] (int) { return modelRate; });
        const auto peak = std::max_element (response.begin(), response.end()) - response.begin();
        EXPECT_NEAR ((double) peak - 100.0, stated, 1.0);

        if (direct)
        {
            EXPECT_EQ (output, input);
        }

        std::cout << hostRate << " Hz: latency " << stated << " (" << down.getHalfWidth() << " host + "
                  << up.getHalfWidth() << " model samples), measured " << lag << ", level " << levelDb << " dB\n";
    }

    INSTANTIATE_TEST_SUITE_P (Voices, ResamplerAtHostRate,
                              ::testing::Values (22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0),
                              [] (const auto& suite) { return std::to_string ((int) suite.param); });

    // At a 96 kHz host the model's Nyquist frequency is 22.05 kHz: the passband stays flat
    // well below it and everything above about 27 kHz is gone.
    TEST (ResamplerResponse, RejectsWhatTheModelRateCannotCarry)
    {
        constexpr double hostRate = 96000.0;
        const struct
        {
            double frequency, lowestDb, highestDb;
        } rows[] = {
            {1000.0, -0.1, 0.1},      {10000.0, -0.1, 0.1},     {15000.0, -0.1, 0.1},     {18000.0, -3.0, -0.1},
            {20000.0, -12.0, -3.0},   {22000.0, -30.0, -10.0},  {24000.0, -40.0, -15.0},  {26000.0, -60.0, -30.0},
            {28000.0, -200.0, -60.0}, {30000.0, -200.0, -60.0}, {35000.0, -200.0, -60.0}, {40000.0, -200.0, -60.0},
        };

        double previous = 1.0;
        for (const auto& row : rows)
        {
            ModelRateConverter converter;
            converter.prepare (hostRate);
            const auto input = test::sine (row.frequency, hostRate, (int) hostRate / 2, 0.5f);
            const auto output = convert (converter, input, 512, [] (int) { return 44100.0; });
            const double db = gainDb (input, output, (int) input.size() / 2);
            EXPECT_GE (db, row.lowestDb) << row.frequency << " Hz";
            EXPECT_LE (db, row.highestDb) << row.frequency << " Hz";
            if (row.frequency > 15000.0 && row.frequency <= 28000.0)
            {
                EXPECT_LT (db, previous) << "response rises again at " << row.frequency << " Hz";
            }
            previous = db;
            std::cout << row.frequency << " Hz: " << db << " dB\n";
        }
    }

    // A wah sweep moves the model rate every block, smoothed as the voice engine does. The
    // latency follows the half widths, which move in whole samples, and samples made at the
    // old rate are read at the new one, so the waveform is bent for a moment; it must not
    // jump. Bound: no output step larger than twice the input's steepest step (a stationary
    // ratio gives 1.01; a click would give tens).
    struct Sweep
    {
        const char* name;
        double toneHz;
        std::function<double (double seconds)> target; // rate exponent the smoothing follows
    };

    class ResamplerRateSweep : public ::testing::TestWithParam<Sweep>
    {
    };

    TEST_P (ResamplerRateSweep, BendsTheWaveformWithoutJumps)
    {
        const auto& sweep = GetParam();
        constexpr double hostRate = 48000.0;
        constexpr int block = 256;
        ModelRateConverter converter;
        converter.prepare (hostRate);

        const auto input = test::sine (sweep.toneHz, hostRate, (int) hostRate * 2, 0.5f);
        double exponent = 0.0;
        const auto output = convert (converter, input, block,
                                     [&] (int b)
                                     {
                                         exponent += (sweep.target (b * block / hostRate) - exponent) * 0.25;
                                         return 44100.0 * std::pow (2.0, exponent);
                                     });

        double inputStep = 0.0, outputStep = 0.0;
        for (size_t i = 1; i < input.size(); ++i)
        {
            inputStep = std::max (inputStep, (double) std::abs (input[i] - input[i - 1]));
            if (i > 4000)
                outputStep = std::max (outputStep, (double) std::abs (output[i] - output[i - 1]));
        }
        EXPECT_LE (outputStep, 2.0 * inputStep);
        EXPECT_GT (test::rmsDb (output.data() + 4000, (int) output.size() - 4000), -10.0);
        std::cout << sweep.name << ": largest step " << outputStep / inputStep << " x the input's\n";
    }

    INSTANTIATE_TEST_SUITE_P (
        Voices, ResamplerRateSweep,
        ::testing::Values (
            Sweep{"Wah220Hz", 220.0, [] (double seconds) { return 1.25 * std::sin (test::twoPi * 0.5 * seconds); }},
            Sweep{"Wah1kHz", 1000.0, [] (double seconds) { return 1.25 * std::sin (test::twoPi * 0.5 * seconds); }},
            Sweep{"DownToLowest", 110.0, [] (double seconds) { return seconds < 1.0 ? 0.0 : -2.5; }},
            Sweep{"UpToHighest", 110.0, [] (double seconds) { return seconds < 1.0 ? 0.0 : 1.25; }}),
        [] (const auto& suite) { return std::string (suite.param.name); });

    // A block at ratio 1 runs direct and leaves the resampled path's rings, counters and
    // phase as they were: the next resampled block carries on from them.
    TEST (ResamplerDirectPath, LeavesTheResampledStateUntouched)
    {
        constexpr double hostRate = 48000.0;
        const auto signal = test::pluck (196.0, hostRate, 3 * 512, 0.7f);
        const std::vector<float> first (signal.begin(), signal.begin() + 512);
        const std::vector<float> middle (signal.begin() + 512, signal.begin() + 1024);
        const std::vector<float> last (signal.begin() + 1024, signal.end());

        ModelRateConverter withDirect, without;
        withDirect.prepare (hostRate);
        without.prepare (hostRate);

        auto a = first, b = first;
        withDirect.process (a.data(), 512, 44100.0, identity);
        without.process (b.data(), 512, 44100.0, identity);

        auto direct = middle;
        withDirect.process (direct.data(), 512, hostRate * (1.0 + 5.0e-7), identity);
        EXPECT_EQ (direct, middle);

        auto c = last, d = last;
        withDirect.process (c.data(), 512, 44100.0, identity);
        without.process (d.data(), 512, 44100.0, identity);
        EXPECT_EQ (c, d);
    }

    TEST (ResamplerRates, OutsideTheSpanAreClampedAndNonFiniteIsNominal)
    {
        ModelRateConverter converter;
        converter.prepare (48000.0);
        EXPECT_DOUBLE_EQ (converter.clampModelRate (1.0e9), 44100.0 * std::pow (2.0, 1.25));
        EXPECT_DOUBLE_EQ (converter.clampModelRate (0.0), 44100.0 * std::pow (2.0, -2.5));
        EXPECT_DOUBLE_EQ (converter.clampModelRate (std::nan ("")), 44100.0);

        // A huge rate must not turn into millions of model samples per host sample.
        std::vector<float> x (512, 0.25f);
        long long calls = 0;
        converter.process (x.data(), 512, 1.0e12,
                           [&] (float v)
                           {
                               ++calls;
                               return v;
                           });
        EXPECT_LE (calls, 512 * 3);
    }
    // The AVX2 loops give the baseline's bits: kernel rows as the plain formula makes them,
    // the dot product summed four running sums wide in the same order, across the cutoffs
    // the voices ask for (so every tap count) and every phase.
    TEST (ResamplerKernels, Avx2GivesTheBaselineBits)
    {
        if (!dsp::sincAvx2Compiled() || !dsp::cpuHasAvx2Fma())
            GTEST_SKIP() << "this processor lacks AVX2";

        using R = dsp::SincResampler;
        const float* table = R::kernelTable();
        constexpr double tableEnd = R::zeroCrossings * R::pointsPerCrossing;
        juce::Random random (4);
        std::vector<float> x (256);
        for (auto& v : x)
            v = random.nextFloat() - 0.5f;

        for (const double cutoff : {0.95, 0.873, 0.5, 0.31, 0.166})
        {
            const int halfWidth = (int) std::ceil (R::zeroCrossings / cutoff);
            const int taps = (2 * halfWidth + 3) & ~3;
            std::vector<float> plain ((size_t) taps), fast ((size_t) taps);
            for (int phase = 0; phase < R::numPhases; ++phase)
            {
                for (int j = 0; j < taps; ++j)
                {
                    double weight = 0.0;
                    const double t = std::abs ((double (j - halfWidth + 1) - phase / double (R::numPhases)) * cutoff) *
                                     R::pointsPerCrossing;
                    if (j < 2 * halfWidth && t < tableEnd)
                    {
                        const int index = (int) t;
                        const double a = table[index], b = table[index + 1];
                        weight = cutoff * (a + (t - index) * (b - a));
                    }
                    plain[(size_t) j] = (float) weight;
                }
                dsp::sincFillRowAvx2 (fast.data(), taps, halfWidth, phase, cutoff, table, tableEnd,
                                      R::pointsPerCrossing, R::numPhases);
                ASSERT_EQ (plain, fast) << "cutoff " << cutoff << " phase " << phase;

                float acc[4] = {};
                for (int j = 0; j < taps; j += 4)
                    for (int l = 0; l < 4; ++l)
                        acc[l] = acc[l] + x[(size_t) (j + l + phase % 64)] * plain[(size_t) (j + l)];
                ASSERT_EQ ((acc[0] + acc[2]) + (acc[1] + acc[3]),
                           dsp::sincDotAvx2 (x.data() + phase % 64, plain.data(), taps))
                    << "cutoff " << cutoff << " phase " << phase;
            }
        }
    }

    // The cached rows (each filled with its mirror phase, packed for the cutoff of the
    // moment) give what the plain formula gives for every position, alone and in pairs,
    // as the cutoff moves the way a wah sweep moves it.
    TEST (ResamplerKernels, CachedRowsGiveThePlainFormulasValues)
    {
        using R = dsp::SincResampler;
        const float* table = R::kernelTable();
        constexpr double tableEnd = R::zeroCrossings * R::pointsPerCrossing;
        juce::Random random (11);
        std::vector<float> ringA (2 * R::ringSize), ringB (2 * R::ringSize);
        for (int i = 0; i < R::ringSize; ++i)
        {
            ringA[(size_t) i] = ringA[(size_t) (i + R::ringSize)] = random.nextFloat() - 0.5f;
            ringB[(size_t) i] = ringB[(size_t) (i + R::ringSize)] = random.nextFloat() - 0.5f;
        }

        const auto plain = [&] (const std::vector<float>& ring, double cutoff, double position)
        {
            const int halfWidth = (int) std::ceil (R::zeroCrossings / cutoff);
            const int taps = (2 * halfWidth + 3) & ~3;
            const double base = std::floor (position);
            const int phase = std::min (R::numPhases - 1, (int) ((position - base) * R::numPhases));
            const auto first = ((std::int64_t) base - halfWidth + 1) & R::ringMask;
            float acc[4] = {};
            for (int j = 0; j < taps; ++j)
            {
                double weight = 0.0;
                const double t = std::abs ((double (j - halfWidth + 1) - phase / double (R::numPhases)) * cutoff) *
                                 R::pointsPerCrossing;
                if (j < 2 * halfWidth && t < tableEnd)
                {
                    const int index = (int) t;
                    const double a = table[index], b = table[index + 1];
                    weight = cutoff * (a + (t - index) * (b - a));
                }
                acc[j % 4] = acc[j % 4] + ring[(size_t) (first + j)] * (float) weight;
            }
            return (acc[0] + acc[2]) + (acc[1] + acc[3]);
        };

        R resampler;
        resampler.prepare (0.15);
        for (int block = 0; block < 60; ++block)
        {
            resampler.configure (0.95 * std::pow (2.0, -2.5 * std::abs (std::sin (0.11 * block))));
            const double cutoff = resampler.getCutoff();
            for (int k = 0; k < 300; ++k)
            {
                const double position = 100.0 + 5000.0 * random.nextDouble();
                const float expectedA = plain (ringA, cutoff, position), expectedB = plain (ringB, cutoff, position);
                float a = 0.0f, b = 0.0f;
                if (k % 2 == 0)
                {
                    a = resampler.evaluate (ringA.data(), position);
                    b = resampler.evaluate (ringB.data(), position);
                }
                else
                {
                    resampler.evaluatePair (ringA.data(), ringB.data(), position, a, b);
                }
                ASSERT_EQ (a, expectedA) << "cutoff " << cutoff << " position " << position;
                ASSERT_EQ (b, expectedB) << "cutoff " << cutoff << " position " << position;
            }
        }
    }
} // namespace
} // namespace torvane
