#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

namespace torvane::bench
{
/** Feeds a looped source through the processor in host-sized blocks for as long as the
    benchmark runs and reports the real-time factor (audio seconds per CPU second). */
inline void runLooped (benchmark::State& state, juce::AudioProcessor& processor, const juce::AudioBuffer<float>& source,
                       int blockSize, double sampleRate)
{
    const auto length = source.getNumSamples();
    juce::AudioBuffer<float> io (source.getNumChannels(), blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    for (auto _ : state)
    {
        if (position + blockSize > length)
            position = 0;
        for (int ch = 0; ch < source.getNumChannels(); ++ch)
            io.copyFrom (ch, 0, source, ch, position, blockSize);
        processor.processBlock (io, midi);
        benchmark::DoNotOptimize (io.getReadPointer (0));
        position += blockSize;
    }

    const auto samples = (double) state.iterations() * blockSize;
    state.counters["samples/s"] = benchmark::Counter (samples, benchmark::Counter::kIsRate);
    state.counters["realtime"] = benchmark::Counter (samples / sampleRate, benchmark::Counter::kIsRate);
}
} // namespace torvane::bench
