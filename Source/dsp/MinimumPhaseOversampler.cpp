#include "MinimumPhaseOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <complex>

namespace torvane::dsp
{
namespace
{
    constexpr double passbandEdge = 20000.0;
    constexpr double passbandRippleDb = -0.05;
    constexpr double stopbandDb = -80.0; // far below the aliasing that is left
} // namespace

void MinimumPhaseOversampler::prepare (double hostRate, int newFactor)
{
    newFactor = std::max (1, newFactor);
    if (newFactor == factor && hostRate == designedRate)
    {
        reset(); // the block driver re-prepares on the audio thread: no new design then
        return;
    }
    factor = newFactor;
    designedRate = hostRate;
    numSections = 0;
    delay = 0.0;
    if (factor == 1)
    {
        reset();
        return;
    }

    const auto rate = hostRate * factor;
    const auto pass = std::min (passbandEdge, 0.45 * hostRate);
    const auto stop = hostRate - pass; // anything above folds back below `pass` when decimated
    const auto designs = juce::dsp::FilterDesign<double>::designIIRLowpassHighOrderEllipticMethod (
        0.5 * (pass + stop), rate, (stop - pass) / rate, passbandRippleDb, stopbandDb);

    for (auto* design : designs)
    {
        if (numSections == maxSections)
            break;
        const auto& c = design->coefficients;
        auto& s = sections[(size_t) numSections++];
        if (c.size() == 5)
            s = {c[0], c[1], c[2], c[3], c[4]};
        else // first order: b0, b1, a1
            s = {c[0], c[1], 0.0, c[2], 0.0};
    }
    jassert (numSections == designs.size());

    // Group delay of up and down filters together at 1 kHz, where it is still flat.
    const auto phaseAt = [&] (double hz)
    {
        const auto w = juce::MathConstants<double>::twoPi * hz / rate;
        const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
        std::complex<double> h = 1.0;
        for (int j = 0; j < numSections; ++j)
        {
            const auto& s = sections[(size_t) j];
            h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
        }
        return std::arg (h);
    };
    const auto dw = juce::MathConstants<double>::twoPi * 10.0 / rate;
    const auto oneFilter = -(phaseAt (1005.0) - phaseAt (995.0)) / dw;
    delay = 2.0 * oneFilter / factor;

    reset();
}

void MinimumPhaseOversampler::reset() noexcept
{
    for (auto& s : states)
        s = {};
}
} // namespace torvane::dsp
