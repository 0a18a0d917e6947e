#include "NeuralEq.h"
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

    // Transposed direct form II with b1 = 0 and b2 = -b0.
    inline float bandPass (const NeuralEq::Band& c, double& s1, double& s2, float input) noexcept
    {
        const double x = input;
        const double y = c.b0 * x + s1;
        s1 = s2 - c.a1 * y;
        s2 = -c.b0 * x - c.a2 * y;
        return (float) y;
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
    float result = y;

    for (int k = 0; k < numBands; ++k)
    {
        const auto& c = bands[k];
        const float g = bandPass (c, inputBand[k].s1, inputBand[k].s2, x);
        energy[k] += (g * g - energy[k]) * energyCoefficient;
        gain[k] += (targetGain[k] - gain[k]) * smoothingCoefficient;
        injection[k] += (targetInjection[k] - injection[k]) * smoothingCoefficient;

        const float m = bandPass (c, outputBand[k].s1, outputBand[k].s2, y);
        const float v = bandPass (c, excitationBand[k].s1, excitationBand[k].s2, k < squareBands ? square : driven);
        result += (gain[k] - 1.0f) * m + injection[k] * v;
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
} // namespace torvane::dsp
