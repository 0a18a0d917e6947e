/*
 * Turns a mono input into a tone an octave lower, using a resonator bank that runs once per
 * decimation host samples. step filters the input, feeds generate at the lower model rate and
 * interpolates and smooths its results back to the host rate. generate updates the bands' phases
 * and envelopes first, then weighs them against their neighbours and sums them. prepare sets the
 * rates, derives the coefficients and clears the state, so it must not run alongside step.
 */
#include "OctaveDown.h"

#include "Cookbook.h"
#include "DspMath.h"

#include <algorithm>
#include <cmath>

namespace torvane::dsp
{
namespace
{
constexpr double pi = cookbook::pi;
} // namespace

OctaveDown::OctaveDown()
{
    prepare (44100.0);
}

void OctaveDown::prepare (double sampleRate)
{
    hostRate = sampleRate;
    // Keeps the model rate at 12 kHz or just above for common rates: 48000 / 4 = 12000, 44100 / 3
    // = 14700.
    decimation = hostRate > 12000.0 ? (int) std::floor (hostRate / 12000.0) : 1;
    modelRate = hostRate / decimation;

    // A fourth-order low-pass in two sections; kept below Nyquist at very low rates.
    const double antiAliasCorner = std::min (3200.0, 0.45 * hostRate);
    const double antiAliasQ[2] = {0.54, 1.31};

    for (int i = 0; i < 2; ++i)
    {
        const auto c = cookbook::design (cookbook::Shape::lowPass, antiAliasCorner, antiAliasQ[i], 0.0, hostRate);
        // The two trailing zeros clear the filter memory along with the new coefficients.
        antiAlias[i] = {(float) c.b0, (float) c.b1, (float) c.b2, (float) c.a1, (float) c.a2, 0.0f, 0.0f};
    }

    for (int k = 0; k < numBands; ++k)
    {
        // Neighbouring bands lie a factor of 80 ^ (1/64) = 1.07 apart, a little over a semitone.
        const double f = 35.0 * std::pow (80.0, k / 64.0); // 35 Hz .. 2800 Hz
        const double b = std::clamp ((f - 80.0) / 120.0, 0.0, 1.0);
        const double c = std::exp (-pi * f / ((6.0 * b + 12.0) * modelRate)); // bandwidth f/12 .. f/18
        const double w = 2.0 * pi * f / modelRate;
        poleRe[(size_t) k] = c * std::cos (w);
        poleIm[(size_t) k] = c * std::sin (w);
        // Two cascaded poles of radius c peak at 1 / (1 - c)^2, so this brings a band's response
        // to its own rotating component back to 1.
        gain[(size_t) k] = (1.0 - c) * (1.0 - c);
    }

    z1Re.fill (0.0);
    z1Im.fill (0.0);
    z2Re.fill (0.0);
    z2Im.fill (0.0);
    halfRe.fill (1.0);
    halfIm.fill (0.0);
    envelope.fill (0.0f);
    weight.fill (0.0f);

    envelopeCoefficient = timeConstantCoefficient (0.008, modelRate);
    weightCoefficient = timeConstantCoefficient (0.012, modelRate);
    dcCoefficient = cornerCoefficient (50.0, modelRate);
    // Uses the host rate because step applies it to host samples; the three coefficients above are
    // used once per model sample.
    outputCoefficient = cornerCoefficient (1200.0, hostRate);

    counter = 0;
    previous = current = 0.0f;
    dcState = smooth1 = smooth2 = 0.0f;
}

float OctaveDown::step (float x) noexcept
{
    // The filters have to see every host sample, including those that generate skips.
    const float a = antiAlias[1].process (antiAlias[0].process (x));

    if (++counter >= decimation)
    {
        counter = 0;
        previous = current;
        current = generate (a);
    }

    // Ramps between the last two model samples: with decimation 3 the fractions are 1/3, 2/3 and
    // 1, so current is reached just before the next one is made.
    const float i = previous + (current - previous) * (float) (counter + 1) / (float) decimation;
    smooth1 += (i - smooth1) * outputCoefficient;
    smooth2 += (smooth1 - smooth2) * outputCoefficient;
    return smooth2;
}

float OctaveDown::shape (float smoothed, float v) noexcept
{
    const float k = v / 100.0f;
    // Output stays within +-1.2. At v = 100 the small-signal gain is 1.5 * 8 = 12, at v = 50 it is
    // 1.125 * 4 = 4.5, and at v = 0 the result is silence.
    return 1.2f * std::tanh ((1.0f + 0.5f * k * k) * 0.08f * v * smoothed / 1.2f);
}

float OctaveDown::generate (float a) noexcept
{
    const double in = a;

    for (size_t k = 0; k < (size_t) numBands; ++k)
    {
        const double pRe = poleRe[k], pIm = poleIm[k];
        const double r1 = pRe * z1Re[k] - pIm * z1Im[k] + in;
        const double i1 = pRe * z1Im[k] + pIm * z1Re[k];
        const double r2 = pRe * z2Re[k] - pIm * z2Im[k] + r1;
        const double i2 = pRe * z2Im[k] + pIm * z2Re[k] + i1;
        z1Re[k] = r1;
        z1Im[k] = i1;
        z2Re[k] = r2;
        z2Im[k] = i2;

        const double zr = gain[k] * r2;
        const double zi = gain[k] * i2;
        const double magnitude = std::sqrt (zr * zr + zi * zi);
        envelope[k] += ((float) magnitude - envelope[k]) * envelopeCoefficient;

        // Without a usable direction the division would blow up, so a silent band keeps its
        // half-speed vector where it was.
        if (magnitude > 1.0e-9)
        {
            // Q = conj(H)^2 * z / |z| + 1 points half way between H^2 and z,
            // so turning H by arg Q keeps H^2 on the band's phase.
            const double ur = zr / magnitude, ui = zi / magnitude;
            const double hr = halfRe[k], hi = halfIm[k];
            const double cr = hr * hr - hi * hi, ci = -2.0 * hr * hi;
            // Example: H at 0 degrees and z at 90 give Q = 1 + i, so H turns by 45 degrees and its
            // square lands on z.
            const double qr = cr * ur - ci * ui + 1.0;
            const double qi = cr * ui + ci * ur;

            // |H| = 1, so |H Q| = |Q| and normalising H Q equals normalising H Q / |Q|.
            const double nr = hr * qr - hi * qi;
            const double ni = hr * qi + hi * qr;
            const double nm = std::sqrt (nr * nr + ni * ni);

            // Q vanishes when H^2 points exactly opposite z; H then waits for a later sample.
            // Normalising also stops rounding errors from changing its length.
            if (nm > 1.0e-9)
            {
                halfRe[k] = nr / nm;
                halfIm[k] = ni / nm;
            }
        }
    }

    double sum = 0.0;

    // A separate pass, because each band compares itself with the upper neighbour's envelope,
    // which must already belong to this sample.
    for (int k = 0; k < numBands; ++k)
    {
        const auto K = (size_t) k;
        const float e = envelope[K];
        const float below = k > 0 ? envelope[K - 1] : 0.0f;
        const float above = k < numBands - 1 ? envelope[K + 1] : 0.0f;

        // How far this band stands out from its louder neighbour.
        float o = 0.0f;
        // Equal neighbours score 0.5. The score reaches 1 once the louder one falls to 0.89 of e,
        // and 0 once it exceeds 1.11 of e.
        if (e >= 0.0003f)
            o = std::clamp ((e - 0.9f * std::max (below, above)) / (0.2f * e + 1.0e-9f), 0.0f, 1.0f);

        weight[K] += (o - weight[K]) * weightCoefficient;

        // A band about to take over starts in phase with the neighbour it replaces.
        if (k > 0 && weight[K] < 0.02f && weight[K - 1] > 0.3f &&
            halfRe[K] * halfRe[K - 1] + halfIm[K] * halfIm[K - 1] < 0.0)
        {
            // -H has the same square as H, so the flip still fits the band's phase, and a weight
            // below 0.02 keeps the jump tiny.
            halfRe[K] = -halfRe[K];
            halfIm[K] = -halfIm[K];
        }

        sum += (double) (weight[K] * e) * halfRe[K];
    }

    // Subtracting a slow average acts as a high-pass around 50 Hz and removes any offset from the
    // sum.
    dcState += ((float) sum - dcState) * dcCoefficient;
    return (float) sum - dcState;
}
} // namespace torvane::dsp
