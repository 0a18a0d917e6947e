#pragma once

#include "dsp/common/LogCoshLanes.h"

#include <algorithm>
#include <cmath>

namespace torvane::dsp
{
/** log(cosh(x)), without overflow: the antiderivative of tanh. The reference form. */
inline double logCosh (double x) noexcept
{
    const auto a = std::abs (x);
    return a + std::log1p (std::exp (-2.0 * a)) - 0.6931471805599453;
}

/** logCosh of n values at once, vector lanes with polynomials instead of the library's
    exp and log1p (AVX2 where the processor has it): the same bits on every path, within a
    few units in the last place of logCosh, and exactly it beyond |x| = 18. */
void logCoshMany (const double* in, double* out, int n) noexcept;

/** The curves' antiderivatives over a run, through the same lanes (see LogCoshLanes.h). */
void tanhIntegrals (const TanhIntegralForm& form, const double* x, double* out, int n) noexcept;
void softClipIntegrals (const SoftClipIntegralForm& form, const double* x, double* out, int n) noexcept;

/** means[i] = (integrals[i + 1] - integrals[i]) / (x[i + 1] - x[i]) for i < n; true when a
    step of 1e-6 or less leaves a mean for the caller to replace. */
bool antialiasMeans (const double* x, const double* integrals, double* means, int n) noexcept;

/** Tests: all of the above through the reference form (std::exp and std::log1p in the scalar
    order), or the baseline lanes even where AVX2 is present. */
void forceLogCoshPath (bool reference, bool baseline) noexcept;

struct AntialiasState
{
    double input = 0.0, output = 0.0;
};

/** First-order antiderivative anti-aliasing of a static curve (anything with
    operator() (float), antiderivative (double) and antiderivatives (const double*, double*,
    int) for a run of them): each output is the curve's mean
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

    /** The same for a run of n values in place: the antiderivative over the whole run at once
        (the curve's vector form), then the differences, then the lift, the only part that
        goes sample by sample. With the curve's antiderivatives equal to its antiderivative
        these are operator()'s bits. */
    void processStretch (float* v, int n) noexcept
    {
        for (int start = 0; start < n; start += maxRun)
        {
            const int m = std::min (maxRun, n - start);
            alignas (32) double mean[maxRun];
            means (v + start, m, mean);
            auto y = state.output;
            for (int i = 0; i < m; ++i)
            {
                y = (1.0 + lift) * mean[i] - lift * y;
                v[start + i] = (float) y;
            }
            state.output = y;
        }
    }

    /** Two channels' stretches, each as processStretch gives it: the lifts, which wait on
        their previous output, run side by side so that one's latency hides the other's. */
    void processStretchBeside (Antialiased& other, float* v, float* w, int n) noexcept
    {
        for (int start = 0; start < n; start += maxRun)
        {
            const int m = std::min (maxRun, n - start);
            alignas (32) double mean[maxRun], otherMean[maxRun];
            means (v + start, m, mean);
            other.means (w + start, m, otherMean);
            auto y = state.output, z = other.state.output;
            for (int i = 0; i < m; ++i)
            {
                y = (1.0 + lift) * mean[i] - lift * y;
                z = (1.0 + lift) * otherMean[i] - lift * z;
                v[start + i] = (float) y;
                w[start + i] = (float) z;
            }
            state.output = y;
            other.state.output = z;
        }
    }

private:
    static constexpr int maxRun = 128;

    // The means of m <= maxRun new inputs; the state's input and integral move on to the last.
    void means (const float* v, int m, double* mean) noexcept
    {
        alignas (32) double x[maxRun + 1], integral[maxRun + 1];
        x[0] = state.input;
        for (int i = 0; i < m; ++i)
            x[i + 1] = (double) v[i];
        // The run's first difference takes the previous input's integral in the same form.
        curve.antiderivatives (x, integral, m + 1);
        if (antialiasMeans (x, integral, mean, m))
            for (int i = 0; i < m; ++i)
                if (!(std::abs (x[i + 1] - x[i]) > 1.0e-6))
                    mean[i] = (double) curve ((float) (0.5 * (x[i + 1] + x[i])));
        state.input = x[m];
        previousIntegral = integral[m];
    }

    const Curve& curve;
    AntialiasState& state;
    double previousIntegral;
};
} // namespace torvane::dsp
