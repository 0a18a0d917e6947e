// Cost of each effect stage and of the whole plug-in with every effect up.
// Each iteration times one second of 48 kHz stereo audio through the subject
// and, interleaved, through a reference (the plug-in with every effect off),
// so the ratio holds even when the shared machine is busy.
#include "dsp/AmpStage.h"
#include "dsp/Body.h"
#include "dsp/FatStage.h"
#include "dsp/OctaveDown.h"
#include "dsp/OctaveUp.h"
#include "processor/TorvaneProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

using namespace torvane;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int secondLength = (int) rate;

// One second of different material per channel, so no stage sees a mono signal.
juce::AudioBuffer<float> material()
{
    juce::AudioBuffer<float> audio (2, secondLength);
    juce::Random random (7);
    for (int i = 0; i < secondLength; ++i)
    {
        const auto t = i / rate;
        audio.setSample (0, i, 0.4f * (float) std::sin (2.0 * M_PI * 196.0 * t) + 0.02f * random.nextFloat());
        audio.setSample (1, i, 0.3f * (float) std::sin (2.0 * M_PI * 247.0 * t + 1.0) + 0.02f * random.nextFloat());
    }
    return audio;
}

// The whole processor driven in host blocks; `allOn` turns every effect up.
struct Plugin
{
    std::unique_ptr<TorvaneProcessor> processor = std::make_unique<TorvaneProcessor>();
    juce::AudioBuffer<float> io{2, blockSize};
    juce::MidiBuffer midi;

    explicit Plugin (bool allOn)
    {
        const auto set = [this] (const char* id, float value)
        {
            auto* p = processor->parameters.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        };
        set ("Drive", 20.0f);
        if (allOn)
        {
            set ("Up", 100.0f);
            set ("Down", 100.0f);
            set ("Fat", 100.0f);
            set ("Body", 0.0f);
            set ("Amp", 1.0f);
        }
        processor->prepareToPlay (rate, blockSize);
    }

    void run (const juce::AudioBuffer<float>& source)
    {
        for (int start = 0; start + blockSize <= secondLength; start += blockSize)
        {
            io.copyFrom (0, 0, source, 0, start, blockSize);
            io.copyFrom (1, 0, source, 1, start, blockSize);
            processor->processBlock (io, midi);
            benchmark::DoNotOptimize (io.getReadPointer (0));
        }
    }
};

double secondsFor (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// Times `subject` and the all-off plug-in alternately over one second of audio each.
void compareWithReference (benchmark::State& state,
                           const std::function<void (const juce::AudioBuffer<float>&)>& subject)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto source = material();
    Plugin reference (false);
    subject (source); // warm up: first-touch of buffers, ramps settled
    reference.run (source);

    double subjectSeconds = 0.0, referenceSeconds = 0.0;
    for (auto _ : state)
    {
        subjectSeconds += secondsFor ([&] { subject (source); });
        referenceSeconds += secondsFor ([&] { reference.run (source); });
    }

    const auto audioSeconds = (double) state.iterations();
    state.counters["realtime"] = audioSeconds / subjectSeconds;
    state.counters["refRealtime"] = audioSeconds / referenceSeconds;
    state.counters["costVsRef"] = subjectSeconds / referenceSeconds;
}

// Runs a stereo stage over one second in host-sized blocks of a working copy.
std::function<void (const juce::AudioBuffer<float>&)>
blockwise (std::function<void (juce::dsp::AudioBlock<float>)> process)
{
    auto work = std::make_shared<juce::AudioBuffer<float>> (2, secondLength);
    return [work, process] (const juce::AudioBuffer<float>& source)
    {
        work->makeCopyOf (source, true);
        juce::dsp::AudioBlock<float> all (*work);
        for (int start = 0; start + blockSize <= secondLength; start += blockSize)
            process (all.getSubBlock ((size_t) start, blockSize));
        benchmark::DoNotOptimize (work->getReadPointer (0));
    };
}

void ampStage (benchmark::State& state)
{
    auto amp = std::make_shared<dsp::AmpStage>();
    amp->prepare (rate, blockSize);
    compareWithReference (state, blockwise ([amp] (auto block) { amp->process (block, true, false); }));
}

// A generator fed the mono sum, its output added to both channels, as the chain does.
template <typename Generator>
std::function<void (const juce::AudioBuffer<float>&)> monoGenerator (Generator generate)
{
    return blockwise (
        [generate] (auto block) mutable
        {
            auto* l = block.getChannelPointer (0);
            auto* r = block.getChannelPointer (1);
            for (size_t i = 0; i < block.getNumSamples(); ++i)
            {
                const auto y = generate (0.5f * (l[i] + r[i]));
                l[i] += y;
                r[i] += y;
            }
        });
}

void octaveUp (benchmark::State& state)
{
    auto up = std::make_shared<dsp::OctaveUp>();
    up->prepare (rate);
    compareWithReference (state, monoGenerator ([up] (float x) { return 2.25f * up->push (x); }));
}

void fatStage (benchmark::State& state)
{
    auto fat = std::make_shared<dsp::FatStage>();
    auto values = std::make_shared<std::vector<float>> (blockSize, 100.0f);
    fat->prepare (rate);
    compareWithReference (state, blockwise (
                                     [fat, values] (auto block)
                                     {
                                         fat->widen (block, 60.0f);
                                         fat->enhance (block, values->data());
                                     }));
}

void bodyMix (benchmark::State& state)
{
    struct Rig
    {
        dsp::BodyMix body;
        juce::AudioBuffer<float> source{2, blockSize}, scratch{2, 8192};
        juce::SmoothedValue<float> gain;
    };
    auto rig = std::make_shared<Rig>();
    rig->body.prepare ({rate, (juce::uint32) blockSize, 2});
    rig->gain.setCurrentAndTargetValue (1.0f);
    compareWithReference (state, blockwise (
                                     [rig] (auto block)
                                     {
                                         juce::dsp::AudioBlock<float> (rig->source).copyFrom (block);
                                         rig->body.process (block, juce::dsp::AudioBlock<float> (rig->source),
                                                            juce::dsp::AudioBlock<float> (rig->scratch), rig->gain,
                                                            1.0f);
                                     }));
}

void octaveDown (benchmark::State& state)
{
    auto down = std::make_shared<dsp::OctaveDown>();
    down->prepare (rate);
    compareWithReference (state,
                          monoGenerator ([down] (float x) { return dsp::OctaveDown::shape (down->step (x), 100.0f); }));
}

// The whole plug-in with Up, Down, Fat, Body and Amp all up, against all of them off.
void allEffectsOn (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto plugin = std::make_shared<Plugin> (true);
    compareWithReference (state, [plugin] (const auto& source) { plugin->run (source); });
}
} // namespace

BENCHMARK (ampStage)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (octaveUp)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (fatStage)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (bodyMix)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (octaveDown)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (allEffectsOn)->Unit (benchmark::kMillisecond)->UseRealTime();
