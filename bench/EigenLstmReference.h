#pragma once

// A plain fixed-size Eigen LSTM-24 with the same maths as the plug-in's step (rational
// tanh, sigmoid built on it): the yardstick the hand-written steps are measured against.
// Built twice, once for the baseline instruction set and once for AVX2/FMA, so each of
// our paths is compared with Eigen compiled for the same instructions. The interface is
// plain functions and an opaque handle: nothing inline may cross between the two builds.
#include "dsp/voices/LstmKernels.h"

struct EigenLstmBaseline;
struct EigenLstmAvx2;

EigenLstmBaseline* createEigenLstmBaseline (const torvane::dsp::LstmWeights& weights, const float* bias, int numInputs);
float stepEigenLstmBaseline (EigenLstmBaseline* lstm, const float* inputs) noexcept;
void destroyEigenLstmBaseline (EigenLstmBaseline* lstm);

// Only to be called when the processor has AVX2 and FMA (and eigenAvx2Compiled() is true).
bool eigenAvx2Compiled() noexcept;
EigenLstmAvx2* createEigenLstmAvx2 (const torvane::dsp::LstmWeights& weights, const float* bias, int numInputs);
float stepEigenLstmAvx2 (EigenLstmAvx2* lstm, const float* inputs) noexcept;
void destroyEigenLstmAvx2 (EigenLstmAvx2* lstm);
