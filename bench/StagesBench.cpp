// Cost of each effect stage and of the whole plug-in with every effect up.
// Each iteration times one second of 48 kHz stereo audio through the subject
// and, interleaved, through a reference (the plug-in with every effect off),
// so the ratio holds even when the shared machine is busy.
#include "dsp/amp/AmpStage.h"
#include "dsp/body/Body.h"
#include "dsp/mix/DryAlignment.h"
#include "dsp/warp/Grain.h"
#include "dsp/SignalChain.h"
#include "dsp/voice/VoiceCurves.h"
#include "dsp/fat/FatStage.h"
#include "dsp/octave_down/OctaveDown.h"
#include "dsp/octave_up/OctaveUp.h"
#include "dsp/voice/VoiceLibrary.h"
#include "processor/Parameters.h"
#include "processor/TorvaneProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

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

// The same on a mono track, where the chain hands the stage one channel.
void monoAmpStage (benchmark::State& state)
{
    auto amp = std::make_shared<dsp::AmpStage>();
    amp->prepare (rate, blockSize);
    compareWithReference (state,
                          blockwise ([amp] (auto block) { amp->process (block.getSingleChannelBlock (0), true, false); }));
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

void octaveUp (benchmark::State& state, dsp::RealFft::Engine engine)
{
    auto up = std::make_shared<dsp::OctaveUp> (engine);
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

void octaveDown (benchmark::State& state, bool baseline)
{
    // As in the chain, which flushes denormals for every block: without it the weights of
    // bands that have fallen silent decay through the denormal range, slowly.
    juce::ScopedNoDenormals noDenormals;
    dsp::OctaveDown::forceBaseline (baseline);
    // Block by block on the two sides, its output added to both, as the chain runs it.
    struct Rig
    {
        dsp::OctaveDown down;
        std::vector<float> amounts = std::vector<float> (blockSize, 100.0f), out = std::vector<float> (blockSize);
    };
    auto rig = std::make_shared<Rig>();
    rig->down.prepare (rate);
    compareWithReference (state, blockwise (
                                     [rig] (auto block)
                                     {
                                         auto* l = block.getChannelPointer (0);
                                         auto* r = block.getChannelPointer (1);
                                         const auto n = (int) block.getNumSamples();
                                         rig->down.process (l, r, rig->amounts.data(), rig->out.data(), n);
                                         for (int i = 0; i < n; ++i)
                                         {
                                             l[i] += rig->out[(size_t) i];
                                             r[i] += rig->out[(size_t) i];
                                         }
                                     }));
    dsp::OctaveDown::forceBaseline (false);
}

// The whole plug-in with Up, Down, Fat, Body and Amp all up, against all of them off.
void allEffectsOn (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto plugin = std::make_shared<Plugin> (true);
    compareWithReference (state, [plugin] (const auto& source) { plugin->run (source); });
}
// The Warp waveshaper at full drive, at the host rate or oversampled with ADAA.
void warpShaper (benchmark::State& state, bool antiAliased)
{
    auto grain = std::make_shared<dsp::Grain<float>>();
    grain->setAntiAliasing (antiAliased);
    grain->prepare ({rate, (juce::uint32) blockSize, 2});
    grain->setDrive (50.0f);
    compareWithReference (state, blockwise ([grain] (auto block) { grain->process (block); }));
}

// The voice engine's two curves around the model, as "Fuzz" sets them at full drive.
void voiceCurves (benchmark::State& state, bool antiAliased)
{
    struct Rig
    {
        dsp::OversampledCurve pre, post;
        dsp::VoicePreCurve preCurve{std::pow (10.0f, 50.0f / 20.0f), 1.0f, true, false};
        dsp::VoicePostCurve postCurve{1.0f, std::pow (10.0f, 25.0f / 20.0f), 0.12f, true, false};
    };
    auto rig = std::make_shared<Rig>();
    rig->pre.prepare (rate, antiAliased);
    rig->post.prepare (rate, antiAliased);
    compareWithReference (state, blockwise (
                                     [rig] (auto block)
                                     {
                                         for (int ch = 0; ch < 2; ++ch)
                                         {
                                             auto* x = block.getChannelPointer ((size_t) ch);
                                             const auto n = (int) block.getNumSamples();
                                             rig->pre.process (rig->preCurve, x, n, ch);
                                             rig->post.process (rig->postCurve, x, n, ch);
                                         }
                                     }));
}

// The dry side of a blend behind a neural voice at 48 kHz: resampler delay and two filter pairs.
void dryAlignment (benchmark::State& state)
{
    auto dry = std::make_shared<dsp::DryAlignment>();
    dry->prepare (rate, blockSize, dsp::OversampledCurve::factor);
    dry->setDelay (19.8);
    dry->setFilterPairs (2);
    compareWithReference (state, blockwise ([dry] (auto block) { dry->process (block); }));
}

// The signal chain alone, as the plug-in runs it, with the anti-aliasing on or off.
void chain (benchmark::State& state, int sound, float drive, float mix, bool antiAliased)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto range = driveRange();
    auto subject = std::make_shared<dsp::SignalChain> (range);
    for (int voice = 1; voice <= 5; ++voice)
        subject->setVoiceWeights (voice, dsp::VoiceLibrary::embedded().weightsFor (voice));
    subject->setAntiAliasing (antiAliased);
    subject->prepare (rate, blockSize, 0.0f);
    dsp::ChainParameters params;
    params.sound = (float) sound;
    params.drive = drive;
    params.driveNormalised = range.convertTo0to1 (drive);
    params.mix = mix;

    auto io = std::make_shared<juce::AudioBuffer<float>> (2, blockSize);
    compareWithReference (state,
                          [subject, params, io] (const juce::AudioBuffer<float>& source)
                          {
                              for (int start = 0; start + blockSize <= secondLength; start += blockSize)
                              {
                                  io->copyFrom (0, 0, source, 0, start, blockSize);
                                  io->copyFrom (1, 0, source, 1, start, blockSize);
                                  subject->process (*io, params);
                                  benchmark::DoNotOptimize (io->getReadPointer (0));
                              }
                          });
}
} // namespace

BENCHMARK_CAPTURE (warpShaper, plain, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (warpShaper, antiAliased, true)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (voiceCurves, plain, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (voiceCurves, antiAliased, true)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (dryAlignment)->Unit (benchmark::kMillisecond)->UseRealTime();
// The reference is the plug-in with its default voice ("Wooly", Drive 20 here): these show
// what the anti-aliasing adds to it, and to "Warp" and "Fuzz" driven hard and blended.
BENCHMARK_CAPTURE (chain, woolyDefaultPlain, 3, 20.0f, 100.0f, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (chain, woolyDefaultAntiAliased, 3, 20.0f, 100.0f, true)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE (chain, warp50Mix50Plain, 0, 50.0f, 50.0f, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (chain, warp50Mix50AntiAliased, 0, 50.0f, 50.0f, true)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (chain, fuzz50Mix50Plain, 1, 50.0f, 50.0f, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (chain, fuzz50Mix50AntiAliased, 1, 50.0f, 50.0f, true)->Unit (benchmark::kMillisecond)->UseRealTime();

BENCHMARK (ampStage)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (monoAmpStage)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (octaveUp, fftwWhenAvailable, dsp::RealFft::Engine::fftwWhenAvailable)
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();
// What a machine without FFTW's runtime library gets.
BENCHMARK_CAPTURE (octaveUp, builtInFft, dsp::RealFft::Engine::builtIn)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (fatStage)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (bodyMix)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (octaveDown, fastest, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (octaveDown, sse2, true)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (allEffectsOn)->Unit (benchmark::kMillisecond)->UseRealTime();
