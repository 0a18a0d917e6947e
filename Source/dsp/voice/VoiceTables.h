#pragma once

#include "dsp/common/VoiceGate.h"

#include <array>

namespace torvane::dsp::voicetables
{
inline constexpr int numVoices = 5; // indices 1..5; index 0 is the Warp voice

/** Output level in dB at F = -10, -7.5, ..., 50 (25 points), per voice 1..5. */
using LevelTable = std::array<float, 25>;
const LevelTable& outputLevels (int voice) noexcept;

/** Gate compensation in dB for voices 1..3 (rows by drive, columns by 4 x gate power). */
const GateCompensationTable& gateCompensation (int voice) noexcept;

/** Drive scale and saturation level D, voices 1..3. */
float driveScale (int voice) noexcept;
float saturationLevel (int voice) noexcept;

struct ShelfDesign
{
    enum class Type
    {
        none,
        lowShelf,
        highShelf
    };
    Type type;
    double frequency, gainDb, slope;
};
const ShelfDesign& shelf (int voice) noexcept;

inline bool isFeatureVoice (int voice) noexcept
{
    return voice == 4 || voice == 5;
}
} // namespace torvane::dsp::voicetables
