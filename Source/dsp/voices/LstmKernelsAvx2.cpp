// Compiled with -mavx2 -mfma and entered only after a run-time check of the processor.
// Keep to intrinsics and helpers with internal linkage here: an inline function from a
// shared header, compiled for AVX2 in this file, could be picked by the linker for the
// whole program and fault on a processor without AVX2. (LstmStepKernel.h is all
// internal; of RationalTanh.h only the constants are used.)
#include "LstmKernels.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

#include "LstmStepKernel.h"

namespace torvane::dsp
{
namespace
{
    struct Avx2
    {
        using Reg = __m256;
        static constexpr int lanes = 8;
        static constexpr bool hoistBroadcasts = false;
        static constexpr int tanhGroup = 4; // best measured on this machine
        static Reg load (const float* p) noexcept { return _mm256_load_ps (p); }
        static void store (float* p, Reg x) noexcept { _mm256_store_ps (p, x); }
        static Reg set1 (float x) noexcept { return _mm256_set1_ps (x); }
        static Reg add (Reg a, Reg b) noexcept { return _mm256_add_ps (a, b); }
        static Reg mul (Reg a, Reg b) noexcept { return _mm256_mul_ps (a, b); }
        static Reg mulAdd (Reg a, Reg b, Reg c) noexcept { return _mm256_fmadd_ps (a, b, c); }
        static Reg min (Reg a, Reg b) noexcept { return _mm256_min_ps (a, b); }
        static Reg max (Reg a, Reg b) noexcept { return _mm256_max_ps (a, b); }
        static Reg div (Reg a, Reg b) noexcept { return _mm256_div_ps (a, b); }

        static float sum (Reg x) noexcept
        {
            __m128 r = _mm_add_ps (_mm256_castps256_ps128 (x), _mm256_extractf128_ps (x, 1));
            r = _mm_add_ps (r, _mm_movehl_ps (r, r));
            return _mm_cvtss_f32 (_mm_add_ss (r, _mm_shuffle_ps (r, r, 1)));
        }
    };
} // namespace

bool lstmAvx2Compiled() noexcept
{
    return true;
}

float lstmStepAvx2Drive (const LstmWeights& w, const float* bias, const float* inputs, LstmState& s) noexcept
{
    return StepKernel<Avx2>::step<1> (w, bias, inputs, s);
}

float lstmStepAvx2Features (const LstmWeights& w, const float* bias, const float* inputs, LstmState& s) noexcept
{
    return StepKernel<Avx2>::step<lstmMaxInputs> (w, bias, inputs, s);
}
} // namespace torvane::dsp

#else
namespace torvane::dsp
{
// Built without AVX2 support: never selected, since the run-time check also asks this file.
bool lstmAvx2Compiled() noexcept
{
    return false;
}

float lstmStepAvx2Drive (const LstmWeights&, const float*, const float*, LstmState&) noexcept
{
    return 0.0f;
}

float lstmStepAvx2Features (const LstmWeights&, const float*, const float*, LstmState&) noexcept
{
    return 0.0f;
}
} // namespace torvane::dsp
#endif
