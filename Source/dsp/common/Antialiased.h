#pragma once

#include <cmath>

namespace torvane::dsp
{
/** log(cosh(x)), without overflow: the antiderivative of tanh. */
inline double logCosh (double x) noexcept
{
    const auto a = std::abs (x);
    return a + std::log1p (std::exp (-2.0 * a)) - 0.6931471805599453;
}

struct AntialiasState
{
    double input = 0.0, output = 0.0;
};

/** First-order antiderivative anti-aliasing of a static curve (anything with
    operator() (float) and antiderivative (double)): each output is the curve's mean
    between the last two inputs. That mean droops like a two-point average, (1 + z^-1) / 2;
    a one-pole lift, (1 + b) / (1 + b z^-1), restores it to within 0.35 dB up to 20 kHz at
    twice 44.1 kHz, and leaves a sixth of a sample of delay at low frequencies. Only the
    previous input is kept, so a curve that changes between blocks starts cleanly. */
template <typename Curve>
class Antialiased
{
public:
    static constexpr double lift = 0.5;

    Antialiased (const Curve& c, AntialiasState& s) noexcept
        : curve (c)
        , state (s)
        , previousIntegral (c.antiderivative (s.input))
    {
    }

    float operator() (float in) noexcept
    {
        const auto x = (double) in;
        const auto integral = curve.antiderivative (x);
        const auto dx = x - state.input;
        const auto mean = std::abs (dx) > 1.0e-6 ? (integral - previousIntegral) / dx
                                                 : (double) curve ((float) (0.5 * (x + state.input)));
        const auto y = (1.0 + lift) * mean - lift * state.output;
        state = {x, y};
        previousIntegral = integral;
        return (float) y;
    }

private:
    const Curve& curve;
    AntialiasState& state;
    double previousIntegral;
};
} // namespace torvane::dsp
