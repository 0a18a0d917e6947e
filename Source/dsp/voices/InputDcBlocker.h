#pragma once

#include "SampleFilterLoops.h"

#include <cmath>

namespace torvane::dsp
{
/** High-pass in front of a circuit voice's model, where the circuit takes its input through
    coupling capacitors: a model fed DC, or a drift below hearing, makes something of it that
    the circuit never would. Second-order Butterworth at 5 Hz: -0.02 dB at 20 Hz, 10 degrees
    at 40 Hz, a drift at 0.3 Hz 49 dB down (one pole there would leave it 24 dB down, and the
    trained sets turn what is left into rumble). Transposed direct form in double, the
    operations in the order the Python reference's filter takes them, so both give the same
    floats. */
class InputDcBlocker : public SampleFilterLoops<InputDcBlocker>
{
public:
    static constexpr double cornerHz = 5.0;

    void prepare (double sampleRate) noexcept
    {
        const auto k = std::tan (3.14159265358979323846 * cornerHz / sampleRate);
        const auto root2 = std::sqrt (2.0);
        const auto norm = 1.0 / (1.0 + root2 * k + k * k);
        b0 = norm;
        b1 = -2.0 * norm;
        b2 = norm;
        a1 = 2.0 * (k * k - 1.0) * norm;
        a2 = (1.0 - root2 * k + k * k) * norm;
        reset();
    }

    void reset() noexcept { z1 = z2 = 0.0; }

private:
    friend struct SampleFilterLoops<InputDcBlocker>;

    float step (float x) noexcept
    {
        const auto in = (double) x;
        const auto y = z1 + b0 * in;
        z1 = z2 + in * b1 - y * a1;
        z2 = in * b2 - y * a2;
        return (float) y;
    }

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;
};
} // namespace torvane::dsp
