/*
 * Draws a triangular level display whose three electric arcs run from a central junction to the
 * corners. A timer takes the processor's band levels, scales them to 0..1 and advances the
 * animation state, asking for a repaint only when that state reports something to show or erase.
 * Painting lays down a cached backdrop, traces the lit arcs into a shared scratch list, then draws
 * their glow, cores, sparks and the junction on top. The list has to be filled before the glow is
 * drawn, because the glow pass reads it. The glow is stroked at low resolution and enlarged by a
 * hand-written bilinear filter.
 */
#include "look/SpectrumAnalyzer.h"

#include "processor/TorvaneProcessor.h"

#include "TorvaneArt.h"

#include <cmath>

namespace torvane
{
namespace
{
    // Added to a band's level in dB, so higher bands need less signal: a peak of 0.1 (-20 dB)
    // gives band 0 a level of 34/48 = 0.71, while band 4 reaches 54/48 and is limited to 1.
    constexpr float bandOffsetsDb[ArcState::numBands] = {0.0f, 3.0f, 8.0f, 14.0f, 20.0f};

    // Where the tubes run in the 500-wide design.
    constexpr float junctionX = 250.0f, junctionY = 248.0f;
    // The order matches arcLevel: bottom left shows bands 0 and 1, the top band 2, bottom right
    // bands 3 and 4.
    const juce::Point<float> arcEnds[] = {{84.0f, 357.0f}, {250.0f, 65.0f}, {417.0f, 357.0f}};

    juce::Colour withAlpha (juce::Colour c, float alpha)
    {
        return c.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
    }

    // An arc's path is rounded at every corner before it is stroked, so it turns only a little
    // at each of its joints: bevelled or mitred joints there look like curved ones and cost a
    // fraction of them (curved joints were most of a frame, above all on the wide glow strokes).
    void strokeStrand (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width,
                       juce::PathStrokeType::JointStyle joints)
    {
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (width, joints, juce::PathStrokeType::rounded));
    }

    void strokeSpark (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width)
    {
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (width));
    }
} // namespace

//==============================================================================
float ArcState::bandLevel (float peak, int band) noexcept
{
    // The test keeps log10 away from zero. At the -90 dB floor even the largest offset, 20, leaves
    // a negative sum, so silence is 0 in every band.
    const float dB = peak > 0.0f ? juce::jmax (20.0f * std::log10 (peak), -90.0f) : -90.0f;
    // The range is 48 dB wide: band 0 rises from 0 at -54 dB to 1 at -6 dB, band 4 from -74 dB to
    // -26 dB.
    return juce::jlimit (0.0f, 1.0f, (dB + bandOffsetsDb[band] + 54.0f) / 48.0f);
}

// A smooth, repeatable wobble: equal arguments give equal results, so an arc's shape follows from
// phase alone for a given level and overdrive. The sine weights add up to 1.95, and dividing by
// that keeps the result within -1..1.
float ArcState::noise (float x, float t) noexcept
{
    return (0.6f * std::sin (3.1f * x - 2.3f * t + 1.3f) + std::sin (1.7f * x + 1.3f * t) +
            0.35f * std::sin (5.3f * x + 3.7f * t + 4.1f)) /
           1.95f;
}

// Moves the animation on by one tick and returns whether a repaint is needed. The smoothing
// factors are per call, so the speed of the display depends on how often this runs.
bool ArcState::advance (const std::array<float, numBands>& x, float newOverdrive, float drive)
{
    // Both branches give the same middle colour at drive 0.5, so the hue passes through it without
    // a jump.
    colour = drive < 0.5f ? juce::Colour (0xff4e9081).interpolatedWith (juce::Colour (0xff7fe7e3), 2.0f * drive)
                          : juce::Colour (0xff7fe7e3).interpolatedWith (juce::Colour (0xfff7aea2), 2.0f * drive - 1.0f);

    // Rises fast and falls slowly: a step from 0 to 1 reads 0.7 then 0.91, a step from 1 to 0
    // reads 0.75 then 0.56.
    for (int i = 0; i < numBands; ++i)
        smoothed[(size_t) i] +=
            (x[(size_t) i] - smoothed[(size_t) i]) * (x[(size_t) i] > smoothed[(size_t) i] ? 0.7f : 0.25f);

    float newPeak = 0.0f;
    for (const auto s : smoothed)
        newPeak = juce::jmax (newPeak, s);
    // No arc aims below 72% of the strongest band, so a signal in a single band still lights all
    // three: bass alone at 1.0 gives the other two a target of 0.72.
    const float floor = 0.72f * newPeak;

    const float targets[3] = {juce::jmax (floor, smoothed[0], smoothed[1]), juce::jmax (floor, smoothed[2]),
                              juce::jmax (floor, smoothed[3], smoothed[4])};
    bool changed = false;
    for (size_t k = 0; k < 3; ++k)
    {
        const bool wasLit = arcLevel[k] > 0.0f;
        arcLevel[k] += (targets[k] - arcLevel[k]) * 0.6f;
        // Easing alone would only creep towards zero and keep asking for repaints. The cut-off
        // also means that an unlit arc stays dark for targets under 0.05, since its first step is
        // 0.6 of the target.
        if (arcLevel[k] < 0.03f)
            arcLevel[k] = 0.0f;
        // wasLit covers the tick on which an arc goes out: one more repaint is needed to erase it.
        changed = changed || wasLit || arcLevel[k] > 0.0f;
    }

    // Rounds to one of nine steps, full at a peak of 0.75: a peak of 0.3 gives 3.2 + 0.5, cut to
    // 3. The index then climbs by up to 3 a call and falls by 1, so 0 to 8 goes 3, 6, 8 and the
    // way back takes eight calls.
    const int n = juce::jlimit (0, 8, (int) (newPeak / 0.75f * 8.0f + 0.5f));
    const int previousIndex = backdropIndex;
    if (n > backdropIndex)
        backdropIndex = juce::jmin (n, backdropIndex + 3);
    else if (n < backdropIndex)
        backdropIndex = juce::jmax (n, backdropIndex - 1);
    changed = changed || backdropIndex != previousIndex;

    overdrive = newOverdrive;
    peak = newPeak;
    // The random share makes the steps uneven, so the flicker has no steady beat; overdrive speeds
    // it up.
    phase += 0.15f * random.nextFloat() + 0.3f * overdrive + 0.28f;
    return changed;
}

// Clears what render() draws from but leaves the smoothed levels alone, so the next advance()
// builds the arcs up from those again. It therefore has to be repeated before each render while
// bypass is on.
void ArcState::clearForBypass() noexcept
{
    arcLevel = {};
    peak = 0.0f;
    backdropIndex = 0;
}

//==============================================================================
juce::Path ArcState::innerTriangle (juce::Rectangle<float> b)
{
    // The triangle with its apex at the top centre and its base along the bottom, moved inwards by
    // m on all three sides. At 500 by 433, side is about 500, the apex drops by 500 * 15 / 250 =
    // 30 and the base corners move in by about 26. Width and height must not be zero, as both are
    // divisors.
    const float s = b.getWidth() / 500.0f, m = 15.0f * s;
    const float halfW = b.getWidth() / 2.0f;
    const float side = std::sqrt (halfW * halfW + b.getHeight() * b.getHeight());
    const float d = (halfW * m + side * m) / b.getHeight();

    juce::Path p;
    p.addTriangle (b.getX() + halfW, b.getY() + side * m / halfW, b.getX() + d, b.getBottom() - m, b.getRight() - d,
                   b.getBottom() - m);
    return p;
}

// The whole-pixel box around innerTriangle() for bounds at the origin. The two must use the same
// geometry: render() clips to the triangle, and the repaint asks for this box, so a smaller box
// would leave stale arc pixels behind.
juce::Rectangle<int> ArcState::innerTriangleBox (float w, float h)
{
    const float s = w / 500.0f, m = 15.0f * s;
    const float halfW = w / 2.0f;
    const float side = std::sqrt (halfW * halfW + h * h);
    const float d = (halfW * m + side * m) / h;
    const float top = side * m / halfW;
    return juce::Rectangle<float> (d, top, w - 2.0f * d, h - m - top).getSmallestIntegerContainer();
}

void ArcState::render (juce::Graphics& g, juce::Rectangle<float> bounds,
                       const std::function<void (juce::Graphics&)>& painter,
                       const std::array<juce::Image, 3>& triangles)
{
    // Sizes are taken in physical pixels, so the cached backdrop stays sharp on scaled displays.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int pw = (int) (bounds.getWidth() * scale), ph = (int) (bounds.getHeight() * scale);
    if (pw <= 0 || ph <= 0)
        return;

    auto& c = *cache;
    // A backdrop is drawn once for each index and pixel size and then reused, so the painter has
    // to draw the same picture every time; a change in what it draws does not show until the size
    // changes.
    if (pw != c.pixelWidth || ph != c.pixelHeight)
    {
        c.pixelWidth = pw;
        c.pixelHeight = ph;
        for (auto& image : c.backdrops)
            image = {};
    }

    auto& backdrop = c.backdrops[(size_t) backdropIndex];
    if (backdrop.isNull())
    {
        // Created without clearing and without alpha, so the drawing below has to cover every
        // pixel.
        backdrop = juce::Image (juce::Image::RGB, pw, ph, false, juce::NativeImageType());
        juce::Graphics bg (backdrop);
        // Lets the painter and the pictures work in logical units, as they would on the component
        // itself.
        bg.addTransform (juce::AffineTransform::scale (scale));
        if (painter)
        {
            juce::Graphics::ScopedSaveState painted (bg); // the painter may move the origin
            painter (bg);
        }

        // Nine steps are spread over three pictures. Index 3 is picture 0 with picture 1 at 0.75,
        // index 4 is picture 1 alone, and index 8 is picture 1 fully covered by picture 2; the
        // limit on base keeps base + 1 a valid index there.
        const int base = juce::jmin (backdropIndex / 4, 1);
        const float blend = (float) (backdropIndex - 4 * base) * 0.25f;
        const juce::Rectangle<float> area (0.0f, 0.0f, bounds.getWidth(), bounds.getHeight());
        bg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        bg.setOpacity (1.0f);
        bg.drawImage (triangles[(size_t) base], area, juce::RectanglePlacement::stretchToFit);
        bg.setOpacity (blend);
        bg.drawImage (triangles[(size_t) base + 1], area, juce::RectanglePlacement::stretchToFit);
        ++c.renders;
    }

    // The transform undoes the display scale, so one backdrop pixel covers one physical pixel and
    // the cheap filter is enough.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed (
        backdrop, juce::AffineTransform (1.0f / scale, 0.0f, bounds.getX(), 0.0f, 1.0f / scale, bounds.getY()));

    juce::Graphics::ScopedSaveState saved (g);
    // Cuts off strands and sparks that swing past the margin, which also keeps them inside the
    // area that is repainted.
    g.reduceClipRegion (innerTriangle (bounds));

    const float s = bounds.getWidth() / 500.0f;
    const juce::Point<float> junction (bounds.getX() + junctionX * s, bounds.getY() + junctionY * s);
    auto& strands = strandScratch;
    // Clearing keeps the vector's storage for the next frame.
    strands.clear();
    for (int k = 0; k < 3; ++k)
        if (arcLevel[(size_t) k] > 0.0f)
            traceArc (strands, junction, bounds.getPosition() + arcEnds[k] * s, arcLevel[(size_t) k], s, k);

    if (!strands.empty())
    {
        // The glow of all strands goes down first, so no arc's halo covers another's bright core.
        drawGlow (g, bounds, scale, s);
        for (const auto& strand : strands)
        {
            strokeStrand (g, strand.path, withAlpha (colour, 0.62f * strand.bright), 3.6f * s, juce::PathStrokeType::mitered);
            strokeStrand (g, strand.path, withAlpha (strand.core, strand.bright), 1.3f * s, juce::PathStrokeType::mitered);
            if (!strand.spark.isEmpty())
            {
                strokeSpark (g, strand.spark, withAlpha (colour, 0.28f * strand.bright), 3.2f * s);
                strokeSpark (g, strand.spark, withAlpha (strand.hot, 0.8f * strand.bright), 0.8f * s);
            }
        }
    }

    if (peak > 0.03f)
    {
        // The halo fades to nothing exactly at the edge of its ellipse, so no rim shows. At a peak
        // of 0.5 its radius is 9.5 design units and the solid centre's 2.2.
        const float R = (5.0f * peak + 7.0f) * s, r = (1.2f * peak + 1.6f) * s;
        g.setGradientFill (juce::ColourGradient (withAlpha (colour, 0.45f * peak + 0.55f), junction,
                                                 withAlpha (colour, 0.0f), junction.translated (R, 0.0f), true));
        g.fillEllipse (juce::Rectangle<float> (2.0f * R, 2.0f * R).withCentre (junction));
        g.setColour (colour.interpolatedWith (juce::Colours::white, 0.3f).withAlpha (1.0f));
        g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (junction));
    }
}

// Appends the strands of one arc from p0 to p1: points along the straight line are pushed sideways
// by noise, then joined and rounded. An arc without length adds nothing, since it has no direction
// to divide out.
void ArcState::traceArc (std::vector<Strand>& out, juce::Point<float> p0, juce::Point<float> p1, float level,
                         float s, int index) const
{
    const auto D = p1 - p0;
    const float len = D.getDistanceFromOrigin();
    if (len <= 0.0f)
        return;
    const auto dir = D / len;
    const juce::Point<float> normal (-dir.y, dir.x);

    const auto glow = colour.withBrightness (juce::jmin (0.6f * colour.getBrightness(), 1.0f));
    const auto hot = colour.interpolatedWith (juce::Colours::white, 0.25f);
    const auto core = colour.interpolatedWith (juce::Colours::white, 0.3f);

    const float amplitude = (11.0f * level + 15.0f + 12.0f * overdrive) * s;
    const float fine = 0.35f * level + 0.2f + 0.45f * overdrive;
    // The cast drops the fraction, so a full level without overdrive gives one extra strand (1.6)
    // and full level with full overdrive gives three (3.2).
    const int strands = (int) (1.6f * overdrive + 1.6f * level);

    constexpr int numPoints = 30;
    // Counts down so that strand 0, the one at full weight, is drawn last and lies on top of the
    // fainter ones.
    for (int n = strands; n >= 0; --n)
    {
        const float weight = n == 0 ? 1.0f : 0.72f - 0.1f * (float) n;
        // Each strand's own offset into the noise. At most three extras exist, so 4 * index + n
        // differs for every strand and no two run in parallel.
        const float l = (float) (4 * index + n) * 11.3f + 1.7f;

        Strand strand;
        strand.bright = (0.5f * level + 0.5f) * weight;
        strand.glow = glow;
        strand.hot = hot;
        strand.core = core;

        juce::Point<float> points[numPoints];
        juce::Path path;
        for (int i = 0; i < numPoints; ++i)
        {
            const float u = (float) i / (float) (numPoints - 1);
            // Zero at both ends, which pins every strand to the junction and its corner. The lower
            // limit matters: in float, sin(pi) can come out just below zero, and a fractional
            // power of a negative number is NaN.
            const float env = std::pow (juce::jmax (std::sin (juce::MathConstants<float>::pi * u), 0.0f), 0.8f);
            // Three layers of noise, from a slow bend to a fast, fine jitter whose share grows
            // with level and overdrive.
            const float disp =
                (0.52f * noise (2.3f * u + l, 0.9f * phase + l) + 0.3f * noise (6.5f * u - l, 2.1f * phase) +
                 fine * noise (19.0f * u + l, 6.0f * phase)) *
                env * amplitude;
            points[i] = p0 + D * u + normal * disp;
            if (i == 0)
                path.startNewSubPath (points[i]);
            else
                path.lineTo (points[i]);
        }
        strand.path = path.createPathWithRoundedCorners (2.5f * s);

        // Sparks come and go with the noise. Overdrive lowers the threshold from 0.1 to -0.3, so
        // they show for more of the time.
        if (level > 0.3f && noise (5.1f * (float) (index + n), 3.0f * phase) > 0.1f - 0.4f * overdrive)
        {
            // The noise maps to 0..16, so a spark leaves from points 6 to 22, clear of both pinned
            // ends.
            const int j = 6 + (int) std::floor (16.0f * (0.5f * noise (l, 2.2f * phase) + 0.5f));
            const float side = noise (l + 4.0f, 1.4f * phase) > 0.0f ? 1.0f : -1.0f;
            auto p = points[juce::jlimit (0, numPoints - 1, j)];
            strand.spark.startNewSubPath (p);
            // The walk may step back along the arc, but its sideways part keeps one sign, so the
            // spark moves away from the strand instead of folding over it.
            for (int q = 1; q <= 5; ++q)
            {
                const float forward = (0.9f * noise (2.1f * (float) q, 5.0f * phase + l) + 0.15f) * 14.0f * s;
                const float lateral =
                    (0.5f * std::abs (noise ((float) q, 4.0f * phase)) + 0.5f) * side * 14.0f * s * level;
                p += dir * forward + normal * lateral;
                strand.spark.lineTo (p);
            }
        }
        out.push_back (std::move (strand));
    }
}

void ArcState::drawGlow (juce::Graphics& g, juce::Rectangle<float> bounds, float scale, float s)
{
    // The two wide, faint strokes of every strand are drawn into a layer of half the display's
    // logical resolution (a quarter of the physical one at scale 2) and scaled up once: at full
    // resolution they were most of a frame, and scaled up they only soften at their edges,
    // which these alphas do not show.
    const int pw = (int) (bounds.getWidth() * scale), ph = (int) (bounds.getHeight() * scale);
    // Scale 1 gives 2, 1.5 gives 3, and 2 or more gives 4. These limits must match the factors
    // upsample() handles.
    const int factor = juce::jlimit (2, 4, juce::roundToInt (2.0f * scale));
    // The spare pixels make up for the division's rounding: 501 pixels at factor 2 give 252, which
    // widen to 504.
    const int lw = pw / factor + 2, lh = ph / factor + 2;
    // Testing the full image's width catches a change of factor that leaves the layer's size as it
    // was.
    if (glowLayer.getWidth() != lw || glowLayer.getHeight() != lh || glowFull.getWidth() != factor * lw)
    {
        // Software images, because the code below reads and writes their pixels directly as four
        // bytes each.
        glowLayer = juce::Image (juce::Image::ARGB, lw, lh, true, juce::SoftwareImageType());
        glowFull = juce::Image (juce::Image::ARGB, factor * lw, factor * lh, true, juce::SoftwareImageType());
    }

    // Only the part the strokes reach, in layer pixels, with a pixel to spare for the filter.
    juce::Rectangle<float> reach;
    for (const auto& strand : strandScratch)
        reach = reach.isEmpty() ? strand.path.getBounds() : reach.getUnion (strand.path.getBounds());
    const float toLayer = scale / (float) factor;
    // 8 * s is half the width of the widest glow stroke; the extra unit leaves room for soft
    // edges.
    const auto box = (reach.expanded (8.0f * s + 1.0f) - bounds.getPosition())
                         .transformedBy (juce::AffineTransform::scale (toLayer))
                         .getSmallestIntegerContainer()
                         .expanded (1)
                         .getIntersection (glowLayer.getBounds());
    if (box.isEmpty())
        return;

    // A pixel beyond the box too: the filter reads it, and an earlier frame may have drawn there.
    glowLayer.clear (box.expanded (1).getIntersection (glowLayer.getBounds()));
    {
        // The block ends this context before the layer's pixels are read.
        juce::Graphics lg (glowLayer);
        lg.addTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY()).scaled (toLayer));
        for (const auto& strand : strandScratch)
        {
            strokeStrand (lg, strand.path, withAlpha (strand.glow, 0.12f * strand.bright), 16.0f * s,
                          juce::PathStrokeType::beveled);
            strokeStrand (lg, strand.path, withAlpha (colour, 0.2f * strand.bright), 8.0f * s,
                          juce::PathStrokeType::beveled);
        }
    }

    // The glow covers bands along the arcs, a small part of the box: only runs of tiles with
    // something in them (or beside them, which the filter reaches) are scaled up and laid over.
    const juce::Image::BitmapData layer (glowLayer, juce::Image::BitmapData::readOnly);
    const auto lit = [&] (juce::Rectangle<int> tile)
    {
        // Looks one pixel past the tile, as the filter does; otherwise a glow ending at a tile's
        // edge would be cut off hard.
        tile = tile.expanded (1).getIntersection (glowLayer.getBounds());
        for (int y = tile.getY(); y < tile.getBottom(); ++y)
        {
            const auto* pixel = reinterpret_cast<const juce::PixelARGB*> (layer.getPixelPointer (tile.getX(), y));
            for (int x = 0; x < tile.getWidth(); ++x)
                if (pixel[x].getAlpha() != 0)
                    return true;
        }
        return false;
    };
    // The full image still holds older pixels outside this run, so only the clipped part just
    // written is drawn.
    const auto layOver = [&] (juce::Rectangle<int> run)
    {
        upsample (glowLayer, glowFull, run, factor);
        const auto full = run * factor;
        g.drawImageTransformed (glowFull.getClippedImage (full),
                                juce::AffineTransform (1.0f / scale, 0.0f, bounds.getX() + (float) full.getX() / scale,
                                                       0.0f, 1.0f / scale, bounds.getY() + (float) full.getY() / scale));
    };

    constexpr int tileSize = 24;
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    for (int y = box.getY(); y < box.getBottom(); y += tileSize)
    {
        const int h = juce::jmin (tileSize, box.getBottom() - y);
        // -1 means no run is open. Neighbouring lit tiles are joined into one draw: with a box
        // starting at 10 and tiles at 10 and 34 lit but 58 dark, the run is 10 to 58.
        int runStart = -1;
        for (int x = box.getX(); x < box.getRight(); x += tileSize)
        {
            const juce::Rectangle<int> tile (x, y, juce::jmin (tileSize, box.getRight() - x), h);
            if (lit (tile))
            {
                if (runStart < 0)
                    runStart = x;
            }
            else if (runStart >= 0)
            {
                layOver ({runStart, y, x - runStart, h});
                runStart = -1;
            }
        }
        // A run that reaches the right edge meets no dark tile to end it, so it is closed here.
        if (runStart >= 0)
            layOver ({runStart, y, box.getRight() - runStart, h});
    }
}

namespace
{
    // The factor is a template argument so the loops compile for it.
    template <int k>
    void upsampleBy (const juce::Image& from, juce::Image& to, juce::Rectangle<int> box,
                     std::vector<juce::uint16>& rows)
    {
        // Bilinear, pixel centres kept: an output pixel t of the factor k its source pixel spreads
        // over sits (2t + 1 - k) / 2k of a pixel from that pixel's centre, and takes the neighbour on
        // that side in that share. Premultiplied channels are filtered alike, whatever their order
        // in memory; weights are in 2k-ths along each axis.
        const juce::Image::BitmapData src (from, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData dst (to, juce::Image::BitmapData::writeOnly);
        // For k = 2 the near and far weights are 3 and 1 out of 4, so a 100 beside a 200 becomes
        // 125 on that side. For k = 3 the middle pixel has offset 0 and takes nothing from either
        // neighbour.
        constexpr int k2 = 2 * k;
        const int x0 = box.getX(), x1 = box.getRight(), y0 = box.getY(), y1 = box.getBottom();
        const int w = from.getWidth(), h = from.getHeight();
        const int n = k * (x1 - x0);
        // Both passes scale by 2k, so the division happens once at the end. After the first pass a
        // channel is at most 255 * 8 = 2040, which fits 16 bits.
        constexpr int divisor = k2 * k2;

        // Rows of the source, widened k times, four channels each.
        rows.resize ((size_t) (3 * n * 4));
        const auto widen = [&] (int y, juce::uint16* out)
        {
            // Rows and columns past the image repeat its edge pixel, so a box touching the border
            // reads nothing outside.
            const auto* line = src.getLinePointer (juce::jlimit (0, h - 1, y));
            for (int x = x0; x < x1; ++x)
            {
                const auto* left = line + 4 * juce::jmax (0, x - 1);
                const auto* mid = line + 4 * x;
                const auto* right = line + 4 * juce::jmin (w - 1, x + 1);
                auto* o = out + 4 * k * (x - x0);
                for (int t = 0; t < k; ++t)
                {
                    const int offset = 2 * t + 1 - k;
                    const auto* side = offset < 0 ? left : right;
                    const int near = k2 - std::abs (offset), far = std::abs (offset);
                    for (int c = 0; c < 4; ++c)
                        o[4 * t + c] = (juce::uint16) (near * mid[c] + far * side[c]);
                }
            }
        };

        // Three widened rows roll down the box, so each source row is widened only once.
        juce::uint16* above = rows.data();
        juce::uint16* here = above + n * 4;
        juce::uint16* below = here + n * 4;
        widen (y0 - 1, above);
        widen (y0, here);
        for (int y = y0; y < y1; ++y)
        {
            widen (y + 1, below);
            for (int t = 0; t < k; ++t)
            {
                const int offset = 2 * t + 1 - k;
                const juce::uint16* side = offset < 0 ? above : below;
                const int near = k2 - std::abs (offset), far = std::abs (offset);
                auto* out = dst.getLinePointer (k * y + t) + 4 * k * x0;
                // Adding half the divisor rounds to nearest; a flat 255 stays 255 and cannot
                // overflow the byte.
                for (int i = 0; i < n * 4; ++i)
                    out[i] = (juce::uint8) ((near * here[i] + far * side[i] + divisor / 2) / divisor);
            }
            // The two swaps make here the new above and below the new here; the old above is left
            // as below, to be overwritten on the next pass.
            std::swap (above, here);
            std::swap (here, below);
        }
    }
} // namespace

// Picks the loop built for the factor. Anything but 2 or 3 is treated as 4, so callers have to
// stay within 2..4, and the target must be at least factor times the source in each direction.
void ArcState::upsample (const juce::Image& from, juce::Image& to, juce::Rectangle<int> box, int factor)
{
    if (factor == 2)
        upsampleBy<2> (from, to, box, upsampleScratch);
    else if (factor == 3)
        upsampleBy<3> (from, to, box, upsampleScratch);
    else
        upsampleBy<4> (from, to, box, upsampleScratch);
}

//==============================================================================
SpectrumAnalyzer::SpectrumAnalyzer (TorvaneProcessor& p)
    : processor (p)
{
    // Both flags are promises to JUCE: paint() must not draw outside the component and must cover
    // all of it, which is the backdrop's job.
    setPaintingIsUnclipped (true);
    setOpaque (true);
    setInterceptsMouseClicks (false, false);

    // Ordered from the quietest picture to the loudest, as the backdrop blend expects.
    triangleImages = {
        juce::ImageCache::getFromMemory (TorvaneArt::band_triangle_0_png, TorvaneArt::band_triangle_0_pngSize),
        juce::ImageCache::getFromMemory (TorvaneArt::band_triangle_1_png, TorvaneArt::band_triangle_1_pngSize),
        juce::ImageCache::getFromMemory (TorvaneArt::band_triangle_2_png, TorvaneArt::band_triangle_2_pngSize)};

    // Its frame is the one picture a screen reader sees.
    setAccessible (false);
    // 20 ticks a second. The per-call smoothing in advance() is tied to this, so another interval
    // would change how fast the arcs react.
    startTimer (50);
}

SpectrumAnalyzer::~SpectrumAnalyzer()
{
    // No callback may arrive once the members it uses start to be destroyed.
    stopTimer();
}

void SpectrumAnalyzer::timerCallback()
{
    if (!isVisible())
        return;

    std::array<float, ArcState::numBands> x{};
    auto& levels = processor.bandLevels();
    // Reads and resets in one atomic step, so a level stored by another thread between a separate
    // read and reset cannot be lost.
    for (int i = 0; i < ArcState::numBands; ++i)
        x[(size_t) i] = ArcState::bandLevel (levels[(size_t) i].exchange (0.0f), i);

    const float drive = processor.parameters.getParameter ("Drive")->getValue();
    // Stays 0 up to a drive of 0.32, is 0.5 at 0.66 and 1 at full drive.
    const float overdrive = juce::jlimit (0.0f, 1.0f, (drive - 0.32f) / 0.68f);

    if (state.advance (x, overdrive, drive))
        repaint (ArcState::innerTriangleBox ((float) getWidth(), (float) getHeight()));
}

void SpectrumAnalyzer::paint (juce::Graphics& g)
{
    // Done here and not in the timer, because advance() may have raised the levels again since the
    // last paint; clearing right before rendering leaves just the lowest backdrop.
    if (processor.bypassed().load())
        state.clearForBypass();

    state.render (g, getLocalBounds().toFloat(), backgroundPainter, triangleImages);
}

} // namespace torvane
