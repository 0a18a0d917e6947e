/*
 * Tests the arc display from its arithmetic up to the running component. The ArcState cases call
 * advance() with chosen peaks and drive values, then check its numbers or the frames it renders.
 * The SpectrumAnalyzer cases store peaks in a real processor and tick the display through an
 * access struct, so their steps do not depend on timing; the last one waits for the real timer
 * instead. A tick takes the stored peaks and leaves zeros, so peaks must be fed again before each
 * tick that should see them.
 */
#include "helpers/MessagePump.h"
#include "helpers/Pictures.h"
#include "look/SpectrumAnalyzer.h"
#include "processor/TorvaneProcessor.h"

#include "TorvaneArt.h"

#include <gtest/gtest.h>

namespace torvane
{
// Reaches the display's state and runs a tick on demand. It has to be declared in torvane itself:
// a struct of the same name in the unnamed namespace below would be a different type.
struct SpectrumAnalyzerAccess
{
    static ArcState& state (SpectrumAnalyzer& a) { return a.state; }
    static void tick (SpectrumAnalyzer& a) { a.timerCallback(); }
};
} // namespace torvane

namespace
{
using namespace torvane;
using namespace torvane::test;
using Levels = std::array<float, ArcState::numBands>;

TEST (ArcState, BandLevelMapping)
{
    const auto dB = [] (float v) { return juce::Decibels::decibelsToGain (v, -1000.0f); };
    // Levels are linear in decibels. Band 0 runs from -54 to -6, so -30 gives 24 / 48 = 0.5; band
    // 4 has the same 48 dB span 20 dB lower. Zero, negative and tiny peaks give 0, and 4.0, above
    // full scale, is held at 1.
    const struct
    {
        float peak;
        int band;
        float expected;
    } cases[] = {{dB (-6.0f), 0, 1.0f},  {dB (-26.0f), 4, 1.0f}, {dB (-54.0f), 0, 0.0f}, {dB (-74.0f), 4, 0.0f},
                 {dB (-30.0f), 0, 0.5f}, {0.0f, 2, 0.0f},        {-0.5f, 1, 0.0f},       {1.0e-30f, 0, 0.0f},
                 {4.0f, 3, 1.0f},        {dB (-33.0f), 1, 0.5f}};

    for (const auto& c : cases)
        EXPECT_NEAR (ArcState::bandLevel (c.peak, c.band), c.expected, 1.0e-5f) << c.peak << " in band " << c.band;
}

TEST (ArcState, SuddenFullScaleInTheLowestBand)
{
    ArcState s;
    const Levels loud{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};

    EXPECT_TRUE (s.advance (loud, 0.0f, 0.3f));
    // A rising level covers 70 % of the remaining distance each tick: 0.7, then 0.7 + 0.7 * 0.3 =
    // 0.91, then 0.973.
    EXPECT_FLOAT_EQ (s.smoothed[0], 0.7f);
    EXPECT_EQ (s.backdropIndex, 3) << "n = 7, but at most three levels a tick";
    EXPECT_NEAR (s.arcLevel[0], 0.42f, 1.0e-6f);
    EXPECT_NEAR (s.arcLevel[1], 0.3024f, 1.0e-6f) << "the floor lights the other arcs too";
    EXPECT_NEAR (s.arcLevel[2], 0.3024f, 1.0e-6f);

    s.advance (loud, 0.0f, 0.3f);
    EXPECT_NEAR (s.smoothed[0], 0.91f, 1.0e-6f);
    EXPECT_EQ (s.backdropIndex, 6);

    s.advance (loud, 0.0f, 0.3f);
    EXPECT_NEAR (s.smoothed[0], 0.973f, 1.0e-6f);
    // Three more levels would make 9, but the backdrop stops at 8, where ten loud ticks also leave
    // it in the next case.
    EXPECT_EQ (s.backdropIndex, 8);
}

TEST (ArcState, SilenceFadesOutThenStopsRepainting)
{
    ArcState s;
    for (int i = 0; i < 10; ++i)
        s.advance ({1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 0.0f, 0.3f);
    ASSERT_EQ (s.backdropIndex, 8);

    int ticks = 0;
    float previousSmoothed = s.smoothed[2];
    int previousIndex = s.backdropIndex;
    // The call that returns false ends the loop before its body, so the checks inside cover just
    // the ticks that asked for a repaint.
    while (s.advance ({}, 0.0f, 0.3f))
    {
        ++ticks;
        ASSERT_LT (ticks, 100);
        // Falling is slower than rising: each tick keeps three quarters of the level, so 1.0 goes
        // to 0.75 and then 0.5625.
        EXPECT_NEAR (s.smoothed[2], 0.75f * previousSmoothed, 1.0e-6f);
        EXPECT_GE (s.backdropIndex, previousIndex - 1) << "the backdrop dims one level a tick";
        // Arcs below 0.03 are cut to exactly zero. A level that merely shrinks by a factor would
        // stay above zero for a very long time and keep the display repainting.
        for (const auto level : s.arcLevel)
            EXPECT_TRUE (level == 0.0f || level >= 0.03f);
        previousSmoothed = s.smoothed[2];
        previousIndex = s.backdropIndex;
    }

    EXPECT_EQ (s.backdropIndex, 0);
    EXPECT_EQ (s.arcLevel, (std::array<float, 3>{}));
    EXPECT_FALSE (s.advance ({}, 0.0f, 0.3f)) << "nothing lit, nothing moved: no repaint";
}

TEST (ArcState, ColourFollowsDrive)
{
    const struct
    {
        float drive;
        juce::uint32 colour;
    } cases[] = {{0.0f, 0xff4e9081}, {0.5f, 0xff7fe7e3}, {1.0f, 0xfff7aea2}};

    for (const auto& c : cases)
    {
        ArcState s;
        // The bands are silent, so the colour must follow the drive argument even when nothing is
        // lit.
        s.advance ({}, 0.0f, c.drive);
        EXPECT_EQ (s.colour.getARGB(), c.colour) << c.drive;
    }
}

// Pixels of one display frame, drawn over a flat grey background.
juce::Image frame (ArcState& s, int w, int h, float scale = 1.0f)
{
    const std::array<juce::Image, 3> triangles{
        juce::ImageCache::getFromMemory (TorvaneArt::band_triangle_0_png, TorvaneArt::band_triangle_0_pngSize),
        juce::ImageCache::getFromMemory (TorvaneArt::band_triangle_1_png, TorvaneArt::band_triangle_1_pngSize),
        juce::ImageCache::getFromMemory (TorvaneArt::band_triangle_2_png, TorvaneArt::band_triangle_2_pngSize)};
    return draw (
        w, h,
        [&] (juce::Graphics& g)
        {
            s.render (
                g, {0.0f, 0.0f, (float) w, (float) h}, [] (juce::Graphics& bg) { bg.fillAll (juce::Colours::grey); },
                triangles);
        },
        scale);
}

TEST (ArcState, AFrameLooksTheSameWhereverTheDisplaySits)
{
    // The glow is drawn into a layer of its own and laid over the frame: it must land on the
    // arcs whatever the display's position and the display's scale.
    const std::array<juce::Image, 3> triangles{
        juce::ImageCache::getFromMemory (TorvaneArt::band_triangle_0_png, TorvaneArt::band_triangle_0_pngSize),
        juce::ImageCache::getFromMemory (TorvaneArt::band_triangle_1_png, TorvaneArt::band_triangle_1_pngSize),
        juce::ImageCache::getFromMemory (TorvaneArt::band_triangle_2_png, TorvaneArt::band_triangle_2_pngSize)};
    const auto grey = [] (juce::Graphics& bg) { bg.fillAll (juce::Colours::grey); };

    for (const float scale : {1.0f, 2.0f})
    {
        ArcState s;
        // A fixed seed gives the same strand shapes on each run.
        s.random.setSeed (7);
        for (int i = 0; i < 8; ++i)
            s.advance ({1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 1.0f);

        // Both pictures are rendered from the same state, so the comparison also needs render() to
        // repeat its strands rather than draw new ones.
        const auto atOrigin = frame (s, 250, 201, scale);
        const auto moved = draw (
            300, 240, [&] (juce::Graphics& g) { s.render (g, {37.0f, 21.0f, 250.0f, 201.0f}, grey, triangles); },
            scale);
        // The rectangle is scaled to physical pixels: at scale 2 it starts at 74, 42 and measures
        // 500 x 402. The copy detaches the part from the larger picture, whose pixels a clipped
        // image shares.
        const auto part = moved.getClippedImage (juce::Rectangle<int> (37, 21, 250, 201) * scale).createCopy();
        EXPECT_LE (maxDifference (part, atOrigin), 2) << "scale " << scale << ": a level of rounding, no more";

        // And the glow is there: the arcs light far more than their cores would.
        auto dark = s;
        // Clearing the arc levels and the peak removes the arcs but keeps the backdrop level and
        // colour, so the remaining difference is the arcs' own light.
        dark.arcLevel = {};
        dark.peak = 0.0f;
        const auto unlit = frame (dark, 250, 201, scale);
        int faint = 0;
        for (int y = 0; y < unlit.getHeight(); ++y)
            for (int x = 0; x < unlit.getWidth(); ++x)
            {
                const int d = std::abs (atOrigin.getPixelAt (x, y).getGreen() - unlit.getPixelAt (x, y).getGreen());
                // Counts small changes of 1 to 39 levels, the soft glow, and leaves out the bright
                // cores.
                faint += d > 0 && d < 40;
            }
        // The number of pixels grows with the square of the scale, so the limit is 2000 at scale 1
        // and 8000 at scale 2.
        EXPECT_GT (faint, 2000 * scale * scale) << "scale " << scale;
    }
}

TEST (ArcState, MoreDriveMeansMoreStrandsAndWiderJitter)
{
    // Count the pixels the arcs light, against the same backdrop without them: a full-drive arc
    // with four strands and wider jitter covers far more than a calm one.
    const auto litPixels = [] (float overdrive) {
        ArcState s;
        for (int i = 0; i < 6; ++i)
            s.advance ({ 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }, overdrive, overdrive > 0.0f ? 1.0f : 0.3f);
        auto dark = s;
        dark.arcLevel = {};
        dark.peak = 0.0f;
        const auto lit = frame (s, 250, 201), unlit = frame (dark, 250, 201);
        int n = 0;
        // A pixel counts however slightly it changed, so the total measures the area covered and
        // not the brightness.
        for (int y = 0; y < 201; ++y)
            for (int x = 0; x < 250; ++x)
                n += lit.getPixelAt (x, y) != unlit.getPixelAt (x, y);
        return n;
    };
    EXPECT_GT (litPixels (1.0f), 1.3 * litPixels (0.0f));
}

class SpectrumAnalyzerTest : public ::testing::Test
{
protected:
    SpectrumAnalyzerTest()
    {
        // The same grey that frame() uses, so component pictures and directly rendered frames can
        // be compared pixel for pixel.
        analyser.backgroundPainter = [] (juce::Graphics& g) { g.fillAll (juce::Colours::grey); };
        analyser.setSize (250, 201);
        analyser.setVisible (true);
    }

    juce::Image picture (SpectrumAnalyzer& a, float scale = 1.0f)
    {
        return a.createComponentSnapshot (a.getLocalBounds(), true, scale);
    }

    void feedBands (float value)
    {
        for (auto& level : processor.bandLevels())
            level.store (value);
    }

    // Declared before the display, which is built from it and must be destroyed first.
    TorvaneProcessor processor;
    SpectrumAnalyzer analyser{processor};
};

TEST_F (SpectrumAnalyzerTest, BypassShowsOnlyTheDimBackdrop)
{
    auto& s = SpectrumAnalyzerAccess::state (analyser);
    for (int i = 0; i < 6; ++i)
    {
        // Fed again on each round, because the tick before has already taken the levels.
        feedBands (1.0f);
        SpectrumAnalyzerAccess::tick (analyser);
    }
    ASSERT_GT (s.backdropIndex, 0);

    // A state that has not been advanced shows the backdrop at its lowest level and no arcs.
    ArcState quiet;
    const auto expected = frame (quiet, 250, 201);
    EXPECT_GT (maxDifference (picture (analyser), expected), 32) << "lit, it differs from the dim backdrop";

    processor.bypassed() = true;
    EXPECT_EQ (maxDifference (picture (analyser), expected), 0);
    // No tick is run after bypass is set: taking the picture is enough to bring the level back to
    // 0.
    EXPECT_EQ (s.backdropIndex, 0);
}

TEST_F (SpectrumAnalyzerTest, HiddenDisplayTakesNothingAndDoesNotMove)
{
    auto& s = SpectrumAnalyzerAccess::state (analyser);
    analyser.setVisible (false);
    feedBands (0.5f);
    SpectrumAnalyzerAccess::tick (analyser);
    EXPECT_EQ (processor.bandLevels()[0].load(), 0.5f) << "the peaks wait for the next visible tick";
    EXPECT_EQ (s.phase, 0.0f);

    analyser.setVisible (true);
    SpectrumAnalyzerAccess::tick (analyser);
    EXPECT_EQ (processor.bandLevels()[0].load(), 0.0f);
    EXPECT_GT (s.phase, 0.0f);
    EXPECT_GT (s.smoothed[0], 0.0f);
}

TEST_F (SpectrumAnalyzerTest, BackdropsAreCachedPerSizeAndSharedBetweenDisplays)
{
    auto& cache = *SpectrumAnalyzerAccess::state (analyser).cache;
    // The cache is shared, so its counter may already have moved; the checks use the increase from
    // here.
    const int start = cache.renders;

    picture (analyser);
    picture (analyser);
    EXPECT_EQ (cache.renders - start, 1) << "a second frame at the same size only copies";

    analyser.setSize (500, 403);
    picture (analyser);
    EXPECT_EQ (cache.renders - start, 2) << "a new size renders the current level again";
    EXPECT_EQ (cache.pixelWidth, 500);

    // A second display shares the cache: at another size they evict each other.
    SpectrumAnalyzer other (processor);
    other.backgroundPainter = analyser.backgroundPainter;
    other.setSize (250, 201);
    EXPECT_EQ (&SpectrumAnalyzerAccess::state (other).cache.get(), &cache);
    picture (other);
    EXPECT_EQ (cache.renders - start, 3);
    // This display's size has not changed, but the cache holds one size at a time and the other
    // display has just replaced it.
    picture (analyser);
    EXPECT_EQ (cache.renders - start, 4);
    picture (analyser, 2.0f);
    EXPECT_EQ (cache.pixelWidth, 1000) << "cached at physical size";
}

TEST_F (SpectrumAnalyzerTest, TheTimerTakesTheMetersLevels)
{
    feedBands (1.0f);
    // A busy machine may delay the timer: wait for its first tick, up to a generous deadline.
    for (int waited = 0; waited < 5000 && processor.bandLevels()[3].load() != 0.0f; waited += 20)
        pumpMessages (20);
    EXPECT_EQ (processor.bandLevels()[3].load(), 0.0f);
    // Further ticks may run during the same pump and find no new peaks, so the limit is well below
    // full scale.
    EXPECT_GT (SpectrumAnalyzerAccess::state (analyser).peak, 0.3f) << "taken once, then falling";
}

} // namespace
