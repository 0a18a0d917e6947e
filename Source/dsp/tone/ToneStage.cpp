/*
 * Applies a tone knob through a low-pass and a high-pass in series. The block's tone value sets
 * both cutoffs once, then every sample goes through both filters, the low-pass result being
 * dropped from tone 50 upwards. prepare() comes before process(), since it readies the filters and
 * stores the rate that limits the low-pass.
 */
#include "dsp/tone/ToneStage.h"

#include <cmath>

namespace torvane::dsp
{
namespace
{
    constexpr float butterworthResonance = 0.70710677f;

    float lowPassAmount (float tone) noexcept
    {
        return juce::jlimit (0.0f, 1.0f, (50.0f - tone) / 50.0f);
    }
} // namespace

ToneStage::ToneStage()
{
    lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
}

void ToneStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    for (auto* filter : {&lowPass, &highPass})
    {
        filter->prepare (spec);
        filter->setResonance (butterworthResonance);
    }
}

void ToneStage::reset() noexcept
{
    lowPass.reset();
    highPass.reset();
}

float ToneStage::lowPassCutoff (float tone, double rate) noexcept
{
    // Tone 25 gives 20000 * sqrt (0.0075), about 1732 Hz. The cap keeps the cutoff below half the
    // rate: at 32 kHz it stops at 15680 Hz.
    return std::min (0.49f * (float) rate, 20000.0f * std::pow (0.0075f, lowPassAmount (tone)));
}

float ToneStage::highPassCutoff (float tone) noexcept
{
    // Tone 75 gives about 245 Hz; up to 50 the clamp holds 30 Hz.
    return 30.0f * std::pow (66.666664f, juce::jlimit (0.0f, 1.0f, (tone - 50.0f) / 50.0f));
}

void ToneStage::process (juce::dsp::AudioBlock<float> block, float tone) noexcept
{
    const auto useLowPass = lowPassAmount (tone) > 0.0f;
    lowPass.setCutoffFrequency (lowPassCutoff (tone, sampleRate));
    highPass.setCutoffFrequency (highPassCutoff (tone));

    for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
    {
        auto* samples = block.getChannelPointer (ch);
        const auto channel = (int) ch;
        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            // The low-pass keeps running while unused so it is settled when the knob comes back.
            const auto low = lowPass.processSample (channel, samples[i]);
            const auto x = useLowPass ? low : samples[i];
            samples[i] = highPass.processSample (channel, x);
        }
    }
}
} // namespace torvane::dsp
