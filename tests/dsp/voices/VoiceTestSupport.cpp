/*
 * Supplies the voice tests with their weights, test signals and link to the Python reference.
 * Weight files are found below TORVANE_TEST_DATA_DIR, loaded once and then shared for the rest of
 * the run. For a parity run the caller first checks that pythonWithNumpy() is not empty, writes
 * its inputs with writeFloats(), hands a manifest to runPythonReference() and reads the results
 * back with readFloats(). Samples travel as bare little-endian floats without a header, so the
 * length of a file is its only sample count.
 */
#include "VoiceTestSupport.h"
#include "helpers/Signals.h"

#include <cmath>
#include <cstring>
#include <iostream>

namespace torvane::test
{
juce::File voiceTestDataFile (const juce::String& name)
{
    return juce::File (TORVANE_TEST_DATA_DIR).getChildFile ("voices").getChildFile (name);
}

// A file that can't be read gives an empty block, which the weight loaders then refuse as shorter
// than its header.
juce::MemoryBlock readVoiceTestData (const juce::String& name)
{
    juce::MemoryBlock block;
    voiceTestDataFile (name).loadFileAsData (block);
    return block;
}

namespace
{
    // Works for both weight types because they offer the same loadFromMemory().
    template <typename Weights>
    std::unique_ptr<Weights> load (const juce::String& name)
    {
        auto weights = std::make_unique<Weights>();
        const auto data = readVoiceTestData (name);
        const auto result = Weights::loadFromMemory (data.getData(), data.getSize(), *weights);
        if (result.failed())
        {
            // Every voice test needs these; carrying on would only crash less clearly.
            std::cerr << "cannot load " << voiceTestDataFile (name).getFullPathName() << ": "
                      << result.getErrorMessage() << "\n";
            std::abort();
        }
        return weights;
    }
} // namespace

// Built on first use and kept until the program ends, so models may hold the raw pointers taken
// from it.
const TestVoiceWeights& testVoiceWeights()
{
    static const TestVoiceWeights weights{
        load<dsp::VoiceModelWeights> ("test_drive_lstm.tvw"),
        load<dsp::VoiceModelWeights> ("test_feature_lstm.tvw"),
        load<dsp::NeuralEqWeights> ("test_neural_eq.tvw"),
    };
    return weights;
}

const char* lstmPathName (dsp::LstmPath path)
{
    switch (path)
    {
        case dsp::LstmPath::reference:
            return "Reference";
        case dsp::LstmPath::sse2:
            return "Sse2";
        case dsp::LstmPath::avx2:
            return "Avx2";
        case dsp::LstmPath::avx512:
            return "Avx512";
    }
    return "";
}

// Adds four plucked notes to silence. The pauses are 430 ms and 350 ms after the first two notes
// but only 20 ms after the third; the fourth ends at exactly 2.0 s.
std::vector<float> guitarPhrase (double sampleRate, double seconds)
{
    const int total = (int) std::lround (sampleRate * seconds);
    std::vector<float> out ((size_t) total, 0.0f);
    // Start (s), length (s), frequency, peak. The gaps after the first two notes let the
    // level fall far enough for the onset detector to re-arm; the third note is cut
    // short by the fourth, which therefore finds it still disarmed.
    const struct
    {
        double start, length, frequency;
        float amplitude;
    } notes[] = {
        {0.02, 0.25, 82.41, 0.8f},
        {0.70, 0.25, 110.0, 0.6f},
        {1.30, 0.30, 146.83, 0.9f},
        {1.62, 0.38, 196.0, 0.5f},
    };

    for (const auto& note : notes)
    {
        const int first = (int) std::lround (note.start * sampleRate);
        // Cuts a note at the end of the buffer. In a 0.5 s phrase the second note would start at
        // 0.70 s, so its length is negative and it is skipped.
        const int length = std::min (total - first, (int) std::lround (note.length * sampleRate));
        if (length <= 0)
            continue;
        const auto tone = pluck (note.frequency, sampleRate, length, note.amplitude);
        const int fade = (int) (0.01 * sampleRate); // damped, not cut
        for (int i = 0; i < length; ++i)
        {
            // At 48 kHz the last 480 samples fall in a straight line from 1 to 1/480.
            const float g = i < length - fade ? 1.0f : (float) (length - i) / (float) fade;
            out[(size_t) (first + i)] += g * tone[(size_t) i];
        }
    }
    return out;
}

// Fits amplitude * sin (w + phase), so s is amplitude * cos (phase) and c is amplitude * sin
// (phase). The n samples must span whole cycles, for example a multiple of 48 for 1 kHz at 48 kHz.
// The phase refers to sample 0 of x, not to first.
SineFit fitSine (const std::vector<float>& x, int first, int n, double frequency, double sampleRate)
{
    // Least squares over whole cycles is a projection on sin and cos.
    double s = 0.0, c = 0.0;
    for (int i = first; i < first + n; ++i)
    {
        const double w = twoPi * frequency * i / sampleRate;
        s += x[(size_t) i] * std::sin (w);
        c += x[(size_t) i] * std::cos (w);
    }
    // The square of a sine averages 1/2 over whole cycles, hence the factor 2.
    s *= 2.0 / n;
    c *= 2.0 / n;
    return {std::hypot (s, c), std::atan2 (c, s)};
}

// Returns an empty string unless the interpreter exists and can import numpy. The answer is
// cached, so the trial process runs only once.
juce::String pythonWithNumpy()
{
    static const juce::String python = []
    {
        const juce::String candidate = "/usr/bin/python3";
        if (!juce::File (candidate).existsAsFile())
            return juce::String();
        juce::ChildProcess process;
        if (!process.start (juce::StringArray{candidate, "-c", "import numpy"}))
            return juce::String();
        process.readAllProcessOutput();
        return process.getExitCode() == 0 ? candidate : juce::String();
    }();
    return python;
}

juce::File voiceToolsDirectory()
{
    return juce::File (TORVANE_TEST_DATA_DIR).getParentDirectory().getParentDirectory().getChildFile ("tools/voices");
}

// An empty string means success; otherwise the text holds the command and what the script printed.
juce::String runPythonReference (const juce::File& manifest)
{
    juce::ChildProcess process;
    const juce::StringArray command{pythonWithNumpy(),
                                    voiceToolsDirectory().getChildFile ("render_reference.py").getFullPathName(),
                                    manifest.getFullPathName()};
    if (!process.start (command))
        return "could not start " + command.joinIntoString (" ");
    // Reading first keeps the pipe drained, so a script that prints a lot can't stall on a full
    // pipe while it is being waited for.
    const auto output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish (10 * 60 * 1000) || process.getExitCode() != 0)
        return command.joinIntoString (" ") + " failed:\n" + output;
    return {};
}

void writeFloats (const juce::File& file, const std::vector<float>& samples)
{
    juce::MemoryOutputStream stream;
    for (const float x : samples)
        stream.writeFloat (x); // little-endian
    file.replaceWithData (stream.getData(), stream.getDataSize());
}

std::vector<float> readFloats (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    // The stream reads straight from the block without copying it, so the block must outlive it.
    juce::MemoryInputStream stream (block, false);
    std::vector<float> samples (block.getSize() / sizeof (float));
    for (auto& x : samples)
        x = stream.readFloat();
    return samples;
}
} // namespace torvane::test
