/*
 * Derives level, onset and square from the input's envelope, sample by sample, and keeps a
 * separate onset timer. One envelope drives all three features, while the timer follows a faster
 * pair of envelopes and also restarts when the onset ramp does. setModelRate() has to follow each
 * reset(), because the timer stands still while its coefficients are zero.
 */
#include "VoiceFeatures.h"
#include "dsp/common/DspMath.h"

#include <algorithm>
#include <cmath>

namespace torvane::dsp
{
namespace
{
    constexpr double nominalRate = 44100.0;

    struct FixedCoefficients
    {
        float attack = timeConstantCoefficient (0.004, nominalRate);
        float release = timeConstantCoefficient (0.12, nominalRate);
        float lowPass = cornerCoefficient (500.0, nominalRate);
    };

    const FixedCoefficients& fixed() noexcept
    {
        static const FixedCoefficients coefficients;
        return coefficients;
    }

    constexpr float onsetThreshold = 0.0295f;
    constexpr float rearmThreshold = 0.0106f;
    constexpr float onsetRampStep = 9.389539e-6f;
    constexpr float squareHysteresis = 0.15f;
    constexpr float onsetTimeLimit = 1.4f;
} // namespace

void VoiceFeatures::reset() noexcept
{
    // Builds the shared coefficients here if they don't exist yet, so process() finds them ready.
    fixed();
    *this = VoiceFeatures();
}

void VoiceFeatures::setModelRate (double modelRate) noexcept
{
    if (modelRate == timerRate)
        return;
    timerRate = modelRate;
    fastCoefficient = timeConstantCoefficient (0.001, modelRate);
    slowCoefficient = timeConstantCoefficient (0.01, modelRate);
    averageCoefficient = timeConstantCoefficient (0.1, modelRate);
    timeStep = (float) (1.0 / modelRate);
}

VoiceFeatures::Values VoiceFeatures::process (float x) noexcept
{
    const auto& c = fixed();
    const float a = std::abs (x);

    env += (a - env) * (a > env ? c.attack : c.release);

    // One onset per note: after firing, the envelope must fall below the lower threshold before
    // another can fire, so wobble around 0.0295 doesn't retrigger.
    if (env > onsetThreshold && armed)
    {
        armed = false;
        ramp = 0.0f;
    }
    if (env < rearmThreshold)
        armed = true;
    if (ramp < 1.0f)
        ramp = std::min (1.0f, ramp + onsetRampStep);

    lp1 += (x - lp1) * c.lowPass;
    lp2 += (lp1 - lp2) * c.lowPass;

    // Hysteresis on the low-passed input: the sign flips on every upward crossing only.
    const float threshold = squareHysteresis * env;
    if (lp2 > threshold)
    {
        // Only a change from low to high flips the sign, so two input cycles make one cycle of the
        // square.
        if (comparator <= 0.0f)
            squareSign = -squareSign;
        comparator = 1.0f;
    }
    else if (lp2 < -threshold)
    {
        comparator = -1.0f;
    }

    Values values;
    values.level = (20.0f * std::log10 (env + 1.0e-5f) + 60.0f) / 30.0f;
    values.onset = ramp;
    // The square fades with the envelope: 0.05 gives an amplitude of 0.4, and 0.125 or more gives
    // 1.
    values.square = std::min (1.0f, 8.0f * env) * squareSign;

    env2 += (a - env2) * (a > env2 ? fastCoefficient : slowCoefficient);
    env3 += (env2 - env3) * averageCoefficient;
    timer += timeStep;
    // Restarts on a jump of the fast envelope over its average, at most once per 0.08 s, or
    // without that wait when the ramp has dropped, which happens only at an onset.
    if ((1.5f * env3 < env2 && env2 > 0.01f && timer > 0.08f) || ramp < previousRamp)
    {
        onsetTime = 0.0f;
        timer = 0.0f;
    }
    previousRamp = ramp;
    if (onsetTime < onsetTimeLimit)
        onsetTime += timeStep;

    return values;
}
} // namespace torvane::dsp
