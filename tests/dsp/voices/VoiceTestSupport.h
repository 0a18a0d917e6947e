#pragma once

// Shared by the voice model tests: the seeded test weight set, a guitar-like phrase,
// a sine fit and the bridge to the Python reference.
#include "dsp/voices/VoiceModelWeights.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace torvane::test
{
// The deterministic weights that tools/voices/make_test_weights.py writes into
// tests/data/voices. Loaded once; the test aborts if they cannot be read.
struct TestVoiceWeights
{
    std::unique_ptr<dsp::VoiceModelWeights> drive, features;
    std::unique_ptr<dsp::NeuralEqWeights> eq;
};

const TestVoiceWeights& testVoiceWeights();
juce::File voiceTestDataFile (const juce::String& name);
juce::MemoryBlock readVoiceTestData (const juce::String& name);

// Four plucked notes; see the definition for which ones the onset detector catches.
std::vector<float> guitarPhrase (double sampleRate, double seconds);

const char* lstmPathName (dsp::LstmPath path);

// Amplitude and phase (radians, of a sine) of one frequency over x[first, first + n).
struct SineFit
{
    double amplitude, phase;
};
SineFit fitSine (const std::vector<float>& x, int first, int n, double frequency, double sampleRate);

// Python with numpy, as the reference needs; empty when absent.
juce::String pythonWithNumpy();
juce::File voiceToolsDirectory();

// Runs tools/voices/render_reference.py; returns an error text, empty on success.
juce::String runPythonReference (const juce::File& manifest);

void writeFloats (const juce::File& file, const std::vector<float>& samples);
std::vector<float> readFloats (const juce::File& file);
} // namespace torvane::test
