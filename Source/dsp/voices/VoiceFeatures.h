#pragma once

namespace torvane::dsp
{
// The three extra inputs of the feature voices (level, note onset, a square one octave
// below the input) and the onset timer the wah sweep follows. Envelope, onset and
// square coefficients are fixed for the nominal 44.1 kHz model rate, as the voices were
// trained; the onset timer runs in seconds of the actual model rate.
class VoiceFeatures
{
public:
    struct Values
    {
        float level;  // (20 log10(env + 1e-5) + 60) / 30: -4/3 in silence
        float onset;  // ramps from 0 at a detected onset back to 1 over about 2.4 s
        float square; // +-min(1, 8 env), flipping once per input cycle
    };

    void reset() noexcept;

    // Recomputes the onset timer's coefficients when the rate differs from the last one.
    void setModelRate (double modelRate) noexcept;

    Values process (float x) noexcept;

    // Seconds since the last detected note onset, counting up to 1.4.
    float getOnsetTime() const noexcept { return onsetTime; }

private:
    float env = 0.0f;
    bool armed = true;
    float ramp = 1.0f;
    float lp1 = 0.0f, lp2 = 0.0f;
    float comparator = -1.0f;
    float squareSign = 1.0f;

    float env2 = 0.0f, env3 = 0.0f;
    float timer = 1.0f;
    float onsetTime = 1.4f;
    float previousRamp = 1.0f;

    double timerRate = 0.0; // the rate the coefficients below were computed for, 0 = none
    float fastCoefficient = 0.0f, slowCoefficient = 0.0f, averageCoefficient = 0.0f, timeStep = 0.0f;
};
} // namespace torvane::dsp
