// Compiled with -mavx512f -mavx512vl -mavx512dq -mavx2 -mfma and entered only after a
// run-time check of the processor; the same rules as LstmKernelsAvx2.cpp (intrinsics and
// internal helpers only).
//
// Sixteen gate rows per register: the 96 rows fit six accumulators, so the recurrent sum
// runs in one pass with each hidden value broadcast once. Every lane does the same
// operations in the same order as the AVX2 step, and the 24 units (not a multiple of
// sixteen) run eight at a time exactly as there, so both paths give the same bits.
#include "LstmKernels.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

#include "dsp/common/RationalTanh.h"

// GCC 12's own min/max intrinsics start from a self-initialised "undefined" register and
// warn about it wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace torvane::dsp
{
namespace
{
    constexpr int H = lstmHiddenSize;
    constexpr int G = lstmGateRows;
    constexpr int gateVectors = G / 16;
    static_assert (G % 16 == 0 && H % 8 == 0);

    template <typename Reg, typename Ops>
    inline void rationalTanh (Reg* x, int n) noexcept
    {
        Reg x2[8], p[8];
        for (int i = 0; i < n; ++i)
        {
            x[i] = Ops::min (Ops::max (x[i], Ops::set1 (-rational::tanhClamp)), Ops::set1 (rational::tanhClamp));
            x2[i] = Ops::mul (x[i], x[i]);
            p[i] = Ops::set1 (rational::tanhNumerator[0]);
        }
        for (int c = 1; c < 7; ++c)
            for (int i = 0; i < n; ++i)
                p[i] = Ops::mulAdd (p[i], x2[i], Ops::set1 (rational::tanhNumerator[c]));
        for (int i = 0; i < n; ++i)
        {
            p[i] = Ops::mul (x[i], p[i]);
            x[i] = Ops::set1 (rational::tanhDenominator[0]);
        }
        for (int c = 1; c < 4; ++c)
            for (int i = 0; i < n; ++i)
                x[i] = Ops::mulAdd (x[i], x2[i], Ops::set1 (rational::tanhDenominator[c]));
        for (int i = 0; i < n; ++i)
            x[i] = Ops::div (p[i], x[i]);
    }

    struct Ops512
    {
        static __m512 set1 (float v) noexcept { return _mm512_set1_ps (v); }
        static __m512 mul (__m512 a, __m512 b) noexcept { return _mm512_mul_ps (a, b); }
        static __m512 mulAdd (__m512 a, __m512 b, __m512 c) noexcept { return _mm512_fmadd_ps (a, b, c); }
        static __m512 min (__m512 a, __m512 b) noexcept { return _mm512_min_ps (a, b); }
        static __m512 max (__m512 a, __m512 b) noexcept { return _mm512_max_ps (a, b); }
        static __m512 div (__m512 a, __m512 b) noexcept { return _mm512_div_ps (a, b); }
    };

    struct Ops256
    {
        static __m256 set1 (float v) noexcept { return _mm256_set1_ps (v); }
        static __m256 add (__m256 a, __m256 b) noexcept { return _mm256_add_ps (a, b); }
        static __m256 mul (__m256 a, __m256 b) noexcept { return _mm256_mul_ps (a, b); }
        static __m256 mulAdd (__m256 a, __m256 b, __m256 c) noexcept { return _mm256_fmadd_ps (a, b, c); }
        static __m256 min (__m256 a, __m256 b) noexcept { return _mm256_min_ps (a, b); }
        static __m256 max (__m256 a, __m256 b) noexcept { return _mm256_max_ps (a, b); }
        static __m256 div (__m256 a, __m256 b) noexcept { return _mm256_div_ps (a, b); }
    };

    // 0.5 for the sigmoid rows (i, f, o), 1 for the cell candidate rows.
    struct GateScale
    {
        alignas (64) float values[G];
        constexpr GateScale()
            : values()
        {
            for (int k = 0; k < G; ++k)
                values[k] = k >= 2 * H && k < 3 * H ? 1.0f : 0.5f;
        }
    };
    constexpr GateScale gateScale;

    template <int NumInputs>
    float step (const LstmWeights& w, const float* bias, const float* inputs, LstmState& s) noexcept
    {
        alignas (64) float z[G];
        __m512 acc[gateVectors];
        for (int v = 0; v < gateVectors; ++v)
        {
            const int k = v * 16;
            acc[v] = _mm512_fmadd_ps (_mm512_loadu_ps (w.input[0] + k), _mm512_set1_ps (inputs[0]),
                                      _mm512_loadu_ps (bias + k));
            for (int i = 1; i < NumInputs; ++i)
                acc[v] = _mm512_fmadd_ps (_mm512_loadu_ps (w.input[i] + k), _mm512_set1_ps (inputs[i]), acc[v]);
        }
        for (int j = 0; j < H; ++j)
        {
            const __m512 h = _mm512_set1_ps (s.hidden[j]);
            const float* row = w.recurrent[j];
            for (int v = 0; v < gateVectors; ++v)
                acc[v] = _mm512_fmadd_ps (_mm512_loadu_ps (row + v * 16), h, acc[v]);
        }
        for (int v = 0; v < gateVectors; ++v)
            acc[v] = _mm512_mul_ps (acc[v], _mm512_load_ps (gateScale.values + v * 16));
        rationalTanh<__m512, Ops512> (acc, gateVectors);
        for (int v = 0; v < gateVectors; ++v)
            _mm512_store_ps (z + v * 16, acc[v]);

        constexpr int unitVectors = H / 8;
        const __m256 half = _mm256_set1_ps (0.5f);
        __m256 cell[unitVectors];
        for (int v = 0; v < unitVectors; ++v)
        {
            const int u = v * 8;
            const __m256 i = Ops256::add (Ops256::mul (half, _mm256_load_ps (z + u)), half);
            const __m256 f = Ops256::add (Ops256::mul (half, _mm256_load_ps (z + H + u)), half);
            const __m256 g = _mm256_load_ps (z + 2 * H + u);
            cell[v] = Ops256::add (Ops256::mul (f, _mm256_load_ps (s.cell + u)), Ops256::mul (i, g));
            _mm256_store_ps (s.cell + u, cell[v]);
        }

        rationalTanh<__m256, Ops256> (cell, unitVectors);
        __m256 y = _mm256_setzero_ps();
        for (int v = 0; v < unitVectors; ++v)
        {
            const int u = v * 8;
            const __m256 o = Ops256::add (Ops256::mul (half, _mm256_load_ps (z + 3 * H + u)), half);
            const __m256 h = Ops256::mul (o, cell[v]);
            _mm256_store_ps (s.hidden + u, h);
            y = _mm256_fmadd_ps (_mm256_load_ps (w.output + u), h, y);
        }

        __m128 r = _mm_add_ps (_mm256_castps256_ps128 (y), _mm256_extractf128_ps (y, 1));
        r = _mm_add_ps (r, _mm_movehl_ps (r, r));
        return _mm_cvtss_f32 (_mm_add_ss (r, _mm_shuffle_ps (r, r, 1))) + w.outputBias;
    }
} // namespace

bool lstmAvx512Compiled() noexcept
{
    return true;
}

float lstmStepAvx512Drive (const LstmWeights& w, const float* bias, const float* inputs, LstmState& s) noexcept
{
    return step<1> (w, bias, inputs, s);
}

float lstmStepAvx512Features (const LstmWeights& w, const float* bias, const float* inputs, LstmState& s) noexcept
{
    return step<lstmMaxInputs> (w, bias, inputs, s);
}
} // namespace torvane::dsp

#else
namespace torvane::dsp
{
// Built without AVX-512 support: never selected, since the run-time check also asks this file.
bool lstmAvx512Compiled() noexcept
{
    return false;
}

float lstmStepAvx512Drive (const LstmWeights&, const float*, const float*, LstmState&) noexcept
{
    return 0.0f;
}

float lstmStepAvx512Features (const LstmWeights&, const float*, const float*, LstmState&) noexcept
{
    return 0.0f;
}
} // namespace torvane::dsp
#endif
