#pragma once

#include <juce_dsp/juce_dsp.h>

namespace torvane::dsp
{
/** Tone control: 50 is a plain 30 Hz high-pass, below it a low-pass closes
    towards 150 Hz, above it the high-pass rises towards 2 kHz. */
class ToneStage
{
public:
    ToneStage();

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    /** Runs the filters over the block (one or two channels) with one tone setting (0..100). */
    void process (juce::dsp::AudioBlock<float> block, float tone) noexcept;

    /** Channel 1 continues exactly where channel 0 is (after blocks that ran channel 0 alone). */
    void copyChannelZeroToOne() noexcept;

    static float lowPassCutoff (float tone, double sampleRate) noexcept;
    static float highPassCutoff (float tone) noexcept;

    /** The framework's topology-preserving state-variable filter, the same arithmetic in
        the same order (so the same bits), with both channels side by side in one register. */
    struct StateVariable
    {
        float g = 0.0f, h = 1.0f, R2 = 1.0f;
        float s1[2]{}, s2[2]{};

        void setCutoff (float hz, double sampleRate, float resonance) noexcept;
    };

private:
    StateVariable lowPass, highPass;
    double sampleRate = 44100.0;
};
} // namespace torvane::dsp
