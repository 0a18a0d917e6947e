#include "dsp/amp/AmpStage.h"
#include "helpers/Measure.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using torvane::dsp::AmpStage;
using namespace torvane::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// Runs a stereo signal through the stage in host-sized blocks; `on` for every block.
juce::AudioBuffer<float> runAmp (AmpStage& amp, juce::AudioBuffer<float> audio, bool on, bool firstBlockIsFirst = true)
{
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const auto n = std::min (blockSize, audio.getNumSamples() - start);
        juce::dsp::AudioBlock<float> block (audio);
        amp.process (block.getSubBlock ((size_t) start, (size_t) n), on, firstBlockIsFirst && start == 0);
    }
    return audio;
}

juce::AudioBuffer<float> stereo (const std::vector<float>& x)
{
    return toBuffer (x, x);
}

std::vector<float> square (double frequency, int samples, float amplitude)
{
    std::vector<float> out ((size_t) samples);
    for (int i = 0; i < samples; ++i)
        out[(size_t) i] = std::fmod (i * frequency / rate, 1.0) < 0.5 ? amplitude : -amplitude;
    return out;
}

} // namespace

TEST (AmpStage, OffPassesTheInputBitExactBeforeAndAfterUse)
{
    AmpStage amp;
    amp.prepare (rate, blockSize);
    const auto input = toBuffer (noise (4800, 0.8f, 1), noise (4800, 0.8f, 2));

    EXPECT_TRUE (bitIdentical (runAmp (amp, input, false), input));
    EXPECT_FALSE (amp.isActive());

    // On for a while, then off: after the 20 ms fade the block is untouched again.
    const auto processed = runAmp (amp, input, true, false);
    EXPECT_FALSE (bitIdentical (processed, input));

    const auto fadingOut = runAmp (amp, input, false, false);
    const int fadeLength = (int) std::ceil (0.02 * rate);
    EXPECT_FALSE (bitIdentical (fadingOut, input)) << "switching off must fade, not cut";
    EXPECT_TRUE (bitIdentical (fadingOut, input, fadeLength + 1));
    EXPECT_FALSE (amp.isActive());
    EXPECT_TRUE (bitIdentical (runAmp (amp, input, false, false), input));
}

TEST (AmpStage, FirstBlockTakesTheSwitchWithoutACrossfade)
{
    const auto input = stereo (sine (1000.0, rate, blockSize, 0.5f));

    AmpStage first, later;
    first.prepare (rate, blockSize);
    later.prepare (rate, blockSize);
    const auto immediate = runAmp (first, input, true, true);
    const auto faded = runAmp (later, input, true, false);

    // Eight samples into the block: fully on in the first case, 8/960 of the way in the other.
    const int i = 8;
    const auto x = input.getSample (0, i);
    EXPECT_GT (std::abs (immediate.getSample (0, i) - x), 50.0f * std::abs (faded.getSample (0, i) - x));
}

// A quiet tone stays below the knee: the stage is make-up gain times the equaliser, at any level.
class AmpQuietTone : public ::testing::TestWithParam<double>
{
};

TEST_P (AmpQuietTone, CarriesMakeUpGainAndEqualiserWithoutCompression)
{
    const double frequency = GetParam();
    double gainDb[2] = {};
    const float levelsDb[2] = {-40.0f, -25.0f}; // clipped peaks well under -13.1 dBFS

    for (int l = 0; l < 2; ++l)
    {
        AmpStage amp;
        amp.prepare (rate, blockSize);
        const auto amplitude = std::pow (10.0f, levelsDb[l] / 20.0f);
        const auto in = stereo (sine (frequency, rate, (int) rate, amplitude));
        const auto out = runAmp (amp, in, true);
        const int from = (int) rate / 2, n = (int) rate / 2;
        gainDb[l] = toneDb (out.getReadPointer (1, from), n, frequency, rate) -
                    toneDb (in.getReadPointer (1, from), n, frequency, rate);
    }

    AmpStage reference;
    reference.prepare (rate, blockSize);
    const double expected = 9.5 + 20.0 * std::log10 (reference.equaliserMagnitude (frequency));

    EXPECT_NEAR (gainDb[0], expected, 0.02) << "at " << frequency << " Hz";
    EXPECT_NEAR (gainDb[1], expected, 0.08) << "at " << frequency << " Hz";
}

INSTANTIATE_TEST_SUITE_P (Frequencies, AmpQuietTone, ::testing::Values (60.0, 185.0, 440.0, 1000.0, 4300.0, 9600.0));

TEST (AmpStage, EqualiserHasItsFixedShape)
{
    AmpStage amp;
    amp.prepare (rate, blockSize);
    const auto db = [&] (double f) { return 20.0 * std::log10 (amp.equaliserMagnitude (f)); };

    EXPECT_LT (db (20.0), -15.0) << "high-pass at 74 Hz";
    EXPECT_LT (db (18000.0), -20.0) << "6 kHz low-pass and the 13 kHz cut";
    EXPECT_GT (db (4300.0), db (1000.0) + 6.0) << "the +12 dB presence peak";
    EXPECT_LT (db (825.0), db (700.0)) << "the narrow 825 Hz notch";
}

TEST (AmpStage, LoudSquareIsCompressedAlongTheKnee)
{
    // A full-scale square clips to a constant peak tanh(2.38864) / 2.38864 = -7.71 dBFS,
    // 2.29 dB above -10 dBFS: inside the knee, (2.29 + 3)^2 * 0.8333 / 12 = 1.944 dB of reduction.
    const int n = (int) rate / 2;
    AmpStage loudAmp, quietAmp;
    loudAmp.prepare (rate, blockSize);
    quietAmp.prepare (rate, blockSize);
    const auto loud = runAmp (loudAmp, stereo (square (100.0, n, 1.0f)), true);
    const auto quiet = runAmp (quietAmp, stereo (square (100.0, n, 0.01f)), true);

    const auto clip = [] (double x) { return std::tanh (2.38864 * x) / 2.38864; };
    const int from = n / 2;
    const double levelDifference =
        rmsDb (loud.getReadPointer (0, from), n - from) - rmsDb (quiet.getReadPointer (0, from), n - from);
    const double reduction = 20.0 * std::log10 (clip (1.0) / clip (0.01)) - levelDifference;

    EXPECT_NEAR (reduction, 1.944, 0.05);
}

TEST (AmpStage, GainComputerIsSixToOneAboveTheKnee)
{
    struct Row
    {
        double overDb; // clipped peak relative to -10 dBFS
        double reductionDb;
    };
    // Below the knee nothing; inside it (o + 3)^2 / 14.4; above it 5/6 of the overshoot.
    const Row rows[] = {{-6.0, 0.0}, {-3.05, 0.0}, {0.0, 0.625}, {2.0, 1.7361}, {3.0, 2.5}, {9.0, 7.5}, {15.0, 12.5}};

    for (const auto& row : rows)
    {
        const auto peak = (float) std::pow (10.0, (row.overDb - 10.0) / 20.0);
        EXPECT_NEAR (AmpStage::targetReductionDb (peak), row.reductionDb, 2.0e-3) << "at " << row.overDb << " dB";
    }

    // 6:1: six more dB in, one more dB out.
    const auto outAt = [] (double over)
    { return over - AmpStage::targetReductionDb ((float) std::pow (10.0, (over - 10.0) / 20.0)); };
    EXPECT_NEAR (outAt (12.0) - outAt (6.0), 1.0, 1.0e-3);
}

TEST (AmpStage, DetectorIsLinkedAcrossChannelsAndMonoUsesItsOwnPeak)
{
    const int n = 9600;
    const auto tone = sine (500.0, rate, n, 0.05f);
    const auto loud = square (100.0, n, 1.0f);
    const auto silence = std::vector<float> ((size_t) n, 0.0f);

    AmpStage withQuietRight, withLoudRight, mono;
    for (auto* a : {&withQuietRight, &withLoudRight, &mono})
        a->prepare (rate, blockSize);

    const auto a = runAmp (withQuietRight, toBuffer (tone, silence), true);
    const auto b = runAmp (withLoudRight, toBuffer (tone, loud), true);

    juce::AudioBuffer<float> monoAudio (1, n);
    monoAudio.copyFrom (0, 0, tone.data(), n);
    mono.process (juce::dsp::AudioBlock<float> (monoAudio), true, true);

    const int from = n / 2;
    const auto leftQuiet = rmsDb (a.getReadPointer (0, from), n - from);
    EXPECT_NEAR (rmsDb (b.getReadPointer (0, from), n - from) - leftQuiet, -1.944, 0.1)
        << "a loud right channel compresses the left one";
    // One channel alone runs through the equaliser by itself, two side by side: same result.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (monoAudio.getSample (0, i), a.getSample (0, i)) << "sample " << i;
}

// Without the 0.45 x rate limit the 6 kHz and 13 kHz sections would sit above
// Nyquist at these rates and their poles would leave the unit circle.
class AmpLowRate : public ::testing::TestWithParam<double>
{
};

TEST_P (AmpLowRate, SectionsAreClampedAndStable)
{
    const double sampleRate = GetParam();
    AmpStage amp;
    amp.prepare (sampleRate, blockSize);

    const int n = (int) sampleRate * 2;
    juce::AudioBuffer<float> impulse (2, n);
    impulse.clear();
    impulse.setSample (0, 0, 0.1f);
    impulse.setSample (1, 0, 0.1f);
    const auto out = runAmp (amp, impulse, true);

    EXPECT_TRUE (allFinite (out));
    EXPECT_LT (peakAbs (out.getReadPointer (0, n / 2), n / 2), 1.0e-6f) << "the response must die away";
    EXPECT_GT (peakAbs (out.getReadPointer (0), n / 2), 1.0e-3f);
    EXPECT_GT (amp.equaliserMagnitude (0.45 * sampleRate), 0.0);
}

INSTANTIATE_TEST_SUITE_P (Rates, AmpLowRate, ::testing::Values (8000.0, 11025.0, 16000.0, 22050.0));
