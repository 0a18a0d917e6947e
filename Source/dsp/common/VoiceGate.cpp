/*
 * Turns the gate amount into thresholds, drive and dead zone, looks up a level compensation in dB,
 * and sets up the smoothing and filters that the inline per-sample methods run on. A caller passes
 * the result of fromAmount() to processInput(), and its power and k34 to processOutput().
 * prepare() has to come first, because the envelope and gain coefficients are zero until then.
 */
#include "dsp/common/VoiceGate.h"

#include "dsp/common/DspMath.h"

namespace torvane::dsp
{
GateSettings GateSettings::fromAmount (float gate) noexcept
{
    GateSettings s;
    s.power = std::max (0.0f, (gate - 0.3f) / 0.7f);
    s.deadZone = 0.05f * s.power * s.power;
    s.k34 = std::pow (10.0f, 34.0f * s.power / 20.0f);
    // Two straight lines that meet at -30 dB where gate is 0.3: the first climbs from -64 dB, the
    // second ends at -16 dB. The 8 dB below it forms the range that processInput() divides by.
    const auto thresholdDb = gate < 0.3f ? 34.0f * gate / 0.3f - 64.0f : 14.0f * s.power - 30.0f;
    s.low = decibelsToGain (thresholdDb - 8.0f);
    s.high = decibelsToGain (thresholdDb);
    return s;
}

float gateCompensationDb (const GateCompensationTable& table, float normalisedDrive, float power) noexcept
{
    constexpr float breakpoints[] = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 1.0f};

    const auto dc = juce::jlimit (0.1f, 1.0f, normalisedDrive);
    size_t row = 0;
    // Stops at 4 so that row + 1 stays inside the table. A drive of 0.6 passes 0.3 and 0.5, giving
    // row 2 and fraction 0.5.
    for (size_t k = 1; k <= 4; ++k)
        if (breakpoints[k] < dc)
            ++row;
    const auto rowFraction = (dc - breakpoints[row]) / (breakpoints[row + 1] - breakpoints[row]);

    // The cap just under 4 keeps column + 1 at 4 or less; full power reads column 3 with fraction
    // 0.999.
    const auto c = juce::jlimit (0.0f, 3.999f, 4.0f * power);
    const auto column = (size_t) c;
    const auto columnFraction = c - (float) column;

    const auto across = [&] (size_t r)
    { return table[r][column] + (table[r][column + 1] - table[r][column]) * columnFraction; };
    const auto lower = across (row), upper = across (row + 1);
    return lower + (upper - lower) * rowFraction;
}

VoiceGate::VoiceGate()
{
    highPass.setType (juce::dsp::FirstOrderTPTFilterType::highpass);
    lowPass400.setType (juce::dsp::FirstOrderTPTFilterType::lowpass);
    lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    lowPass.setResonance (0.70710677f);
}

void VoiceGate::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    attack = timeConstantCoefficient (0.001, sampleRate);
    release = timeConstantCoefficient (0.04, sampleRate);
    gainRise = timeConstantCoefficient (0.002, sampleRate);
    gainFall = timeConstantCoefficient (0.012, sampleRate);

    const juce::dsp::ProcessSpec mono{sampleRate, 1, 1};
    highPass.prepare (mono);
    lowPass.prepare (mono);
    lowPass400.prepare (mono);
    lowPass400.setCutoffFrequency (400.0f);
    setPower (0.0f);
    reset();
}

void VoiceGate::reset() noexcept
{
    envelope = 0.0f;
    gain = 1.0f;
    highPass.reset();
    lowPass.reset();
    lowPass400.reset();
}

void VoiceGate::setPower (float power) noexcept
{
    // The high-pass corner rises from 20 Hz to 320 Hz, while the low-pass falls from 20 kHz to 8
    // kHz. The 0.49 limit keeps the latter under Nyquist at low sample rates.
    highPass.setCutoffFrequency (20.0f * std::pow (16.0f, power));
    lowPass.setCutoffFrequency (std::min (0.49f * (float) sampleRate, 20000.0f * std::pow (0.4f, power)));
}
} // namespace torvane::dsp
