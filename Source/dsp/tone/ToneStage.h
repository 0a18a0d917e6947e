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

    /** Runs the filters over the block with one tone setting (0..100). */
    void process (juce::dsp::AudioBlock<float> block, float tone) noexcept;

    static float lowPassCutoff (float tone, double sampleRate) noexcept;
    static float highPassCutoff (float tone) noexcept;

private:
    juce::dsp::StateVariableTPTFilter<float> lowPass, highPass;
    double sampleRate = 44100.0;
};
} // namespace torvane::dsp
