/*
 * Runs one channel of an LSTM voice on host-rate blocks, in place. A block goes through the rate
 * converter, which calls back once per model sample into driveSample() or featureSample(),
 * depending on the kind of the weights. The drive kind has DC blockers around the converter; the
 * other kind feeds extra features to the LSTM and ends in the equaliser. prepare() comes first and
 * leaves the voice without weights, so it is silent until reset() or copyStateFrom() supplies
 * them. The weights are held by pointer and must outlive their use here.
 */
#include "VoiceModel.h"

#include <algorithm>
#include <iterator>

namespace torvane::dsp
{
void VoiceModel::prepare (double newHostRate)
{
    hostRate = newHostRate;
    dcBlocker.prepare (newHostRate);
    outputBlocker.prepare (newHostRate);
    converter.prepare (newHostRate);
    reset (nullptr, nullptr);
}

void VoiceModel::reset (const VoiceModelWeights* newWeights, const NeuralEqWeights* eqWeights) noexcept
{
    weights = newWeights;
    // The step function depends on both the path and the number of inputs, so it is chosen again
    // whenever either changes.
    step = weights != nullptr ? getLstmStep (path, weights->getNumInputs()) : nullptr;
    lstm = LstmState{};
    // A working copy, because setConditioning() rewrites it; until then it equals a conditioning
    // of 0.
    if (weights != nullptr)
        std::copy (std::begin (weights->lstm.bias), std::end (weights->lstm.bias), std::begin (bias));
    features.reset();
    eq.reset (eqWeights);
    dcBlocker.reset();
    outputBlocker.reset();
    converter.reset();
}

void VoiceModel::setConditioning (float l) noexcept
{
    if (weights == nullptr || weights->kind != VoiceModelWeights::Kind::driveConditioned)
        return;
    // Starts from the stored bias each time, so repeated calls replace the conditioning and don't
    // add up.
    for (int k = 0; k < lstmGateRows; ++k)
        bias[k] = l * weights->lstm.drive[k] + weights->lstm.bias[k];
}

void VoiceModel::setLstmPath (LstmPath newPath) noexcept
{
    path = newPath;
    // The LSTM state is kept, so the path can change in the middle of a note.
    if (weights != nullptr)
        step = getLstmStep (path, weights->getNumInputs());
}

float VoiceModel::driveSample (float x) noexcept
{
    // Passes x as an array of one input, so the weights must take exactly one; process() has
    // already ruled out null weights.
    return step (weights->lstm, bias, &x, lstm);
}

float VoiceModel::featureSample (float x) noexcept
{
    const auto f = features.process (x);
    const float inputs[lstmMaxInputs] = {x, f.level, f.onset, f.square};
    const float y = step (weights->lstm, bias, inputs, lstm);
    // The equaliser gets the same features as the LSTM did for this sample, so features.process()
    // runs just once per model sample.
    return eq.process (x, y, f.level, f.onset, f.square);
}

void VoiceModel::process (float* samples, int numSamples, double modelRate) noexcept
{
    if (weights == nullptr)
    {
        std::fill (samples, samples + numSamples, 0.0f);
        return;
    }

    if (weights->kind == VoiceModelWeights::Kind::driveConditioned)
    {
        // Both blockers work on host samples, outside the converter, so their corner stays put
        // when the model rate moves.
        dcBlocker.process (samples, numSamples);
        converter.process (samples, numSamples, modelRate, [this] (float x) { return driveSample (x); });
        outputBlocker.process (samples, numSamples);
    }
    else
    {
        // The converter clamps the rate for itself; the timer needs the same clamped value or its
        // seconds would drift from the samples really run.
        features.setModelRate (converter.clampModelRate (modelRate));
        converter.process (samples, numSamples, modelRate, [this] (float x) { return featureSample (x); });
    }
}

void VoiceModel::processPair (VoiceModel& a, VoiceModel& b, float* samplesA, float* samplesB, int numSamples,
                              double modelRate) noexcept
{
    // Sharing positions needs equal counters and phase. Otherwise each channel runs alone, which
    // also covers one voice having weights and the other none.
    if (a.weights == nullptr || a.weights != b.weights || !a.converter.isInStepWith (b.converter))
    {
        a.process (samplesA, numSamples, modelRate);
        b.process (samplesB, numSamples, modelRate);
        return;
    }

    if (a.weights->kind == VoiceModelWeights::Kind::driveConditioned)
    {
        InputDcBlocker::processPair (a.dcBlocker, b.dcBlocker, samplesA, samplesB, numSamples);
        a.converter.processPair (
            b.converter, samplesA, samplesB, numSamples, modelRate, [&a] (float x) { return a.driveSample (x); },
            [&b] (float x) { return b.driveSample (x); });
        OutputDcBlocker::processPair (a.outputBlocker, b.outputBlocker, samplesA, samplesB, numSamples);
    }
    else
    {
        a.features.setModelRate (a.converter.clampModelRate (modelRate));
        b.features.setModelRate (b.converter.clampModelRate (modelRate));
        // Only the resampling work is shared: each callback steps its own voice's features, LSTM
        // and equaliser.
        a.converter.processPair (
            b.converter, samplesA, samplesB, numSamples, modelRate, [&a] (float x) { return a.featureSample (x); },
            [&b] (float x) { return b.featureSample (x); });
    }
}

void VoiceModel::copyStateFrom (const VoiceModel& other) noexcept
{
    weights = other.weights;
    // The path is not copied, so the step function is looked up for this voice's own path.
    step = weights != nullptr ? getLstmStep (path, weights->getNumInputs()) : nullptr;
    lstm = other.lstm;
    std::copy (std::begin (other.bias), std::end (other.bias), std::begin (bias));
    features = other.features;
    eq = other.eq;
    dcBlocker = other.dcBlocker;
    outputBlocker = other.outputBlocker;
    converter.copyStateFrom (other.converter);
}

double VoiceModel::getLatency (double modelRate) const noexcept
{
    // Uses the resampler widths set by the last converted block, whereas getLatencyAt() works them
    // out for the rate it is given.
    return converter.getLatency (converter.clampModelRate (modelRate) / hostRate);
}

double VoiceModel::getLatencyAt (double modelRate) const noexcept
{
    return converter.latencyAt (converter.clampModelRate (modelRate) / hostRate);
}
} // namespace torvane::dsp
