/*
 * Checks the numbers that EditorLayout::compute returns for a width and height, without creating
 * an editor. Exact values are fixed at 900 x 350 and at both ends of the size range, while sweeps
 * over other widths check rules that must hold throughout: odd triangle widths and controls that
 * keep clear of each other. Heights come from the width in the ratio 18:7, so a change in
 * compute's rounding is likely to show up here first.
 */
#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

namespace
{
using torvane::EditorLayout;
using R = juce::Rectangle<int>;

TEST (EditorLayout, DefaultSizeTable)
{
    const auto l = EditorLayout::compute (900, 350);

    EXPECT_DOUBLE_EQ (l.c, 89.6);
    EXPECT_NEAR (l.g, 20.356, 0.001);
    EXPECT_EQ (l.t, 85);
    EXPECT_EQ (l.b, 33);
    EXPECT_EQ (l.x0, 52);
    EXPECT_EQ (l.P, 1);
    EXPECT_EQ (l.J, 219);
    EXPECT_EQ (l.R, 170);
    EXPECT_EQ (l.R2, 136);
    EXPECT_EQ (l.s, 1);

    // A failure prints the row, counted from 0 in reading order, so row 9 is triangles[3]. The
    // triangles are listed by position and not by index: 0, 2, 4 and 5 share the top edge at 61,
    // while 3 and 1 lie at 131.
    const std::pair<R, R> rectangles[] = {
        {l.presets, R (337, 2, 225, 39)},       {l.previous, R (300, 5, 34, 33)},
        {l.next, R (565, 5, 34, 33)},           {l.power, R (828, 5, 33, 33)},
        {l.frame, R (325, 93, 250, 201)},       {l.triangles[0], R (366, 61, 71, 62)},
        {l.triangles[2], R (288, 61, 71, 62)},  {l.triangles[4], R (464, 61, 71, 62)},
        {l.triangles[5], R (542, 61, 71, 62)},  {l.triangles[3], R (325, 131, 71, 62)},
        {l.triangles[1], R (505, 131, 71, 62)}, {l.fat, R (32, 126, 44, 137)},
        {l.up, R (76, 109, 44, 171)},           {l.down, R (120, 109, 44, 171)},
        {l.gate, R (734, 109, 44, 171)},        {l.tone, R (778, 109, 44, 171)},
        {l.out, R (822, 126, 44, 137)},         {l.mix, R (396, 321, 108, 23)},
        {l.mixLabel, R (504, 321, 72, 23)},
    };
    for (size_t i = 0; i < std::size (rectangles); ++i)
        EXPECT_EQ (rectangles[i].first, rectangles[i].second) << "row " << i;

    EXPECT_EQ (l.drive.getX(), 151);
    EXPECT_EQ (l.body.getX(), 569);
    EXPECT_EQ (l.drive.getWidth(), 179);
    EXPECT_EQ (l.drive.getHeight(), 179);
    EXPECT_EQ (l.body.getWidth(), 179);
    // The rectangle only carries four numbers into one comparison; panelRight and panelBottom sit
    // in the slots for width and height.
    EXPECT_EQ (R (l.panelLeft, l.panelTop, l.panelRight, l.panelBottom), R (52, 85, 847, 304));
    EXPECT_FLOAT_EQ (l.mixLift, 0.5f);
}

TEST (EditorLayout, SmallestAndLargestSizes)
{
    const auto small = EditorLayout::compute (450, 175);
    EXPECT_DOUBLE_EQ (small.c, 44.8);
    EXPECT_EQ (small.P, 0) << "0.375 rounds to 0";
    EXPECT_EQ (small.s, 0) << "0.5 rounds to the even neighbour";
    EXPECT_EQ (small.up.getHeight(), small.R) << "no extra height for the value boxes";

    // The knob and mix labels and AMP stop shrinking at 7 pixels; the step buttons stay wider than high.
    EXPECT_FLOAT_EQ (small.faderLabelFont, 4.95f);
    EXPECT_FLOAT_EQ (small.knobLabelFont, 7.0f);
    EXPECT_FLOAT_EQ (small.mixLabelFont, 7.0f);
    EXPECT_GE (small.ampFontScale * small.b, 6.0);
    EXPECT_GT (small.previous.getWidth(), small.previous.getHeight());
    EXPECT_EQ (EditorLayout::compute (900, 350).ampFontScale, 0.24);
    // Exactly twice the 4.95 expected at half the size: this font has no lower limit, unlike the
    // two that stay at 7.
    EXPECT_FLOAT_EQ (EditorLayout::compute (900, 350).faderLabelFont, 9.9f);

    const auto large = EditorLayout::compute (1800, 700);
    // Not a plain doubling of the default size, which would give 179.2 here and about 40.71 for g.
    EXPECT_DOUBLE_EQ (large.c, 180.0);
    EXPECT_DOUBLE_EQ (large.g, 40.0);
    EXPECT_EQ (large.b, 66);
    EXPECT_EQ (large.P, 2);
    EXPECT_EQ (large.s, 2);
    EXPECT_EQ (large.power.getHeight(), 66);
    // 66 * 4.69484 is 309.86, and the cast cuts it to 309 where rounding would give 310.
    EXPECT_EQ ((int) (large.power.getHeight() * 4.69484), 309) << "the logo is drawn 309 x 66";
}

TEST (EditorLayout, TriangleWidthIsAlwaysOdd)
{
    const struct
    {
        int width, triangle;
    } cases[] = {{900, 71}, {1000, 77}, {1800, 141}, {450, 35}};

    for (const auto& c : cases)
    {
        // Integer division cuts the height: 1000 gives 388 from 388.9, while the other three
        // widths divide exactly.
        const auto l = EditorLayout::compute (c.width, c.width * 7 / 18);
        EXPECT_EQ (l.triangles[0].getWidth(), c.triangle) << c.width;
        // The height is truncated, not rounded: 141 gives 123.5 and so 123, and 35 gives 30.7 and
        // so 30.
        EXPECT_EQ (l.triangles[0].getHeight(), (int) (c.triangle * 304.0 / 347.0)) << c.width;
        for (const auto& t : l.triangles)
            EXPECT_EQ (t.getWidth() % 2, 1);
    }
}

// At every size a user can pick, no button covers another and no knob covers a fader's track.
TEST (EditorLayout, ControlsDoNotCoverEachOtherAtAnySize)
{
    for (int w = 450; w <= 1800; w += 9)
    {
        const auto l = EditorLayout::compute (w, w * 7 / 18);
        std::vector<R> buttons{l.presets, l.previous, l.next, l.power, l.amp, l.mix};
        buttons.insert (buttons.end(), l.triangles.begin(), l.triangles.end());
        // Starting j after i compares each pair once. In the message, 0 to 5 are the controls
        // named above and 6 is triangles[0].
        for (size_t i = 0; i < buttons.size(); ++i)
            for (size_t j = i + 1; j < buttons.size(); ++j)
                EXPECT_FALSE (buttons[i].intersects (buttons[j])) << "width " << w << ": " << i << " and " << j;

        EXPECT_FALSE (l.drive.intersects (l.body)) << w;
        for (const auto& fader : {l.fat, l.up, l.down, l.gate, l.tone, l.out})
            for (const auto& knob : {l.drive, l.body})
            {
                // Only a strip 4 pixels wide around the fader's centre has to stay clear. At 900
                // the down fader spans x 120 to 164 and the drive knob begins at 151, so whole
                // rectangles may overlap sideways, while the strip from 140 to 144 does not reach
                // the knob.
                const auto track = R (fader.getCentreX() - 2, fader.getY(), 4, fader.getHeight());
                EXPECT_FALSE (track.intersects (knob)) << "width " << w;
            }
    }
}

} // namespace
