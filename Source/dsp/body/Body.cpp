/*
 * Adds the body path to the working signal: a saturated copy of the source plus a one-pole
 * low-passed copy, under one shared gain. prepare must come first, as it sets the filter's
 * coefficient and clears its states. process uses two channels of each block.
 */
#include "dsp/body/Body.h"

#include "dsp/common/DspMath.h"

namespace torvane::dsp
{
void BodyMix::prepare (const juce::dsp::ProcessSpec& spec)
{
    body.prepare (spec);
    coefficient = cornerCoefficient (150.0, spec.sampleRate);
    lowPass[0] = lowPass[1] = 0.0f;
}

void BodyMix::process (juce::dsp::AudioBlock<float> working, juce::dsp::AudioBlock<const float> source,
                       juce::dsp::AudioBlock<float> scratch, juce::SmoothedValue<float>& gainSmoother,
                       float gainTarget) noexcept
{
    // Skipped once settled at 0; the low-pass states keep their last values.
    if (gainTarget <= 0.0f && gainSmoother.getCurrentValue() <= 0.0f)
        return;

    const auto n = working.getNumSamples();
    auto saturated = scratch.getSubBlock (0, n);
    // The saturation works in place, so it gets a copy; the low-pass below still needs the plain
    // source.
    saturated.copyFrom (source.getSubBlock (0, n));
    body.process (saturated);

    const bool ramping = gainSmoother.isSmoothing();
    const float* in[2] = {source.getChannelPointer (0), source.getChannelPointer (1)};
    const float* wet[2] = {saturated.getChannelPointer (0), saturated.getChannelPointer (1)};
    float* out[2] = {working.getChannelPointer (0), working.getChannelPointer (1)};

    for (size_t i = 0; i < n; ++i)
    {
        // Drawn once per sample, outside the channel loop, so that both channels share one gain
        // and the ramp keeps its length.
        const float g = ramping ? gainSmoother.getNextValue() : gainTarget;

        for (int ch = 0; ch < 2; ++ch)
        {
            lowPass[ch] += (in[ch][i] - lowPass[ch]) * coefficient;
            out[ch][i] += g * (wet[ch][i] + lowPass[ch]);
        }
    }
}
} // namespace torvane::dsp
