// The whole plug-in at the settings a user compares: the default, every voice, every effect
// on (with and without a blend), Drive at its maximum, each as a stereo track and as a mono
// one. Every round runs one second of plucked-guitar material through every setting in turn
// and times each with the thread's own CPU clock, so all settings share the machine's
// state of the moment; costs are ratios within a round (against the default, or a mono
// track against the same setting in stereo), of which the median is reported together
// with the spread over the rounds.
#include "processor/TorvaneProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int length = (int) rate;

double threadSeconds() noexcept
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

// Plucked strings: each note a sum of decaying harmonics, the upper ones dying faster;
// the right channel plays the same line a little later and brighter, as two microphones would.
juce::AudioBuffer<float> pluckedGuitar()
{
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    const double notes[] = {82.41, 110.0, 146.83, 196.0, 164.81, 123.47};
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* x = audio.getWritePointer (ch);
        const auto offset = ch == 0 ? 0 : 211;
        for (int note = 0; note < 6; ++note)
        {
            const auto start = note * length / 6 + offset;
            for (int i = start; i < length; ++i)
            {
                const auto t = (i - start) / rate;
                double v = 0.0;
                for (int h = 1; h <= 8; ++h)
                    v += std::sin (2.0 * M_PI * notes[note] * h * t) * std::exp (-t * (2.0 + 1.5 * h)) /
                         (h * (ch == 0 ? 1.0 : 0.8));
                x[i] += (float) (0.25 * v);
            }
        }
    }
    return audio;
}

struct Setting
{
    std::string name;
    std::vector<std::pair<const char*, float>> values;
};

const std::vector<Setting>& settings()
{
    static const std::vector<Setting> all{
        {"default", {}},
        {"warp", {{"Sound", 0.0f}}},
        {"fuzz", {{"Sound", 1.0f}}},
        {"mouse", {{"Sound", 2.0f}}},
        {"saw", {{"Sound", 4.0f}}},
        {"bassy", {{"Sound", 5.0f}}},
        {"everyEffect", {{"Up", 60.0f}, {"Down", 60.0f}, {"Fat", 60.0f}, {"Body", -12.0f}, {"Amp", 1.0f}}},
        {"everyEffectMix50",
         {{"Up", 60.0f}, {"Down", 60.0f}, {"Fat", 60.0f}, {"Body", -12.0f}, {"Amp", 1.0f}, {"Mix", 50.0f}}},
        {"driveMax", {{"Drive", 50.0f}}},
    };
    return all;
}

struct Instance
{
    std::unique_ptr<torvane::TorvaneProcessor> processor = std::make_unique<torvane::TorvaneProcessor>();
    juce::AudioBuffer<float> io;
    juce::MidiBuffer midi;

    Instance (const Setting& setting, int channels)
        : io (channels, blockSize)
    {
        for (const auto& [id, value] : setting.values)
        {
            auto* p = processor->parameters.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }
        processor->setPlayConfigDetails (channels, channels, rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    // One second of the material, in host blocks; returns the thread CPU seconds it took.
    double run (const juce::AudioBuffer<float>& source)
    {
        double seconds = 0.0;
        for (int start = 0; start + blockSize <= length; start += blockSize)
        {
            for (int ch = 0; ch < io.getNumChannels(); ++ch)
                io.copyFrom (ch, 0, source, ch, start, blockSize);
            const auto t0 = threadSeconds();
            processor->processBlock (io, midi);
            seconds += threadSeconds() - t0;
            benchmark::DoNotOptimize (io.getReadPointer (0));
        }
        return seconds;
    }
};

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}

void settingsBench (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto source = pluckedGuitar();
    const auto& all = settings();

    std::vector<std::unique_ptr<Instance>> stereo, mono;
    for (const auto& s : all)
    {
        stereo.push_back (std::make_unique<Instance> (s, 2));
        mono.push_back (std::make_unique<Instance> (s, 1));
    }
    for (size_t k = 0; k < all.size(); ++k) // warm-up: buffers touched, ramps settled
    {
        stereo[k]->run (source);
        mono[k]->run (source);
    }

    std::vector<std::vector<double>> stereoSeconds (all.size()), monoSeconds (all.size());
    for (auto _ : state)
        for (size_t k = 0; k < all.size(); ++k)
        {
            stereoSeconds[k].push_back (stereo[k]->run (source));
            monoSeconds[k].push_back (mono[k]->run (source));
        }

    const auto rounds = stereoSeconds[0].size();
    for (size_t k = 0; k < all.size(); ++k)
    {
        std::vector<double> vsDefault, monoVsStereo;
        for (size_t r = 0; r < rounds; ++r)
        {
            vsDefault.push_back (stereoSeconds[k][r] / stereoSeconds[0][r]);
            monoVsStereo.push_back (monoSeconds[k][r] / stereoSeconds[k][r]);
        }
        const auto& name = all[k].name;
        state.counters[name + "_realtime"] = 1.0 / median (stereoSeconds[k]);
        state.counters[name + "_monoRealtime"] = 1.0 / median (monoSeconds[k]);
        state.counters[name + "_vsDefault"] = median (vsDefault);
        state.counters[name + "_vsDefaultMin"] = *std::min_element (vsDefault.begin(), vsDefault.end());
        state.counters[name + "_vsDefaultMax"] = *std::max_element (vsDefault.begin(), vsDefault.end());
        state.counters[name + "_monoVsStereo"] = median (monoVsStereo);
        state.counters[name + "_monoVsStereoMin"] = *std::min_element (monoVsStereo.begin(), monoVsStereo.end());
        state.counters[name + "_monoVsStereoMax"] = *std::max_element (monoVsStereo.begin(), monoVsStereo.end());
        // How much the absolute figure moved between rounds: slowest round over fastest.
        state.counters[name + "_spread"] = *std::max_element (stereoSeconds[k].begin(), stereoSeconds[k].end()) /
                                           *std::min_element (stereoSeconds[k].begin(), stereoSeconds[k].end());
    }
    state.counters["rounds"] = (double) rounds;
}
} // namespace

// Forty rounds of one second of audio through each of the eighteen instances.
BENCHMARK (settingsBench)->Iterations (40)->Unit (benchmark::kSecond);
