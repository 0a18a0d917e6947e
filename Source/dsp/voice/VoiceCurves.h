#pragma once

#include "dsp/common/Antialiased.h"
#include "dsp/common/MinimumPhaseOversampler.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace torvane::dsp
{
/** Soft clip: the identity up to the knee, then a tanh of the given width above it. */
inline float voiceSoftClip (float x, float knee, float width) noexcept
{
    const auto a = std::abs (x);
    if (a <= knee)
        return x;
    const auto y = knee + width * std::tanh ((a - knee) / width);
    return x < 0.0f ? -y : y;
}

/** Antiderivative of voiceSoftClip, 0 at 0. */
inline double voiceSoftClipIntegral (double x, double knee, double width) noexcept
{
    const auto a = std::abs (x);
    if (a <= knee)
        return 0.5 * a * a;
    return 0.5 * knee * knee + knee * (a - knee) + width * width * logCosh ((a - knee) / width);
}

/** The voice engine's static curve before the model: the extra-gain soft clip of
    voices 1..3, the boost tanh of voices 4 and 5. */
struct VoicePreCurve
{
    float extraGain = 1.0f, boostGain = 1.0f;
    bool extra = false, boost = false;

    float operator() (float v) const noexcept
    {
        if (extra)
            v = voiceSoftClip (extraGain * v, 0.6f, 0.3f);
        if (boost)
            v = 0.5f * std::tanh (2.0f * boostGain * v);
        return v;
    }

    /** Only one of the two is ever on (they belong to different voices). */
    bool isActive() const noexcept { return extra || boost; }
    double antiderivative (double v) const noexcept
    {
        if (extra)
            return voiceSoftClipIntegral ((double) extraGain * v, 0.6, 0.3) / (double) extraGain;
        if (boost)
            return 0.5 * logCosh (2.0 * (double) boostGain * v) / (2.0 * (double) boostGain);
        return 0.5 * v * v;
    }

    // A run at once, in the vector lanes (the same operations per value as above).
    void antiderivatives (const double* v, double* out, int n) const noexcept
    {
        if (extra)
            softClipIntegrals ({(double) extraGain, 0.6, 0.3}, v, out, n);
        else if (boost)
            tanhIntegrals ({2.0 * (double) boostGain, 1.0, 0.5, 2.0 * (double) boostGain}, v, out, n);
        else
            for (int i = 0; i < n; ++i)
                out[i] = 0.5 * v[i] * v[i];
    }
};

/** The static curve after the model: saturation to the level D (voices 1..3) and the
    boost saturation (voices 4 and 5). */
struct VoicePostCurve
{
    float satDrive = 1.0f, extraGainHalf = 1.0f, D = 1.0f;
    bool extra = false, boost = false;

    float operator() (float y) const noexcept
    {
        if (boost)
            y = 0.08f * std::tanh (y * satDrive / 0.08f);
        if (extra)
            y = D * std::tanh (y * extraGainHalf / D);
        return y;
    }

    bool isActive() const noexcept { return extra || boost; }
    double antiderivative (double y) const noexcept
    {
        const auto tanhIntegral = [y] (double level, double gain)
        { return level * level / gain * logCosh (y * gain / level); };
        if (boost)
            return tanhIntegral (0.08, (double) satDrive);
        if (extra)
            return tanhIntegral ((double) D, (double) extraGainHalf);
        return 0.5 * y * y;
    }

    // A run at once, as above.
    void antiderivatives (const double* y, double* out, int n) const noexcept
    {
        const auto tanhIntegral = [&] (double level, double gain)
        { tanhIntegrals ({gain, level, level * level / gain, 1.0}, y, out, n); };
        if (boost)
            tanhIntegral (0.08, (double) satDrive);
        else if (extra)
            tanhIntegral ((double) D, (double) extraGainHalf);
        else
            for (int i = 0; i < n; ++i)
                out[i] = 0.5 * y[i] * y[i];
    }
};

/** Runs one of those curves on a channel block: at twice the rate between
    minimum-phase filters with antiderivative anti-aliasing, or (anti-aliasing off) plainly
    at the host rate. With anti-aliasing the filters run even while the curve is idle, so
    the delay the dry side matches never changes with the drive. */
class OversampledCurve
{
public:
    static constexpr int factor = 2;

    void prepare (double sampleRate, bool shouldAntiAlias)
    {
        antiAliasing = shouldAntiAlias;
        oversampler.prepare (sampleRate, antiAliasing ? factor : 1);
        reset();
    }

    void reset() noexcept
    {
        oversampler.reset();
        states.fill ({});
    }

    /** One channel continues exactly where another is (mono becoming stereo). */
    void copyChannel (int from, int to) noexcept
    {
        oversampler.copyChannel (from, to);
        states[(size_t) to] = states[(size_t) from];
    }

    template <typename Curve>
    void process (const Curve& curve, float* x, int n, int channel) noexcept
    {
        if (!antiAliasing)
        {
            if (curve.isActive())
                std::transform (x, x + n, x, curve);
            return;
        }

        auto& state = states[(size_t) channel];
        if (curve.isActive())
            oversampler.process (x, n, channel, Antialiased<Curve> (curve, state));
        else
            oversampler.process (x, n, channel, Follow{state});
    }

    /** Both channels at once (see MinimumPhaseOversampler::processPair): the same results
        as process() on each. */
    template <typename Curve>
    void processPair (const Curve& curve, float* left, float* right, int n) noexcept
    {
        if (!antiAliasing)
        {
            process (curve, left, n, 0);
            process (curve, right, n, 1);
            return;
        }

        if (curve.isActive())
            oversampler.processPair (left, right, n, Antialiased<Curve> (curve, states[0]),
                                     Antialiased<Curve> (curve, states[1]));
        else
            oversampler.processPair (left, right, n, Follow{states[0]}, Follow{states[1]});
    }

private:
    // The idle curve's shaper: passes the signal and keeps the state where it is, so the
    // curve starts from here when it comes on.
    struct Follow
    {
        AntialiasState& state;
        float operator() (float v) const noexcept
        {
            state = {v, v};
            return v;
        }
    };

    MinimumPhaseOversampler oversampler;
    std::array<AntialiasState, MinimumPhaseOversampler::maxChannels> states{};
    bool antiAliasing = true;
};
} // namespace torvane::dsp
