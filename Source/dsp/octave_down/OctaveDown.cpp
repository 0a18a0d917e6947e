/*
 * Synthesises a tone an octave below the mono input, scaled and saturated by a per-sample amount.
 * The input is low-passed at the host rate, one filtered sample in every `decimation` steps a bank
 * of complex resonators, and each band's half-speed unit vector is summed by envelope and weight.
 * That sum loses its slow offset, is interpolated back to the host rate and smoothed twice.
 * process() packs the samples with a positive amount for run(), then shapes the result; step()
 * advances the same state by one sample, unshaped. prepare() sets the coefficients for a rate and
 * clears the state.
 */
#include "dsp/octave_down/OctaveDown.h"

#include "dsp/common/Cookbook.h"
#include "dsp/common/CpuFeatures.h"
#include "dsp/common/DspMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TORVANE_OCTAVE_DOWN_SSE2 1
#endif

namespace torvane::dsp
{
namespace
{
    constexpr double pi = cookbook::pi;
    constexpr std::size_t paddedBands = OctaveDownResonators::padded;

    using VectorPath = OctaveDown::VectorPath;

    // One cap for the whole process, not per instance. generate() reads it on each model-rate
    // step, so a change takes hold in the middle of a stream; the paths work on the same bank,
    // envelope and weight arrays and carry on from one another's state. Relaxed order is enough
    // because no other data is published through it.
    std::atomic<VectorPath> widestAllowed{VectorPath::avx512};

    VectorPath widestRun() noexcept
    {
        // Worked out on the first call and then kept. Both questions matter: a build without the
        // instruction set has an empty updateResonatorsAvx2(), which a capable processor alone
        // must not select.
        static const VectorPath widest = octaveDownAvx512Compiled() && cpuHasAvx512Fma() ? VectorPath::avx512
                                         : octaveDownAvx2Compiled() && cpuHasAvx2Fma()   ? VectorPath::avx2
                                                                                         : VectorPath::sse2;
        return widest;
    }
} // namespace

OctaveDown::VectorPath OctaveDown::vectorPath() noexcept
{
    // Relies on the enumerators being declared from narrowest to widest. A cap above what the
    // processor runs has no effect.
    return std::min (widestRun(), widestAllowed.load (std::memory_order_relaxed));
}

void OctaveDown::limitVectorPath (VectorPath widest) noexcept
{
    widestAllowed.store (widest, std::memory_order_relaxed);
}

OctaveDown::OctaveDown()
{
    // Fills the poles and gains, which have no useful defaults, so an instance can run before the
    // host's rate is known.
    prepare (44100.0);
}

void OctaveDown::prepare (double sampleRate)
{
    hostRate = sampleRate;
    // Rounding down keeps the model rate at 12 kHz or above for any higher host rate: 44100 gives
    // 3 and 14700 Hz, 48000 gives 4 and 12000 Hz. The top band at 2800 Hz then stays well below
    // the model's Nyquist frequency.
    decimation = hostRate > 12000.0 ? (int) std::floor (hostRate / 12000.0) : 1;
    modelRate = hostRate / decimation;

    // A fourth-order low-pass in two sections; kept below Nyquist at very low rates.
    const double antiAliasCorner = std::min (3200.0, 0.45 * hostRate);
    // Close to the Butterworth pair for fourth order (0.541 and 1.307), so the two sections
    // together have no resonant peak.
    const double antiAliasQ[2] = {0.54, 1.31};

    for (int i = 0; i < 2; ++i)
    {
        const auto c = cookbook::design (cookbook::Shape::lowPass, antiAliasCorner, antiAliasQ[i], 0.0, hostRate);
        // The order is that of Biquad's members; the last two zeros clear the filter's state along
        // with setting its coefficients.
        host.antiAlias[i] = {(float) c.b0, (float) c.b1, (float) c.b2, (float) c.a1, (float) c.a2, 0.0f, 0.0f};
    }

    for (int k = 0; k < numBands; ++k)
    {
        // Geometric spacing, about 7 % from one band to the next. The 64 is numBands - 1 and has
        // to follow it if the count changes, or the range moves.
        const double f = 35.0 * std::pow (80.0, k / 64.0); // 35 Hz .. 2800 Hz
        // Rises from 0 at 80 Hz to 1 at 200 Hz, so the divisor below goes from 12 to 18; at 140 Hz
        // it is 15. Low bands are relatively wider and so settle in fewer cycles.
        const double b = std::clamp ((f - 80.0) / 120.0, 0.0, 1.0);
        // The pole's radius, below 1 for any positive frequency, which keeps the recursion stable.
        const double c = std::exp (-pi * f / ((6.0 * b + 12.0) * modelRate)); // bandwidth f/12 .. f/18
        const double w = 2.0 * pi * f / modelRate;
        bank.poleRe[(size_t) k] = c * std::cos (w);
        bank.poleIm[(size_t) k] = c * std::sin (w);
        // Each of the two cascaded poles amplifies its own frequency by 1 / (1 - c); this brings
        // the pair back to unity there.
        bank.gain[(size_t) k] = (1.0 - c) * (1.0 - c);
    }

    // Lanes past the last band get a zero gain, so their magnitude stays 0 and the vector loops
    // can run over them without adding anything.
    for (auto k = (size_t) numBands; k < paddedBands; ++k)
        bank.poleRe[k] = bank.poleIm[k] = bank.gain[k] = 0.0;

    bank.z1Re.fill (0.0);
    bank.z1Im.fill (0.0);
    bank.z2Re.fill (0.0);
    bank.z2Im.fill (0.0);
    // Has to be a unit vector, not zero: the update turns the existing H, and a zero H would stay
    // zero for good.
    bank.halfRe.fill (1.0);
    bank.halfIm.fill (0.0);
    bank.magnitude.fill (0.0);
    envelope.fill (0.0f);
    weight.fill (0.0f);

    // The first three recursions advance once per generate() call and need the model rate; the
    // output smoother advances once per host sample.
    envelopeCoefficient = timeConstantCoefficient (0.008, modelRate);
    weightCoefficient = timeConstantCoefficient (0.012, modelRate);
    dcCoefficient = cornerCoefficient (50.0, modelRate);
    outputCoefficient = cornerCoefficient (1200.0, hostRate);

    host.counter = 0;
    host.previous = host.current = 0.0f;
    host.smooth1 = host.smooth2 = 0.0f;
    dcState = 0.0f;
}

inline float OctaveDown::advance (HostSide& side, float x) noexcept
{
    const float a = side.antiAlias[1].process (side.antiAlias[0].process (x));

    if (++side.counter >= decimation)
    {
        side.counter = 0;
        side.previous = side.current;
        side.current = generate (a);
    }

    // With a decimation of 3 the fraction runs 1/3, 2/3, 1, so the ramp arrives at `current` just
    // before the next pair takes over. With 1 it is always 1 and `current` passes straight
    // through.
    const float i = side.previous + (side.current - side.previous) * (float) (side.counter + 1) / (float) decimation;
    side.smooth1 += (i - side.smooth1) * outputCoefficient;
    side.smooth2 += (side.smooth1 - side.smooth2) * outputCoefficient;
    return side.smooth2;
}

float OctaveDown::step (float x) noexcept
{
    return advance (host, x);
}

// n may be at most chunkLength, since at a decimation of 1 each sample fills a slot of chunkModel.
// y may be x because the first pass has read all the input before the last one writes.
void OctaveDown::run (const float* x, float* y, int n) noexcept
{
    // The steps of advance() in three passes over the chunk, each the same arithmetic in
    // the same order: the filters' and smoothers' recursions stay in registers, and no
    // host sample waits on the generator step just made (they queue behind one another).
    auto side = host;
    // The first pass counts on a copy, so side.counter still holds the starting value for the last
    // pass and both find the steps at the same samples. With a decimation of 4 and a counter of 2,
    // they fall at i = 1, 5, 9 and so on.
    int steps = 0, counter = side.counter;
    for (int i = 0; i < n; ++i)
    {
        const float a = side.antiAlias[1].process (side.antiAlias[0].process (x[i]));
        if (++counter >= decimation)
        {
            counter = 0;
            chunkModel[(size_t) steps++] = a;
        }
    }

    // In place and in order: each slot holds a filtered sample before the call and the generator's
    // output after it. generate() carries state from one step to the next but leaves `host` alone,
    // so the local copy does not go stale.
    for (int s = 0; s < steps; ++s)
        chunkModel[(size_t) s] = generate (chunkModel[(size_t) s]);

    steps = 0;
    for (int i = 0; i < n; ++i)
    {
        if (++side.counter >= decimation)
        {
            side.counter = 0;
            side.previous = side.current;
            side.current = chunkModel[(size_t) steps++];
        }
        const float v = side.previous + (side.current - side.previous) * (float) (side.counter + 1) / (float) decimation;
        side.smooth1 += (v - side.smooth1) * outputCoefficient;
        side.smooth2 += (side.smooth1 - side.smooth2) * outputCoefficient;
        y[i] = side.smooth2;
    }
    host = side;
}

void OctaveDown::shapeAll (const float* smoothed, const float* amounts, float* out, int n) noexcept
{
    int i = 0;
#if TORVANE_OCTAVE_DOWN_SSE2
    // shape() four samples at a time, the same operations lane by lane.
    const auto splat = [] (float c) { return _mm_set1_ps (c); };
    const __m128 signBit = splat (-0.0f);
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = _mm_loadu_ps (amounts + i);
        const __m128 k = _mm_div_ps (v, splat (100.0f));
        // The product is formed in the same order as in shape(), so rounding agrees with the
        // scalar tail. An amount of 50 gives 1.125 * 0.08 * 50 = 4.5, an amount of 100 gives 12.
        const __m128 gain = _mm_mul_ps (_mm_mul_ps (_mm_add_ps (splat (1.0f), _mm_mul_ps (_mm_mul_ps (splat (0.5f), k), k)),
                                                    splat (0.08f)),
                                        v);
        const __m128 y = _mm_div_ps (_mm_mul_ps (gain, _mm_loadu_ps (smoothed + i)), splat (1.2f));

        const __m128 u = _mm_mul_ps (y, y);
        __m128 r = splat (-0.005691935773938894f);
        r = _mm_add_ps (_mm_mul_ps (r, u), splat (0.02062624879181385f));
        r = _mm_sub_ps (_mm_mul_ps (r, u), splat (0.05373530462384224f));
        r = _mm_add_ps (_mm_mul_ps (r, u), splat (0.13331380486488342f));
        r = _mm_sub_ps (_mm_mul_ps (r, u), splat (0.3333328068256378f));
        const __m128 small = _mm_add_ps (y, _mm_mul_ps (_mm_mul_ps (y, u), r));

        // The limit also bounds the power of two below: 2a is at most 20, so `whole` is at most 29
        // and the exponent cannot overflow.
        const __m128 a = _mm_min_ps (_mm_andnot_ps (signBit, y), splat (10.0f));
        const __m128 x = _mm_add_ps (a, a);
        // Adding and subtracting 1.5 * 2^23 rounds to a whole number, provided the compiler does
        // not cancel the two. For a = 1, x = 2 gives 2.885, rounded to 3; t is then about -0.079,
        // e is 8 * 0.924 = 7.389 and the result 1 - 2 / 8.389 = 0.7616.
        const __m128 whole = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (x, splat (1.44269504f)), splat (12582912.0f)),
                                         splat (12582912.0f));
        // The first part of ln 2 has few significant bits, so its product with `whole` is exact;
        // the second part restores what it leaves out.
        const __m128 t = _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (whole, splat (0.693145751953125f))),
                                     _mm_mul_ps (whole, splat (1.428606765330187e-6f)));
        __m128 p = splat (1.0f / 5040.0f);
        for (const float c : {1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f, 1.0f, 1.0f})
            p = _mm_add_ps (_mm_mul_ps (p, t), splat (c));
        // Adds `whole` to the exponent field of p, which multiplies it by 2^whole. p lies near 0.7
        // to 1.4, so it is a normal positive number.
        const __m128 e = _mm_castsi128_ps (
            _mm_add_epi32 (_mm_castps_si128 (p), _mm_slli_epi32 (_mm_cvttps_epi32 (whole), 23)));
        const __m128 magnitude = _mm_sub_ps (splat (1.0f), _mm_div_ps (splat (2.0f), _mm_add_ps (splat (1.0f), e)));
        const __m128 large = _mm_or_ps (_mm_andnot_ps (signBit, magnitude), _mm_and_ps (signBit, y));

        // Both forms are computed for all four lanes and the mask picks one. Near zero the
        // exponential form subtracts nearly equal numbers and loses digits, hence the polynomial
        // there.
        const __m128 useSmall = _mm_cmplt_ps (a, splat (0.625f));
        const __m128 tanhY = _mm_or_ps (_mm_and_ps (useSmall, small), _mm_andnot_ps (useSmall, large));
        _mm_storeu_ps (out + i, _mm_mul_ps (splat (1.2f), tanhY));
    }
#endif
    for (; i < n; ++i)
        out[i] = shape (smoothed[i], amounts[i]);
}

bool OctaveDown::process (const float* left, const float* right, const float* amounts, float* out,
                          int numSamples) noexcept
{
    auto any = false;
    // chunkInput and chunkModel hold chunkLength samples, so longer blocks are split; the
    // generator's state carries across the seams.
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int n = std::min (chunkLength, numSamples - start);
        const float* l = left + start;
        const float* r = right + start;
        const float* v = amounts + start;
        float* o = out + start;

        // The generator runs on the samples whose amount is above 0, as though the others
        // were not there.
        int active = 0;
        // Packs the active samples together: for amounts 0, 5, 0, 7 the sums from positions 1 and
        // 3 land in slots 0 and 1. The unpacking below walks them with j and must use the same
        // test, or outputs would move to the wrong samples.
        for (int i = 0; i < n; ++i)
            if (v[i] > 0.0f)
                chunkInput[(size_t) active++] = 0.5f * (l[i] + r[i]);
        run (chunkInput.data(), chunkInput.data(), active);

        if (active == n)
            shapeAll (chunkInput.data(), v, o, n);
        else
            for (int i = 0, j = 0; i < n; ++i)
                o[i] = v[i] > 0.0f ? shape (chunkInput[(size_t) j++], v[i]) : 0.0f;

        // Joined with a bitwise or, so there is no early exit.
        for (int i = 0; i < n; ++i)
            any = any | (o[i] != 0.0f);
    }
    return any;
}

float OctaveDown::generate (float a) noexcept
{
    // Read once per step, so that a cap changed meanwhile cannot split the step between two paths.
    const auto path = vectorPath();
    if (path != VectorPath::sse2)
    {
        if (path == VectorPath::avx512)
            updateResonatorsAvx512 (bank, a);
        else
            updateResonatorsAvx2 (bank, a);
        const double total =
            octaveDownBandsAvx2 (bank, envelope.data(), weight.data(), envelopeCoefficient, weightCoefficient);
        // dcState is a slow one-pole average of the sum; subtracting it leaves a high-pass. Both
        // paths share this state.
        dcState += ((float) total - dcState) * dcCoefficient;
        return (float) total - dcState;
    }

    updateResonators (a);

    // envelope[k + 1] belongs to band k; the ends stay 0 as the missing neighbours.
    for (size_t k = 0; k < (size_t) numBands; ++k)
        envelope[k + 1] += ((float) bank.magnitude[k] - envelope[k + 1]) * envelopeCoefficient;

    // How far each band stands out from its louder neighbour. Bands are independent here;
    // four at a time, dividing through a refined reciprocal estimate (the divider would
    // take a third of this function), which the clamp to 0..1 makes immaterial.
    const auto contrastOf = [] (float e, float neighbour)
    { return std::clamp ((e - 0.9f * neighbour) / (0.2f * e + 1.0e-9f), 0.0f, 1.0f); };
    size_t k = 0;
#if TORVANE_OCTAVE_DOWN_SSE2
    {
        const __m128 coefficient = _mm_set1_ps (weightCoefficient);
        for (; k + 4 <= (size_t) numBands; k += 4)
        {
            const __m128 e = _mm_loadu_ps (&envelope[k + 1]);
            const __m128 neighbour = _mm_max_ps (_mm_loadu_ps (&envelope[k]), _mm_loadu_ps (&envelope[k + 2]));
            // Full contrast needs a neighbour at or below about 0.89 of e, and it reaches 0 at
            // about 1.11 of e; equal levels give 0.1 / 0.2 = 0.5. The 1e-9 in the divisor keeps
            // silent bands from dividing by zero.
            const __m128 num = _mm_sub_ps (e, _mm_mul_ps (_mm_set1_ps (0.9f), neighbour));
            const __m128 den = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.2f), e), _mm_set1_ps (1.0e-9f));
            __m128 r = _mm_rcp_ps (den);
            r = _mm_mul_ps (r, _mm_sub_ps (_mm_set1_ps (2.0f), _mm_mul_ps (den, r)));
            const __m128 contrast = _mm_min_ps (_mm_max_ps (_mm_mul_ps (num, r), _mm_setzero_ps()), _mm_set1_ps (1.0f));
            // Below this level the target is 0, so the weight glides down instead of being cut
            // off.
            const __m128 o = _mm_and_ps (_mm_cmpge_ps (e, _mm_set1_ps (0.0003f)), contrast);
            const __m128 w = _mm_loadu_ps (&weight[k]);
            _mm_storeu_ps (&weight[k], _mm_add_ps (w, _mm_mul_ps (_mm_sub_ps (o, w), coefficient)));
        }
    }
#endif
    // Takes the 65th band after the vector loop, or all of them where there is no SSE2.
    for (; k < (size_t) numBands; ++k)
    {
        const float e = envelope[k + 1];
        const float o = e >= 0.0003f ? contrastOf (e, std::max (envelope[k], envelope[k + 2])) : 0.0f;
        weight[k] += (o - weight[k]) * weightCoefficient;
    }

    // A band about to take over starts in phase with the neighbour it replaces. In band
    // order: a flipped band is the neighbour the next one compares with (though two such
    // bands are never next to each other: a candidate's own weight is below 0.3).
    const auto flipIfOpposed = [this] (size_t b)
    {
        // A negative dot product means the two vectors are more than 90 degrees apart. H and -H
        // have the same square, so the flip leaves the band's tracking intact, and its small
        // weight keeps the jump out of the sum.
        if (bank.halfRe[b] * bank.halfRe[b - 1] + bank.halfIm[b] * bank.halfIm[b - 1] < 0.0)
        {
            bank.halfRe[b] = -bank.halfRe[b];
            bank.halfIm[b] = -bank.halfIm[b];
        }
    };
    for (size_t b = 1; b < (size_t) numBands; ++b)
        if (weight[b] < 0.02f && weight[b - 1] > 0.3f)
            flipIfOpposed (b);

    // Four running sums rather than one long chain of dependent additions.
    double partial[4] = {};
    // The real part of a vector turning at half speed is the sub-octave wave: a partial at 200 Hz
    // contributes 100 Hz. Envelope indices are one ahead of the band's.
    for (k = 0; k + 4 <= (size_t) numBands; k += 4)
        for (size_t l = 0; l < 4; ++l)
            partial[l] += (double) (weight[k + l] * envelope[k + l + 1]) * bank.halfRe[k + l];
    for (; k < (size_t) numBands; ++k)
        partial[0] += (double) (weight[k] * envelope[k + 1]) * bank.halfRe[k];
    const double sum = (partial[0] + partial[2]) + (partial[1] + partial[3]);

    dcState += ((float) sum - dcState) * dcCoefficient;
    return (float) sum - dcState;
}

// Each band: z1 = pole z1 + x, z2 = pole z2 + z1, z = gain z2. Then H turns by
// the argument of Q = conj(H)^2 z / |z| + 1, which points half way between H^2
// and z, so H^2 stays on the band's phase. With |H| = 1, H Q |z| equals
// |z| H + conj(H) z: the same direction, found without dividing by |z|.
void OctaveDown::updateResonators (double input) noexcept
{
    auto& poleRe = bank.poleRe;
    auto& poleIm = bank.poleIm;
    auto& gain = bank.gain;
    auto& z1Re = bank.z1Re;
    auto& z1Im = bank.z1Im;
    auto& z2Re = bank.z2Re;
    auto& z2Im = bank.z2Im;
    auto& halfRe = bank.halfRe;
    auto& halfIm = bank.halfIm;
    auto& magnitude = bank.magnitude;

#if TORVANE_OCTAVE_DOWN_SSE2
    const __m128d x = _mm_set1_pd (input);
    const __m128d tiny = _mm_set1_pd (1.0e-9);
    const __m128d one = _mm_set1_pd (1.0);

    // Padding lets the loop go in whole pairs, where 65 bands would leave one over.
    for (size_t k = 0; k < OctaveDownResonators::paddedAvx2; k += 2)
    {
        const __m128d pRe = _mm_loadu_pd (&poleRe[k]), pIm = _mm_loadu_pd (&poleIm[k]);
        const __m128d a1r = _mm_loadu_pd (&z1Re[k]), a1i = _mm_loadu_pd (&z1Im[k]);
        const __m128d a2r = _mm_loadu_pd (&z2Re[k]), a2i = _mm_loadu_pd (&z2Im[k]);

        // The input is real, so it enters the real part alone. The second stage then takes this
        // step's r1 and i1, not the stored ones.
        const __m128d r1 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (pRe, a1r), _mm_mul_pd (pIm, a1i)), x);
        const __m128d i1 = _mm_add_pd (_mm_mul_pd (pRe, a1i), _mm_mul_pd (pIm, a1r));
        const __m128d r2 = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (pRe, a2r), _mm_mul_pd (pIm, a2i)), r1);
        const __m128d i2 = _mm_add_pd (_mm_add_pd (_mm_mul_pd (pRe, a2i), _mm_mul_pd (pIm, a2r)), i1);
        _mm_storeu_pd (&z1Re[k], r1);
        _mm_storeu_pd (&z1Im[k], i1);
        _mm_storeu_pd (&z2Re[k], r2);
        _mm_storeu_pd (&z2Im[k], i2);

        const __m128d g = _mm_loadu_pd (&gain[k]);
        const __m128d zr = _mm_mul_pd (g, r2), zi = _mm_mul_pd (g, i2);
        const __m128d m = _mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (zr, zr), _mm_mul_pd (zi, zi)));
        _mm_storeu_pd (&magnitude[k], m);

        const __m128d hr = _mm_loadu_pd (&halfRe[k]), hi = _mm_loadu_pd (&halfIm[k]);
        // The sum lands on half of z's angle in one step, choosing of the two square roots the one
        // nearer the old H; that keeps H continuous when z's angle wraps. With H = (1, 0) and z =
        // (0, 1) it is (1, 1), which normalises to 45 degrees, half of 90.
        const __m128d nr = _mm_add_pd (_mm_mul_pd (m, hr), _mm_add_pd (_mm_mul_pd (hr, zr), _mm_mul_pd (hi, zi)));
        const __m128d ni = _mm_add_pd (_mm_mul_pd (m, hi), _mm_sub_pd (_mm_mul_pd (hr, zi), _mm_mul_pd (hi, zr)));
        const __m128d nm = _mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (nr, nr), _mm_mul_pd (ni, ni)));

        // Bands that are silent, or whose Q vanishes, keep their H.
        const __m128d turn = _mm_and_pd (_mm_cmpgt_pd (m, tiny), _mm_cmpgt_pd (nm, _mm_mul_pd (tiny, m)));
        // Lanes that keep their H divide by 1 instead of a length that may be 0; their quotient is
        // then masked out.
        const __m128d scale = _mm_div_pd (one, _mm_or_pd (_mm_and_pd (turn, nm), _mm_andnot_pd (turn, one)));
        _mm_storeu_pd (&halfRe[k], _mm_or_pd (_mm_and_pd (turn, _mm_mul_pd (nr, scale)), _mm_andnot_pd (turn, hr)));
        _mm_storeu_pd (&halfIm[k], _mm_or_pd (_mm_and_pd (turn, _mm_mul_pd (ni, scale)), _mm_andnot_pd (turn, hi)));
    }
#else
    for (size_t k = 0; k < OctaveDownResonators::paddedAvx2; ++k)
    {
        const double pRe = poleRe[k], pIm = poleIm[k];
        // New values go to locals first, because the imaginary part still needs the old real part.
        const double r1 = pRe * z1Re[k] - pIm * z1Im[k] + input;
        const double i1 = pRe * z1Im[k] + pIm * z1Re[k];
        const double r2 = pRe * z2Re[k] - pIm * z2Im[k] + r1;
        const double i2 = pRe * z2Im[k] + pIm * z2Re[k] + i1;
        z1Re[k] = r1;
        z1Im[k] = i1;
        z2Re[k] = r2;
        z2Im[k] = i2;

        const double zr = gain[k] * r2, zi = gain[k] * i2;
        const double m = std::sqrt (zr * zr + zi * zi);
        magnitude[k] = m;

        const double hr = halfRe[k], hi = halfIm[k];
        const double nr = m * hr + (hr * zr + hi * zi);
        const double ni = m * hi + (hr * zi - hi * zr);
        const double nm = std::sqrt (nr * nr + ni * ni);

        // The second test is relative to m, so a quiet band is judged by direction rather than
        // level. Dividing by the length on each turn stops rounding errors from building up in
        // |H|.
        if (m > 1.0e-9 && nm > 1.0e-9 * m)
        {
            const double scale = 1.0 / nm;
            halfRe[k] = nr * scale;
            halfIm[k] = ni * scale;
        }
    }
#endif
}
} // namespace torvane::dsp
