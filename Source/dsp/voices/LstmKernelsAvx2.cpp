// Compiled with -mavx2 -mfma and entered only after a run-time check of the processor.
// Keep to intrinsics and file-local helpers here: an inline function from a shared
// header, compiled for AVX2 in this file, could be picked by the linker for the whole
// program and fault on a processor without AVX2. (RationalTanh.h is included for its
// constants only.)

#include "LstmKernels.h"
#include "RationalTanh.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

namespace torvane::dsp
{
namespace
{
constexpr int H = lstmHiddenSize;
constexpr int G = lstmGateRows;
constexpr int vectors = G / 8;

static inline __m256 tanh8 (__m256 x) noexcept
{
    x = _mm256_min_ps (_mm256_max_ps (x, _mm256_set1_ps (-rational::tanhClamp)), _mm256_set1_ps (rational::tanhClamp));
    const __m256 x2 = _mm256_mul_ps (x, x);

    __m256 p = _mm256_set1_ps (rational::tanhNumerator[0]);
    for (int i = 1; i < 7; ++i)
        p = _mm256_fmadd_ps (p, x2, _mm256_set1_ps (rational::tanhNumerator[i]));
    p = _mm256_mul_ps (x, p);

    __m256 q = _mm256_set1_ps (rational::tanhDenominator[0]);
    for (int i = 1; i < 4; ++i)
        q = _mm256_fmadd_ps (q, x2, _mm256_set1_ps (rational::tanhDenominator[i]));

    return _mm256_div_ps (p, q);
}

static inline __m256 sigmoid8 (__m256 x) noexcept
{
    const __m256 half = _mm256_set1_ps (0.5f);
    return _mm256_fmadd_ps (half, tanh8 (_mm256_mul_ps (half, x)), half);
}

// All 96 gate rows live in twelve ymm accumulators for the whole product.
template <int NumInputs>
static inline float step (const LstmWeights& w, const float* bias, const float* inputs, LstmState& s) noexcept
{
    alignas (32) float z[G];
    __m256 acc[vectors];

    for (int v = 0; v < vectors; ++v)
    {
        __m256 a = _mm256_fmadd_ps (_mm256_load_ps (w.input[0] + 8 * v), _mm256_set1_ps (inputs[0]),
                                    _mm256_load_ps (bias + 8 * v));
        for (int i = 1; i < NumInputs; ++i)
            a = _mm256_fmadd_ps (_mm256_load_ps (w.input[i] + 8 * v), _mm256_set1_ps (inputs[i]), a);
        acc[v] = a;
    }

    for (int j = 0; j < H; ++j)
    {
        const __m256 h = _mm256_broadcast_ss (s.hidden + j);
        for (int v = 0; v < vectors; ++v)
            acc[v] = _mm256_fmadd_ps (_mm256_load_ps (w.recurrent[j] + 8 * v), h, acc[v]);
    }

    for (int v = 0; v < vectors; ++v)
        _mm256_store_ps (z + 8 * v, acc[v]);

    __m256 y = _mm256_setzero_ps();
    for (int u = 0; u < H; u += 8)
    {
        const __m256 i = sigmoid8 (_mm256_load_ps (z + u));
        const __m256 f = sigmoid8 (_mm256_load_ps (z + H + u));
        const __m256 g = tanh8 (_mm256_load_ps (z + 2 * H + u));
        const __m256 o = sigmoid8 (_mm256_load_ps (z + 3 * H + u));
        const __m256 c = _mm256_fmadd_ps (f, _mm256_load_ps (s.cell + u), _mm256_mul_ps (i, g));
        const __m256 h = _mm256_mul_ps (o, tanh8 (c));
        _mm256_store_ps (s.cell + u, c);
        _mm256_store_ps (s.hidden + u, h);
        y = _mm256_fmadd_ps (_mm256_load_ps (w.output + u), h, y);
    }

    __m128 r = _mm_add_ps (_mm256_castps256_ps128 (y), _mm256_extractf128_ps (y, 1));
    r = _mm_add_ps (r, _mm_movehl_ps (r, r));
    r = _mm_add_ss (r, _mm_shuffle_ps (r, r, 1));
    return _mm_cvtss_f32 (r) + w.outputBias;
}
} // namespace

bool lstmAvx2Compiled() noexcept
{
    return true;
}

float lstmStepAvx2Drive (const LstmWeights& w, const float* bias, const float* inputs, LstmState& s) noexcept
{
    return step<1> (w, bias, inputs, s);
}

float lstmStepAvx2Features (const LstmWeights& w, const float* bias, const float* inputs, LstmState& s) noexcept
{
    return step<lstmMaxInputs> (w, bias, inputs, s);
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
