/*
 * Holds the fixed tuning tables of the five voices and returns the entry for a voice number. Each
 * getter goes through index, which clamps the number, so an out-of-range voice reads a neighbour's
 * entry and not memory outside the table. Levels and shelves have five entries; compensation,
 * drive scale and saturation have three, and their getters clamp a second time.
 */
#include "dsp/voice/VoiceTables.h"

#include <juce_core/juce_core.h>

namespace torvane::dsp::voicetables
{
namespace
{
    // Clamps before subtracting, so the unsigned result cannot wrap: voice 0 gives 0 and voice 9
    // gives 4.
    size_t index (int voice) noexcept
    {
        return (size_t) juce::jlimit (1, numVoices, voice) - 1;
    }

    // F = -10, -7.5, -5, ..., 50.
    const std::array<LevelTable, numVoices> levels{{
        {17.83f, 15.86f, 14.03f, 12.41f, 11.0f, 9.99f, 9.18f, 8.52f, 7.97f, 7.49f, 7.09f, 6.75f, 6.46f,
         7.25f,  5.92f,  5.03f,  4.48f,  4.1f,  3.86f, 3.74f, 3.68f, 3.66f, 3.65f, 3.65f, 3.64f},
        {22.64f, 21.26f, 20.05f, 18.96f, 17.94f, 16.81f, 15.97f, 15.37f, 14.92f, 14.59f, 14.31f, 14.08f, 13.89f,
         13.75f, 13.63f, 13.52f, 13.93f, 12.99f, 12.36f, 11.9f,  11.51f, 11.2f,  10.94f, 10.77f, 10.65f},
        {13.27f, 12.93f, 12.93f, 12.96f, 12.98f, 13.06f, 13.13f, 13.19f, 13.24f, 13.35f, 13.46f, 13.57f, 13.66f,
         13.75f, 13.84f, 13.94f, 14.03f, 14.03f, 14.02f, 13.83f, 13.01f, 12.29f, 11.53f, 11.08f, 10.59f},
        {22.19f, 22.19f, 22.19f, 22.19f, 22.16f, 21.68f, 21.09f, 20.46f, 19.77f, 19.09f, 18.36f, 17.59f, 16.82f,
         16.11f, 13.23f, 11.17f, 9.88f,  9.0f,   8.43f,  8.08f,  7.88f,  7.74f,  7.64f,  7.56f,  7.5f},
        {20.74f, 20.74f, 20.74f, 20.74f, 20.69f, 19.85f, 19.09f, 18.23f, 17.51f, 16.74f, 15.97f, 15.05f, 14.15f,
         14.31f, 11.93f, 10.37f, 9.27f,  8.61f,  8.21f,  7.93f,  7.77f,  7.67f,  7.61f,  7.56f,  7.52f},
    }};

    // Rows: normalised drive 0.1, 0.3, 0.5, 0.7, 0.9, 1.0; columns: 4 x gate power 0..4.
    const std::array<GateCompensationTable, 3> compensation{{
        {{{0, 5.38f, 8.16f, 5.40f, -4.68f},
          {0, 3.55f, 6.07f, 6.97f, 5.93f},
          {0, 1.08f, 2.09f, 1.61f, 0.04f},
          {0, 0.83f, 0.81f, -0.57f, -3.03f},
          {0, 0, -0.41f, -2.53f, -5.88f},
          {0, -0.01f, -0.29f, -2.33f, -6.01f}}},
        {{{0, 6.77f, 12.04f, 9.94f, 0.31f},
          {0, 6.21f, 10.91f, 12.45f, 11.59f},
          {0, 4.72f, 7.25f, 7.85f, 7.41f},
          {0, 4.63f, 7.34f, 7.29f, 5.87f},
          {0, 3.44f, 5.11f, 4.21f, 1.63f},
          {0, 2.96f, 4.52f, 3.61f, 0.8f}}},
        {{{0, 0.23f, -0.79f, -5.31f, -14.71f},
          {0, 0.03f, 0.15f, 0.14f, -0.75f},
          {0, -0.18f, -0.1f, -0.09f, -0.47f},
          {0, -0.28f, -0.31f, -0.31f, -0.6f},
          {0, -1.18f, -1.98f, -2.38f, -2.84f},
          {0, -2.32f, -4.39f, -5.57f, -6.43f}}},
    }};

    //                                          Fuzz    Mouse  Wooly
    constexpr float driveScales[3] = {100.0f, 80.0f, 65.0f};
    // Same voice order as driveScales; both need an entry for each index up to the 2 that their
    // getters clamp to.
    constexpr float saturationLevels[3] = {0.12f, 0.05f, 0.3f};

    using Type = ShelfDesign::Type;
    // Fields are type, frequency, gain in dB and slope. A negative gain cuts, as for Wooly with -5
    // dB at 450 Hz.
    const std::array<ShelfDesign, numVoices> shelves{{
        {Type::none, 0.0, 0.0, 1.0},         // Fuzz
        {Type::lowShelf, 250.0, 3.0, 0.8},   // Mouse
        {Type::lowShelf, 450.0, -5.0, 0.8},  // Wooly
        {Type::highShelf, 8000.0, 7.0, 1.0}, // Saw
        {Type::none, 0.0, 0.0, 1.0},         // Bassy
    }};
} // namespace

// Entry i belongs to F = -10 + 2.5 i, so for voice 1 entry 4 is F = 0 and holds 11 dB.
const LevelTable& outputLevels (int voice) noexcept
{
    return levels[index (voice)];
}
// Voices 4 and 5 have no table of their own and get Wooly's: voice 5 has index 4, cut to 2. Column
// 0 is zero in every row, so zero gate power adds nothing.
const GateCompensationTable& gateCompensation (int voice) noexcept
{
    return compensation[std::min<size_t> (index (voice), 2)];
}
// Voices 4 and 5 get the third entry, 65.
float driveScale (int voice) noexcept
{
    return driveScales[std::min<size_t> (index (voice), 2)];
}
float saturationLevel (int voice) noexcept
{
    return saturationLevels[std::min<size_t> (index (voice), 2)];
}
const ShelfDesign& shelf (int voice) noexcept
{
    return shelves[index (voice)];
}
} // namespace torvane::dsp::voicetables
