// The Eigen yardstick for the baseline (SSE2) instruction set.
#include "EigenLstmReference.h"

#include <eigen3/Eigen/Dense> // Debian: libeigen3-dev

#include "EigenLstmImpl.inc"

// Keeps one heap-allocated LSTM behind a pointer: create fills it, step runs it, and destroy must
// end it once.
struct EigenLstmBaseline
{
    eigen_lstm::Any lstm;
};

EigenLstmBaseline* createEigenLstmBaseline (const torvane::dsp::LstmWeights& weights, const float* bias, int numInputs)
{
    auto* handle = new EigenLstmBaseline;
    handle->lstm.create (weights, bias, numInputs);
    return handle;
}

float stepEigenLstmBaseline (EigenLstmBaseline* lstm, const float* inputs) noexcept
{
    return lstm->lstm.step (inputs);
}

void destroyEigenLstmBaseline (EigenLstmBaseline* lstm)
{
    // Comes before delete because it uses the handle's member; a null handle is therefore not
    // allowed here.
    lstm->lstm.destroy();
    delete lstm;
}
