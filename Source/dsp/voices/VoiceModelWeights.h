#pragma once

#include "LstmKernels.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace torvane::dsp
{
// Weight files: one per voice LSTM and one per NeuralEq set. The layout is described
// in README.md beside this file and next to the reader in VoiceModelWeights.cpp.
namespace weightfile
{
    constexpr char magic[4] = {'T', 'V', 'N', 'W'};
    constexpr std::uint32_t version = 1;
    constexpr std::size_t headerBytes = 16;

    enum class Kind : std::uint32_t
    {
        driveLstm = 1,   // voices 1..3: LSTM whose bias is conditioned on the drive
        featureLstm = 2, // voices 4, 5: LSTM fed with level, onset and square features
        neuralEq = 3     // the GRU of a NeuralEq set
    };
} // namespace weightfile

// One read-only set per voice.
struct VoiceModelWeights
{
    enum class Kind
    {
        driveConditioned,
        features
    };

    Kind kind = Kind::driveConditioned;
    LstmWeights lstm{};

    int getNumInputs() const noexcept { return kind == Kind::features ? lstmMaxInputs : 1; }

    // Validates magic, version, kind, hidden size, exact length and that every value is
    // finite. On failure `result` is left untouched and the error says what was wrong.
    static juce::Result loadFromMemory (const void* data, std::size_t numBytes, VoiceModelWeights& result);
};

// The GRU that drives a NeuralEq: rows in blocks of 32 (reset r, update z, new n).
struct NeuralEqWeights
{
    static constexpr int numInputs = 11; // nine band levels, level, onset
    static constexpr int hiddenSize = 32;
    static constexpr int gateRows = 3 * hiddenSize;
    static constexpr int numBands = 9;
    static constexpr int numOutputs = 2 * numBands; // band gains, then injections

    float input[gateRows][numInputs];
    float recurrent[gateRows][hiddenSize];
    float inputBias[gateRows];
    float recurrentBias[gateRows];
    float output[numOutputs][hiddenSize];
    float outputBias[numOutputs];

    static juce::Result loadFromMemory (const void* data, std::size_t numBytes, NeuralEqWeights& result);
};
} // namespace torvane::dsp
