#pragma once

// log(cosh(x)) a vector of lanes at a time, written once over a lane type L (two doubles in
// SSE2, four in AVX2) so that every path gives the same bits: only additions,
// multiplications and correctly rounded divisions, no fused multiply-adds. Templates and
// constants only: this header is compiled into translation units built for different
// instruction sets.
//
// The form is the scalar one's, |x| + log1p(exp(-2|x|)) - ln 2. exp: the whole power of two
// from the bits of the magic-number rounding, the rest (|r| <= ln 2 / 2, split with a
// two-part ln 2) by its Taylor series to r^13 (first term left out below 1e-17). log1p:
// u = 1 + e halved above sqrt 2, then log(1 + f) in s = f / (2 + f) with the classic
// seven-term minimax remainder, and the part of e that 1 + e rounded away added back as
// c / u (c is exact; 1 / u by a quadratic in e is close enough for a term this small).

namespace torvane::dsp
{
// The two antiderivatives the curves take, element by element in the scalar forms' order:
// a scaled tanh's, (logCosh (x * argumentGain / argumentDivisor) * outputGain) / outputDivisor,
// and the soft clip's (the identity to the knee, a tanh of the width above it) after a gain,
// divided by the gain.
struct TanhIntegralForm
{
    double argumentGain, argumentDivisor, outputGain, outputDivisor;
};

struct SoftClipIntegralForm
{
    double gain, knee, width;
};

// Defined in AntialiasedAvx2.cpp; only after the processor is known to have AVX2.
bool logCoshAvx2Compiled() noexcept;
void logCoshLanesAvx2 (const double* in, double* out, int n) noexcept;
void tanhIntegralsAvx2 (const TanhIntegralForm&, const double* x, double* out, int n) noexcept;
void softClipIntegralsAvx2 (const SoftClipIntegralForm&, const double* x, double* out, int n) noexcept;
bool antialiasMeansAvx2 (const double* x, const double* integrals, double* means, int n) noexcept;
} // namespace torvane::dsp

namespace torvane::dsp::logcosh
{
// Inlined into each loop, beside the arithmetic of the form that uses it.
#if defined(__GNUC__)
#define TORVANE_LOGCOSH_INLINE inline __attribute__ ((always_inline))
#else
#define TORVANE_LOGCOSH_INLINE inline
#endif

// Above this |x| the log1p term is below half an ulp of |x|: the result is |x| - ln 2 in
// this form and in the scalar one alike.
constexpr double plainAbove = 18.0;

constexpr double ln2 = 0.6931471805599453;
constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
constexpr double log2e = 1.4426950408889634;
constexpr double roundingMagic = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer
constexpr double sqrt2 = 1.4142135623730951;
constexpr double lg[] = {6.666666666666735130e-01, 3.999999999940941908e-01, 2.857142874366239149e-01,
                         2.222219843214978396e-01, 1.818357216161805012e-01, 1.531383769920937332e-01,
                         1.479819860511658591e-01};

template <typename L>
TORVANE_LOGCOSH_INLINE typename L::V lanes (typename L::V x) noexcept
{
    using V = typename L::V;
    const auto c = [] (double v) { return L::set (v); };

    const V a = L::abs (x);
    // exp(-36) is already far below |x|'s last bit there; the clamp keeps the power of two
    // in range (and turns a NaN's exponent into a plain number: the NaN stays in a).
    const V t = L::max (L::mul (c (-2.0), a), c (-40.0));
    const V shifted = L::add (L::mul (t, c (log2e)), c (roundingMagic));
    const V k = L::sub (shifted, c (roundingMagic));
    const V r = L::sub (L::sub (t, L::mul (k, c (ln2Hi))), L::mul (k, c (ln2Lo)));
    // 1 + r (1 + r q): the terms from r^2 on (q) in pairs, then in powers r^2, r^4, r^8
    // (Estrin), a few steps deep instead of eleven, which is what the loop waits on; the last
    // two steps as in Horner's scheme keep the rounding of the large terms as small.
    const auto pair = [&] (double low, double high) { return L::add (c (low), L::mul (c (high), r)); };
    const V r2 = L::mul (r, r), r4 = L::mul (r2, r2), r8 = L::mul (r4, r4);
    const V u0 = L::add (pair (0.5, 1.0 / 6.0), L::mul (pair (1.0 / 24.0, 1.0 / 120.0), r2));
    const V u1 = L::add (pair (1.0 / 720.0, 1.0 / 5040.0), L::mul (pair (1.0 / 40320.0, 1.0 / 362880.0), r2));
    const V u2 = L::add (pair (1.0 / 3628800.0, 1.0 / 39916800.0), L::mul (pair (1.0 / 479001600.0, 1.0 / 6227020800.0), r2));
    const V q = L::add (L::add (u0, L::mul (u1, r4)), L::mul (u2, r8));
    const V p = L::add (c (1.0), L::mul (r, L::add (c (1.0), L::mul (r, q))));
    const V e = L::scaleByPowerOfTwo (p, shifted);

    const V one = c (1.0);
    const V u = L::add (one, e);
    const V lost = L::sub (e, L::sub (u, one));
    const V upper = L::greater (u, c (sqrt2));
    const V f = L::sub (L::select (upper, L::mul (u, c (0.5)), u), one);
    const V dk = L::select (upper, one, c (0.0));
    const V s = L::div (f, L::add (c (2.0), f));
    const V z = L::mul (s, s), w = L::mul (z, z);
    const V t1 = L::mul (w, L::add (c (lg[1]), L::mul (w, L::add (c (lg[3]), L::mul (w, c (lg[5]))))));
    const V t2 =
        L::mul (z, L::add (c (lg[0]), L::mul (w, L::add (c (lg[2]), L::mul (w, L::add (c (lg[4]), L::mul (w, c (lg[6]))))))));
    const V remainder = L::add (t2, t1);
    const V halfSquare = L::mul (L::mul (c (0.5), f), f);
    const V correction = L::mul (lost, L::add (L::mul (L::add (L::mul (e, c (1.0 / 3.0)), c (-5.0 / 6.0)), e), one));
    const V log1p = L::sub (
        L::mul (dk, c (ln2Hi)),
        L::sub (L::sub (halfSquare, L::add (L::mul (s, L::add (halfSquare, remainder)),
                                             L::add (L::mul (dk, c (ln2Lo)), correction))),
                f));
    return L::sub (L::add (a, log1p), c (ln2));
}

// Beyond plainAbove a whole vector skips the transcendental part.
template <typename L>
TORVANE_LOGCOSH_INLINE typename L::V orPlain (typename L::V x) noexcept
{
    const auto a = L::abs (x);
    return L::allAtLeast (a, plainAbove) ? L::sub (a, L::set (ln2)) : lanes<L> (x);
}

// step over every whole vector of n values, the last part through a zero-padded vector.
template <typename L, typename Step>
void each (const double* in, double* out, int n, Step step) noexcept
{
    int i = 0;
    for (; i + L::width <= n; i += L::width)
        L::store (out + i, step (L::load (in + i)));
    if (i < n)
    {
        alignas (64) double tail[L::width] = {};
        for (int j = 0; i + j < n; ++j)
            tail[j] = in[i + j];
        L::store (tail, step (L::load (tail)));
        for (int j = 0; i + j < n; ++j)
            out[i + j] = tail[j];
    }
}

template <typename L>
void run (const double* in, double* out, int n) noexcept
{
    each<L> (in, out, n, [] (typename L::V x) { return orPlain<L> (x); });
}

template <typename L>
void tanhIntegrals (const TanhIntegralForm& f, const double* x, double* out, int n) noexcept
{
    using V = typename L::V;
    const V argumentGain = L::set (f.argumentGain), argumentDivisor = L::set (f.argumentDivisor);
    const V outputGain = L::set (f.outputGain), outputDivisor = L::set (f.outputDivisor);
    const bool divideArgument = f.argumentDivisor != 1.0, divideOutput = f.outputDivisor != 1.0; // x / 1 is x
    each<L> (x, out, n,
             [&] (V v)
             {
                 auto argument = L::mul (v, argumentGain);
                 if (divideArgument)
                     argument = L::div (argument, argumentDivisor);
                 const auto y = L::mul (orPlain<L> (argument), outputGain);
                 return divideOutput ? L::div (y, outputDivisor) : y;
             });
}

template <typename L>
void softClipIntegrals (const SoftClipIntegralForm& f, const double* x, double* out, int n) noexcept
{
    using V = typename L::V;
    const V gain = L::set (f.gain), knee = L::set (f.knee), width = L::set (f.width);
    const V kneePart = L::set (0.5 * f.knee * f.knee), widthSquared = L::set (f.width * f.width);
    each<L> (x, out, n,
             [&] (V v)
             {
                 const auto a = L::abs (L::mul (gain, v));
                 const auto above = L::sub (a, knee);
                 const auto tanhPart = L::mul (widthSquared, orPlain<L> (L::div (above, width)));
                 const auto outside = L::add (L::add (kneePart, L::mul (knee, above)), tanhPart);
                 const auto inside = L::mul (L::mul (L::set (0.5), a), a);
                 return L::div (L::select (L::greater (a, knee), outside, inside), gain);
             });
}

// means[i] = (integrals[i + 1] - integrals[i]) / (x[i + 1] - x[i]) for i < n; true when some
// step is 1e-6 or less (those means are the caller's to replace).
template <typename L>
bool means (const double* x, const double* integrals, double* out, int n) noexcept
{
    using V = typename L::V;
    const V limit = L::set (1.0e-6);
    bool small = false;
    int i = 0;
    for (; i + L::width <= n; i += L::width)
    {
        const V dx = L::sub (L::load (x + i + 1), L::load (x + i));
        L::store (out + i, L::div (L::sub (L::load (integrals + i + 1), L::load (integrals + i)), dx));
        small |= !L::allGreater (L::abs (dx), limit);
    }
    for (; i < n; ++i)
    {
        const auto dx = x[i + 1] - x[i];
        out[i] = (integrals[i + 1] - integrals[i]) / dx;
        small |= !(dx > 1.0e-6 || dx < -1.0e-6);
    }
    return small;
}
} // namespace torvane::dsp::logcosh
