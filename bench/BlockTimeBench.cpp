// How evenly the plug-in spends its time: ten minutes of varied material at 48 kHz in
// 256-sample blocks, with random automation and voice changes, each processBlock timed.
// A host's deadline is per block, so the slowest block matters more than the mean.
// Reported: median, 99.9th percentile and slowest block (the first after prepare apart),
// each also over the median, as wall time and as the thread's own CPU time. On a busy shared
// machine both clocks also catch other programs (preemption, caches emptied, the core's
// other hyperthread taken). So the same ten minutes run twice, from a new instance with the
// same seeds, and "own" keeps each block's faster CPU time of the two: a spike of the
// plug-in's own comes back in the second pass, another program's seldom hits the same block.
#include "processor/TorvaneProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

double threadSeconds() noexcept
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Material that changes every few seconds: plucked notes, chords, noise, near-silence,
// silence and values in the denormal range, different on the two channels.
struct Material
{
    juce::Random random{20261218};
    int section = 0, remaining = 0;
    double phase[3]{}, frequency[3]{110.0, 165.0, 220.0};
    float envelope = 0.0f, decay = 0.9999f, level = 0.3f;

    void next (juce::AudioBuffer<float>& io)
    {
        for (int i = 0; i < io.getNumSamples(); ++i)
        {
            if (remaining-- <= 0)
            {
                section = random.nextInt (6);
                remaining = (int) (rate * (0.5 + 3.0 * random.nextDouble()));
                for (auto& f : frequency)
                    f = 55.0 * std::pow (2.0, 4.0 * random.nextDouble());
                level = 0.02f + 0.6f * random.nextFloat();
                envelope = 1.0f;
                decay = 1.0f - 1.0f / (float) (rate * (0.05 + 0.5 * random.nextDouble()));
            }
            if (section <= 1 && random.nextInt ((int) rate / 4) == 0)
                envelope = 1.0f; // a new pluck
            envelope *= decay;

            float left = 0.0f, right = 0.0f;
            switch (section)
            {
                case 0: // plucked single notes
                case 1: // plucked chords
                    for (int v = 0; v < (section == 0 ? 1 : 3); ++v)
                    {
                        phase[v] += frequency[v] / rate;
                        const auto s = (float) std::sin (2.0 * M_PI * phase[v]);
                        left += s * envelope * level;
                        right += s * envelope * level * (v == 1 ? 0.5f : 1.0f);
                    }
                    break;
                case 2: // noise
                    left = level * (random.nextFloat() - 0.5f);
                    right = level * (random.nextFloat() - 0.5f);
                    break;
                case 3: // a held tone, identical on both sides
                    phase[0] += frequency[0] / rate;
                    left = right = level * (float) std::sin (2.0 * M_PI * phase[0]);
                    break;
                case 4: // denormal-range input
                    left = 1.0e-39f * (random.nextFloat() - 0.5f);
                    right = -left;
                    break;
                default: // silence
                    break;
            }
            io.setSample (0, i, left);
            io.setSample (1, i, right);
        }
    }
};

void setRandom (torvane::TorvaneProcessor& p, juce::Random& random)
{
    // Mostly the continuous controls; now and then a voice change or a switch.
    static const char* const continuous[] = {"Drive", "Out", "Mix", "Down", "Up", "Fat", "Body", "Wah", "Gate", "Tone"};
    const auto pick = random.nextInt (13);
    const char* id = pick < 10 ? continuous[pick] : pick < 12 ? "Sound" : "Amp";
    if (auto* parameter = p.parameters.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (random.nextFloat());
        parameter->endChangeGesture();
    }
}

double percentile (std::vector<double> v, double p)
{
    const auto k = (size_t) std::min ((double) v.size() - 1.0, p * (double) (v.size() - 1));
    std::nth_element (v.begin(), v.begin() + (long) k, v.end());
    return v[k];
}

struct Pass
{
    std::vector<double> wall, cpu;
};

// One pass over the material from a new instance; the same seeds give the same pass.
Pass runPass (int blocks)
{
    torvane::TorvaneProcessor processor;
    juce::Random random (7);
    Material material;
    juce::AudioBuffer<float> io (2, blockSize);
    juce::MidiBuffer midi;
    Pass pass{std::vector<double> ((size_t) blocks), std::vector<double> ((size_t) blocks)};

    processor.prepareToPlay (rate, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        material.next (io);
        if (random.nextInt (20) == 0)
            setRandom (processor, random);

        const auto c0 = threadSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        processor.processBlock (io, midi);
        const auto w1 = std::chrono::steady_clock::now();
        const auto c1 = threadSeconds();
        benchmark::DoNotOptimize (io.getReadPointer (0));
        pass.wall[(size_t) b] = std::chrono::duration<double> (w1 - w0).count();
        pass.cpu[(size_t) b] = c1 - c0;
    }
    processor.releaseResources();
    return pass;
}

void report (benchmark::State& state, const std::vector<double>& times, const std::string& name)
{
    const std::vector<double> rest (times.begin() + 1, times.end());
    const auto median = percentile (rest, 0.5);
    const auto slowest = *std::max_element (rest.begin(), rest.end());
    state.counters[name + "_median_us"] = 1.0e6 * median;
    state.counters[name + "_p999_us"] = 1.0e6 * percentile (rest, 0.999);
    state.counters[name + "_max_us"] = 1.0e6 * slowest;
    state.counters[name + "_max/median"] = slowest / median;
    state.counters[name + "_first/median"] = times.front() / median;
}

void blockTimes (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto blocks = (int) ((double) state.range (0) * rate / blockSize);
    Pass first, second;
    for (auto _ : state)
    {
        first = runPass (blocks);
        second = runPass (blocks);
    }

    std::vector<double> own ((size_t) blocks);
    for (size_t b = 0; b < own.size(); ++b)
        own[b] = std::min (first.cpu[b], second.cpu[b]);

    report (state, first.wall, "wall");
    report (state, first.cpu, "cpu");
    report (state, own, "own");
    state.counters["blocks"] = blocks;
}
} // namespace

// Ten minutes of audio, twice; --benchmark_filter=blockTimes/seconds:60/ for a quick look.
BENCHMARK (blockTimes)->ArgNames ({"seconds"})->Arg (600)->Arg (60)->Iterations (1)->Unit (benchmark::kSecond);
