#include "dsp/octave_up/OctaveUp.h"

#include "dsp/common/DspMath.h"
#include "dsp/octave_up/PhaseMath.h"

#include <algorithm>
#include <cmath>

namespace torvane::dsp
{
namespace
{
    constexpr float twoPi = phase::twoPi;

    // Frames grow with the rate so the time resolution in seconds stays about the same.
    int orderFor (double sampleRate) noexcept
    {
        if (sampleRate > 140000.0)
            return 12;
        if (sampleRate > 70000.0)
            return 11;
        return 10;
    }

    struct Bins
    {
        float* spectrum;
        float* lastPhase;
        float* sumPhase;
        float* magnitude;
        float* trueBin;
        float omega;         // phase advance of bin 1 over one hop
        float binsPerRadian; // a phase deviation per hop, as a frequency in bins
    };

    // Source bins k, k + 1, ... (one per lane): phase, magnitude and true frequency in bins.
    template <typename V>
    inline void analyse (const Bins& b, int k) noexcept
    {
        V re, im;
        simd::loadPairs (b.spectrum + 2 * k, re, im);
        const V angle = phase::atan2 (im, re);
        const V index = simd::indices<V> (k);
        const V d = angle - simd::load<V> (b.lastPhase + k) - index * b.omega;
        simd::store (b.lastPhase + k, angle);
        simd::store (b.magnitude + k, simd::sqrt (re * re + im * im));
        simd::store (b.trueBin + k, phase::wrap (d) * b.binsPerRadian + index);
    }

    // Target bins 2k, 2k + 2, ... (one per lane): the source's magnitude at a phase
    // that advances by twice its true frequency.
    template <typename V>
    inline void resynthesise (const Bins& b, int k, V& re, V& im) noexcept
    {
        const V p = phase::wrap (simd::load<V> (b.sumPhase + k) + b.omega * (2.0f * simd::load<V> (b.trueBin + k)));
        simd::store (b.sumPhase + k, p);
        V s, c;
        phase::sinCos (p, s, c);
        const V m = simd::load<V> (b.magnitude + k);
        re = m * c;
        im = m * s;
    }
} // namespace

OctaveUp::OctaveUp (RealFft::Engine engineToUse)
    : engine (engineToUse)
{
    configure (44100.0);
    coefficient = 0.3f;
    reset();
}

void OctaveUp::prepare (double sampleRate)
{
    configure (sampleRate);
    coefficient = cornerCoefficient (3000.0, sampleRate);
    reset();
}

void OctaveUp::configure (double sampleRate)
{
    const int newOrder = orderFor (sampleRate);

    // A prepare may come from the audio thread after a fault: the same order
    // must not rebuild the transform or touch the heap.
    if (newOrder == order && !window.empty())
        return;

    order = newOrder;
    frameSize = 1 << order;
    hopSize = frameSize / 8;
    fft.prepare (order, engine);

    const auto n = (size_t) frameSize;
    const auto sources = n / 4 + 1;

    // The transform's inverse leaves out the 1 / N, and a periodic Hann applied
    // twice sums to 0.375 x N / hop over the overlapping frames.
    const float overlapGain = 1.0f / (0.375f * (float) frameSize / (float) hopSize);
    window.resize (n);
    synthesisWindow.resize (n);
    for (size_t i = 0; i < n; ++i)
    {
        window[i] = 0.5f - 0.5f * std::cos (twoPi * (float) i / (float) frameSize); // periodic Hann
        synthesisWindow[i] = window[i] * overlapGain / (float) frameSize;
    }

    inputFrame.assign (n, 0.0f);
    outputFrame.assign (n, 0.0f);
    accumulator.assign (n, 0.0f);

    for (auto* v : {&lastPhase, &sumPhase, &magnitude, &trueBin})
        v->assign (sources, 0.0f);
}

void OctaveUp::reset() noexcept
{
    std::fill (inputFrame.begin(), inputFrame.end(), 0.0f);
    std::fill (outputFrame.begin(), outputFrame.end(), 0.0f);
    std::fill (accumulator.begin(), accumulator.end(), 0.0f);
    std::fill (lastPhase.begin(), lastPhase.end(), 0.0f);
    std::fill (sumPhase.begin(), sumPhase.end(), 0.0f);
    writePos = frameSize - hopSize;
    smoothed = 0.0f;
    active = true;
}

float OctaveUp::push (float x) noexcept
{
    if (!active)
        reset();

    inputFrame[(size_t) writePos] = x;
    const float y = outputFrame[(size_t) (writePos - (frameSize - hopSize))];
    smoothed += (y - smoothed) * coefficient;

    if (++writePos >= frameSize)
    {
        writePos = frameSize - hopSize;
        processFrame();
    }

    return smoothed;
}

void OctaveUp::processFrame() noexcept
{
    using simd::FloatLanes;
    const int n = frameSize;
    const int hop = hopSize;
    // Bin k lands on 2k, so only bins up to a quarter of the rate have a target.
    // The last of them lands on the top bin; the rest run in whole lanes.
    const int quarter = n / 4;
    float* time = fft.getTimeData();
    float* spectrum = fft.getSpectrumData();
    const Bins bins{spectrum,
                    lastPhase.data(),
                    sumPhase.data(),
                    magnitude.data(),
                    trueBin.data(),
                    twoPi * (float) hop / (float) n,
                    (float) n / (float) hop / twoPi};

    const float* in = inputFrame.data();
    const float* w = window.data();
    for (int i = 0; i < n; ++i)
        time[i] = in[i] * w[i];

    fft.forward();

    for (int k = 0; k < quarter; k += simd::laneCount)
        analyse<FloatLanes> (bins, k);
    analyse<float> (bins, quarter);

    // Odd bins receive nothing and stay silent.
    for (int k = 0; k < quarter; k += simd::laneCount)
    {
        FloatLanes re, im;
        resynthesise (bins, k, re, im);
        simd::storeInterleaved (spectrum + 4 * k, re, im, 0.0f, 0.0f);
    }
    resynthesise (bins, quarter, spectrum[n], spectrum[n + 1]);

    fft.inverse();

    float* sum = accumulator.data();
    const float* sw = synthesisWindow.data();
    for (int i = 0; i < n; ++i)
        sum[i] += sw[i] * time[i];

    std::copy (accumulator.begin(), accumulator.begin() + hop, outputFrame.begin());
    std::copy (accumulator.begin() + hop, accumulator.begin() + n, accumulator.begin());
    std::fill (accumulator.begin() + (n - hop), accumulator.begin() + n, 0.0f);
    std::copy (inputFrame.begin() + hop, inputFrame.end(), inputFrame.begin());
}
} // namespace torvane::dsp
