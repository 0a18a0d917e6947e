#pragma once

#include "dsp/common/SincResampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace torvane::dsp
{
// Runs a per-sample model at its own rate between two SincResamplers: host samples go
// into an input ring, the model is fed at ratio q = model rate / host rate, its output
// goes into an output ring that is read back at the host rate. When the ratio is 1 the
// model sees the host samples directly and the rings are left as they are.
//
// Latency: the down resampler's half width in host samples plus the up resampler's half
// width in model samples.
class ModelRateConverter
{
public:
    static constexpr double nominalModelRate = 44100.0;
    static constexpr double lowestRateExponent = -2.5;  // the model rate spans 44.1 kHz * 2^-2.5 ..
    static constexpr double highestRateExponent = 1.25; // .. 44.1 kHz * 2^1.25

    void prepare (double newHostRate);

    // Clears rings, counters and phase; keeps the prepared resamplers.
    void reset() noexcept;

    // Takes over another converter's rings, counters, phase and cutoffs.
    void copyStateFrom (const ModelRateConverter& other) noexcept;

    // Rates outside the prepared span are clamped to it (a rate the resamplers were not
    // sized for would read past their kernels); a non-finite rate runs at the nominal one.
    double clampModelRate (double modelRate) const noexcept;

    // Processes n host samples in place; modelSample(float) -> float is called once per
    // model sample, in order.
    template <typename ModelSample>
    void process (float* samples, int numSamples, double modelRate, ModelSample&& modelSample) noexcept
    {
        const double q = clampModelRate (modelRate) / hostRate;

        if (std::abs (q - 1.0) < 1.0e-6)
        {
            for (int i = 0; i < numSamples; ++i)
                samples[i] = modelSample (samples[i]);
            return;
        }

        down.configure (0.95 * std::min (1.0, q));
        up.configure (0.95 * std::min (1.0, 1.0 / q));

        for (int i = 0; i < numSamples; ++i)
        {
            write (input, inputCount, samples[i]);
            ++inputCount;
            phase += q;

            while (phase >= 1.0)
            {
                phase -= 1.0;
                const double p = double (inputCount - 1) - phase / q - down.getHalfWidth();
                write (output, outputCount, modelSample (down.evaluate (input, p)));
                ++outputCount;
            }

            samples[i] = up.evaluate (output, double (outputCount - 1) + phase - up.getHalfWidth());
        }
    }

    // True when `other` is at the same point of the same run (counters, phase and cutoffs):
    // then the two can run their blocks together through processPair.
    bool isInStepWith (const ModelRateConverter& other) const noexcept
    {
        return inputCount == other.inputCount && outputCount == other.outputCount && phase == other.phase &&
               hostRate == other.hostRate && down.getCutoff() == other.down.getCutoff() &&
               up.getCutoff() == other.up.getCutoff() && down.getMinimumCutoff() == other.down.getMinimumCutoff() &&
               up.getMinimumCutoff() == other.up.getMinimumCutoff();
    }

    // Two channels at one model rate, converters in step: the same as process() on each, with
    // the resampling positions and kernel rows worked out once for both. modelSampleA and B
    // are called in turn, each once per model sample of its own channel, in order.
    template <typename ModelSampleA, typename ModelSampleB>
    void processPair (ModelRateConverter& other, float* samplesA, float* samplesB, int numSamples, double modelRate,
                      ModelSampleA&& modelSampleA, ModelSampleB&& modelSampleB) noexcept
    {
        const double q = clampModelRate (modelRate) / hostRate;

        if (std::abs (q - 1.0) < 1.0e-6)
        {
            for (int i = 0; i < numSamples; ++i)
            {
                samplesA[i] = modelSampleA (samplesA[i]);
                samplesB[i] = modelSampleB (samplesB[i]);
            }
            return;
        }

        down.configure (0.95 * std::min (1.0, q));
        up.configure (0.95 * std::min (1.0, 1.0 / q));
        other.down.configure (0.95 * std::min (1.0, q));
        other.up.configure (0.95 * std::min (1.0, 1.0 / q));

        for (int i = 0; i < numSamples; ++i)
        {
            write (input, inputCount, samplesA[i]);
            write (other.input, inputCount, samplesB[i]);
            ++inputCount;
            phase += q;

            while (phase >= 1.0)
            {
                phase -= 1.0;
                const double p = double (inputCount - 1) - phase / q - down.getHalfWidth();
                float a = 0.0f, b = 0.0f;
                down.evaluatePair (input, other.input, p, a, b);
                write (output, outputCount, modelSampleA (a));
                write (other.output, outputCount, modelSampleB (b));
                ++outputCount;
            }

            up.evaluatePair (output, other.output, double (outputCount - 1) + phase - up.getHalfWidth(), samplesA[i],
                             samplesB[i]);
        }
        other.inputCount = inputCount;
        other.outputCount = outputCount;
        other.phase = phase;
    }

    // The latency a block at ratio q would configure, without configuring anything.
    double latencyAt (double q) const noexcept
    {
        if (std::abs (q - 1.0) < 1.0e-6)
            return 0.0;
        const auto halfWidth = [] (const SincResampler& r, double cutoff)
        { return std::ceil (SincResampler::zeroCrossings / std::max (r.getMinimumCutoff(), cutoff)); };
        return halfWidth (down, 0.95 * std::min (1.0, q)) + halfWidth (up, 0.95 * std::min (1.0, 1.0 / q)) / q;
    }

    const SincResampler& getDownResampler() const noexcept { return down; }
    const SincResampler& getUpResampler() const noexcept { return up; }

    // Host samples of delay at ratio q (after a block at that ratio configured the resamplers).
    double getLatency (double q) const noexcept
    {
        return std::abs (q - 1.0) < 1.0e-6 ? 0.0 : down.getHalfWidth() + up.getHalfWidth() / q;
    }

private:
    static void write (float* ring, std::int64_t count, float value) noexcept
    {
        const auto index = (size_t) (count & SincResampler::ringMask);
        ring[index] = value;
        ring[index + SincResampler::ringSize] = value;
    }

    double hostRate = nominalModelRate;
    double lowestModelRate = nominalModelRate, highestModelRate = nominalModelRate;
    SincResampler down, up;
    float input[2 * SincResampler::ringSize]{};
    float output[2 * SincResampler::ringSize]{};
    std::int64_t inputCount = 0, outputCount = 0;
    double phase = 0.0;
};
} // namespace torvane::dsp
