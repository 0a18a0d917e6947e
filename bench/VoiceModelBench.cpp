// Cost of the neural voices.
//
// lstmStep: ns per LSTM step for each model kind and path, measured in the same run,
// chunk by chunk, against a plain fixed-size Eigen LSTM-24 built for the same
// instruction set (the baseline one for the reference and SSE2 paths, the AVX2/FMA one
// for the AVX2 and AVX-512 paths). "speedup" is Eigen's time over ours for the whole run,
// "speedup_best" the same for the fastest chunk of each, which a busy machine disturbs
// less. Goal: at least 1.1.
//
// voiceModel: a whole channel (features, LSTM, NeuralEq, resamplers) as a real-time
// factor, audio seconds per CPU second, at the model's own rate (44.1 kHz, direct) and
// behind the resamplers at 48 and 96 kHz; voiceModelSwept moves the model rate every
// block as the wah does. voiceModelOversampled is what running a drive model at twice a
// 44.1 kHz host's rate would cost: mode 0 the model direct at 44.1 kHz, mode 1 at 88.2 kHz
// behind the model's own resamplers, mode 2 the model direct at an 88.2 kHz host (what it
// costs behind a half-band pair, less the pair); halfBandPair is that pair alone, the
// engine's filters around its curves, with nothing between them.
#include "EigenLstmReference.h"
#include "dsp/common/MinimumPhaseOversampler.h"
#include "dsp/voices/VoiceModel.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using namespace torvane::dsp;

// Deterministic weights at the scales of the test set; the values do not change the
// cost as long as nothing turns denormal, which the flush-to-zero below rules out.
std::unique_ptr<VoiceModelWeights> benchWeights (bool features)
{
    juce::Random random (features ? 2 : 1);
    auto uniform = [&] (float scale) { return scale * (2.0f * random.nextFloat() - 1.0f); };
    auto w = std::make_unique<VoiceModelWeights>();
    w->kind = features ? VoiceModelWeights::Kind::features : VoiceModelWeights::Kind::driveConditioned;
    for (int k = 0; k < lstmGateRows; ++k)
    {
        w->lstm.input[0][k] = uniform (2.5f);
        for (int i = 1; i < lstmMaxInputs; ++i)
            w->lstm.input[i][k] = features ? uniform (0.8f) : 0.0f;
        w->lstm.drive[k] = features ? 0.0f : uniform (1.5f);
        w->lstm.bias[k] = uniform (0.5f) + (k >= lstmHiddenSize && k < 2 * lstmHiddenSize ? 1.0f : 0.0f);
        for (int j = 0; j < lstmHiddenSize; ++j)
            w->lstm.recurrent[j][k] = uniform (0.3f);
    }
    for (int u = 0; u < lstmHiddenSize; ++u)
        w->lstm.output[u] = uniform (0.3f);
    return w;
}

std::unique_ptr<NeuralEqWeights> benchEqWeights()
{
    juce::Random random (3);
    auto uniform = [&] (float scale) { return scale * (2.0f * random.nextFloat() - 1.0f); };
    auto w = std::make_unique<NeuralEqWeights>();
    for (auto& row : w->input)
        for (auto& v : row)
            v = uniform (0.6f);
    for (auto& row : w->recurrent)
        for (auto& v : row)
            v = uniform (0.15f);
    for (auto& row : w->output)
        for (auto& v : row)
            v = uniform (0.1f);
    for (int k = 0; k < NeuralEqWeights::numOutputs; ++k)
        w->outputBias[k] = k < NeuralEqWeights::numBands ? uniform (0.3f) : -2.3f + uniform (0.3f);
    return w;
}

// Plucked notes, one every half second.
std::vector<float> phrase (double sampleRate, int samples)
{
    std::vector<float> x ((size_t) samples);
    const double notes[] = {82.41, 110.0, 146.83, 196.0};
    for (int i = 0; i < samples; ++i)
    {
        const double t = std::fmod (i / sampleRate, 2.0);
        const int n = (int) (t / 0.5);
        const double u = t - 0.5 * n;
        double v = 0.0;
        for (int h = 1; h <= 5; ++h)
            v += std::sin (2.0 * juce::MathConstants<double>::pi * notes[n] * h * u) / h;
        x[(size_t) i] = (float) (0.3 * v * std::exp (-6.0 * u));
    }
    return x;
}

// What the LSTM sees on each step: the phrase with its features.
std::vector<std::array<float, lstmMaxInputs>> stepInputs (int count)
{
    const auto x = phrase (44100.0, count);
    VoiceFeatures features;
    features.reset();
    features.setModelRate (44100.0);
    std::vector<std::array<float, lstmMaxInputs>> inputs;
    for (const float v : x)
    {
        const auto f = features.process (v);
        inputs.push_back ({v, f.level, f.onset, f.square});
    }
    return inputs;
}

struct EigenYardstick
{
    EigenYardstick (bool avx2, const LstmWeights& w, const float* bias, int numInputs)
        : useAvx2 (avx2)
    {
        if (useAvx2)
            avx2Lstm = createEigenLstmAvx2 (w, bias, numInputs);
        else
            baseline = createEigenLstmBaseline (w, bias, numInputs);
    }

    ~EigenYardstick()
    {
        if (useAvx2)
            destroyEigenLstmAvx2 (avx2Lstm);
        else
            destroyEigenLstmBaseline (baseline);
    }

    float step (const float* inputs) noexcept
    {
        return useAvx2 ? stepEigenLstmAvx2 (avx2Lstm, inputs) : stepEigenLstmBaseline (baseline, inputs);
    }

    bool useAvx2;
    EigenLstmBaseline* baseline = nullptr;
    EigenLstmAvx2* avx2Lstm = nullptr;
};

void lstmStep (benchmark::State& state)
{
    const bool features = state.range (0) != 0;
    const auto path = (LstmPath) state.range (1);
    const bool wide = path == LstmPath::avx2 || path == LstmPath::avx512;
    if (!isLstmPathAvailable (path) || (wide && !eigenAvx2Compiled()))
    {
        state.SkipWithError ("this processor lacks the instructions for this path");
        return;
    }
    juce::ScopedNoDenormals noDenormals;

    const auto weights = benchWeights (features);
    const int numInputs = weights->getNumInputs();
    alignas (32) float bias[lstmGateRows];
    for (int k = 0; k < lstmGateRows; ++k)
        bias[k] = features ? weights->lstm.bias[k] : 0.6f * weights->lstm.drive[k] + weights->lstm.bias[k];

    const auto step = getLstmStep (path, numInputs);
    LstmState lstm{};
    EigenYardstick eigen (wide, weights->lstm, bias, numInputs);

    constexpr int numFrames = 4096; // a power of two, cycled
    const auto inputs = stepInputs (numFrames);
    constexpr int chunk = 256;
    using Clock = std::chrono::steady_clock;
    double ours = 0.0, theirs = 0.0;
    double oursBest = std::numeric_limits<double>::max(), theirsBest = oursBest;
    int frame = 0;
    float sink = 0.0f;

    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        for (int k = 0; k < chunk; ++k)
            sink += step (weights->lstm, bias, inputs[(size_t) ((frame + k) & (numFrames - 1))].data(), lstm);
        const auto t1 = Clock::now();
        for (int k = 0; k < chunk; ++k)
            sink += eigen.step (inputs[(size_t) ((frame + k) & (numFrames - 1))].data());
        const auto t2 = Clock::now();
        frame += chunk;

        const double a = std::chrono::duration<double> (t1 - t0).count();
        const double b = std::chrono::duration<double> (t2 - t1).count();
        state.SetIterationTime (a);
        ours += a;
        theirs += b;
        oursBest = std::min (oursBest, a);
        theirsBest = std::min (theirsBest, b);
    }
    benchmark::DoNotOptimize (sink);

    const double steps = (double) state.iterations() * chunk;
    state.counters["ns_per_step"] = 1.0e9 * ours / steps;
    state.counters["eigen_ns_per_step"] = 1.0e9 * theirs / steps;
    state.counters["speedup"] = theirs / ours;
    state.counters["speedup_best"] = theirsBest / oursBest;
    state.SetLabel (std::string (features ? "features" : "drive") + ", " +
                    (path == LstmPath::reference ? "reference"
                     : path == LstmPath::sse2    ? "SSE2"
                     : path == LstmPath::avx2    ? "AVX2/FMA"
                                                 : "AVX-512") +
                    " vs Eigen " + (wide ? "AVX2/FMA" : "SSE2"));
}

void runVoiceModel (benchmark::State& state, bool features, double hostRate, bool swept,
                    double modelRate = 44100.0)
{
    juce::ScopedNoDenormals noDenormals;
    const auto weights = benchWeights (features);
    const auto eqWeights = benchEqWeights();

    VoiceModel model;
    model.prepare (hostRate);
    model.reset (weights.get(), features ? eqWeights.get() : nullptr);
    model.setConditioning (0.6f);

    constexpr int blockSize = 512;
    const int length = (int) hostRate * 2;
    const auto source = phrase (hostRate, length);
    std::vector<float> io (blockSize);
    int position = 0, block = 0;

    for (auto _ : state)
    {
        if (position + blockSize > length)
            position = 0;
        std::copy (source.begin() + position, source.begin() + position + blockSize, io.begin());
        const double rate = swept ? 44100.0 * std::pow (2.0, 1.25 * std::sin (0.05 * block++)) : modelRate;
        model.process (io.data(), blockSize, rate);
        benchmark::DoNotOptimize (io.data());
        position += blockSize;
    }

    const double seconds = (double) state.iterations() * blockSize / hostRate;
    state.counters["realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
    state.SetLabel (std::string (features ? "features + NeuralEq" : "drive") + (swept ? ", swept rate" : ""));
}

void voiceModel (benchmark::State& state)
{
    runVoiceModel (state, state.range (0) != 0, (double) state.range (1), false);
}

void voiceModelSwept (benchmark::State& state)
{
    runVoiceModel (state, true, (double) state.range (0), true);
}

void voiceModelOversampled (benchmark::State& state)
{
    const auto mode = state.range (0);
    runVoiceModel (state, false, mode == 2 ? 88200.0 : 44100.0, false, mode == 0 ? 44100.0 : 88200.0);
}

void halfBandPair (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    MinimumPhaseOversampler pair;
    pair.prepare (44100.0, 2);
    constexpr int blockSize = 512;
    const auto source = phrase (44100.0, 88200);
    std::vector<float> io (blockSize);
    int position = 0;
    for (auto _ : state)
    {
        if (position + blockSize > (int) source.size())
            position = 0;
        std::copy (source.begin() + position, source.begin() + position + blockSize, io.begin());
        pair.process (io.data(), blockSize, 0, [] (float v) { return v; });
        benchmark::DoNotOptimize (io.data());
        position += blockSize;
    }
    const double seconds = (double) state.iterations() * blockSize / 44100.0;
    state.counters["realtime"] = benchmark::Counter (seconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (lstmStep)
    ->ArgNames ({"features", "path"})
    ->ArgsProduct ({{0, 1},
                    {(int) LstmPath::reference, (int) LstmPath::sse2, (int) LstmPath::avx2, (int) LstmPath::avx512}})
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (voiceModel)
    ->ArgNames ({"features", "rate"})
    ->ArgsProduct ({{0, 1}, {44100, 48000, 96000}})
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (voiceModelSwept)->ArgNames ({"rate"})->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK (voiceModelOversampled)->ArgNames ({"mode"})->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMicrosecond);
BENCHMARK (halfBandPair)->Unit (benchmark::kMicrosecond);
