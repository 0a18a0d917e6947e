/*
 * Corrects a model's output band by band, one sample at a time. process() runs the input, the
 * output and an excitation through the same band filters, in AVX2 or plain code, and moves the
 * gains towards targets held in the shared state. After every 512th sample gruStep() turns the
 * band energies gathered there into new targets, which act from the next sample on. reset() has to
 * hand over weights first, as without them process() returns the output as it came.
 */
#include "NeuralEq.h"
#include "NeuralEqKernels.h"
#include "dsp/common/CpuFeatures.h"
#include "dsp/common/RationalTanh.h"

#include <algorithm>
#include <cmath>

namespace torvane::dsp
{
namespace
{
    constexpr float energyCoefficient = 0.00226505f;
    constexpr float smoothingCoefficient = 0.0226f;
    constexpr float excitationDrive = 185.0f;
    constexpr float maxOutput = 8.0f;

    constexpr NeuralEqLaneCoefficients makeLaneCoefficients() noexcept
    {
        NeuralEqLaneCoefficients c;
        for (int k = 0; k < NeuralEq::numBands; ++k)
            for (int kind = 0; kind < 3; ++kind)
            {
                // Band 3 of the model output (kind 1) lands in lane 1 * 8 + 3 = 11, band 8 of the
                // excitation in lane 26; lane 27 belongs to no band and stays zero.
                const int l = NeuralEqSampleState::lane (k, kind);
                c.b0[l] = NeuralEq::bands[k].b0;
                c.minusB0[l] = -NeuralEq::bands[k].b0;
                c.a1[l] = NeuralEq::bands[k].a1;
                c.a2[l] = NeuralEq::bands[k].a2;
            }
        return c;
    }

    constexpr NeuralEqLaneCoefficients laneTable = makeLaneCoefficients();

    bool useAvx2() noexcept
    {
        // Worked out on the first call and kept, so later samples pay only for reading a flag.
        static const bool has = neuralEqAvx2Compiled() && cpuHasAvx2Fma();
        return has;
    }
} // namespace

const NeuralEqLaneCoefficients& NeuralEq::laneCoefficients() noexcept
{
    return laneTable;
}

void NeuralEq::reset (const NeuralEqWeights* newWeights) noexcept
{
    *this = NeuralEq();
    weights = newWeights;
    // The fresh state has gains of 0, which would subtract each band from the output. With gains
    // and targets at 1 and injections at 0 the equaliser adds nothing until the first GRU step.
    std::fill (std::begin (state.gain), std::end (state.gain), 1.0f);
    std::fill (std::begin (state.targetGain), std::end (state.targetGain), 1.0f);
}

float NeuralEq::process (float x, float y, float level, float onset, float square) noexcept
{
    if (weights == nullptr)
        return y;

    const float driven = rational::tanh (excitationDrive * x);
    const float result = useAvx2() ? neuralEqSampleAvx2 (laneTable, state, x, y, square, driven)
                                   : neuralEqSample (laneTable, state, x, y, square, driven);

    // Counted after the filtering, so the GRU sees energies that include this sample.
    if (++counter == gruInterval)
    {
        counter = 0;
        gruStep (level, onset);
    }
    return result;
}

void NeuralEq::gruStep (float level, float onset) noexcept
{
    using W = NeuralEqWeights;
    const auto& w = *weights;

    float u[W::numInputs];
    // Puts the energy on a log scale: 1 gives about 1, 0.001 about 0, and silence -9 / 3 + 1 = -2,
    // the small offset keeping the logarithm finite.
    for (int k = 0; k < numBands; ++k)
        u[k] = std::log10 (state.energy[k] + 1.0e-9f) / 3.0f + 1.0f;
    u[numBands] = level;
    u[numBands + 1] = onset;

    // Both products are finished for all gates before hidden is overwritten below, since each row
    // needs the whole previous state.
    float xp[W::gateRows], hp[W::gateRows];
    for (int r = 0; r < W::gateRows; ++r)
    {
        float sx = 0.0f;
        for (int i = 0; i < W::numInputs; ++i)
            sx += w.input[r][i] * u[i];
        xp[r] = sx + w.inputBias[r];

        float sh = 0.0f;
        for (int j = 0; j < W::hiddenSize; ++j)
            sh += w.recurrent[r][j] * hidden[j];
        hp[r] = sh + w.recurrentBias[r];
    }

    constexpr int n = W::hiddenSize;
    for (int j = 0; j < n; ++j)
    {
        const float r = rational::sigmoid (xp[j] + hp[j]);
        const float z = rational::sigmoid (xp[n + j] + hp[n + j]);
        // The reset gate r scales the finished recurrent product, not the hidden state going into
        // it, which is why hp can be computed ahead of r.
        const float candidate = rational::tanh (xp[2 * n + j] + r * hp[2 * n + j]);
        // z near 1 keeps the old state, z near 0 replaces it with the candidate.
        hidden[j] = (1.0f - z) * candidate + z * hidden[j];
    }

    for (int k = 0; k < W::numOutputs; ++k)
    {
        float s = 0.0f;
        for (int j = 0; j < n; ++j)
            s += w.output[k][j] * hidden[j];
        // The exponential keeps gains and injections from going negative, and the cap holds them
        // to 8.
        const float v = std::min (maxOutput, std::exp (s + w.outputBias[k]));
        if (k < numBands)
            state.targetGain[k] = v;
        else
            state.targetInjection[k - numBands] = v;
    }
}

float neuralEqSample (const NeuralEqLaneCoefficients& c, NeuralEqSampleState& s, float x, float y, float square,
                      float driven) noexcept
{
    using S = NeuralEqSampleState;
    float result = y;
    for (int k = 0; k < S::numBands; ++k)
    {
        const float in[3] = {x, y, k < S::squareBands ? square : driven};
        float filtered[3];
        for (int kind = 0; kind < 3; ++kind)
        {
            const int l = S::lane (k, kind);
            const double out = c.b0[l] * in[kind] + s.s1[l];
            // s1 takes the old s2, so it has to be updated before s2 is.
            s.s1[l] = s.s2[l] - c.a1[l] * out;
            s.s2[l] = c.minusB0[l] * in[kind] - c.a2[l] * out;
            filtered[kind] = (float) out;
        }

        s.energy[k] += (filtered[0] * filtered[0] - s.energy[k]) * energyCoefficient;
        s.gain[k] += (s.targetGain[k] - s.gain[k]) * smoothingCoefficient;
        s.injection[k] += (s.targetInjection[k] - s.injection[k]) * smoothingCoefficient;
        // y already contains the band once, so only gain - 1 of it is added: a gain of 1 changes
        // nothing, 0.25 takes away three quarters.
        result += (s.gain[k] - 1.0f) * filtered[1] + s.injection[k] * filtered[2];
    }
    return result;
}
} // namespace torvane::dsp
