#pragma once

namespace torvane::dsp
{
// The LSTM step, the hot loop of every neural voice. Plain data only: this header is
// also compiled into the AVX2 translation unit, where any inline function shared with
// the baseline code could be picked by the linker for the whole program.

constexpr int lstmHiddenSize = 24;
constexpr int lstmGateRows = 4 * lstmHiddenSize; // input, forget, cell candidate, output gate
constexpr int lstmMaxInputs = 4;                 // x, then level, onset, square for the feature voices

struct LstmWeights
{
    alignas (32) float input[lstmMaxInputs][lstmGateRows]; // W_x, W_lvl, W_on, W_sq
    alignas (32) float drive[lstmGateRows];                // W_d, conditioned voices only
    alignas (32) float bias[lstmGateRows];
    alignas (32) float recurrent[lstmHiddenSize][lstmGateRows]; // [hidden unit][gate row]
    alignas (32) float output[lstmHiddenSize];
    float outputBias;
};

struct LstmState
{
    alignas (32) float hidden[lstmHiddenSize];
    alignas (32) float cell[lstmHiddenSize];
};

// One step: a = W_x x + bias (+ W_lvl lvl + W_on on + W_sq sq), z = a + U^T hidden,
// then the gates; returns the output layer's value. `bias` holds lstmGateRows values
// aligned to 32 bytes; `inputs` holds as many values as the step was chosen for.
using LstmStepFn = float (*) (const LstmWeights& weights, const float* bias, const float* inputs,
                              LstmState& state) noexcept;

enum class LstmPath
{
    reference, // plain scalar loops, the yardstick the vector paths are tested against
    sse2,      // four gate rows at a time; any x86-64
    avx2,      // eight gate rows at a time with FMA; chosen at run time when the processor has it
    avx512     // sixteen gate rows at a time, the same bits as avx2; chosen first when the processor has it
};

bool isLstmPathAvailable (LstmPath path) noexcept;
LstmPath fastestLstmPath() noexcept;

// numInputs is 1 (drive-conditioned voices) or 4 (feature voices). Falls back to the
// reference path when the requested one is not available on this machine.
LstmStepFn getLstmStep (LstmPath path, int numInputs) noexcept;

// Defined in LstmKernelsAvx2.cpp; only to be called once the processor is known to have AVX2 and FMA.
bool lstmAvx2Compiled() noexcept;
float lstmStepAvx2Drive (const LstmWeights&, const float*, const float*, LstmState&) noexcept;
float lstmStepAvx2Features (const LstmWeights&, const float*, const float*, LstmState&) noexcept;

// Defined in LstmKernelsAvx512.cpp; likewise only after the processor is known to have AVX-512.
bool lstmAvx512Compiled() noexcept;
float lstmStepAvx512Drive (const LstmWeights&, const float*, const float*, LstmState&) noexcept;
float lstmStepAvx512Features (const LstmWeights&, const float*, const float*, LstmState&) noexcept;
} // namespace torvane::dsp
