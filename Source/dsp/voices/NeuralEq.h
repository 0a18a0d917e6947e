#pragma once

#include "VoiceModelWeights.h"

namespace torvane::dsp
{
// Nine-band dynamic equaliser after the feature voices' LSTM. Every 512 model samples a
// small GRU looks at the band energies of the input and sets, per band, a gain for the
// model output and an amount of band-limited harmonics (from a hard-driven copy of the
// input in the upper bands, from the sub-octave square in the lowest three) to add.
// The band filters are fixed per model sample, like the training data's.
class NeuralEq
{
public:
    static constexpr int numBands = NeuralEqWeights::numBands;
    static constexpr int gruInterval = 512;

    struct Band
    {
        float b0, a1, a2; // b1 = 0, b2 = -b0
    };

    // Band-pass biquads centred on 40 * 2^k Hz at 44.1 kHz.
    static constexpr Band bands[numBands] = {
        // b0         a1          a2
        {0.0020109f, -1.9959459f, 0.9959783f}, // 0
        {0.0040137f, -1.9918433f, 0.9919726f}, // 1
        {0.0079954f, -1.9834937f, 0.9840092f}, // 2
        {0.0158649f, -1.9662246f, 0.9682701f}, // 3
        {0.0312422f, -1.9294635f, 0.9375156f}, // 4
        {0.0606507f, -1.8475004f, 0.8786986f}, // 5
        {0.1147889f, -1.6533104f, 0.7704222f}, // 6
        {0.2087253f, -1.1707374f, 0.5825493f}, // 7
        {0.3618467f, -0.0342462f, 0.2763065f}, // 8
    };

    // A null set leaves the model output untouched.
    void reset (const NeuralEqWeights* weights) noexcept;

    // x: the model input, y: the LSTM output; returns the equalised output.
    float process (float x, float y, float level, float onset, float square) noexcept;

    float getTargetGain (int band) const noexcept { return targetGain[band]; }
    float getTargetInjection (int band) const noexcept { return targetInjection[band]; }

private:
    struct BiquadState
    {
        float s1 = 0.0f, s2 = 0.0f;
    };

    void gruStep (float level, float onset) noexcept;

    const NeuralEqWeights* weights = nullptr;
    float energy[numBands]{};
    float gain[numBands]{};
    float injection[numBands]{};
    float targetGain[numBands]{};
    float targetInjection[numBands]{};
    float hidden[NeuralEqWeights::hiddenSize]{};
    int counter = 0;
    BiquadState inputBand[numBands], outputBand[numBands], excitationBand[numBands];
};
} // namespace torvane::dsp
