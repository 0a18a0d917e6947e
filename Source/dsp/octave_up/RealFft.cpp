#include "dsp/octave_up/RealFft.h"

#include "dsp/common/SimdLanes.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <mutex>

#if defined(__linux__) || defined(__APPLE__) || defined(__FreeBSD__)
#include <dlfcn.h>
#define TORVANE_CAN_LOAD_FFTW 1
#else
#define TORVANE_CAN_LOAD_FFTW 0
#endif

namespace torvane::dsp
{
namespace
{
    // The few entry points used, with fftwf_complex* passed as float*.
    struct FftwApi
    {
        void* (*planRealToComplex) (int n, float* in, float* out, unsigned flags) = nullptr;
        void* (*planComplexToReal) (int n, float* in, float* out, unsigned flags) = nullptr;
        void (*execute) (void* plan) = nullptr;
        void (*destroy) (void* plan) = nullptr;
    };

    // FFTW_ESTIMATE: planning takes microseconds, leaves the buffers alone and always
    // picks the same plan, so renders are repeatable; measuring would gain little here
    // and cost the first prepare of each size half a second.
    constexpr unsigned planRigour = 1U << 6;

    // FFTW's planner is not thread-safe; every plan and destroy in the process goes through this.
    std::mutex& plannerMutex()
    {
        static std::mutex mutex;
        return mutex;
    }

    template <typename Function>
    bool resolve (void* library, const char* name, Function& function)
    {
#if TORVANE_CAN_LOAD_FFTW
        function = reinterpret_cast<Function> (dlsym (library, name));
#endif
        return function != nullptr;
    }

    // With plannerMutex held. The library stays loaded for the life of the
    // process: other instances' plans live in it.
    const FftwApi* loadFftw()
    {
        static FftwApi api;
        static bool attempted = false;

#if TORVANE_CAN_LOAD_FFTW
        if (!attempted)
        {
            attempted = true;
#if defined(__APPLE__)
            const char* const names[] = {"libfftw3f.3.dylib", "libfftw3f.dylib"};
#else
            // A user's machine has the runtime package's versioned name; the bare name only comes with the headers.
            const char* const names[] = {"libfftw3f.so.3", "libfftw3f.so"};
#endif
            for (const auto* name : names)
            {
                auto* library = dlopen (name, RTLD_NOW | RTLD_LOCAL);
                if (library == nullptr)
                    continue;

                FftwApi candidate;
                if (resolve (library, "fftwf_plan_dft_r2c_1d", candidate.planRealToComplex) &&
                    resolve (library, "fftwf_plan_dft_c2r_1d", candidate.planComplexToReal) &&
                    resolve (library, "fftwf_execute", candidate.execute) &&
                    resolve (library, "fftwf_destroy_plan", candidate.destroy))
                {
                    api = candidate;
                    break;
                }
                dlclose (library);
            }
        }
#else
        attempted = true;
#endif
        return api.execute != nullptr ? &api : nullptr;
    }

    float* alignTo64 (float* p) noexcept
    {
        const auto address = reinterpret_cast<std::uintptr_t> (p);
        return p + ((64 - address % 64) % 64) / sizeof (float);
    }
} // namespace

RealFft::~RealFft()
{
    releasePlans();
}

bool RealFft::isFftwAvailable()
{
    const std::lock_guard<std::mutex> lock (plannerMutex());
    return loadFftw() != nullptr;
}

void RealFft::releasePlans() noexcept
{
    if (forwardPlan == nullptr && inversePlan == nullptr)
        return;

    const std::lock_guard<std::mutex> lock (plannerMutex());
    const auto* api = loadFftw();
    for (auto* plan : {forwardPlan, inversePlan})
        if (plan != nullptr)
            api->destroy (plan);

    forwardPlan = inversePlan = nullptr;
    executePlan = nullptr;
}

void RealFft::prepare (int newOrder, Engine newEngine)
{
    assert (newOrder >= 3 && newOrder <= 20);

    if (newOrder == order && newEngine == engine && time != nullptr)
        return;

    releasePlans();
    order = newOrder;
    size = 1 << order;
    engine = newEngine;

    // Time data, then the spectrum at the next 64-byte boundary, plus room to align the start.
    const auto timeFloats = ((size_t) size + 15) / 16 * 16;
    storage.assign (timeFloats + (size_t) size + 2 + 16, 0.0f);
    time = alignTo64 (storage.data());
    spectrum = time + timeFloats;

    if (engine == Engine::fftwWhenAvailable)
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        if (const auto* api = loadFftw())
        {
            forwardPlan = api->planRealToComplex (size, time, spectrum, planRigour);
            inversePlan = api->planComplexToReal (size, spectrum, time, planRigour);
            executePlan = api->execute;

            if (forwardPlan == nullptr || inversePlan == nullptr)
            {
                for (auto* plan : {forwardPlan, inversePlan})
                    if (plan != nullptr)
                        api->destroy (plan);
                forwardPlan = inversePlan = nullptr;
                executePlan = nullptr;
            }
        }
    }

    if (!isUsingFftw())
        prepareBuiltIn();
}

void RealFft::prepareBuiltIn()
{
    const int half = size / 2;
    constexpr double twoPi = 6.283185307179586476925;

    workRe.assign ((size_t) half, 0.0f);
    workIm.assign ((size_t) half, 0.0f);

    int bits = 0;
    while ((1 << bits) < half)
        ++bits;
    bitReversed.resize ((size_t) half);
    for (int i = 0; i < half; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        bitReversed[(size_t) i] = r;
    }

    // e^(-2 pi i j / 2h) for each stage's half-length h.
    stageCos.assign ((size_t) half, 0.0f);
    stageSin.assign ((size_t) half, 0.0f);
    for (int h = 1; h < half; h *= 2)
        for (int j = 0; j < h; ++j)
        {
            const double angle = twoPi * j / (2.0 * h);
            stageCos[(size_t) (h + j)] = (float) std::cos (angle);
            stageSin[(size_t) (h + j)] = (float) -std::sin (angle);
        }

    splitCos.resize ((size_t) half);
    splitSin.resize ((size_t) half);
    for (int k = 0; k < half; ++k)
    {
        const double angle = twoPi * k / size;
        splitCos[(size_t) k] = (float) std::cos (angle);
        splitSin[(size_t) k] = (float) std::sin (angle);
    }
}

// Decimation in time on bit-reversed input, natural-order output, unscaled.
void RealFft::complexTransform (float* re, float* im) const noexcept
{
    const int m = size / 2;

    // The first two stages need no twiddles: one radix-4 pass.
    for (int b = 0; b < m; b += 4)
    {
        const float r0 = re[b] + re[b + 1], i0 = im[b] + im[b + 1];
        const float r1 = re[b] - re[b + 1], i1 = im[b] - im[b + 1];
        const float r2 = re[b + 2] + re[b + 3], i2 = im[b + 2] + im[b + 3];
        const float r3 = re[b + 2] - re[b + 3], i3 = im[b + 2] - im[b + 3];
        re[b] = r0 + r2;
        im[b] = i0 + i2;
        re[b + 2] = r0 - r2;
        im[b + 2] = i0 - i2;
        // (r3, i3) times -i
        re[b + 1] = r1 + i3;
        im[b + 1] = i1 - r3;
        re[b + 3] = r1 - i3;
        im[b + 3] = i1 + r3;
    }

    // Later stages run whole lanes: every half-length from 4 on is a multiple of the lane count.
    using simd::FloatLanes;
    for (int h = 4; h < m; h *= 2)
    {
        const float* wr = stageCos.data() + h;
        const float* wi = stageSin.data() + h;
        for (int b = 0; b < m; b += 2 * h)
            for (int j = b; j < b + h; j += simd::laneCount)
            {
                const auto cr = simd::load<FloatLanes> (wr + (j - b)), ci = simd::load<FloatLanes> (wi + (j - b));
                const auto ur = simd::load<FloatLanes> (re + j), ui = simd::load<FloatLanes> (im + j);
                const auto vr = simd::load<FloatLanes> (re + j + h), vi = simd::load<FloatLanes> (im + j + h);
                const auto tr = cr * vr - ci * vi;
                const auto ti = cr * vi + ci * vr;
                simd::store (re + j, ur + tr);
                simd::store (im + j, ui + ti);
                simd::store (re + j + h, ur - tr);
                simd::store (im + j + h, ui - ti);
            }
    }
}

void RealFft::forward() noexcept
{
    if (executePlan != nullptr)
    {
        executePlan (forwardPlan);
        return;
    }

    // Even samples as the real part and odd ones as the imaginary part of one
    // half-length complex transform Z; then X[k] = E[k] + e^(-2 pi i k / N) O[k]
    // with E[k] = (Z[k] + Z*[M - k]) / 2 and O[k] = -i (Z[k] - Z*[M - k]) / 2.
    const int m = size / 2;
    float* re = workRe.data();
    float* im = workIm.data();
    for (int j = 0; j < m; ++j)
    {
        const int n = bitReversed[(size_t) j];
        re[j] = time[2 * n];
        im[j] = time[2 * n + 1];
    }

    complexTransform (re, im);

    spectrum[0] = re[0] + im[0];
    spectrum[1] = 0.0f;
    spectrum[size] = re[0] - im[0];
    spectrum[size + 1] = 0.0f;

    for (int k = 1; k < m; ++k)
    {
        const float ar = re[k], ai = im[k], br = re[m - k], bi = im[m - k];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
        const float oddRe = 0.5f * (ai + bi), oddIm = 0.5f * (br - ar);
        const float c = splitCos[(size_t) k], s = splitSin[(size_t) k];
        spectrum[2 * k] = er + c * oddRe + s * oddIm;
        spectrum[2 * k + 1] = ei + c * oddIm - s * oddRe;
    }
}

void RealFft::inverse() noexcept
{
    if (executePlan != nullptr)
    {
        executePlan (inversePlan);
        return;
    }

    // The forward steps undone: 2 Z[k] = F + i e^(2 pi i k / N) G with
    // F = X[k] + X*[M - k] and G = X[k] - X*[M - k]; the inverse complex
    // transform is the forward one with real and imaginary parts swapped on
    // the way in and out. Bit reversal happens on the way in.
    const int m = size / 2;
    float* re = workRe.data();
    float* im = workIm.data();

    const float dc = spectrum[0], nyquist = spectrum[size];
    re[0] = dc - nyquist; // swapped: imaginary part
    im[0] = dc + nyquist;

    for (int k = 1; k < m; ++k)
    {
        const float ar = spectrum[2 * k], ai = spectrum[2 * k + 1];
        const float br = spectrum[2 * (m - k)], bi = spectrum[2 * (m - k) + 1];
        const float fr = ar + br, fi = ai - bi;
        const float gr = ar - br, gi = ai + bi;
        const float c = splitCos[(size_t) k], s = splitSin[(size_t) k];
        const float hr = c * gr - s * gi, hi = c * gi + s * gr;
        const int j = bitReversed[(size_t) k];
        re[j] = fi + hr;
        im[j] = fr - hi;
    }

    complexTransform (re, im);

    for (int n = 0; n < m; ++n)
    {
        time[2 * n] = im[n];
        time[2 * n + 1] = re[n];
    }
}
} // namespace torvane::dsp
