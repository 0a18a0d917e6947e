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
} // namespace

BENCHMARK (processBlockBench)
    ->ArgNames ({"rate", "block"})
    ->ArgsProduct ({{44100, 48000, 96000}, {64, 512}})
    ->Unit (benchmark::kMicrosecond);
