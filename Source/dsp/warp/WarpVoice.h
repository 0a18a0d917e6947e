#pragma once

#include "dsp/warp/Grain.h"
#include "dsp/common/VoiceGate.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace torvane::dsp
{
/** "Warp": the Grain waveshaper between the two sides of its own envelope gate. */
class WarpVoice
{
public:
    using Block = juce::dsp::AudioBlock<float>;

    /** Gate compensation (dB) for the Warp voice; no floor is applied to it. */
    static const GateCompensationTable compensation;

    void prepareGrain (const juce::dsp::ProcessSpec& spec) { grain.prepare (spec); }
    void prepareGate (double sampleRate, int maximumBlockSize);

    /** Refreshed on every chain call, whichever voice is active. */
    void setDrive (float driveValue) noexcept { grain.setDrive (driveValue); }

    /** Gate input side, Grain, gate output side. */
    void process (Block block, float gate, float normalisedDrive) noexcept;

    const Grain<float>& getGrain() const noexcept { return grain; }

    /** Message thread, before prepare. */
    void setAntiAliasing (bool shouldAntiAlias) noexcept { grain.setAntiAliasing (shouldAntiAlias); }
    int getFilterPairs() const noexcept { return grain.getFilterPairs(); }
    bool isGateActive() const noexcept { return gateActive; }

private:
    void gateInput (Block block, float gate, float normalisedDrive) noexcept;
    void gateOutput (Block block) noexcept;

    Grain<float> grain;

    std::array<VoiceGate, 2> gates;
    std::array<std::vector<float>, 2> gateGains;
    GateSettings settings;
    float smoothedGate = -1.0f;
    float drive = 0.0f;
    bool gateActive = false;
};
} // namespace torvane::dsp
