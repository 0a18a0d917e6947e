#pragma once

#include "RealFft.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace torvane::dsp
{
// Phase-vocoder pitch shifter one octave up: every analysis bin is moved to
// twice its index and twice its measured frequency, then resynthesised by
// overlap-add. Mono in, mono out, one sample at a time.
class OctaveUp
{
public:
    OctaveUp();

    void prepare (double sampleRate);

    // Clears every frame and phase, so the next push starts from silence.
    void reset() noexcept;

    // Marks the effect idle; the next push resets it first.
    void deactivate() noexcept { active = false; }
    bool isActive() const noexcept { return active; }

    float push (float x) noexcept;

    int getFrameSize() const noexcept { return frameSize; }
    int getHopSize() const noexcept { return hopSize; }

    // Each hop plays out the oldest hop of the newest frame, so a sound comes
    // out one whole frame (N samples) after it went in.
    int getLatencySamples() const noexcept { return frameSize; }

private:
    void configure (double sampleRate);
    void processFrame() noexcept;

    int order = 0;
    int frameSize = 0;
    int hopSize = 0;
    RealFft fft;

    std::vector<float> window, fftData, inputFrame, outputFrame, accumulator;
    std::vector<float> lastPhase, sumPhase, magnitude, trueBin, synthMagnitude, synthBin;

    int writePos = 0;
    float smoothed = 0.0f;
    float coefficient = 0.3f;
    bool active = false;
};
} // namespace torvane::dsp
