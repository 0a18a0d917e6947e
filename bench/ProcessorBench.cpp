// Whole-plug-in cost: TorvaneProcessor::processBlock as a host drives it.
// Reported as samples per second and as a real-time factor (audio seconds per CPU second).
#include "processor/TorvaneProcessor.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
void setParameter (torvane::TorvaneProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void processBlockBench (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);

    juce::ScopedJuceInitialiser_GUI juce;
    torvane::TorvaneProcessor processor;
    setParameter (processor, "Drive", 20.0f);
    processor.prepareToPlay (sampleRate, blockSize);

    // Two seconds of different material per channel, looped, so the silence skip never engages.
    const auto length = (int) sampleRate * 2;
    juce::AudioBuffer<float> source (2, length);
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        source.setSample (0, i, 0.4f * (float) std::sin (2.0 * M_PI * 196.0 * t));
        source.setSample (1, i, 0.3f * (float) std::sin (2.0 * M_PI * 247.0 * t + 1.0));
    }

    torvane::bench::runLooped (state, processor, source, blockSize, sampleRate);
}

// The one block in which the silence skip engages: the chain puts its stages back to rest
// there. Compare with processBlockBench at the same rate and block size (one ordinary block).
void silenceSkipEngagesBench (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);

    juce::ScopedJuceInitialiser_GUI juce;
    torvane::TorvaneProcessor processor;
    setParameter (processor, "Drive", 20.0f);
    setParameter (processor, "Up", 50.0f);
    setParameter (processor, "Down", 50.0f);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    const auto& chain = processor.getChain();
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, 0.3f * (float) std::sin (0.05 * i));
        processor.processBlock (block, midi);
        int blocks = 0;
        while (chain.getSilentSamples() + blockSize < chain.getSilenceLimit() && ++blocks < 100000)
        {
            block.clear();
            processor.processBlock (block, midi);
        }
        block.clear();
        state.ResumeTiming();
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    if (chain.getSilentSamples() < chain.getSilenceLimit())
        state.SkipWithError ("the silence skip did not engage");
}
} // namespace

BENCHMARK (silenceSkipEngagesBench)
    ->ArgNames ({"rate", "block"})
    ->ArgsProduct ({{48000}, {64, 512}})
    ->Iterations (300) // each one first plays a second of silence, untimed
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (processBlockBench)
    ->ArgNames ({"rate", "block"})
    ->ArgsProduct ({{44100, 48000, 96000}, {64, 512}})
    ->Unit (benchmark::kMicrosecond);
