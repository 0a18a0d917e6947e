// The tone stage's filters against the framework's state-variable filter they stand for.
#include "dsp/tone/ToneStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace torvane
{
namespace
{
    // What the stage did with the framework's filters: low-pass (when the knob is below 50)
    // then high-pass, per channel, both filters running on every sample.
    struct FrameworkTone
    {
        juce::dsp::StateVariableTPTFilter<float> lowPass, highPass;
        double rate;

        explicit FrameworkTone (double sampleRate)
            : rate (sampleRate)
        {
            lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
            highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
            for (auto* f : {&lowPass, &highPass})
            {
                f->prepare ({sampleRate, 512, 2});
                f->setResonance (0.70710677f);
            }
        }

        void process (juce::dsp::AudioBlock<float> block, float tone)
        {
            const auto useLowPass = (50.0f - tone) / 50.0f > 0.0f;
            lowPass.setCutoffFrequency (dsp::ToneStage::lowPassCutoff (tone, rate));
            highPass.setCutoffFrequency (dsp::ToneStage::highPassCutoff (tone));
            for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
                for (size_t i = 0; i < block.getNumSamples(); ++i)
                {
                    auto* x = block.getChannelPointer (ch) + i;
                    const auto low = lowPass.processSample ((int) ch, *x);
                    *x = highPass.processSample ((int) ch, useLowPass ? low : *x);
                }
        }
    };

    juce::AudioBuffer<float> noise (int channels, int samples, int seed)
    {
        juce::AudioBuffer<float> b (channels, samples);
        juce::Random random (seed);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                b.setSample (ch, i, random.nextFloat() - 0.5f + 0.3f * (float) std::sin (0.01 * i * (ch + 1)));
        return b;
    }

    bool sameBits (const float* a, const float* b, int n)
    {
        return std::memcmp (a, b, sizeof (float) * (size_t) n) == 0;
    }

    // The knob swept across its range in 32-sample steps, as the chain does while it ramps,
    // at two rates, stereo and one channel alone.
    TEST (ToneStage, GivesTheFrameworkFiltersBitsAcrossTheKnob)
    {
        for (const double rate : {44100.0, 96000.0})
            for (const int channels : {2, 1})
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, channels " + juce::String (channels));
                dsp::ToneStage stage;
                stage.prepare ({rate, 512, 2});
                FrameworkTone reference (rate);

                const int length = 32 * 400;
                auto ours = noise (channels, length, 5), theirs = ours;
                for (int b = 0; b < 400; ++b)
                {
                    const auto tone = std::fmod (b * 0.7f, 100.0f);
                    stage.process (juce::dsp::AudioBlock<float> (ours).getSubBlock ((size_t) b * 32, 32), tone);
                    reference.process (juce::dsp::AudioBlock<float> (theirs).getSubBlock ((size_t) b * 32, 32), tone);
                }
                for (int ch = 0; ch < channels; ++ch)
                    EXPECT_TRUE (sameBits (ours.getReadPointer (ch), theirs.getReadPointer (ch), length)) << ch;
            }
    }

    // Blocks that ran channel 0 alone, then the state copied over: the right channel goes
    // on exactly as it would have had it run the same samples all along.
    TEST (ToneStage, ChannelOneTakesOverChannelZerosState)
    {
        dsp::ToneStage alone, both;
        alone.prepare ({48000.0, 512, 2});
        both.prepare ({48000.0, 512, 2});

        auto mono = noise (1, 512, 9);
        juce::AudioBuffer<float> stereo (2, 512);
        stereo.copyFrom (0, 0, mono, 0, 0, 512);
        stereo.copyFrom (1, 0, mono, 0, 0, 512);
        alone.process (juce::dsp::AudioBlock<float> (mono), 30.0f);
        both.process (juce::dsp::AudioBlock<float> (stereo), 30.0f);
        alone.copyChannelZeroToOne();

        auto next = noise (2, 512, 11), reference = next;
        alone.process (juce::dsp::AudioBlock<float> (next), 30.0f);
        both.process (juce::dsp::AudioBlock<float> (reference), 30.0f);
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (sameBits (next.getReadPointer (ch), reference.getReadPointer (ch), 512)) << ch;
    }
} // namespace
} // namespace torvane
