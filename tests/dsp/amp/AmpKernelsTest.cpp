// The amp stage's chunked forms against the ones they replaced, bit for bit: the vector
// clip, gain computer and make-up gain against their scalar forms, the equaliser against a
// plain cascade with the same roundings, and the whole stage against the per-sample loop
// with its cached make-up gain.
#include "dsp/amp/AmpKernels.h"
#include "dsp/amp/AmpStage.h"
#include "dsp/common/FastMath.h"
#include "dsp/common/RationalTanh.h"
#include "helpers/Measure.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using torvane::dsp::AmpEqualiserBank;
using torvane::dsp::AmpStage;
namespace amp = torvane::dsp::amp;
namespace fast = torvane::dsp::fast;
using namespace torvane::test;

namespace
{
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}

bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}

// Runs `body` on the scalar forms and, where the machine has them, on the AVX2 forms.
template <typename Body>
void onEveryPath (Body body)
{
    for (const bool baseline : {true, false})
    {
        amp::forceBaseline (baseline);
        AmpEqualiserBank::forceBaseline (baseline);
        if (!baseline && !amp::usesAvx2())
            break;
        SCOPED_TRACE (baseline ? "scalar" : "avx2");
        body();
    }
    amp::forceBaseline (false);
    AmpEqualiserBank::forceBaseline (false);
}

// Inputs that sit on every edge of the curves: the clamp of the tanh, the knee's start,
// both ends of the soft knee, zero and both signs, between random levels.
std::vector<float> edgyInput (int n, unsigned seed)
{
    const auto peakAt = [] (double overDb) { return (float) std::pow (10.0, (overDb - 10.0) / 20.0); };
    // Clipped peaks of these (before the division by the drive) land on the edges.
    const auto unclip = [] (float clipped) { return std::atanh (std::min (0.999f, clipped * amp::clipDrive)) / amp::clipDrive; };
    const float edges[] = {0.0f, -0.0f, 1.0f, -1.0f, 7.905311f / amp::clipDrive, 4.0f, -4.0f,
                           unclip (amp::kneeStart), unclip (std::nextafter (amp::kneeStart, 1.0f)),
                           unclip (peakAt (-3.0)), unclip (peakAt (3.0)), unclip (peakAt (2.999)), 1.0e-30f};
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> u (-1.5f, 1.5f);
    std::vector<float> x ((size_t) n);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = i % 3 == 0 ? edges[(size_t) (i / 3) % std::size (edges)] : u (random) * (i % 7 == 0 ? 0.05f : 1.0f);
    return x;
}
} // namespace

TEST (AmpKernels, KneeStartIsTenToTheMinus0655)
{
    EXPECT_TRUE (sameBits (amp::kneeStart, std::pow (10.0f, -0.655f)));
}

TEST (AmpKernels, ClipAndTargetGiveTheScalarFormsBits)
{
    const auto left = edgyInput (4096, 1), right = edgyInput (4096, 2);

    onEveryPath (
        [&]
        {
            for (const int channels : {1, 2})
                for (const int n : {64, 1, 7, 8, 9, 63, 33}) // every length of a chunk's last group
                    for (int start = 0; start + n <= 4096; start += 509)
                    {
                        amp::Chunk chunk;
                        const float* input[2] = {left.data() + start, right.data() + start};
                        amp::clipAndTarget (input, channels, n, chunk);
                        for (int i = 0; i < n; ++i)
                        {
                            const float l = amp::clip (input[0][i]);
                            const float r = channels > 1 ? amp::clip (input[1][i]) : 0.0f;
                            const float wanted = amp::targetReductionDb (std::max (std::abs (l), std::abs (r)));
                            ASSERT_TRUE (sameBits (chunk.clipped[0][i], l)) << "x = " << input[0][i];
                            ASSERT_TRUE (sameBits (chunk.clipped[1][i], r)) << "channels " << channels;
                            ASSERT_TRUE (sameBits (chunk.wanted[i], wanted))
                                << chunk.wanted[i] << " against " << wanted << " at x = " << input[0][i];
                        }
                    }
        });
}

TEST (AmpKernels, MakeUpGivesTheScalarFormsBits)
{
    std::mt19937 random (5);
    std::uniform_real_distribution<float> reduction (0.0f, 14.0f), signal (-0.42f, 0.42f);

    onEveryPath (
        [&]
        {
            for (const int n : {64, 1, 5, 8, 12, 61})
                for (int round = 0; round < 40; ++round)
                {
                    amp::Chunk chunk;
                    for (int i = 0; i < n; ++i)
                    {
                        // Zero, tiny and whole-dB reductions beside random ones.
                        chunk.reduction[i] = i % 4 == 0 ? (float) (i / 4) : i % 4 == 1 ? 1.0e-20f * (float) i : reduction (random);
                        chunk.clipped[0][i] = signal (random);
                        chunk.clipped[1][i] = i % 5 == 0 ? 0.0f : signal (random);
                    }
                    amp::applyMakeUp (n, chunk);
                    for (int i = 0; i < n; ++i)
                    {
                        const float gain = amp::makeUpGain (chunk.reduction[i]);
                        for (int ch = 0; ch < 2; ++ch)
                            ASSERT_TRUE (sameBits (chunk.shaped[ch][i], (double) (gain * chunk.clipped[ch][i])))
                                << "reduction " << chunk.reduction[i];
                    }
                }
        });
}

TEST (AmpKernels, ScalarFormsAreTheSharedHelpers)
{
    for (const float x : edgyInput (2000, 9))
    {
        ASSERT_TRUE (sameBits (amp::clip (x), torvane::dsp::rational::tanh (amp::clipDrive * x) / amp::clipDrive));
        const float reduction = std::abs (x) * 9.0f;
        ASSERT_TRUE (sameBits (amp::makeUpGain (reduction), (float) fast::decibelsToGain ((double) (9.5f - reduction))));
    }
}

// Each path's equaliser against fourteen sections in a row with that path's roundings: the
// baseline multiplies and adds, the AVX2 form fuses them (as std::fma does, exactly).
TEST (AmpKernels, EqualiserGivesThePlainCascadesBits)
{
    AmpStage stage;
    stage.prepare (48000.0, 512);
    std::mt19937 random (11);
    std::uniform_real_distribution<double> u (-1.0, 1.0);

    onEveryPath (
        [&]
        {
            const bool fused = AmpEqualiserBank::usesAvx2();
            AmpEqualiserBank bank;
            for (int i = 0; i < AmpStage::numSections; ++i)
            {
                const auto c = stage.getSection (i);
                bank.setSection (i, c[0], c[1], c[2], c[3], c[4]);
            }
            double s1[AmpStage::numSections][2]{}, s2[AmpStage::numSections][2]{};
            const auto cascade = [&] (double x, int ch)
            {
                for (int j = 0; j < AmpStage::numSections; ++j)
                {
                    const auto k = stage.getSection (j);
                    if (fused)
                    {
                        const double y = std::fma (k[0], x, s1[j][ch]);
                        s1[j][ch] = std::fma (-k[3], y, std::fma (k[1], x, s2[j][ch]));
                        s2[j][ch] = std::fma (-k[4], y, k[2] * x);
                        x = y;
                    }
                    else
                    {
                        const double y = k[0] * x + s1[j][ch];
                        s1[j][ch] = k[1] * x - k[3] * y + s2[j][ch];
                        s2[j][ch] = k[2] * x - k[4] * y;
                        x = y;
                    }
                }
                return x;
            };

            // The skew is set up and undone at each call's edges. One channel alone (right ==
            // nullptr) runs as if the right one were silent: a bank that only ever ran one
            // channel, then one that runs both in between.
            struct Call
            {
                int n;
                bool stereo;
            };
            const Call calls[] = {{1, false}, {2, false}, {3, false}, {4, false}, {64, false}, {5, false},
                                  {17, true}, {1, true},  {200, true}, {3, false}, {64, false}, {5, true}};
            for (const auto& call : calls)
            {
                const int n = call.n;
                std::vector<double> l ((size_t) n), r ((size_t) n, 0.0);
                for (int i = 0; i < n; ++i)
                {
                    l[(size_t) i] = u (random);
                    r[(size_t) i] = call.stereo ? 0.5 * u (random) : 0.0;
                }
                auto el = l, er = r;
                bank.process (el.data(), call.stereo ? er.data() : nullptr, n);
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_TRUE (sameBits (el[(size_t) i], cascade (l[(size_t) i], 0)))
                        << (call.stereo ? "stereo" : "mono") << ", n " << n << ", sample " << i;
                    const double right = cascade (r[(size_t) i], 1);
                    if (call.stereo)
                    {
                        ASSERT_TRUE (sameBits (er[(size_t) i], right)) << "n " << n << ", sample " << i;
                    }
                }
            }
        });
}

namespace
{
// The stage as it ran sample by sample: the attack or release coefficient picked, then the
// smoothing, and the make-up gain worked out again only when the reduction moved.
struct PerSampleAmp
{
    AmpEqualiserBank bank;
    float attack, release, mixStep, reduction = 0.0f, lastReduction = -1.0f, gain = 1.0f, mix = 0.0f;

    PerSampleAmp (const AmpStage& stage, double rate)
        : attack ((float) std::exp (-1.0 / (0.001 * rate)))
        , release ((float) std::exp (-1.0 / (0.2 * rate)))
        , mixStep ((float) (1.0 / (0.02 * rate)))
    {
        for (int i = 0; i < AmpStage::numSections; ++i)
        {
            const auto c = stage.getSection (i);
            bank.setSection (i, c[0], c[1], c[2], c[3], c[4]);
        }
    }

    void process (float* const* channels, int numChannels, int n, float target)
    {
        for (int i = 0; i < n; ++i)
        {
            if (mix < target)
                mix = std::min (target, mix + mixStep);
            else if (mix > target)
                mix = std::max (target, mix - mixStep);

            float clipped[2] = {};
            float peak = 0.0f;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                clipped[ch] = torvane::dsp::rational::tanh (amp::clipDrive * channels[ch][i]) / amp::clipDrive;
                peak = std::max (peak, std::abs (clipped[ch]));
            }
            const float wanted = AmpStage::targetReductionDb (peak);
            const float c = wanted > reduction ? attack : release;
            reduction = (1.0f - c) * wanted + c * reduction;
            if (reduction != lastReduction)
            {
                lastReduction = reduction;
                gain = (float) fast::decibelsToGain ((double) (amp::makeUpDb - reduction));
            }
            double shaped[2] = {(double) (gain * clipped[0]), (double) (gain * clipped[1])};
            bank.process (shaped, shaped + 1, 1);
            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] = channels[ch][i] + mix * ((float) shaped[ch] - channels[ch][i]);
        }
    }
};
} // namespace

// Swells past the knee, decays below it, switches on and off mid-way (the crossfades), in odd
// block sizes, stereo and mono.
TEST (AmpKernels, StageGivesThePerSampleLoopsBits)
{
    constexpr double rate = 44100.0;
    const int length = (int) rate;
    std::vector<float> l ((size_t) length), r ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        const auto envelope = (float) (1.6 * std::sin (M_PI * t));
        l[(size_t) i] = envelope * (float) std::sin (2.0 * M_PI * 196.0 * t);
        r[(size_t) i] = 0.7f * envelope * (float) std::sin (2.0 * M_PI * 293.0 * t) + (i % 97 == 0 ? 0.9f : 0.0f);
    }

    onEveryPath (
        [&]
        {
            for (const int channels : {2, 1})
            {
                AmpStage stage;
                stage.prepare (rate, 512);
                PerSampleAmp reference (stage, rate);

                juce::AudioBuffer<float> io (channels, length), expected (channels, length);
                io.copyFrom (0, 0, l.data(), length);
                if (channels > 1)
                    io.copyFrom (1, 0, r.data(), length);
                expected.makeCopyOf (io);

                juce::dsp::AudioBlock<float> block (io);
                bool on = true;
                for (int start = 0, k = 0; start < length; ++k)
                {
                    const int n = std::min (length - start, 1 + 97 * (k % 7));
                    if (k % 40 == 39)
                        on = !on; // stays on or off long enough to finish its 20 ms fade now and then
                    if (start == 0)
                        reference.mix = 1.0f;
                    stage.process (block.getSubBlock ((size_t) start, (size_t) n), on, start == 0);
                    float* ptrs[2] = {expected.getWritePointer (0) + start,
                                      channels > 1 ? expected.getWritePointer (1) + start : nullptr};
                    if (reference.mix > 0.0f || on)
                        reference.process (ptrs, channels, n, on ? 1.0f : 0.0f);
                    else
                    {
                        // Fully off: the stage clears its state and starts afresh when it comes back.
                        reference = PerSampleAmp (stage, rate);
                    }
                    start += n;
                }
                SCOPED_TRACE (channels == 2 ? "stereo" : "mono");
                EXPECT_TRUE (bitIdentical (io, expected));
                EXPECT_GT (peakAbs (io.getReadPointer (0), length), 0.5f);
            }
        });
}
