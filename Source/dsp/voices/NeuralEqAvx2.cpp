// Compiled with -mavx2 -mfma and entered only after a run-time check of the processor;
// intrinsics only (see LstmKernelsAvx2.cpp). No contraction into fused multiply-adds:
// these give the baseline code's bits.
#pragma GCC optimize("fp-contract=off")

#include "NeuralEqKernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace torvane::dsp
{
namespace
{
    constexpr float energyCoefficient = 0.00226505f;
    constexpr float smoothingCoefficient = 0.0226f;

    // One register of filter lanes: transposed direct form II, the baseline's operations.
    __m256d filterLanes (const NeuralEqLaneCoefficients& c, NeuralEqSampleState& s, int first, __m256d in) noexcept
    {
        const __m256d out =
            _mm256_add_pd (_mm256_mul_pd (_mm256_load_pd (c.b0 + first), in), _mm256_load_pd (s.s1 + first));
        _mm256_store_pd (s.s1 + first, _mm256_sub_pd (_mm256_load_pd (s.s2 + first),
                                                      _mm256_mul_pd (_mm256_load_pd (c.a1 + first), out)));
        _mm256_store_pd (s.s2 + first, _mm256_sub_pd (_mm256_mul_pd (_mm256_load_pd (c.minusB0 + first), in),
                                                      _mm256_mul_pd (_mm256_load_pd (c.a2 + first), out)));
        return out;
    }

    __m256 toFloats (__m256d low, __m256d high) noexcept
    {
        return _mm256_set_m128 (_mm256_cvtpd_ps (high), _mm256_cvtpd_ps (low));
    }
} // namespace

bool neuralEqAvx2Compiled() noexcept
{
    return true;
}

float neuralEqSampleAvx2 (const NeuralEqLaneCoefficients& c, NeuralEqSampleState& s, float x, float y, float square,
                          float driven) noexcept
{
    // Lanes as NeuralEqSampleState lays them out: input, model output and excitation of
    // bands 0..7 in pairs of registers, band 8's three filters in the last one. Bands 0..2
    // are excited by the square, the rest by the driven input.
    const __m256d xs = _mm256_set1_pd ((double) x), ys = _mm256_set1_pd ((double) y);
    const __m256d dr = _mm256_set1_pd ((double) driven);
    const __m256d lowExcitation = _mm256_set_pd ((double) driven, (double) square, (double) square, (double) square);
    const __m256 inputs = toFloats (filterLanes (c, s, 0, xs), filterLanes (c, s, 4, xs));
    const __m256 outputs = toFloats (filterLanes (c, s, 8, ys), filterLanes (c, s, 12, ys));
    const __m256 excitations = toFloats (filterLanes (c, s, 16, lowExcitation), filterLanes (c, s, 20, dr));
    const __m128 top =
        _mm256_cvtpd_ps (filterLanes (c, s, 24, _mm256_set_pd (0.0, (double) driven, (double) y, (double) x)));

    const __m256 ce = _mm256_set1_ps (energyCoefficient), cs = _mm256_set1_ps (smoothingCoefficient);
    __m256 energy = _mm256_loadu_ps (s.energy);
    energy = _mm256_add_ps (energy, _mm256_mul_ps (_mm256_sub_ps (_mm256_mul_ps (inputs, inputs), energy), ce));
    _mm256_storeu_ps (s.energy, energy);
    __m256 gain = _mm256_loadu_ps (s.gain);
    gain = _mm256_add_ps (gain, _mm256_mul_ps (_mm256_sub_ps (_mm256_loadu_ps (s.targetGain), gain), cs));
    _mm256_storeu_ps (s.gain, gain);
    __m256 injection = _mm256_loadu_ps (s.injection);
    injection =
        _mm256_add_ps (injection, _mm256_mul_ps (_mm256_sub_ps (_mm256_loadu_ps (s.targetInjection), injection), cs));
    _mm256_storeu_ps (s.injection, injection);
    const __m256 terms = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (gain, _mm256_set1_ps (1.0f)), outputs),
                                        _mm256_mul_ps (injection, excitations));

    // Band 8 on its own, in the same operations.
    alignas (16) float last[4];
    _mm_store_ps (last, top);
    s.energy[8] += (last[0] * last[0] - s.energy[8]) * energyCoefficient;
    s.gain[8] += (s.targetGain[8] - s.gain[8]) * smoothingCoefficient;
    s.injection[8] += (s.targetInjection[8] - s.injection[8]) * smoothingCoefficient;

    // The corrections added one band after the other, as the baseline does.
    alignas (32) float t[8];
    _mm256_store_ps (t, terms);
    float result = y;
    for (int k = 0; k < 8; ++k)
        result += t[k];
    return result + ((s.gain[8] - 1.0f) * last[1] + s.injection[8] * last[2]);
}
} // namespace torvane::dsp

#else
namespace torvane::dsp
{
bool neuralEqAvx2Compiled() noexcept
{
    return false;
}
float neuralEqSampleAvx2 (const NeuralEqLaneCoefficients&, NeuralEqSampleState&, float, float y, float, float) noexcept
{
    return y;
}
} // namespace torvane::dsp
#endif
