#include "LstmKernels.h"
#include "RationalTanh.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torvane::dsp
{
namespace
{
constexpr int H = lstmHiddenSize;
constexpr int G = lstmGateRows;

// Gate row blocks.
constexpr int inputGate = 0;
constexpr int forgetGate = H;
constexpr int cellGate = 2 * H;
constexpr int outputGate = 3 * H;

template <int NumInputs>
float lstmStepReference (const LstmWeights& w, const float* bias, const float* inputs, LstmState& s) noexcept
{
    float z[G];
    for (int k = 0; k < G; ++k)
    {
        float a = w.input[0][k] * inputs[0] + bias[k];
        for (int i = 1; i < NumInputs; ++i)
            a = a + w.input[i][k] * inputs[i];
        z[k] = a;
    }

    for (int j = 0; j < H; ++j)
        for (int k = 0; k < G; ++k)
            z[k] = z[k] + w.recurrent[j][k] * s.hidden[j];

    float y = 0.0f;
    for (int u = 0; u < H; ++u)
    {
        const float i = rational::sigmoid (z[inputGate + u]);
        const float f = rational::sigmoid (z[forgetGate + u]);
        const float g = rational::tanh (z[cellGate + u]);
        const float o = rational::sigmoid (z[outputGate + u]);
        s.cell[u] = f * s.cell[u] + i * g;
        s.hidden[u] = o * rational::tanh (s.cell[u]);
        y += w.output[u] * s.hidden[u];
    }
    return y + w.outputBias;
}

#if defined(__SSE2__)
inline __m128 tanh4 (__m128 x) noexcept
{
    x = _mm_min_ps (_mm_max_ps (x, _mm_set1_ps (-rational::tanhClamp)), _mm_set1_ps (rational::tanhClamp));
    const __m128 x2 = _mm_mul_ps (x, x);

    __m128 p = _mm_set1_ps (rational::tanhNumerator[0]);
    for (int i = 1; i < 7; ++i)
        p = _mm_add_ps (_mm_mul_ps (p, x2), _mm_set1_ps (rational::tanhNumerator[i]));
    p = _mm_mul_ps (x, p);

    __m128 q = _mm_set1_ps (rational::tanhDenominator[0]);
    for (int i = 1; i < 4; ++i)
        q = _mm_add_ps (_mm_mul_ps (q, x2), _mm_set1_ps (rational::tanhDenominator[i]));

    return _mm_div_ps (p, q);
}

inline __m128 sigmoid4 (__m128 x) noexcept
{
    const __m128 half = _mm_set1_ps (0.5f);
    return _mm_add_ps (_mm_mul_ps (half, tanh4 (_mm_mul_ps (half, x))), half);
}

// The same order of operations as the reference, four gate rows per register.
// The 96 rows are done in two halves of twelve registers so the accumulators stay
// in the sixteen xmm registers.
template <int NumInputs>
float lstmStepSse2 (const LstmWeights& w, const float* bias, const float* inputs, LstmState& s) noexcept
{
    constexpr int rowsPerHalf = G / 2;
    constexpr int vectorsPerHalf = rowsPerHalf / 4;
    alignas (16) float z[G];

    for (int half = 0; half < 2; ++half)
    {
        const int first = half * rowsPerHalf;
        __m128 acc[vectorsPerHalf];

        for (int v = 0; v < vectorsPerHalf; ++v)
        {
            const int k = first + 4 * v;
            __m128 a =
                _mm_add_ps (_mm_mul_ps (_mm_load_ps (w.input[0] + k), _mm_set1_ps (inputs[0])), _mm_load_ps (bias + k));
            for (int i = 1; i < NumInputs; ++i)
                a = _mm_add_ps (a, _mm_mul_ps (_mm_load_ps (w.input[i] + k), _mm_set1_ps (inputs[i])));
            acc[v] = a;
        }

        for (int j = 0; j < H; ++j)
        {
            const __m128 h = _mm_set1_ps (s.hidden[j]);
            const float* row = w.recurrent[j] + first;
            for (int v = 0; v < vectorsPerHalf; ++v)
                acc[v] = _mm_add_ps (acc[v], _mm_mul_ps (_mm_load_ps (row + 4 * v), h));
        }

        for (int v = 0; v < vectorsPerHalf; ++v)
            _mm_store_ps (z + first + 4 * v, acc[v]);
    }

    __m128 y = _mm_setzero_ps();
    for (int u = 0; u < H; u += 4)
    {
        const __m128 i = sigmoid4 (_mm_load_ps (z + inputGate + u));
        const __m128 f = sigmoid4 (_mm_load_ps (z + forgetGate + u));
        const __m128 g = tanh4 (_mm_load_ps (z + cellGate + u));
        const __m128 o = sigmoid4 (_mm_load_ps (z + outputGate + u));
        const __m128 c = _mm_add_ps (_mm_mul_ps (f, _mm_load_ps (s.cell + u)), _mm_mul_ps (i, g));
        const __m128 h = _mm_mul_ps (o, tanh4 (c));
        _mm_store_ps (s.cell + u, c);
        _mm_store_ps (s.hidden + u, h);
        y = _mm_add_ps (y, _mm_mul_ps (_mm_load_ps (w.output + u), h));
    }

    y = _mm_add_ps (y, _mm_movehl_ps (y, y));
    y = _mm_add_ss (y, _mm_shuffle_ps (y, y, 1));
    return _mm_cvtss_f32 (y) + w.outputBias;
}
#endif

bool cpuHasAvx2() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = lstmAvx2Compiled() && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return has;
#else
    return false;
#endif
}
} // namespace

bool isLstmPathAvailable (LstmPath path) noexcept
{
    switch (path)
    {
        case LstmPath::reference:
            return true;
        case LstmPath::sse2:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        case LstmPath::avx2:
            return cpuHasAvx2();
    }
    return false;
}

LstmPath fastestLstmPath() noexcept
{
    if (isLstmPathAvailable (LstmPath::avx2))
        return LstmPath::avx2;
    if (isLstmPathAvailable (LstmPath::sse2))
        return LstmPath::sse2;
    return LstmPath::reference;
}

LstmStepFn getLstmStep (LstmPath path, int numInputs) noexcept
{
    const bool features = numInputs > 1;

    if (path == LstmPath::avx2 && isLstmPathAvailable (LstmPath::avx2))
        return features ? &lstmStepAvx2Features : &lstmStepAvx2Drive;

#if defined(__SSE2__)
    if (path == LstmPath::sse2)
        return features ? &lstmStepSse2<lstmMaxInputs> : &lstmStepSse2<1>;
#endif

    return features ? &lstmStepReference<lstmMaxInputs> : &lstmStepReference<1>;
}
} // namespace torvane::dsp
