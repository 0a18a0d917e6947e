/*
 * Picks the LSTM step for this processor and holds the scalar and SSE2 versions of it. getLstmStep
 * turns a path and an input count into a plain function pointer; fastestLstmPath supplies the
 * widest path that isLstmPathAvailable accepts. A step computes all gate rows from the old hidden
 * values, then updates the caller's LstmState in place, so calls must follow sample order and each
 * stream needs its own state.
 */
#include "LstmKernels.h"
#include "LstmStepKernel.h"
#include "dsp/common/RationalTanh.h"
#include "dsp/common/CpuFeatures.h"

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
    // With H = 24 the blocks start at rows 0, 24, 48 and 72. The vector kernels use the same
    // offsets, so the weight layout and all kernels must change together.
    constexpr int forgetGate = H;
    constexpr int cellGate = 2 * H;
    constexpr int outputGate = 3 * H;

    template <int NumInputs>
    float lstmStepReference (const LstmWeights& w, const float* bias, const float* inputs, LstmState& s) noexcept
    {
        float z[G];
        for (int k = 0; k < G; ++k)
        {
            // Bias joins the first product and the other inputs follow in order. Float sums depend
            // on order, and the vector kernels add in this one.
            float a = w.input[0][k] * inputs[0] + bias[k];
            for (int i = 1; i < NumInputs; ++i)
                a = a + w.input[i][k] * inputs[i];
            z[k] = a;
        }

        // Must finish for every row before the unit loop below, which overwrites s.hidden.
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
            // The old cell is scaled by the forget gate before the new part is added: f = 0.5,
            // cell = 2, i = 0.25, g = 0.8 gives 1.2. The hidden value then uses this new cell.
            s.cell[u] = f * s.cell[u] + i * g;
            s.hidden[u] = o * rational::tanh (s.cell[u]);
            y += w.output[u] * s.hidden[u];
        }
        return y + w.outputBias;
    }

#if defined(__SSE2__)
    struct Sse2
    {
        using Reg = __m128;
        static constexpr int lanes = 4;
        static constexpr bool hoistBroadcasts = true;
        // Must divide the 24 gate registers (96 rows in lanes of 4), which the kernel asserts.
        static constexpr int tanhGroup = 6; // best measured on this machine
        // Aligned load: the address must be a multiple of 16 bytes, which the kernel's steps of
        // four floats keep within the aligned arrays.
        static Reg load (const float* p) noexcept { return _mm_load_ps (p); }
        static void store (float* p, Reg x) noexcept { _mm_store_ps (p, x); }
        static Reg set1 (float x) noexcept { return _mm_set1_ps (x); }
        static Reg add (Reg a, Reg b) noexcept { return _mm_add_ps (a, b); }
        static Reg mul (Reg a, Reg b) noexcept { return _mm_mul_ps (a, b); }
        static Reg mulAdd (Reg a, Reg b, Reg c) noexcept { return _mm_add_ps (_mm_mul_ps (a, b), c); }
        static Reg min (Reg a, Reg b) noexcept { return _mm_min_ps (a, b); }
        static Reg max (Reg a, Reg b) noexcept { return _mm_max_ps (a, b); }
        static Reg div (Reg a, Reg b) noexcept { return _mm_div_ps (a, b); }

        static float sum (Reg x) noexcept
        {
            // Adds the upper pair to the lower, then the two sums: lanes 1, 2, 3, 4 become 4 and
            // 6, then 10.
            x = _mm_add_ps (x, _mm_movehl_ps (x, x));
            return _mm_cvtss_f32 (_mm_add_ss (x, _mm_shuffle_ps (x, x, 1)));
        }
    };

    // Without FMA the SSE2 step repeats the reference's operations in the same order; only
    // the output layer's sum runs in a different order.
    template <int NumInputs>
    float lstmStepSse2 (const LstmWeights& w, const float* bias, const float* inputs, LstmState& s) noexcept
    {
        return StepKernel<Sse2>::step<NumInputs> (w, bias, inputs, s);
    }
#endif

    bool cpuHasAvx2() noexcept
    {
        // Both tests are needed: without the compiled kernel the step is a stub that returns 0.
        // The result is kept after the first call.
        static const bool has = lstmAvx2Compiled() && cpuHasAvx2Fma();
        return has;
    }

    bool cpuHasAvx512() noexcept
    {
        static const bool has = lstmAvx512Compiled() && cpuHasAvx512Fma();
        return has;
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
        case LstmPath::avx512:
            return cpuHasAvx512();
    }
    return false;
}

LstmPath fastestLstmPath() noexcept
{
    // Widest first; the order of these tests is the preference.
    if (isLstmPathAvailable (LstmPath::avx512))
        return LstmPath::avx512;
    if (isLstmPathAvailable (LstmPath::avx2))
        return LstmPath::avx2;
    if (isLstmPathAvailable (LstmPath::sse2))
        return LstmPath::sse2;
    return LstmPath::reference;
}

LstmStepFn getLstmStep (LstmPath path, int numInputs) noexcept
{
    // Any count above 1 selects the four-input step, which reads inputs[0] to inputs[3].
    const bool features = numInputs > 1;

    // Availability is tested again here, so an unsupported request falls through to the reference
    // step.
    if (path == LstmPath::avx512 && isLstmPathAvailable (LstmPath::avx512))
        return features ? &lstmStepAvx512Features : &lstmStepAvx512Drive;

    if (path == LstmPath::avx2 && isLstmPathAvailable (LstmPath::avx2))
        return features ? &lstmStepAvx2Features : &lstmStepAvx2Drive;

#if defined(__SSE2__)
    if (path == LstmPath::sse2)
        return features ? &lstmStepSse2<lstmMaxInputs> : &lstmStepSse2<1>;
#endif

    return features ? &lstmStepReference<lstmMaxInputs> : &lstmStepReference<1>;
}
} // namespace torvane::dsp
