#pragma once

namespace torvane::dsp
{
// NeuralEq's band filters for one model sample: per band the same biquad on the input, the
// model output and the excitation (the square below squareBands, else the driven input),
// written to filtered[band][0..2]. Plain data only: also compiled into the AVX2 unit.
struct NeuralEqBandStates
{
    alignas (32) double s1[4]{}, s2[4]{}; // input, output, excitation, unused
};

// coefficients: b0, a1, a2 per band.
void neuralEqBands (const double* coefficients, NeuralEqBandStates* states, int numBands, float x, float y,
                    float square, float driven, int squareBands, float (*filtered)[4]) noexcept;

// The three filters of a band side by side in one register, the same bits; defined in
// NeuralEqAvx2.cpp, only to be called once the processor is known to have AVX2.
bool neuralEqAvx2Compiled() noexcept;
void neuralEqBandsAvx2 (const double* coefficients, NeuralEqBandStates* states, int numBands, float x, float y,
                        float square, float driven, int squareBands, float (*filtered)[4]) noexcept;
} // namespace torvane::dsp
