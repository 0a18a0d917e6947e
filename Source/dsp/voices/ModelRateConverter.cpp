/*
 * Sets up, clears and hands over the state that the header's process loop runs on; prepare comes
 * first, since it fixes the rate limits and sizes both resamplers.
 */
#include "ModelRateConverter.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace torvane::dsp
{
void ModelRateConverter::prepare (double newHostRate)
{
    hostRate = newHostRate;
    // The limits come to about 7796 Hz and 104888 Hz, whatever the host rate.
    lowestModelRate = nominalModelRate * std::pow (2.0, lowestRateExponent);
    highestModelRate = nominalModelRate * std::pow (2.0, highestRateExponent);

    // Wide enough for every cutoff the span of model rates asks for.
    down.prepare (0.95 * std::min (1.0, lowestModelRate / hostRate));
    up.prepare (0.95 * std::min (0.3, hostRate / highestModelRate));
    reset();
}

void ModelRateConverter::reset() noexcept
{
    std::fill (std::begin (input), std::end (input), 0.0f);
    std::fill (std::begin (output), std::end (output), 0.0f);
    inputCount = 0;
    outputCount = 0;
    phase = 0.0;
}

// The host rate and rate limits are not copied, so both converters need preparing for the same
// host rate.
void ModelRateConverter::copyStateFrom (const ModelRateConverter& other) noexcept
{
    std::copy (std::begin (other.input), std::end (other.input), std::begin (input));
    std::copy (std::begin (other.output), std::end (other.output), std::begin (output));
    inputCount = other.inputCount;
    outputCount = other.outputCount;
    phase = other.phase;
    down.copyConfigurationFrom (other.down);
    up.copyConfigurationFrom (other.up);
}

double ModelRateConverter::clampModelRate (double modelRate) const noexcept
{
    // std::clamp would return a NaN unchanged, and it would then spread into phase.
    if (!std::isfinite (modelRate))
        return nominalModelRate;
    return std::clamp (modelRate, lowestModelRate, highestModelRate);
}
} // namespace torvane::dsp
