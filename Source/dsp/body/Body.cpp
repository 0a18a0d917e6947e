#include "dsp/body/Body.h"

#include "dsp/common/DspMath.h"

#include <algorithm>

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

    // A one-channel source stands for two identical ones: its result goes to both outputs.
    const auto n = working.getNumSamples();
    const auto sources = std::min<size_t> (2, source.getNumChannels());
    const auto outputs = std::min<size_t> (2, working.getNumChannels());
    auto saturated = scratch.getSubsetChannelBlock (0, sources).getSubBlock (0, n);
    saturated.copyFrom (source.getSubBlock (0, n));
    body.process (saturated);

    const bool ramping = gainSmoother.isSmoothing();
    const float* in[2] = {source.getChannelPointer (0), source.getChannelPointer (sources - 1)};
    const float* wet[2] = {saturated.getChannelPointer (0), saturated.getChannelPointer (sources - 1)};
    float* out[2] = {working.getChannelPointer (0), working.getChannelPointer (outputs - 1)};

    for (size_t i = 0; i < n; ++i)
    {
        const float g = ramping ? gainSmoother.getNextValue() : gainTarget;

        for (size_t ch = 0; ch < sources; ++ch)
        {
            lowPass[ch] += (in[ch][i] - lowPass[ch]) * coefficient;
            out[ch][i] += g * (wet[ch][i] + lowPass[ch]);
        }
        if (outputs > sources)
            out[1][i] += g * (wet[0][i] + lowPass[0]);
    }
}
} // namespace torvane::dsp
