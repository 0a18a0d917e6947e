#pragma once

// The vectorised LSTM step, written once over a small register abstraction V and
// included by LstmKernels.cpp (SSE2, four lanes) and LstmKernelsAvx2.cpp (AVX2/FMA,
// eight lanes). Everything here has internal linkage, so the two builds of it never
// meet at link time.
//
// V provides: Reg, lanes, hoistBroadcasts, tanhGroup (registers per batched tanh), load,
// store, set1, add, mul, mulAdd (a * b + c), min, max, div and sum (lanes added pairwise).
#include "LstmKernels.h"
#include "dsp/common/RationalTanh.h"

namespace torvane::dsp
{
namespace
{
    // 0.5 for the sigmoid rows (i, f, o), 1 for the cell candidate rows (exact either way).
    struct GateScale
    {
        alignas (32) float values[lstmGateRows];

        constexpr GateScale()
            : values()
        {
            for (int k = 0; k < lstmGateRows; ++k)
                values[k] = k >= 2 * lstmHiddenSize && k < 3 * lstmHiddenSize ? 1.0f : 0.5f;
        }
    };
    constexpr GateScale gateScaleTable;
    constexpr const float* gateScale = gateScaleTable.values;

    template <typename V>
    struct StepKernel
    {
        using Reg = typename V::Reg;
        static constexpr int H = lstmHiddenSize;
        static constexpr int G = lstmGateRows;
        static constexpr int gateVectors = G / V::lanes;
        static constexpr int unitVectors = H / V::lanes;

        // Rational tanh of n independent registers at once: the Horner chains are long and
        // serial, so running several side by side keeps the arithmetic units busy.
        template <int N>
        static inline void tanh (Reg* x) noexcept
        {
            Reg x2[N], p[N];
            for (int i = 0; i < N; ++i)
            {
                x[i] = V::min (V::max (x[i], V::set1 (-rational::tanhClamp)), V::set1 (rational::tanhClamp));
                x2[i] = V::mul (x[i], x[i]);
                p[i] = V::set1 (rational::tanhNumerator[0]);
            }
            for (int c = 1; c < 7; ++c)
                for (int i = 0; i < N; ++i)
                    p[i] = V::mulAdd (p[i], x2[i], V::set1 (rational::tanhNumerator[c]));
            for (int i = 0; i < N; ++i)
            {
                p[i] = V::mul (x[i], p[i]);
                x[i] = V::set1 (rational::tanhDenominator[0]); // x becomes the denominator
            }
            for (int c = 1; c < 4; ++c)
                for (int i = 0; i < N; ++i)
                    x[i] = V::mulAdd (x[i], x2[i], V::set1 (rational::tanhDenominator[c]));
            for (int i = 0; i < N; ++i)
                x[i] = V::div (p[i], x[i]);
        }

        template <int NumInputs>
        static float step (const LstmWeights& w, const float* bias, const float* inputs, LstmState& s) noexcept
        {
            // z = W_x x + bias (+ W_lvl lvl + W_on on + W_sq sq) + U^T hidden, twelve registers
            // of gate rows at a time so the accumulators stay in registers.
            constexpr int perPass = 12;
            alignas (32) float z[G];
            // Broadcast each hidden value once for all passes (a shuffle each on SSE2; AVX2
            // broadcasts straight from memory and would only spill them).
            Reg hidden[H];
            if constexpr (V::hoistBroadcasts)
                for (int j = 0; j < H; ++j)
                    hidden[j] = V::set1 (s.hidden[j]);

            for (int first = 0; first < gateVectors; first += perPass)
            {
                Reg acc[perPass];
                for (int v = 0; v < perPass; ++v)
                {
                    const int k = (first + v) * V::lanes;
                    acc[v] = V::mulAdd (V::load (w.input[0] + k), V::set1 (inputs[0]), V::load (bias + k));
                    for (int i = 1; i < NumInputs; ++i)
                        acc[v] = V::mulAdd (V::load (w.input[i] + k), V::set1 (inputs[i]), acc[v]);
                }
                for (int j = 0; j < H; ++j)
                {
                    const float* row = w.recurrent[j] + first * V::lanes;
                    for (int v = 0; v < perPass; ++v)
                        acc[v] = V::mulAdd (V::load (row + v * V::lanes),
                                            V::hoistBroadcasts ? hidden[j] : V::set1 (s.hidden[j]), acc[v]);
                }
                for (int v = 0; v < perPass; ++v)
                    V::store (z + (first + v) * V::lanes, acc[v]);
            }

            // tanh of every gate row, halved first for the sigmoid rows (i, f, o):
            // sigmoid(x) = 0.5 tanh(0.5 x) + 0.5.
            constexpr int group = V::tanhGroup;
            static_assert (gateVectors % group == 0);
            for (int first = 0; first < gateVectors; first += group)
            {
                Reg t[group];
                for (int v = 0; v < group; ++v)
                {
                    const int row = (first + v) * V::lanes;
                    t[v] = V::mul (V::load (z + row), V::load (gateScale + row));
                }
                tanh<group> (t);
                for (int v = 0; v < group; ++v)
                    V::store (z + (first + v) * V::lanes, t[v]);
            }

            const Reg half = V::set1 (0.5f);
            Reg cell[unitVectors];
            for (int v = 0; v < unitVectors; ++v)
            {
                const int u = v * V::lanes;
                const Reg i = V::add (V::mul (half, V::load (z + u)), half);
                const Reg f = V::add (V::mul (half, V::load (z + H + u)), half);
                const Reg g = V::load (z + 2 * H + u);
                cell[v] = V::add (V::mul (f, V::load (s.cell + u)), V::mul (i, g));
                V::store (s.cell + u, cell[v]);
            }

            constexpr int cellGroup = unitVectors;
            Reg y = V::set1 (0.0f);
            for (int first = 0; first < unitVectors; first += cellGroup)
            {
                tanh<cellGroup> (cell + first);
                for (int v = first; v < first + cellGroup; ++v)
                {
                    const int u = v * V::lanes;
                    const Reg o = V::add (V::mul (half, V::load (z + 3 * H + u)), half);
                    const Reg h = V::mul (o, cell[v]);
                    V::store (s.hidden + u, h);
                    y = V::mulAdd (V::load (w.output + u), h, y);
                }
            }
            return V::sum (y) + w.outputBias;
        }
    };
} // namespace
} // namespace torvane::dsp
