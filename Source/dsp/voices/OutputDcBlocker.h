#pragma once

#include "SampleFilterLoops.h"

#include <cmath>

namespace torvane::dsp
{
/** High-pass after a circuit voice's model, where the circuit hands its output on through a
    coupling capacitor: whatever DC or slow swell the model makes of a note, the circuit's
    output never carries it. First order at 5 Hz (-0.26 dB at 20 Hz), as one capacitor into
    a load is; on the trained sets it lowered nearly every family's error, most of all where
    the input steps or drifts. Transposed direct form in double, the operations in the order the
    Python reference's filter takes them, so both give the same floats. */
class OutputDcBlocker : public SampleFilterLoops<OutputDcBlocker>
{
public:
    static constexpr double cornerHz = 5.0;

    void prepare (double sampleRate) noexcept
    {
        const auto k = std::tan (3.14159265358979323846 * cornerHz / sampleRate);
        b0 = 1.0 / (1.0 + k);
        b1 = -b0;
        a1 = (k - 1.0) / (k + 1.0);
        reset();
    }

    void reset() noexcept { z1 = 0.0; }

private:
    friend struct SampleFilterLoops<OutputDcBlocker>;

    float step (float x) noexcept
    {
        const auto in = (double) x;
        const auto y = z1 + b0 * in;
        z1 = in * b1 - y * a1;
        return (float) y;
    }

    double b0 = 1.0, b1 = 0.0, a1 = 0.0;
    double z1 = 0.0;
};
} // namespace torvane::dsp
