/*
 * Computes real spectra and their inverse by packing N samples into N/2 complex values. Both
 * directions fill the shared work buffer, run the same in-place complex transform on it and use
 * the split factors to convert between packed and real bins. prepare must run first because it
 * sizes work and the tables, and sharing work means one instance cannot run two transforms at
 * once.
 */
#include "RealFft.h"

#include <cmath>

namespace torvane::dsp
{
void RealFft::prepare (int order)
{
    n = 1 << order;
    m = n / 2;
    work.assign ((size_t) m, {});

    constexpr double twoPi = 6.283185307179586;
    twiddles.resize ((size_t) m / 2);
    for (int j = 0; j < m / 2; ++j)
        twiddles[(size_t) j] = std::polar (1.0, -twoPi * j / m);

    // e^(-2 pi i k / N) joins the transforms of the even and the odd samples.
    split.resize ((size_t) m + 1);
    for (int k = 0; k <= m; ++k)
        split[(size_t) k] = std::polar (1.0, -twoPi * k / n);

    reversed.resize ((size_t) m);
    const int bits = order - 1;
    for (int j = 0; j < m; ++j)
    {
        // Mirrors the bits of j: with order 4 there are 3 bits, so j = 1 (001) maps to 4 (100).
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((j >> b) & 1) << (bits - 1 - b);
        reversed[(size_t) j] = r;
    }
}

void RealFft::transform (std::complex<float>* z) const noexcept
{
    for (int j = 0; j < m; ++j)
        if (const auto r = reversed[(size_t) j]; r > j)
            std::swap (z[j], z[r]);

    for (int length = 2; length <= m; length <<= 1)
    {
        const int half = length / 2;
        // The table covers the full length m, so shorter stages stride through it: m = 8 with
        // length = 4 uses entries 0 and 2.
        const int step = m / length;
        for (int start = 0; start < m; start += length)
        {
            for (int j = 0; j < half; ++j)
            {
                const auto u = z[start + j];
                const auto v = z[start + j + half] * twiddles[(size_t) (j * step)];
                z[start + j] = u + v;
                z[start + j + half] = u - v;
            }
        }
    }
}

void RealFft::forward (float* data) noexcept
{
    // The even samples as real parts and the odd ones as imaginary parts: one transform of N/2.
    for (int j = 0; j < m; ++j)
        work[(size_t) j] = {data[2 * j], data[2 * j + 1]};
    transform (work.data());

    for (int k = 0; k <= m; ++k)
    {
        // Bins 0 and m both come from work[0], hence the modulo. There split is 1 and -1, so they
        // become re + im and re - im.
        const auto z = work[(size_t) (k % m)];
        const auto mirror = std::conj (work[(size_t) ((m - k) % m)]);
        const auto even = 0.5f * (z + mirror);
        const auto odd = std::complex<float> (0.0f, -0.5f) * (z - mirror);
        const auto x = even + split[(size_t) k] * odd;
        data[2 * k] = x.real();
        data[2 * k + 1] = x.imag();
    }
}

void RealFft::inverse (float* data) noexcept
{
    for (int k = 0; k < m; ++k)
    {
        const std::complex<float> x (data[2 * k], data[2 * k + 1]);
        const auto mirror = std::conj (std::complex<float> (data[2 * (m - k)], data[2 * (m - k) + 1]));
        const auto even = 0.5f * (x + mirror);
        const auto odd = 0.5f * (x - mirror) * std::conj (split[(size_t) k]);
        // The inverse through the forward transform: conjugate in and out.
        work[(size_t) k] = std::conj (even + std::complex<float> (0.0f, 1.0f) * odd);
    }
    transform (work.data());

    // The complex transform has m points, so 1 / m undoes its gain, not 1 / N.
    const auto scale = 1.0f / (float) m;
    for (int j = 0; j < m; ++j)
    {
        data[2 * j] = work[(size_t) j].real() * scale;
        data[2 * j + 1] = -work[(size_t) j].imag() * scale;
    }
}
} // namespace torvane::dsp
