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
    constexpr int squareBands = 3; // bands below this are excited by the square, the rest by the driven input
    constexpr float maxOutput = 8.0f;

    bool useAvx2() noexcept
    {
        static const bool has = neuralEqAvx2Compiled() && cpuHasAvx2Fma();
        return has;
    }
} // namespace

void NeuralEq::reset (const NeuralEqWeights* newWeights) noexcept
{
    *this = NeuralEq();
    weights = newWeights;
    std::fill (std::begin (gain), std::end (gain), 1.0f);
    std::fill (std::begin (targetGain), std::end (targetGain), 1.0f);
}

float NeuralEq::process (float x, float y, float level, float onset, float square) noexcept
{
    if (weights == nullptr)
        return y;

    const float driven = rational::tanh (excitationDrive * x);
    // Each band's three filters: on the input, on the model output, on the excitation.
    float filtered[numBands][4];
    auto* states = bandStates;
    if (useAvx2())
        neuralEqBandsAvx2 (&bands[0].b0, states, numBands, x, y, square, driven, squareBands, filtered);
    else
        neuralEqBands (&bands[0].b0, states, numBands, x, y, square, driven, squareBands, filtered);

    float result = y;
    for (int k = 0; k < numBands; ++k)
    {
        const float g = filtered[k][0];
        energy[k] += (g * g - energy[k]) * energyCoefficient;
        gain[k] += (targetGain[k] - gain[k]) * smoothingCoefficient;
        injection[k] += (targetInjection[k] - injection[k]) * smoothingCoefficient;
        result += (gain[k] - 1.0f) * filtered[k][1] + injection[k] * filtered[k][2];
    }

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
    for (int k = 0; k < numBands; ++k)
        u[k] = std::log10 (energy[k] + 1.0e-9f) / 3.0f + 1.0f;
    u[numBands] = level;
    u[numBands + 1] = onset;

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
        const float candidate = rational::tanh (xp[2 * n + j] + r * hp[2 * n + j]);
        hidden[j] = (1.0f - z) * candidate + z * hidden[j];
    }

    for (int k = 0; k < W::numOutputs; ++k)
    {
        float s = 0.0f;
        for (int j = 0; j < n; ++j)
            s += w.output[k][j] * hidden[j];
        const float v = std::min (maxOutput, std::exp (s + w.outputBias[k]));
        if (k < numBands)
            targetGain[k] = v;
        else
            targetInjection[k - numBands] = v;
    }
}
// Transposed direct form II with b1 = 0 and b2 = -b0, in double precision.
void neuralEqBands (const double* coefficients, NeuralEqBandStates* states, int numBands, float x, float y,
                    float square, float driven, int squareBands, float (*filtered)[4]) noexcept
{
    for (int k = 0; k < numBands; ++k)
    {
        const double b0 = coefficients[3 * k], a1 = coefficients[3 * k + 1], a2 = coefficients[3 * k + 2];
        const double in[3] = {x, y, k < squareBands ? square : driven};
        auto& s = states[k];
        for (int f = 0; f < 3; ++f)
        {
            const double out = b0 * in[f] + s.s1[f];
            s.s1[f] = s.s2[f] - a1 * out;
            s.s2[f] = -b0 * in[f] - a2 * out;
            filtered[k][f] = (float) out;
        }
    }
}
} // namespace torvane::dsp
