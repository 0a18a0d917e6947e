// The Eigen yardstick for AVX2/FMA (this file is compiled with -mavx2 -mfma). Eigen's
// namespace is renamed here so none of its out-of-line template code, compiled for
// AVX2, can stand in for the baseline build's at link time.
#include "EigenLstmReference.h"

#if defined(__AVX2__) && defined(__FMA__)
#define Eigen EigenAvx2
#include <eigen3/Eigen/Dense> // Debian: libeigen3-dev

#include "EigenLstmImpl.inc"

struct EigenLstmAvx2
{
    eigen_lstm::Any lstm;
};

bool eigenAvx2Compiled() noexcept
{
    return true;
}

EigenLstmAvx2* createEigenLstmAvx2 (const torvane::dsp::LstmWeights& weights, const float* bias, int numInputs)
{
    auto* handle = new EigenLstmAvx2;
    handle->lstm.create (weights, bias, numInputs);
    return handle;
}

float stepEigenLstmAvx2 (EigenLstmAvx2* lstm, const float* inputs) noexcept
{
    return lstm->lstm.step (inputs);
}

void destroyEigenLstmAvx2 (EigenLstmAvx2* lstm)
{
    lstm->lstm.destroy();
    delete lstm;
}
#else
bool eigenAvx2Compiled() noexcept
{
    return false;
}

EigenLstmAvx2* createEigenLstmAvx2 (const torvane::dsp::LstmWeights&, const float*, int)
{
    return nullptr;
}

float stepEigenLstmAvx2 (EigenLstmAvx2*, const float*) noexcept
{
    return 0.0f;
}

void destroyEigenLstmAvx2 (EigenLstmAvx2*) {}
#endif
