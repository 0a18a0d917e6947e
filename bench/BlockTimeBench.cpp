// How evenly the plug-in spends its time: ten minutes of varied material at 48 kHz in
// 256-sample blocks, with random automation and voice changes, each processBlock timed.
// A host's deadline is per block, so the slowest block matters more than the mean.
// Reported: median, 99.9th percentile and slowest block (the first after prepare apart),
// each also over the median, as wall time and as the thread's own CPU time. On a busy shared
// machine both clocks also catch other programs (preemption, caches emptied, the core's
// other hyperthread taken). So the same ten minutes run again from a new instance with the
// same seeds, and "own" keeps each block's fastest CPU time of the first two passes: a spike
// of the plug-in's own comes back in every pass, another program's seldom hits the same block.
// On a loaded machine two passes still leave such hits among the slowest blocks (which pair
// of passes is taken moves the slowest by a sixth), so "own4" takes the fastest of four.
#include "VariedRun.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
using torvane::bench::threadSeconds;
using torvane::bench::VariedRun;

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
    VariedRun run;
    Pass pass{std::vector<double> ((size_t) blocks), std::vector<double> ((size_t) blocks)};

    for (int b = 0; b < blocks; ++b)
    {
        run.nextBlock();

        const auto c0 = threadSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        run.process();
        const auto w1 = std::chrono::steady_clock::now();
        const auto c1 = threadSeconds();
        benchmark::DoNotOptimize (run.io.getReadPointer (0));
        pass.wall[(size_t) b] = std::chrono::duration<double> (w1 - w0).count();
        pass.cpu[(size_t) b] = c1 - c0;
    }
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
    const auto blocks = VariedRun::blocksFor ((double) state.range (0));
    constexpr int passes = 4;
    std::vector<Pass> runs;
    for (auto _ : state)
        for (int pass = 0; pass < passes; ++pass)
            runs.push_back (runPass (blocks));

    std::vector<double> own ((size_t) blocks), own4 ((size_t) blocks);
    for (size_t b = 0; b < own.size(); ++b)
    {
        own[b] = std::min (runs[0].cpu[b], runs[1].cpu[b]);
        own4[b] = std::min ({own[b], runs[2].cpu[b], runs[3].cpu[b]});
    }

    report (state, runs[0].wall, "wall");
    report (state, runs[0].cpu, "cpu");
    report (state, own, "own");
    report (state, own4, "own4");
    state.counters["blocks"] = blocks;
}
} // namespace

// Ten minutes of audio, four times; --benchmark_filter=blockTimes/seconds:60/ for a quick look.
BENCHMARK (blockTimes)->ArgNames ({"seconds"})->Arg (600)->Arg (60)->Iterations (1)->Unit (benchmark::kSecond);
