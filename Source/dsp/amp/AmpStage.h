#pragma once

#include "dsp/amp/AmpEqualiser.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace torvane::dsp
{
// Switchable preamp in front of the voices: a tanh soft clip, a fast fixed
// compressor with make-up gain and a fixed fourteen-section equaliser. Turning
// it on or off crossfades against the untouched input over 20 ms; once fully
// off the block is not touched at all.
class AmpStage
{
public:
    static constexpr int numSections = 14;

    void prepare (double sampleRate, int maxBlockSize);
    void reset();

    // Processes the first two channels in place. `first` is the first block
    // after a prepare: the switch position is then taken without a crossfade.
    void process (juce::dsp::AudioBlock<float> block, bool on, bool first) noexcept;

    // Gain reduction in dB that the compressor aims for at a clipped peak
    // level (linear): 6:1 above a 6 dB soft knee centred on -10 dBFS.
    static float targetReductionDb (float peak) noexcept;

    // Magnitude of the equaliser alone at a frequency, for checks and plots.
    double equaliserMagnitude (double frequencyHz) const noexcept;

    // Section i's coefficients b0, b1, b2, a1, a2 (normalised by a0).
    std::array<double, 5> getSection (int i) const noexcept
    {
        const auto& s = sections[(size_t) i];
        return {s.b0, s.b1, s.b2, s.a1, s.a2};
    }

    bool isActive() const noexcept { return active; }

private:
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    std::array<Section, numSections> sections;
    AmpEqualiserBank bank;
    double sampleRate = 44100.0;
    float attack = 0.97f;
    float release = 0.9999f;
    float mixStep = 0.001f;
    float reduction = 0.0f;
    float mix = 0.0f;
    bool active = false;
};
} // namespace torvane::dsp
