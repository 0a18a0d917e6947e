/*
 * Wraps the Grain shaper in a two-sided gate. gateInput() processes the dry signal and records a
 * gain per sample, the shaper distorts the result, and gateOutput() applies those gains with a
 * level correction. The settings, drive and active flag pass from the input side to the output
 * side through members, so both must run on the same block, in that order.
 */
#include "dsp/warp/WarpVoice.h"

#include "dsp/common/DspMath.h"

namespace torvane::dsp
{
// Rows: normalised drive 0.1, 0.3, 0.5, 0.7, 0.9, 1.0; columns: 4 x gate power 0..4.
const GateCompensationTable WarpVoice::compensation{{
    {0.0f, -1.1f, -1.96f, -3.5f, -5.59f},
    {0.0f, -1.34f, -2.53f, -4.32f, -6.52f},
    {0.0f, -1.46f, -3.18f, -5.53f, -8.27f},
    {0.0f, -1.69f, -3.68f, -5.49f, -7.3f},
    {0.0f, -2.87f, -6.87f, -11.9f, -16.97f},
    {0.0f, -2.93f, -7.42f, -14.24f, -23.92f},
}};

void WarpVoice::prepareGate (double sampleRate, int maximumBlockSize)
{
    for (auto& gate : gates)
        gate.prepare (sampleRate);
    // The floor of 8192 leaves room for blocks longer than announced; one that exceeds the buffer
    // goes ungated.
    for (auto& buffer : gateGains)
        buffer.assign ((size_t) std::max (8192, maximumBlockSize), 1.0f);
    // Negative means no value yet, so the first block takes its gate amount directly instead of
    // gliding from zero.
    smoothedGate = -1.0f;
    gateActive = false;
}

void WarpVoice::process (Block block, float gate, float normalisedDrive) noexcept
{
    gateInput (block, gate, normalisedDrive);
    grain.process (block);
    gateOutput (block);
}

void WarpVoice::gateInput (Block block, float gate, float normalisedDrive) noexcept
{
    // Moves a quarter of the way per block: from 0 towards 0.8 it goes 0.2, then 0.35.
    smoothedGate = smoothedGate < 0.0f ? gate : smoothedGate + (gate - smoothedGate) * 0.25f;
    const auto c = smoothedGate <= 0.002f ? 0.0f : smoothedGate;
    drive = normalisedDrive;
    settings = GateSettings::fromAmount (c);

    const auto n = block.getNumSamples();
    gateActive = c > 0.0f && n <= gateGains[0].size();
    if (!gateActive)
        return;

    const auto channels = std::min ((size_t) 2, block.getNumChannels());
    for (size_t ch = 0; ch < channels; ++ch)
    {
        auto& channelGate = gates[ch];
        if (settings.power > 0.0f)
            channelGate.setPower (settings.power);

        auto* x = block.getChannelPointer (ch);
        auto* gains = gateGains[ch].data();
        for (size_t i = 0; i < n; ++i)
        {
            x[i] = channelGate.processInput (x[i], settings);
            gains[i] = channelGate.currentGain();
        }
    }
}

void WarpVoice::gateOutput (Block block) noexcept
{
    if (!gateActive)
        return;

    const auto power = settings.power;
    const auto comp = power > 0.0f ? gateCompensationDb (compensation, drive, power) : 0.0f;
    // A negative compensation raises the level: -3.18 dB at power 0.5 gives 3.18 - 3.5 = -0.32 dB,
    // a gain of about 0.96.
    const auto outGain = std::pow (10.0f, (-comp - 7.0f * power) / 20.0f);

    const auto channels = std::min ((size_t) 2, block.getNumChannels());
    for (size_t ch = 0; ch < channels; ++ch)
    {
        auto* y = block.getChannelPointer (ch);
        const auto* gains = gateGains[ch].data();
        for (size_t i = 0; i < block.getNumSamples(); ++i)
        {
            auto v = power > 0.0f ? gates[ch].processOutput (y[i], power, settings.k34) : y[i];
            y[i] = outGain * v * gains[i];
        }
    }
}
} // namespace torvane::dsp
