#pragma once

#include <complex>
#include <vector>

namespace torvane::dsp
{
// A real-input FFT for the audio thread: radix 2, N = 2^order points computed as one complex
// transform of N/2, tables sized in prepare and nothing allocated or locked in a transform
// (FFTW, behind the framework's FFT, can allocate inside its execute). Same layout as the
// framework's real-only transforms: bins 0..N/2 as (re, im) pairs, inverse scaled by 1/N.
class RealFft
{
public:
    /** Sizes the tables for 2^order points (order 2 to 16); not for the audio thread. */
    void prepare (int order);

    int getSize() const noexcept { return n; }

    /** N samples in data[0, N) become bins 0..N/2 in data[0, N + 2). */
    void forward (float* data) noexcept;

    /** Bins 0..N/2 in data[0, N + 2) become N samples in data[0, N). */
    void inverse (float* data) noexcept;

private:
    void transform (std::complex<float>* z) const noexcept;

    int n = 0, m = 0;
    std::vector<std::complex<float>> work, twiddles, split;
    std::vector<int> reversed;
};
} // namespace torvane::dsp
