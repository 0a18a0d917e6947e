#pragma once

#include "InputDcBlocker.h"
#include "LstmKernels.h"
#include "ModelRateConverter.h"
#include "NeuralEq.h"
#include "OutputDcBlocker.h"
#include "VoiceFeatures.h"
#include "VoiceModelWeights.h"

namespace torvane::dsp
{
// One channel's neural voice: an LSTM run at its own model rate behind a pair of sinc
// resamplers. Voices 1..3 condition the LSTM's bias on the drive, take their input through
// a DC blocker and hand their output on through another, as their circuits' coupling
// capacitors do; voices 4 and 5 feed it level, onset and sub-octave square features and
// follow it with a NeuralEq.
//
// The voice engine owns one per channel and drives it: prepare() at the host rate,
// reset() on every voice change, setConditioning() when the drive moves (voices 1..3),
// then one process() per channel block at the model rate it picks. The engine keeps its
// own per-channel gate, gate filter and shelf state; it resets and copies those alongside
// reset() and copyStateFrom().
class VoiceModel
{
public:
    // Sizes the resamplers for the host rate; the model is silent until reset() with weights.
    void prepare (double hostRate);

    // Selects a voice's weights and clears every state: LSTM, features, NeuralEq, rings,
    // counters and phase. eqWeights is the NeuralEq set of a feature voice (null: none).
    void reset (const VoiceModelWeights* weights, const NeuralEqWeights* eqWeights = nullptr) noexcept;

    // Drive-conditioned voices: bias = l * W_d + b.
    void setConditioning (float l) noexcept;

    // Runs n host samples in place at the given model rate (ratio model rate / host rate).
    void process (float* samples, int numSamples, double modelRate) noexcept;

    // Runs two channels' blocks at one model rate: the same as process() on each, in fewer
    // steps when the two run the same voice and their converters are in step.
    static void processPair (VoiceModel& a, VoiceModel& b, float* samplesA, float* samplesB, int numSamples,
                             double modelRate) noexcept;

    // Seconds since the last note onset the feature voices detected (up to 1.4).
    float getOnsetTime() const noexcept { return features.getOnsetTime(); }

    // Continues exactly where `other` is (both must be prepared for the same host rate).
    // Allocation-free; the resamplers' cached kernel rows are rebuilt only if the cutoffs differ.
    void copyStateFrom (const VoiceModel& other) noexcept;

    // The fastest available path is used unless another is asked for (tests, benchmarks).
    void setLstmPath (LstmPath newPath) noexcept;

    // Host samples of delay that the resamplers add at this model rate.
    double getLatency (double modelRate) const noexcept;
    // The same for a rate the last block did not run at.
    double getLatencyAt (double modelRate) const noexcept;

private:
    float driveSample (float x) noexcept;
    float featureSample (float x) noexcept;

    const VoiceModelWeights* weights = nullptr;
    LstmPath path = fastestLstmPath();
    LstmStepFn step = nullptr;
    double hostRate = ModelRateConverter::nominalModelRate;

    LstmState lstm{};
    alignas (32) float bias[lstmGateRows]{};
    VoiceFeatures features;
    NeuralEq eq;
    InputDcBlocker dcBlocker;
    OutputDcBlocker outputBlocker;
    ModelRateConverter converter;
};
} // namespace torvane::dsp
