#pragma once

#include "dsp/octave_up/RealFft.h"

#include <vector>

namespace torvane::dsp
{
// Phase-vocoder pitch shifter one octave up: every analysis bin is moved to
// twice its index and twice its measured frequency, then resynthesised by
// overlap-add. Mono in, mono out, one sample at a time.
class OctaveUp
{
public:
    // The engine choice is for tests that must cover the built-in transform on any machine.
    explicit OctaveUp (RealFft::Engine engine = RealFft::Engine::fftwWhenAvailable);

    void prepare (double sampleRate);

    // Clears every frame and phase, so the next push starts from silence.
    void reset() noexcept;

    // Marks the effect idle; the next push resets it first.
    void deactivate() noexcept { active = false; }
    bool isActive() const noexcept { return active; }

    float push (float x) noexcept;

    int getFrameSize() const noexcept { return frameSize; }
    int getHopSize() const noexcept { return hopSize; }
    bool isUsingFftw() const noexcept { return fft.isUsingFftw(); }

    // Each hop plays out the oldest hop of the newest frame, so a sound comes
    // out one whole frame (N samples) after it went in.
    int getLatencySamples() const noexcept { return frameSize; }

private:
    void configure (double sampleRate);
    void processFrame() noexcept;

    RealFft::Engine engine;
    int order = 0;
    int frameSize = 0;
    int hopSize = 0;
    RealFft fft;

    std::vector<float> window, synthesisWindow, inputFrame, outputFrame, accumulator;
    // Per source bin k <= N/4; sumPhase[k] belongs to its target bin 2k, the only bins that sound.
    std::vector<float> lastPhase, sumPhase, magnitude, trueBin;

    int writePos = 0;
    float smoothed = 0.0f;
    float coefficient = 0.3f;
    bool active = false;
};
} // namespace torvane::dsp
