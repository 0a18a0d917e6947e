// The circuit voices block DC at their input and their output as their circuits' coupling
// capacitors do: an offset or a slow drift in the input (as some sources and interfaces
// deliver) must not reach the models, which were trained on circuits that never pass it,
// and what DC a model makes of a note must not reach the rest of the chain.
#include "dsp/voices/InputDcBlocker.h"
#include "dsp/voices/OutputDcBlocker.h"
#include "dsp/voice/VoiceLibrary.h"
#include "dsp/voices/VoiceModel.h"
#include "dsp/voices/VoiceTestSupport.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

namespace torvane::dsp
{
namespace
{
    constexpr double rate = 44100.0;

    // Energy of x below `hz` (DC included), by its DFT bins, against the energy of `of`, in dB.
    double lowBandDb (const std::vector<float>& x, const std::vector<float>& of, double hz)
    {
        const auto n = x.size();
        double low = 0.0;
        for (size_t k = 0; (double) k * rate / (double) n < hz; ++k)
        {
            std::complex<double> sum = 0.0;
            const auto w = -test::twoPi * (double) k / (double) n;
            for (size_t i = 0; i < n; ++i)
                sum += (double) x[i] * std::polar (1.0, w * (double) i);
            low += (k == 0 ? 1.0 : 2.0) * std::norm (sum) / (double) n;
        }
        double energy = 0.0;
        for (const float v : of)
            energy += (double) v * v;
        return 10.0 * std::log10 (std::max (low, 1.0e-30) / energy);
    }

    std::vector<float> run (const VoiceModelWeights* weights, float l, std::vector<float> x)
    {
        VoiceModel model;
        model.prepare (rate);
        model.reset (weights);
        model.setConditioning (l);
        for (size_t start = 0; start < x.size(); start += 512)
            model.process (x.data() + start, (int) std::min<size_t> (512, x.size() - start), rate);
        return x;
    }

    // Steady gain in dB of a blocker for a cosine at each frequency (after the first 2 s).
    template <typename Blocker>
    double steadyGainDb (double hz)
    {
        Blocker blocker;
        blocker.prepare (rate);
        const int n = (int) rate * 4;
        std::vector<float> x ((size_t) n);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] = (float) (0.5 * std::cos (test::twoPi * hz * i / rate));
        const auto in = x;
        blocker.process (x.data(), n);
        double inEnergy = 0.0, outEnergy = 0.0;
        for (int i = n / 2; i < n; ++i)
        {
            inEnergy += (double) in[(size_t) i] * in[(size_t) i];
            outEnergy += (double) x[(size_t) i] * x[(size_t) i];
        }
        return 10.0 * std::log10 (std::max (outEnergy, 1.0e-40) / inEnergy);
    }

    struct GainRow
    {
        double hz;
        double lowestDb, highestDb;
    };

    template <typename Blocker, size_t numRows>
    void expectSteadyGains (const GainRow (&rows)[numRows])
    {
        for (const auto& row : rows)
        {
            const auto db = steadyGainDb<Blocker> (row.hz);
            EXPECT_GE (db, row.lowestDb) << row.hz << " Hz";
            EXPECT_LE (db, row.highestDb) << row.hz << " Hz";
        }
    }

    TEST (InputDcBlocker, BlocksDcAndPassesTheAudioBand)
    {
        const GainRow rows[] = {
            {0.0, -400.0, -80.0}, // a constant has gone after 0.5 s
            {0.3, -50.0, -48.0},  // a drift below hearing is cut
            {1.0, -29.0, -27.0},
            {20.0, -0.03, -0.01},
            {100.0, -0.001, 0.0},
            {1000.0, -0.001, 0.001},
            {15000.0, -0.001, 0.001},
        };
        expectSteadyGains<InputDcBlocker> (rows);
    }

    TEST (OutputDcBlocker, BlocksDcAndPassesTheAudioBand)
    {
        const GainRow rows[] = {
            {0.0, -400.0, -80.0}, // a constant has gone after 2 s
            {0.3, -25.0, -24.0},  // one pole: a drift below hearing 24 dB down
            {5.0, -3.1, -2.9},    // the corner
            {20.0, -0.27, -0.25},
            {100.0, -0.011, -0.010},
            {1000.0, -0.001, 0.0},
            {15000.0, -0.001, 0.0},
        };
        expectSteadyGains<OutputDcBlocker> (rows);
    }

    // A model whose output sits on an offset (its output bias moved by 0.2) hands the chain
    // nothing of it once its output coupling has settled; the audio around it is unchanged.
    TEST (VoiceModelDc, AModelsOwnOffsetDoesNotLeaveIt)
    {
        const auto& base = *test::testVoiceWeights().drive;
        auto shifted = std::make_unique<VoiceModelWeights> (base);
        shifted->lstm.outputBias += 0.2f;
        auto x = test::guitarPhrase (rate, 3.0);
        for (auto& v : x)
            v *= 0.5f;
        const auto y = run (&base, 0.5f, x);
        const auto yShifted = run (shifted.get(), 0.5f, x);
        // From 1 s on (32 ms time constant): the difference is the offset's decay alone.
        double mean = 0.0, difference = 0.0, energy = 0.0;
        const auto settled = (size_t) rate;
        for (size_t i = settled; i < y.size(); ++i)
        {
            mean += yShifted[i];
            difference = std::max (difference, (double) std::abs (yShifted[i] - y[i]));
            energy += (double) y[i] * y[i];
        }
        mean /= (double) (y.size() - settled);
        EXPECT_LT (std::abs (mean), 2.0e-3);
        EXPECT_LT (difference, 1.0e-5);
        EXPECT_GT (energy, 1.0); // the phrase is there
    }

    // A phrase, and the same phrase over an offset of a fifth of its peak that drifts at
    // 0.3 Hz by almost as much again.
    std::pair<std::vector<float>, std::vector<float>> phraseWithAndWithoutOffset()
    {
        auto phrase = test::guitarPhrase (rate, 2.0);
        std::vector<float> clean;
        for (int repeat = 0; repeat < 2; ++repeat)
            for (const float v : phrase)
                clean.push_back (0.5f * v);
        auto offset = clean;
        for (size_t i = 0; i < offset.size(); ++i)
            offset[i] += (float) (0.09 + 0.04 * std::sin (test::twoPi * 0.3 * (double) i / rate));
        return {clean, offset};
    }

    TEST (VoiceModelDc, AnInputOffsetAddsNothingBelowHearing)
    {
        const auto [clean, offset] = phraseWithAndWithoutOffset();
        for (int voice = 1; voice <= 3; ++voice)
        {
            const auto* weights = VoiceLibrary::embedded().weightsFor (voice).model;
            if (weights == nullptr)
                continue;
            for (const float l : {0.2f, 0.6f, 1.0f})
            {
                // From 1 s on: the offset's onset at the start is a step the circuit passes too.
                const auto y = run (weights, l, clean);
                const auto yOffset = run (weights, l, offset);
                const auto settled = (size_t) rate;
                const std::vector<float> settledOutput (y.begin() + (long) settled, y.end());
                std::vector<float> added;
                for (size_t i = settled; i < y.size(); ++i)
                    added.push_back (yOffset[i] - y[i]);
                // What the offset adds below 20 Hz, against the output itself. A circuit adds
                // nothing there. Unblocked, the trained sets made -18 to +9 dB of it; what they
                // still make of the little left (-34 to -69 dB) is for training to remove.
                const auto db = lowBandDb (added, settledOutput, 20.0);
                EXPECT_LE (db, -30.0) << "voice " << voice << ", l = " << l;
                std::cout << "voice " << voice << ", l = " << l << ": the offset adds " << db
                          << " dB below 20 Hz\n";
            }
        }
    }
} // namespace
} // namespace torvane::dsp
