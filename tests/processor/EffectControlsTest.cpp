// Each effect control is audible through the whole processor, in the way its
// stage promises, measured against the same render with the control at rest.
#include "helpers/Measure.h"
#include "helpers/ProcessorHarness.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <functional>

namespace torvane
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double fundamental = 220.0;

struct Setting
{
    const char* id;
    float value;
};

juce::AudioBuffer<float> render (std::initializer_list<Setting> settings)
{
    auto processor = test::makeProcessor (rate, blockSize);
    for (const auto& s : settings)
        test::setParameter (*processor, s.id, s.value);
    processor->prepareToPlay (rate, blockSize);

    const int n = (int) (1.5 * rate);
    const auto tone = test::sine (fundamental, rate, n, 0.3f);
    auto audio = test::toBuffer (tone, tone);
    test::processInBlocks (*processor, audio, blockSize);
    return audio;
}

// Measurements over the last half second, after every 0.5 s ramp has run out.
constexpr int tail = (int) (0.5 * rate);
const float* settled (const juce::AudioBuffer<float>& audio, int ch = 0)
{
    return audio.getReadPointer (ch, audio.getNumSamples() - tail);
}

double levelAt (const juce::AudioBuffer<float>& audio, double frequency)
{
    return test::toneDb (settled (audio), tail, frequency, rate);
}

double sideToMidDb (const juce::AudioBuffer<float>& audio)
{
    std::vector<float> side ((size_t) tail), mid ((size_t) tail);
    for (int i = 0; i < tail; ++i)
    {
        side[(size_t) i] = 0.5f * (settled (audio, 0)[i] - settled (audio, 1)[i]);
        mid[(size_t) i] = 0.5f * (settled (audio, 0)[i] + settled (audio, 1)[i]);
    }
    return test::rmsDb (side.data(), tail) - test::rmsDb (mid.data(), tail);
}

double relativeToFundamental (const juce::AudioBuffer<float>& audio, double frequency)
{
    return levelAt (audio, frequency) - levelAt (audio, fundamental);
}

struct ControlCase
{
    const char* name;
    Setting on;
    std::function<double (const juce::AudioBuffer<float>&)> measure; // dB
    double atMostWhenOff;
    double atLeastWhenOn;
};

// The input is a 220 Hz tone at -10.5 dBFS on both channels; the voices are
// not in the chain yet, so with every effect at rest nothing but the tone
// (trimmed by 3 dB) comes out, identical on both sides.
const ControlCase controlCases[] = {
    {"UpAddsTheOctaveAbove",
     {"Up", 100.0f},
     [] (const auto& a) { return relativeToFundamental (a, 440.0); },
     -100.0,
     -20.0},
    {"DownAddsTheOctaveBelow",
     {"Down", 100.0f},
     [] (const auto& a) { return relativeToFundamental (a, 110.0); },
     -100.0,
     -10.0},
    {"FatWidensTheImage", {"Fat", 100.0f}, sideToMidDb, -100.0, -30.0},
    {"BodyAddsOddHarmonics",
     {"Body", 0.0f},
     [] (const auto& a) { return relativeToFundamental (a, 660.0); },
     -100.0,
     -40.0},
    {"AmpAddsGainAndColour", {"Amp", 1.0f}, [] (const auto& a) { return levelAt (a, fundamental) + 10.46; }, 0.0, 6.0},
};

class EffectControl : public ::testing::TestWithParam<ControlCase>
{
};

TEST_P (EffectControl, IsAudibleThroughTheProcessor)
{
    const auto& c = GetParam();
    const auto off = c.measure (render ({}));
    const auto onAudio = render ({c.on});
    ASSERT_TRUE (test::allFinite (onAudio));
    const auto on = c.measure (onAudio);

    RecordProperty ("offDb", std::to_string (off));
    RecordProperty ("onDb", std::to_string (on));
    EXPECT_LT (off, c.atMostWhenOff);
    EXPECT_GT (on, c.atLeastWhenOn);
}

INSTANTIATE_TEST_SUITE_P (Controls, EffectControl, ::testing::ValuesIn (controlCases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (EffectControls, OctaveDownBypassesTheToneStage)
{
    // With "Tone" at 100 the high-pass sits at 2 kHz: the voiced 220 Hz tone is
    // cut hard, the 110 Hz sub-octave (added after the tone stage) is not.
    const auto neutral = render ({{"Down", 100.0f}});
    const auto bright = render ({{"Down", 100.0f}, {"Tone", 100.0f}});

    EXPECT_LT (levelAt (bright, fundamental), levelAt (neutral, fundamental) - 30.0);
    EXPECT_NEAR (levelAt (bright, fundamental / 2), levelAt (neutral, fundamental / 2), 1.0);
}

TEST (EffectControls, AllAtRestLeaveTheChainAsItWas)
{
    // Stages that are off or settled at 0 must not touch the signal at all:
    // after a trip up and back down the output matches a render that never moved.
    auto processor = test::makeProcessor (rate, blockSize);
    auto untouched = test::makeProcessor (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
    untouched->prepareToPlay (rate, blockSize);

    const int n = (int) (2.0 * rate);
    const auto tone = test::sine (fundamental, rate, n, 0.3f);
    auto moved = test::toBuffer (tone, tone);
    auto still = moved;

    for (const auto* id : {"Up", "Down", "Fat"})
        test::setParameter (*processor, id, 80.0f);
    test::setParameter (*processor, "Body", -10.0f);
    test::setParameter (*processor, "Amp", 1.0f);
    test::processInBlocks (*processor, moved, blockSize);
    test::processInBlocks (*untouched, still, blockSize);

    for (const auto* id : {"Up", "Down", "Fat"})
        test::setParameter (*processor, id, 0.0f);
    test::setParameter (*processor, "Body", -40.0f);
    test::setParameter (*processor, "Amp", 0.0f);
    test::processInBlocks (*processor, moved, blockSize); // ramps and fades run out
    test::processInBlocks (*untouched, still, blockSize);

    auto a = test::toBuffer (tone, tone);
    auto b = a;
    test::processInBlocks (*processor, a, blockSize);
    test::processInBlocks (*untouched, b, blockSize);

    // The tone stage and mixer carry state from the different history, so
    // compare after they have forgotten it: the last half second.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = n - tail; i < n; ++i)
            ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 1.0e-6f) << "channel " << ch << " sample " << i;
}
} // namespace
} // namespace torvane
