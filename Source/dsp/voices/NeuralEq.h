#pragma once

#include "NeuralEqKernels.h"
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
        double b0, a1, a2; // b1 = 0, b2 = -b0
    };
    static_assert (sizeof (Band) == 3 * sizeof (double)); // read as one run of coefficients

    // Band-pass biquads centred on 40 * 2^k Hz at 44.1 kHz.
    static constexpr Band bands[numBands] = {
        // b0, a1, a2
        {0.0020109, -1.9959459, 0.9959783}, // 0
        {0.0040137, -1.9918433, 0.9919726}, // 1
        {0.0079954, -1.9834937, 0.9840092}, // 2
        {0.0158649, -1.9662246, 0.9682701}, // 3
        {0.0312422, -1.9294635, 0.9375156}, // 4
        {0.0606507, -1.8475004, 0.8786986}, // 5
        {0.1147889, -1.6533104, 0.7704222}, // 6
        {0.2087253, -1.1707374, 0.5825493}, // 7
        {0.3618467, -0.0342462, 0.2763065}, // 8
    };

    // A null set leaves the model output untouched.
    void reset (const NeuralEqWeights* weights) noexcept;

    // x: the model input, y: the LSTM output; returns the equalised output.
    float process (float x, float y, float level, float onset, float square) noexcept;

    float getTargetGain (int band) const noexcept { return state.targetGain[band]; }
    float getTargetInjection (int band) const noexcept { return state.targetInjection[band]; }

    // Every band's coefficients at the filter lanes of NeuralEqSampleState.
    static const NeuralEqLaneCoefficients& laneCoefficients() noexcept;

private:
    static_assert (NeuralEqSampleState::numBands == numBands);

    void gruStep (float level, float onset) noexcept;

    const NeuralEqWeights* weights = nullptr;
    // The low bands' poles sit within 0.002 of the unit circle: in single precision their
    // rounding noise reaches -85 dB of the signal and differs between builds, so the
    // filters run in double precision.
    NeuralEqSampleState state;
    float hidden[NeuralEqWeights::hiddenSize]{};
    int counter = 0;
};
} // namespace torvane::dsp
