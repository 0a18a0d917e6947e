#pragma once

#include "dsp/voice/VoiceEngine.h"

#include <array>
#include <memory>

namespace torvane::dsp
{
/** The trained weight sets compiled into the plug-in, loaded and checked once per
    process and shared read-only by every instance. */
class VoiceLibrary
{
public:
    /** File names in Resources/voices, by voice 1..5 (index 0 unused). */
    static constexpr const char* modelFiles[6] = {nullptr,     "fuzz.tvw", "mouse.tvw",
                                                  "wooly.tvw", "saw.tvw",  "bassy.tvw"};
    static constexpr const char* eqFiles[6] = {nullptr, nullptr, nullptr, nullptr, "saw_eq.tvw", "bassy_eq.tvw"};

    static const VoiceLibrary& embedded();

    /** Loads from named blocks of memory; a missing or malformed set leaves that voice empty. */
    using Lookup = std::function<const void*(const char* fileName, size_t& size)>;
    explicit VoiceLibrary (const Lookup& lookup);

    VoiceEngine::Weights weightsFor (int voice) const noexcept;

    /** What failed to load, one line per set (empty when everything present loaded). */
    const juce::StringArray& getProblems() const noexcept { return problems; }

private:
    std::array<std::unique_ptr<VoiceModelWeights>, 6> models;
    std::array<std::unique_ptr<NeuralEqWeights>, 6> eqs;
    juce::StringArray problems;
};
} // namespace torvane::dsp
