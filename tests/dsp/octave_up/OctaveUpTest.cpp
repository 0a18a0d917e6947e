/*
 * Checks OctaveUp for pitch, delay, band limit, restart and silence, then compares it with
 * PlainOctaveUp, a phase vocoder written one bin at a time. The reference collects samples in push
 * and, after each hop of an eighth of a frame, measures the true frequency of the bins, moves them
 * to twice their index and overlap-adds the resynthesised frame. Both processors carry phase from
 * frame to frame, so samples must arrive in order and a comparison must start from fresh
 * instances. pushAll drives either one through the same push interface.
 */
#include "dsp/common/DspMath.h"
#include "dsp/octave_up/OctaveUp.h"
#include "helpers/Measure.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using torvane::dsp::OctaveUp;
using torvane::dsp::RealFft;
using namespace torvane::test;

namespace
{
template <typename Processor>
std::vector<float> pushAll (Processor& up, const std::vector<float>& in)
{
    return perSample (in, [&] (float x) { return up.push (x); });
}

// The octave up written plainly: the framework's FFT and the library's atan2,
// cos and sin one bin at a time, every step of a frame in its own loop.
class PlainOctaveUp
{
public:
    // The initialisers rely on the order in which the members are declared: order, n and hop come
    // before the FFT and the vectors sized from them. Moving those declarations would size the
    // buffers from unset values.
    explicit PlainOctaveUp (double sampleRate)
        : order (sampleRate > 140000.0  ? 12
                 : sampleRate > 70000.0 ? 11
                                        : 10)
        , n (1 << order)
        , hop (n / 8)
        , fft (order)
        , window ((size_t) n)
        , fftData (2 * (size_t) n)
        , inputFrame ((size_t) n)
        , outputFrame ((size_t) n)
        , accumulator ((size_t) n)
        , lastPhase ((size_t) n / 2 + 1)
        , sumPhase ((size_t) n / 2 + 1)
        , magnitude ((size_t) n / 2 + 1)
        , trueBin ((size_t) n / 2 + 1)
        , synthMagnitude ((size_t) n / 2 + 1)
        , synthBin ((size_t) n / 2 + 1)
        , writePos (n - hop)
        , coefficient (torvane::dsp::cornerCoefficient (3000.0, sampleRate))
    {
        // Dividing by n and not n - 1 makes the Hann window periodic, so its squares add up to a
        // constant over the overlapping hops.
        for (int i = 0; i < n; ++i)
            window[(size_t) i] = 0.5f - 0.5f * std::cos (twoPiF * (float) i / (float) n);
    }

    float push (float x)
    {
        inputFrame[(size_t) writePos] = x;
        // Read before processFrame can replace outputFrame, so a frame's result is first heard on
        // the next push. With n = 1024 and hop = 128, writePos runs from 896 to 1023 and this
        // index from 0 to 127.
        const float y = outputFrame[(size_t) (writePos - (n - hop))];
        smoothed += (y - smoothed) * coefficient;
        if (++writePos >= n)
        {
            writePos = n - hop;
            processFrame();
        }
        return smoothed;
    }

private:
    static constexpr float twoPiF = 6.28318530717959f;

    static float wrap (float a)
    {
        const float turns = a * (1.0f / twoPiF);
        // The cast truncates towards zero, so adding half a turn with the sign of the angle rounds
        // to the nearest whole turn: 7 rad is 1.11 turns, one turn is removed and 0.717 remains.
        // The result lies within about pi of zero.
        return a - twoPiF * (float) (int) (turns + (turns < 0.0f ? -0.5f : 0.5f));
    }

    void processFrame()
    {
        const int bins = n / 2 + 1;
        // The phase that one bin of frequency gains over one hop, pi / 4 with eight hops to a
        // frame.
        const float omega = twoPiF * (float) hop / (float) n;

        for (int i = 0; i < n; ++i)
            fftData[(size_t) i] = inputFrame[(size_t) i] * window[(size_t) i];
        std::fill (fftData.begin() + n, fftData.end(), 0.0f);
        fft.performRealOnlyForwardTransform (fftData.data(), true);

        for (int k = 0; k < bins; ++k)
        {
            const float re = fftData[(size_t) (2 * k)], im = fftData[(size_t) (2 * k + 1)];
            const float phase = std::atan2 (im, re);
            // What is left after the advance expected of bin k tells how far the tone lies from
            // the bin's centre. This must be taken before lastPhase is overwritten.
            const float d = phase - lastPhase[(size_t) k] - (float) k * omega;
            lastPhase[(size_t) k] = phase;
            magnitude[(size_t) k] = std::sqrt (re * re + im * im);
            // 440 Hz at 44100 Hz is bin 10.217 of 1024: bin 10 sees an excess of 0.170 rad, and
            // 0.170 * 8 / (2 pi) gives back 0.217. The wrap leaves room for about 4 bins either
            // way, more than the 2 bins that the Hann main lobe reaches.
            trueBin[(size_t) k] = wrap (d) * ((float) n / (float) hop) / twoPiF + (float) k;
        }

        std::fill (synthMagnitude.begin(), synthMagnitude.end(), 0.0f);
        std::fill (synthBin.begin(), synthBin.end(), 0.0f);
        // Stops at a quarter of the frame, since a higher bin would land beyond n / 2 and outside
        // the spectrum. Odd target bins receive nothing and stay at zero.
        for (int k = 0; 2 * k <= n / 2; ++k)
        {
            synthMagnitude[(size_t) (2 * k)] += magnitude[(size_t) k];
            synthBin[(size_t) (2 * k)] = 2.0f * trueBin[(size_t) k];
        }

        for (int k = 0; k < bins; ++k)
        {
            // The phase runs on from frame to frame so that overlapping frames join up. Wrapping
            // it each time keeps the number small, as a float would lose precision if it kept
            // growing.
            sumPhase[(size_t) k] = wrap (sumPhase[(size_t) k] + omega * synthBin[(size_t) k]);
            fftData[(size_t) (2 * k)] = synthMagnitude[(size_t) k] * std::cos (sumPhase[(size_t) k]);
            fftData[(size_t) (2 * k + 1)] = synthMagnitude[(size_t) k] * std::sin (sumPhase[(size_t) k]);
        }

        fft.performRealOnlyInverseTransform (fftData.data());
        // The window is applied twice, before analysis and here. The mean of a squared Hann window
        // is 0.375, so eight overlapping frames add up to 3, which this divides out.
        for (int i = 0; i < n; ++i)
            accumulator[(size_t) i] += window[(size_t) i] * fftData[(size_t) i] / (0.375f * (float) n / (float) hop);

        // The first hop has now received its share from all the frames that overlap it, so it is
        // finished. It must be copied out before the accumulator shifts left over it.
        std::copy (accumulator.begin(), accumulator.begin() + hop, outputFrame.begin());
        std::copy (accumulator.begin() + hop, accumulator.end(), accumulator.begin());
        std::fill (accumulator.end() - hop, accumulator.end(), 0.0f);
        // Keeps the newest n - hop samples at the front; push then overwrites the last hop, which
        // still holds old data.
        std::copy (inputFrame.begin() + hop, inputFrame.end(), inputFrame.begin());
    }

    int order, n, hop;
    juce::dsp::FFT fft;
    std::vector<float> window, fftData, inputFrame, outputFrame, accumulator;
    std::vector<float> lastPhase, sumPhase, magnitude, trueBin, synthMagnitude, synthBin;
    int writePos;
    float smoothed = 0.0f;
    float coefficient;
};

struct RateCase
{
    double sampleRate;
    int frameSize;
    double frequency;
};

// The frame grows with the rate so its length in seconds stays near 21 ms.
const RateCase rateCases[] = {
    {44100.0, 1024, 440.0},
    {48000.0, 1024, 1000.0},
    {96000.0, 2048, 330.0},
    {192000.0, 4096, 3000.0},
};
} // namespace

class OctaveUpRates : public ::testing::TestWithParam<RateCase>
{
};

TEST_P (OctaveUpRates, SineComesOutAnOctaveHigher)
{
    const auto c = GetParam();
    OctaveUp up;
    up.prepare (c.sampleRate);
    // Asserted, not just expected, because the offsets and limits in these tests are derived from
    // the frame size in the table.
    ASSERT_EQ (up.getFrameSize(), c.frameSize);
    ASSERT_EQ (up.getHopSize(), c.frameSize / 8);

    const int n = (int) c.sampleRate;
    const auto out = pushAll (up, sine (c.frequency, c.sampleRate, n, 0.5f));
    // Two frames skip the one-frame delay and the time the overlap takes to fill.
    const int from = 2 * c.frameSize;

    EXPECT_NEAR (peakFrequency (out.data() + from, n - from, c.sampleRate), 2.0 * c.frequency, 0.002 * c.frequency);
    // Most of the output is the shifted tone, not the original.
    EXPECT_GT (toneDb (out.data() + from, n - from, 2.0 * c.frequency, c.sampleRate),
               toneDb (out.data() + from, n - from, c.frequency, c.sampleRate) + 30.0);
    const auto octaveDb = toneDb (out.data() + from, n - from, 2.0 * c.frequency, c.sampleRate);
    RecordProperty ("octaveDb", std::to_string (octaveDb));
    EXPECT_GT (octaveDb, -20.0);
}

TEST_P (OctaveUpRates, EnvelopeLagsByOneFrame)
{
    // A slow swell and decay of a tone; the octave's power envelope follows it
    // one frame later: each hop plays the oldest hop of the newest frame.
    const auto c = GetParam();
    OctaveUp up;
    up.prepare (c.sampleRate);

    const int n = 12 * c.frameSize;
    auto in = sine (c.frequency, c.sampleRate, n, 0.5f);
    for (int i = 0; i < n; ++i)
    {
        // A Gaussian one frame wide in standard deviation, centred 4 frames into the 12, so both
        // the swell and its delayed copy fit well inside the run.
        const double t = (i - n / 3.0) / c.frameSize;
        in[(size_t) i] *= (float) std::exp (-0.5 * t * t);
    }
    const auto out = pushAll (up, in);

    const int halfWidth = c.frameSize / 8;
    const auto inEnvelope = powerEnvelope (in, halfWidth);
    const auto outEnvelope = powerEnvelope (out, halfWidth);
    // The search reaches two frames, so a lag twice as long as the right one would still be found
    // and reported.
    const int lag = bestLag (inEnvelope.data(), outEnvelope.data(), n, 2 * c.frameSize);

    RecordProperty ("lag", lag);
    EXPECT_NEAR (lag, c.frameSize, c.frameSize / 32);
    EXPECT_EQ (up.getLatencySamples(), c.frameSize);
}

TEST_P (OctaveUpRates, NothingAboveAQuarterOfTheRate)
{
    const auto c = GetParam();
    OctaveUp up;
    up.prepare (c.sampleRate);

    const int n = (int) c.sampleRate / 2;
    // Doubled, this would be 0.6 of the rate, above half the rate, and would fold back to 0.4 of
    // it if those bins were not dropped.
    const auto in = sine (0.3 * c.sampleRate, c.sampleRate, n, 0.5f);
    const auto out = pushAll (up, in);
    const int from = 2 * c.frameSize;

    EXPECT_LT (rmsDb (out.data() + from, n - from), rmsDb (in.data() + from, n - from) - 80.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, OctaveUpRates, ::testing::ValuesIn (rateCases));

TEST (OctaveUp, RestartsFromSilenceAfterBeingIdle)
{
    const double rate = 48000.0;
    // 5000 samples are 39 hops of 128 plus 8, so deactivate has a partly filled hop to forget as
    // well as the frame and phase history.
    const auto first = sine (700.0, rate, 5000, 0.5f);
    const auto second = noise (6000, 0.3f, 7);

    OctaveUp used, fresh;
    used.prepare (rate);
    fresh.prepare (rate);
    pushAll (used, first);
    used.deactivate();

    // Compared exactly: any state left from the first tone would show up. Pushing again is also
    // what makes the instance active for the check below.
    EXPECT_EQ (pushAll (used, second), pushAll (fresh, second));
    EXPECT_TRUE (used.isActive());
}

TEST (OctaveUp, SilenceInGivesSilenceOut)
{
    OctaveUp up;
    up.prepare (44100.0);
    const auto out = pushAll (up, std::vector<float> (20000, 0.0f));
    EXPECT_EQ (peakAbs (out.data(), (int) out.size()), 0.0f);
}

namespace
{
struct ParityCase
{
    double sampleRate;
    RealFft::Engine engine;
};

const ParityCase parityCases[] = {
    {48000.0, RealFft::Engine::fftwWhenAvailable},  {48000.0, RealFft::Engine::builtIn},
    {96000.0, RealFft::Engine::fftwWhenAvailable},  {96000.0, RealFft::Engine::builtIn},
    {192000.0, RealFft::Engine::fftwWhenAvailable}, {192000.0, RealFft::Engine::builtIn},
};

// Two notes and a high partial over faint noise, with a stretch of exact
// silence between them, so every bin's phase history matters.
std::vector<float> parityMaterial (double rate)
{
    // The silence lasts 0.2 s, about nine frames of 21 ms, so several frames hold nothing but
    // zeros before the second note enters.
    const int n = (int) (1.6 * rate), noteLength = (int) (0.7 * rate), gapEnd = (int) (0.9 * rate);
    auto x = pluck (196.0, rate, n, 0.6f);
    const auto second = pluck (330.0, rate, n - gapEnd, 0.5f);
    const auto high = sine (1830.0, rate, n, 0.05f);
    const auto hiss = noise (n, 0.003f, 17);
    for (int i = 0; i < n; ++i)
    {
        const auto t = (size_t) i;
        if (i < noteLength)
            x[t] += high[t] + hiss[t];
        else if (i < gapEnd)
            x[t] = 0.0f;
        else
            x[t] = second[t - (size_t) gapEnd] + high[t] + hiss[t];
    }
    return x;
}
} // namespace

class OctaveUpParity : public ::testing::TestWithParam<ParityCase>
{
};

TEST_P (OctaveUpParity, SoundsLikeThePlainPerBinImplementation)
{
    const auto c = GetParam();
    OctaveUp up (c.engine);
    up.prepare (c.sampleRate);
    if (c.engine == RealFft::Engine::builtIn)
        EXPECT_FALSE (up.isUsingFftw());
    else
        EXPECT_EQ (up.isUsingFftw(), RealFft::isFftwAvailable());

    PlainOctaveUp plain (c.sampleRate);
    const auto in = parityMaterial (c.sampleRate);
    const auto expected = pushAll (plain, in);
    const auto got = pushAll (up, in);

    std::vector<float> difference (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        difference[i] = got[i] - expected[i];
    const int n = (int) in.size();
    // Both measures are relative to the reference output, so the limits do not depend on how loud
    // the material is.
    const auto errorDb = rmsDb (difference.data(), n) - rmsDb (expected.data(), n);
    const auto worst = peakAbs (difference.data(), n) / peakAbs (expected.data(), n);
    RecordProperty ("errorDb", significant (errorDb));
    RecordProperty ("worstRelative", significant (worst));
    // Measured: -94 to -102 dB and at most 2e-5 of the peak. Swapping only the FFT
    // already moves the output by about -107 dB: phase errors of quiet bins live on
    // in the running synthesis phase, so agreement is in decibels, not bits.
    EXPECT_LT (errorDb, -85.0f);
    EXPECT_LT (worst, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P (RatesAndEngines, OctaveUpParity, ::testing::ValuesIn (parityCases),
                          [] (const auto& paramInfo)
                          {
                              // The engine is part of the name because each rate occurs twice and
                              // GoogleTest needs unique names made of letters and digits, such as
                              // 48000BuiltInFft.
                              return std::to_string ((int) paramInfo.param.sampleRate) +
                                     (paramInfo.param.engine == RealFft::Engine::builtIn ? "BuiltInFft" : "Fftw");
                          });
