// After a non-finite output the block driver re-prepares every stage on the
// audio thread, so a second prepare at the same rate must not touch the heap,
// and neither may processing.
#include "dsp/amp/AmpStage.h"
#include "dsp/body/Body.h"
#include "dsp/mix/DryAlignment.h"
#include "dsp/fat/FatStage.h"
#include "dsp/warp/Grain.h"
#include "dsp/voice/VoiceCurves.h"
#include "dsp/octave_down/OctaveDown.h"
#include "dsp/octave_up/OctaveUp.h"
#include "helpers/AllocationCounter.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <functional>

using namespace torvane::dsp;

namespace
{
// Both the length of the test audio and the maximum size handed to the prepare calls that take
// one, so those stages run a full block.
constexpr int blockSize = 512;

struct StageCase
{
    // Becomes the last part of the generated test name, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    // Prepares the stage at a rate and runs one block of audio through it.
    std::function<void (double rate, juce::AudioBuffer<float>& audio)> prepareAndRun;
};

// Stages differ in their prepare and process signatures, so each row hides its own behind one
// common call. Every object is a function-local static: the first call constructs it, and later
// calls prepare that same object again. A plain local would be built afresh each time and never be
// re-prepared.
const StageCase stageCases[] = {
    {"AmpStage",
     [] (double rate, juce::AudioBuffer<float>& audio)
     {
         static AmpStage amp;
         amp.prepare (rate, blockSize);
         amp.process (juce::dsp::AudioBlock<float> (audio), true, true);
     }},
    {"OctaveUp",
     [] (double rate, juce::AudioBuffer<float>& audio)
     {
         static OctaveUp up;
         up.prepare (rate);
         // push takes one sample of one channel, so only channel 0 is replaced and channel 1 keeps
         // the tone.
         for (int i = 0; i < audio.getNumSamples(); ++i)
             audio.setSample (0, i, up.push (audio.getSample (0, i)));
     }},
    {"OctaveUpBuiltInFft",
     [] (double rate, juce::AudioBuffer<float>& audio)
     {
         // Names the engine explicitly, so the built-in one is exercised whichever engine the
         // default constructor in the row above picks.
         static OctaveUp up (RealFft::Engine::builtIn);
         up.prepare (rate);
         for (int i = 0; i < audio.getNumSamples(); ++i)
             audio.setSample (0, i, up.push (audio.getSample (0, i)));
     }},
    {"FatStage",
     [] (double rate, juce::AudioBuffer<float>& audio)
     {
         static FatStage fat;
         // Static for the same reason as the stage: the vector allocates once, in the first call,
         // before anything is counted.
         static const std::vector<float> fatValues (blockSize, 70.0f);
         fat.prepare (rate);
         fat.widen (juce::dsp::AudioBlock<float> (audio), 42.0f);
         fat.enhance (juce::dsp::AudioBlock<float> (audio), fatValues.data());
     }},
    {"BodyMix",
     [] (double rate, juce::AudioBuffer<float>& audio)
     {
         static BodyMix body;
         static juce::AudioBuffer<float> source (2, blockSize), scratch (2, 8192);
         static juce::SmoothedValue<float> gain;
         body.prepare ({rate, (juce::uint32) blockSize, 2});
         // reset jumps to the current target. The first call therefore ramps from 0 to 0.5, over
         // 2400 samples at 48 kHz, while later calls already have 0.5 as target and hold it.
         gain.reset (rate, 0.05);
         gain.setTargetValue (0.5f);
         // The true lets the copy reuse the storage of source, which already has 2 channels of 512
         // samples, so it stays off the heap.
         source.makeCopyOf (audio, true);
         body.process (juce::dsp::AudioBlock<float> (audio), juce::dsp::AudioBlock<float> (source),
                       juce::dsp::AudioBlock<float> (scratch), gain, 0.5f);
     }},
    {"WarpShaperAntialiased",
     [] (double rate, juce::AudioBuffer<float>& audio)
     {
         static Grain<float> grain;
         grain.prepare ({rate, (juce::uint32) blockSize, 2});
         grain.setDrive (50.0f);
         grain.process (juce::dsp::AudioBlock<float> (audio));
     }},
    {"MinimumPhaseOversampler",
     [] (double rate, juce::AudioBuffer<float>& audio)
     {
         static MinimumPhaseOversampler oversampler;
         oversampler.prepare (rate, OversampledCurve::factor);
         for (int ch = 0; ch < 2; ++ch)
             oversampler.process (audio.getWritePointer (ch), audio.getNumSamples(), ch,
                                  [] (float x) { return std::tanh (8.0f * x); });
     }},
    {"DryAlignment",
     [] (double rate, juce::AudioBuffer<float>& audio)
     {
         static DryAlignment dry;
         dry.prepare (rate, blockSize, OversampledCurve::factor);
         dry.setDelay (20.3);
         dry.setFilterPairs (2);
         dry.process (juce::dsp::AudioBlock<float> (audio));
     }},
    {"OctaveDown",
     [] (double rate, juce::AudioBuffer<float>& audio)
     {
         static OctaveDown down;
         down.prepare (rate);
         for (int i = 0; i < audio.getNumSamples(); ++i)
             audio.setSample (0, i, OctaveDown::shape (down.step (audio.getSample (0, i)), 100.0f));
     }},
};
} // namespace

class EffectStageRealtime : public ::testing::TestWithParam<StageCase>
{
};

// The audio buffer is processed in place and never refilled, so every call after the first works
// on earlier output.
TEST_P (EffectStageRealtime, RepreparingAtTheSameRateAndProcessingNeverAllocate)
{
    const auto& c = GetParam();
    // Generated for 48 kHz only; at 96 kHz the same samples simply stand for a 600 Hz tone.
    const auto tone = torvane::test::sine (300.0, 48000.0, blockSize, 0.5f);
    auto audio = torvane::test::toBuffer (tone, tone);

    for (const double rate : {48000.0, 96000.0})
    {
        c.prepareAndRun (rate, audio); // the first prepare at a new rate may allocate

        // Counting must start after the warm-up call, which also constructs the statics when a
        // stage runs for the first time.
        torvane::test::AllocationCounter counter;
        for (int i = 0; i < 3; ++i)
            c.prepareAndRun (rate, audio);
        EXPECT_EQ (counter.count(), 0u) << "at " << rate << " Hz";
        EXPECT_TRUE (torvane::test::allFinite (audio));
    }
}

INSTANTIATE_TEST_SUITE_P (Stages, EffectStageRealtime, ::testing::ValuesIn (stageCases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
