#pragma once

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define TORVANE_SSE2_LANES 1
#include <emmintrin.h>
#else
#define TORVANE_SSE2_LANES 0
#endif

// A handful of element-wise operations written once for plain floats and once for
// four SSE2 lanes, so a per-element kernel is a template that runs on either and
// gives the same bits on both: divide and square root are correctly rounded, and
// a target without FMA leaves nothing to contract. Every x86-64 processor has SSE2;
// elsewhere `FloatLanes` is a plain float.
namespace torvane::dsp::simd
{
inline float select (bool mask, float a, float b) noexcept
{
    return mask ? a : b;
}
inline float abs (float x) noexcept
{
    return std::abs (x);
}
inline float min (float a, float b) noexcept
{
    return a < b ? a : b;
}
inline float max (float a, float b) noexcept
{
    return a > b ? a : b;
}
inline float sqrt (float x) noexcept
{
    return std::sqrt (x);
}
inline float copySign (float magnitude, float sign) noexcept
{
    return std::copysign (magnitude, sign);
}
inline bool isNegative (float x) noexcept
{
    return std::signbit (x);
}
// Rounds towards zero; the argument must fit an int.
inline float truncate (float x) noexcept
{
    return (float) (int) x;
}
template <typename V>
V load (const float* p) noexcept;
template <typename V>
V indices (int first) noexcept;

template <>
inline float load<float> (const float* p) noexcept
{
    return *p;
}
inline void store (float* p, float x) noexcept
{
    *p = x;
}
// Lane indices from `first` up, as floats.
template <>
inline float indices<float> (int first) noexcept
{
    return (float) first;
}
// Splits (re, im) pairs into their halves.
inline void loadPairs (const float* p, float& re, float& im) noexcept
{
    re = p[0];
    im = p[1];
}
// Writes lane i of a, b, c, d to p[4i], p[4i + 1], p[4i + 2], p[4i + 3].
inline void storeInterleaved (float* p, float a, float b, float c, float d) noexcept
{
    p[0] = a;
    p[1] = b;
    p[2] = c;
    p[3] = d;
}

#if TORVANE_SSE2_LANES
struct Mask4
{
    __m128 v;
};

struct Float4
{
    __m128 v;

    Float4() noexcept = default;
    Float4 (float x) noexcept
        : v (_mm_set1_ps (x))
    {
    }
    explicit Float4 (__m128 x) noexcept
        : v (x)
    {
    }
};

namespace detail
{
    inline __m128 signBit() noexcept
    {
        return _mm_set1_ps (-0.0f);
    }
} // namespace detail

inline Float4 operator+ (Float4 a, Float4 b) noexcept
{
    return Float4 (_mm_add_ps (a.v, b.v));
}
inline Float4 operator- (Float4 a, Float4 b) noexcept
{
    return Float4 (_mm_sub_ps (a.v, b.v));
}
inline Float4 operator* (Float4 a, Float4 b) noexcept
{
    return Float4 (_mm_mul_ps (a.v, b.v));
}
inline Float4 operator/ (Float4 a, Float4 b) noexcept
{
    return Float4 (_mm_div_ps (a.v, b.v));
}
inline Float4 operator- (Float4 a) noexcept
{
    return Float4 (_mm_xor_ps (a.v, detail::signBit()));
}
inline Mask4 operator<(Float4 a, Float4 b) noexcept
{
    return {_mm_cmplt_ps (a.v, b.v)};
}
inline Mask4 operator> (Float4 a, Float4 b) noexcept
{
    return {_mm_cmpgt_ps (a.v, b.v)};
}
inline Mask4 operator!= (Float4 a, Float4 b) noexcept
{
    return {_mm_cmpneq_ps (a.v, b.v)};
}
inline Mask4 operator& (Mask4 a, Mask4 b) noexcept
{
    return {_mm_and_ps (a.v, b.v)};
}
inline Mask4 operator| (Mask4 a, Mask4 b) noexcept
{
    return {_mm_or_ps (a.v, b.v)};
}
inline Float4 select (Mask4 mask, Float4 a, Float4 b) noexcept
{
    return Float4 (_mm_or_ps (_mm_and_ps (mask.v, a.v), _mm_andnot_ps (mask.v, b.v)));
}
inline Float4 abs (Float4 x) noexcept
{
    return Float4 (_mm_andnot_ps (detail::signBit(), x.v));
}
// Same operand order as the scalar forms, so a NaN propagates the same way.
inline Float4 min (Float4 a, Float4 b) noexcept
{
    return Float4 (_mm_min_ps (a.v, b.v));
}
inline Float4 max (Float4 a, Float4 b) noexcept
{
    return Float4 (_mm_max_ps (a.v, b.v));
}
inline Float4 sqrt (Float4 x) noexcept
{
    return Float4 (_mm_sqrt_ps (x.v));
}
inline Float4 copySign (Float4 magnitude, Float4 sign) noexcept
{
    const auto s = detail::signBit();
    return Float4 (_mm_or_ps (_mm_andnot_ps (s, magnitude.v), _mm_and_ps (s, sign.v)));
}
inline Mask4 isNegative (Float4 x) noexcept
{
    return {_mm_castsi128_ps (_mm_srai_epi32 (_mm_castps_si128 (x.v), 31))};
}
inline Float4 truncate (Float4 x) noexcept
{
    return Float4 (_mm_cvtepi32_ps (_mm_cvttps_epi32 (x.v)));
}
template <>
inline Float4 load<Float4> (const float* p) noexcept
{
    return Float4 (_mm_loadu_ps (p));
}
inline void store (float* p, Float4 x) noexcept
{
    _mm_storeu_ps (p, x.v);
}
template <>
inline Float4 indices<Float4> (int first) noexcept
{
    return Float4 (_mm_add_ps (_mm_set1_ps ((float) first), _mm_set_ps (3.0f, 2.0f, 1.0f, 0.0f)));
}
inline void loadPairs (const float* p, Float4& re, Float4& im) noexcept
{
    const auto lo = _mm_loadu_ps (p), hi = _mm_loadu_ps (p + 4);
    re = Float4 (_mm_shuffle_ps (lo, hi, _MM_SHUFFLE (2, 0, 2, 0)));
    im = Float4 (_mm_shuffle_ps (lo, hi, _MM_SHUFFLE (3, 1, 3, 1)));
}
inline void storeInterleaved (float* p, Float4 a, Float4 b, Float4 c, Float4 d) noexcept
{
    __m128 r0 = a.v, r1 = b.v, r2 = c.v, r3 = d.v;
    _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
    _mm_storeu_ps (p, r0);
    _mm_storeu_ps (p + 4, r1);
    _mm_storeu_ps (p + 8, r2);
    _mm_storeu_ps (p + 12, r3);
}

using FloatLanes = Float4;
constexpr int laneCount = 4;
#else
using FloatLanes = float;
constexpr int laneCount = 1;
#endif
} // namespace torvane::dsp::simd
