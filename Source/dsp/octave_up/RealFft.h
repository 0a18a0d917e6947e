#pragma once

#include <vector>

namespace torvane::dsp
{
/** Real-input FFT of one power-of-two size on buffers it owns.

    Uses FFTW's single-precision library when the system has it (the runtime
    package, "libfftw3f.so.3", is enough), loaded on the first prepare;
    otherwise a radix-2 transform of its own. Both are lock-free and
    allocation-free in forward() and inverse(); prepare() allocates and plans
    and belongs off the audio thread.

    Spectrum layout: bins 0..N/2 as (re, im) pairs, N + 2 floats. Neither
    direction is scaled: inverse (forward (x)) = N x. The imaginary parts of
    bins 0 and N/2 are ignored by inverse(). */
class RealFft
{
public:
    enum class Engine
    {
        fftwWhenAvailable,
        builtIn
    };

    RealFft() = default;
    ~RealFft();
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;

    // Size 2^order, 3 <= order <= 20. Repeating the same order and engine does nothing.
    void prepare (int order, Engine engine = Engine::fftwWhenAvailable);

    int getSize() const noexcept { return size; }
    bool isUsingFftw() const noexcept { return forwardPlan != nullptr; }

    // N floats, 64-byte aligned.
    float* getTimeData() noexcept { return time; }
    // N + 2 floats, 64-byte aligned.
    float* getSpectrumData() noexcept { return spectrum; }

    // Time data to spectrum; the time data is left as it was.
    void forward() noexcept;
    // Spectrum to time data; the spectrum is overwritten.
    void inverse() noexcept;

    // Whether FFTW's library could be loaded in this process.
    static bool isFftwAvailable();

private:
    void releasePlans() noexcept;
    void prepareBuiltIn();
    void complexTransform (float* re, float* im) const noexcept;

    int order = 0;
    int size = 0;
    Engine engine = Engine::fftwWhenAvailable;
    std::vector<float> storage;
    float* time = nullptr;
    float* spectrum = nullptr;

    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
    void (*executePlan) (void*) = nullptr;

    // The built-in transform: an N/2-point complex FFT on split halves, with
    // every table made in prepare.
    std::vector<float> workRe, workIm;
    std::vector<float> stageCos, stageSin; // stage of half-length h at [h, 2h)
    std::vector<float> splitCos, splitSin; // cos and sin of 2 pi k / N, k < N/2
    std::vector<int> bitReversed;
};
} // namespace torvane::dsp
