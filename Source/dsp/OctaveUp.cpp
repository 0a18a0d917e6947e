#include "OctaveUp.h"

#include "DspMath.h"

#include <algorithm>
#include <cmath>

namespace torvane::dsp
{
namespace
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    // Brings a phase into -pi..pi: subtracts the nearest whole number of turns
    // (halves rounded away from zero; truncation after adding one half of the sign).
    inline float wrapPhase (float a) noexcept
    {
        const float turns = a * (1.0f / twoPi);
        return a - twoPi * (float) (int) (turns + (turns < 0.0f ? -0.5f : 0.5f));
    }

    // Frames grow with the rate so the time resolution in seconds stays about the same.
    int orderFor (double sampleRate) noexcept
    {
        if (sampleRate > 140000.0)
            return 12;
        if (sampleRate > 70000.0)
            return 11;
        return 10;
    }
} // namespace

OctaveUp::OctaveUp()
{
    configure (44100.0);
    coefficient = 0.3f;
    reset();
}

void OctaveUp::prepare (double sampleRate)
{
    configure (sampleRate);
    coefficient = cornerCoefficient (3000.0, sampleRate);
    reset();
}

void OctaveUp::configure (double sampleRate)
{
    const int newOrder = orderFor (sampleRate);

    // A prepare may come from the audio thread after a fault: the same order
    // must not rebuild the transform or touch the heap.
    if (newOrder == order && fft.getSize() == 1 << order)
        return;

    order = newOrder;
    frameSize = 1 << order;
    hopSize = frameSize / 8;
    fft.prepare (order);

    const auto n = (size_t) frameSize;
    const auto bins = n / 2 + 1;

    window.resize (n);
    for (size_t i = 0; i < n; ++i)
        window[i] = 0.5f - 0.5f * std::cos (twoPi * (float) i / (float) frameSize); // periodic Hann

    fftData.assign (2 * n, 0.0f);
    inputFrame.assign (n, 0.0f);
    outputFrame.assign (n, 0.0f);
    accumulator.assign (n, 0.0f);

    for (auto* v : {&lastPhase, &sumPhase, &magnitude, &trueBin, &synthMagnitude, &synthBin})
        v->assign (bins, 0.0f);
}

void OctaveUp::reset() noexcept
{
    std::fill (inputFrame.begin(), inputFrame.end(), 0.0f);
    std::fill (outputFrame.begin(), outputFrame.end(), 0.0f);
    std::fill (accumulator.begin(), accumulator.end(), 0.0f);
    std::fill (lastPhase.begin(), lastPhase.end(), 0.0f);
    std::fill (sumPhase.begin(), sumPhase.end(), 0.0f);
    writePos = frameSize - hopSize;
    smoothed = 0.0f;
    active = true;
}

float OctaveUp::push (float x) noexcept
{
    if (!active)
        reset();

    inputFrame[(size_t) writePos] = x;
    const float y = outputFrame[(size_t) (writePos - (frameSize - hopSize))];
    smoothed += (y - smoothed) * coefficient;

    if (++writePos >= frameSize)
    {
        writePos = frameSize - hopSize;
        processFrame();
    }

    return smoothed;
}

void OctaveUp::processFrame() noexcept
{
    const int n = frameSize;
    const int hop = hopSize;
    const int bins = n / 2 + 1;
    // Bin k lands on 2k, so only bins up to a quarter of the rate have a target.
    const int sources = n / 4 + 1;
    const float omega = twoPi * (float) hop / (float) n;
    const float binsPerRadian = (float) n / (float) hop / twoPi;
    float* data = fftData.data();

    for (int i = 0; i < n; ++i)
        data[i] = inputFrame[(size_t) i] * window[(size_t) i];

    std::fill (data + n, data + 2 * n, 0.0f);
    fft.forward (data);

    for (int k = 0; k < sources; ++k)
    {
        const float re = data[2 * k];
        const float im = data[2 * k + 1];
        const float phase = std::atan2 (im, re);
        const float d = phase - lastPhase[(size_t) k] - (float) k * omega;
        lastPhase[(size_t) k] = phase;
        magnitude[(size_t) k] = std::sqrt (re * re + im * im);
        trueBin[(size_t) k] = wrapPhase (d) * binsPerRadian + (float) k;
    }

    std::fill (synthMagnitude.begin(), synthMagnitude.end(), 0.0f);
    std::fill (synthBin.begin(), synthBin.end(), 0.0f);

    for (int k = 0; k < sources; ++k)
    {
        synthMagnitude[(size_t) (2 * k)] += magnitude[(size_t) k];
        synthBin[(size_t) (2 * k)] = 2.0f * trueBin[(size_t) k];
    }

    // Only even bins receive anything; odd ones keep a zero phase and magnitude.
    for (int k = 0; k < bins; ++k)
    {
        if ((k & 1) != 0)
        {
            data[2 * k] = data[2 * k + 1] = 0.0f;
            continue;
        }

        const float p = wrapPhase (sumPhase[(size_t) k] + omega * synthBin[(size_t) k]);
        sumPhase[(size_t) k] = p;
        const float m = synthMagnitude[(size_t) k];
        data[2 * k] = m * std::cos (p);
        data[2 * k + 1] = m * std::sin (p);
    }

    // The inverse transform is scaled by 1 / N; a periodic Hann applied twice
    // sums to 0.375 x N / hop over the overlapping frames.
    fft.inverse (data);
    const float scale = 1.0f / (0.375f * (float) n / (float) hop);

    for (int i = 0; i < n; ++i)
        accumulator[(size_t) i] += window[(size_t) i] * data[i] * scale;

    std::copy (accumulator.begin(), accumulator.begin() + hop, outputFrame.begin());
    std::copy (accumulator.begin() + hop, accumulator.begin() + n, accumulator.begin());
    std::fill (accumulator.begin() + (n - hop), accumulator.begin() + n, 0.0f);
    std::copy (inputFrame.begin() + hop, inputFrame.end(), inputFrame.begin());
}
} // namespace torvane::dsp
