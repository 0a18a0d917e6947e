#include "dsp/common/MinimumPhaseOversampler.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace torvane::dsp
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double passbandEdge = 20000.0;
    constexpr double stopbandDb = 80.0; // far below the aliasing that is left

    // Elliptic half-band design in polyphase allpass form (the classic closed form through
    // the nome q of the elliptic modulus). transition: (stop - pass) / 2 over the high rate.
    struct Modulus
    {
        double k, q;
    };

    Modulus modulusFor (double transition) noexcept
    {
        auto k = std::tan ((1.0 - 2.0 * transition) * pi / 4.0);
        k *= k;
        const auto root = std::pow (1.0 - k * k, 0.25);
        const auto e = 0.5 * (1.0 - root) / (1.0 + root);
        const auto e4 = e * e * e * e;
        return {k, e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)))};
    }

    int orderFor (double attenuationDb, double q) noexcept
    {
        const auto p = std::pow (10.0, -attenuationDb / 10.0);
        const auto a = p / (1.0 + p);
        auto order = (int) std::ceil (std::log (a * a / 16.0) / std::log (q));
        return order % 2 == 0 ? order + 1 : order;
    }

    double coefficientFor (int index, Modulus m, int order) noexcept
    {
        const auto c = (double) (index + 1);
        double num = 0.0, den = 0.0;
        for (int i = 0, sign = 1; i < 64; ++i, sign = -sign)
        {
            const auto term = std::pow (m.q, (double) (i * (i + 1))) * std::sin ((2 * i + 1) * c * pi / order) * sign;
            num += term;
            if (std::abs (term) < 1.0e-100)
                break;
        }
        for (int i = 1, sign = -1; i < 64; ++i, sign = -sign)
        {
            const auto term = std::pow (m.q, (double) (i * i)) * std::cos (2 * i * c * pi / order) * sign;
            den += term;
            if (std::abs (term) < 1.0e-100)
                break;
        }
        const auto w = num * std::pow (m.q, 0.25) / (den + 0.5);
        const auto w2 = w * w;
        const auto x = std::sqrt ((1.0 - w2 * m.k) * (1.0 - w2 / m.k)) / (1.0 + w2);
        return (1.0 - x) / (1.0 + x);
    }

    // One half-band filter, 0.5 (A_even(z^2) + z^-1 A_odd(z^2)), at a frequency of the high rate.
    std::complex<double> halfBandResponse (const double* coefficients, int count, double hz, double highRate) noexcept
    {
        const auto z1 = std::polar (1.0, -2.0 * pi * hz / highRate), z2 = z1 * z1;
        std::complex<double> even = 1.0, odd = 1.0;
        for (int c = 0; c < count; ++c)
            (c % 2 == 0 ? even : odd) *= (coefficients[c] + z2) / (1.0 + coefficients[c] * z2);
        return 0.5 * (even + z1 * odd);
    }
} // namespace

void MinimumPhaseOversampler::prepare (double hostRate, int newFactor)
{
    newFactor = newFactor > 1 ? 2 : 1;
    if (newFactor == factor && hostRate == designedRate)
    {
        reset(); // the block driver re-prepares on the audio thread: no new design then
        return;
    }
    factor = newFactor;
    designedRate = hostRate;
    numCoefficients = 0;
    delay = 0.0;
    if (factor == 1)
    {
        reset();
        return;
    }

    const auto pass = std::min (passbandEdge, 0.45 * hostRate);
    const auto modulus = modulusFor ((0.5 * hostRate - pass) / (2.0 * hostRate));
    const auto order = orderFor (stopbandDb, modulus.q);
    numCoefficients = std::min (maxCoefficients, order / 2);
    for (int i = 0; i < numCoefficients; ++i)
        coefficients[(size_t) i] = coefficientFor (i, modulus, order);

    // Group delay of the two filters together at 1 kHz, where it is still flat: one
    // filter's delay in high-rate samples is the pair's in host samples.
    const auto response = [this] (double hz)
    { return halfBandResponse (coefficients.data(), numCoefficients, hz, 2.0 * designedRate); };
    const auto dw = 2.0 * pi * 10.0 / (2.0 * designedRate);
    delay = -(std::arg (response (1005.0)) - std::arg (response (995.0))) / dw;

    reset();
}

double MinimumPhaseOversampler::magnitude (double hz) const noexcept
{
    if (factor == 1)
        return 1.0;
    return std::abs (halfBandResponse (coefficients.data(), numCoefficients, hz, 2.0 * designedRate));
}

void MinimumPhaseOversampler::reset() noexcept
{
    for (auto& s : states)
        s = {};
}
} // namespace torvane::dsp
