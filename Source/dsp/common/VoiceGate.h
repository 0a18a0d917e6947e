#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace torvane::dsp
{
/** Everything the gate derives from the "Gate" amount (0..1) once per call. */
struct GateSettings
{
    float power = 0.0f;    // 0 below 30 % gate, rising to 1 at 100 %
    float deadZone = 0.0f; // input magnitudes below this are removed
    float k34 = 1.0f;      // drive into the output-side filters
    float low = 0.0f;      // envelope where the gate starts to open
    float high = 1.0f;     // envelope where it is fully open

    static GateSettings fromAmount (float gate) noexcept;
};

/** Gate compensation, in dB, by bilinear interpolation of a table whose six rows
    are normalised-drive breakpoints {0.1, 0.3, 0.5, 0.7, 0.9, 1.0} and whose five
    columns are 4 x gate power = 0..4. */
using GateCompensationTable = std::array<std::array<float, 5>, 6>;
float gateCompensationDb (const GateCompensationTable& table, float normalisedDrive, float power) noexcept;

/** One channel of the envelope gate shared by the neural voices and the Warp
    voice: an input side (envelope, smooth gain, dead zone) before the voice and
    an output side (gate-dependent filtering) after it. */
class VoiceGate
{
public:
    VoiceGate();

    void prepare (double sampleRate);
    void reset() noexcept;

    /** Sets the output-side filter corners for a gate power above 0. */
    void setPower (float power) noexcept;

    /** Envelope and gain for one input sample; returns the sample after the dead zone. */
    float processInput (float x, const GateSettings& settings) noexcept
    {
        const auto a = std::abs (x);
        envelope += (a - envelope) * (a > envelope ? attack : release);
        const auto t = juce::jlimit (0.0f, 1.0f, (envelope - settings.low) / (settings.high - settings.low));
        const auto s = t * t * (3.0f - 2.0f * t);
        gain += (s - gain) * (s > gain ? gainRise : gainFall);

        if (std::abs (x) <= settings.deadZone)
            return 0.0f;
        return x > 0.0f ? x - settings.deadZone : x + settings.deadZone;
    }

    /** The output-side filters, used while the gate power is above 0. */
    float processOutput (float y, float power, float k34) noexcept
    {
        const auto u = juce::jlimit (-0.03f, 0.09f, k34 * y);
        const auto a = highPass.processSample (0, u);
        const auto b = lowPass.processSample (0, a);
        const auto w = y + power * (3.0f * b - y);
        const auto c = lowPass400.processSample (0, w);
        return w - 0.81f * power * c;
    }

    float currentGain() const noexcept { return gain; }
    float currentEnvelope() const noexcept { return envelope; }

private:
    float envelope = 0.0f, gain = 1.0f;
    float attack = 0.0f, release = 0.0f, gainRise = 0.0f, gainFall = 0.0f;
    double sampleRate = 44100.0;
    juce::dsp::FirstOrderTPTFilter<float> highPass, lowPass400;
    juce::dsp::StateVariableTPTFilter<float> lowPass;
};
} // namespace torvane::dsp
