// Whole-plug-in cost per voice (processBlock, default settings otherwise), for stereo
// input with different channels and for identical channels, next to the spine alone
// (no voice weights installed) measured in the same run. The neural voices run the
// seeded test weight set: same shapes, so the same cost as trained weights.
#include "dsp/voices/VoiceModelWeights.h"
#include "processor/TorvaneProcessor.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
struct BenchWeights
{
    torvane::dsp::VoiceModelWeights drive, features;
    torvane::dsp::NeuralEqWeights eq;
    bool loaded = false;

    BenchWeights()
    {
        const auto dir = juce::File (TORVANE_TEST_DATA_DIR).getChildFile ("voices");
        juce::MemoryBlock a, b, c;
        loaded = dir.getChildFile ("test_drive_lstm.tvw").loadFileAsData (a) &&
                 dir.getChildFile ("test_feature_lstm.tvw").loadFileAsData (b) &&
                 dir.getChildFile ("test_neural_eq.tvw").loadFileAsData (c) &&
                 torvane::dsp::VoiceModelWeights::loadFromMemory (a.getData(), a.getSize(), drive).wasOk() &&
                 torvane::dsp::VoiceModelWeights::loadFromMemory (b.getData(), b.getSize(), features).wasOk() &&
                 torvane::dsp::NeuralEqWeights::loadFromMemory (c.getData(), c.getSize(), eq).wasOk();
    }
};

const BenchWeights& weights()
{
    static const auto w = std::make_unique<BenchWeights>();
    return *w;
}

// sound: 0..5, or -1 for the spine alone (Wooly selected, no weights: the voice passes through).
// With everyEffect, Up, Down, Fat, Body and Amp are all on as well.
void runVoiceBench (benchmark::State& state, int sound, double sampleRate, bool identical, bool everyEffect)
{
    constexpr int blockSize = 512;

    juce::ScopedJuceInitialiser_GUI juce;
    if (!weights().loaded)
    {
        state.SkipWithError ("test weights not found");
        return;
    }

    torvane::TorvaneProcessor processor;
    if (sound >= 0)
        for (int v = 1; v <= 5; ++v)
            processor.setVoiceWeights (v, v >= 4
                                              ? torvane::dsp::VoiceEngine::Weights{&weights().features, &weights().eq}
                                              : torvane::dsp::VoiceEngine::Weights{&weights().drive, nullptr});
    auto* soundParameter = processor.parameters.getParameter ("Sound");
    soundParameter->setValueNotifyingHost (soundParameter->convertTo0to1 ((float) (sound < 0 ? 3 : sound)));
    if (everyEffect)
        for (const auto& [id, value] :
             {std::pair{"Up", 60.0f}, {"Down", 60.0f}, {"Fat", 60.0f}, {"Body", -12.0f}, {"Amp", 1.0f}})
        {
            auto* p = processor.parameters.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }
    processor.prepareToPlay (sampleRate, blockSize);

    const auto length = (int) sampleRate * 2;
    juce::AudioBuffer<float> source (2, length);
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        const auto left = 0.3f * (float) (std::sin (2.0 * M_PI * 110.0 * t) * std::exp (-3.0 * std::fmod (t, 0.5)));
        source.setSample (0, i, left);
        source.setSample (1, i, identical ? left : 0.3f * (float) std::sin (2.0 * M_PI * 164.8 * t + 0.3));
    }

    torvane::bench::runLooped (state, processor, source, blockSize, sampleRate);
}
void voiceBench (benchmark::State& state)
{
    runVoiceBench (state, (int) state.range (0), (double) state.range (1), state.range (2) != 0, false);
}

// The whole plug-in with every effect up, against the same with all of them off, Wooly at 48 kHz.
void everyEffectBench (benchmark::State& state)
{
    runVoiceBench (state, 3, 48000.0, false, state.range (0) != 0);
}
} // namespace

BENCHMARK (everyEffectBench)->ArgNames ({"effects"})->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

BENCHMARK (voiceBench)
    ->ArgNames ({"sound", "rate", "identical"})
    ->ArgsProduct ({{-1, 0, 1, 2, 3, 4, 5}, {44100, 48000, 96000}, {0, 1}})
    ->Unit (benchmark::kMicrosecond);
