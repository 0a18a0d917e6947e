// Runs one voice model over a WAV file through the plug-in's own inference path, so that
// evaluation measures what the plug-in plays rather than the Python reference.
#include "common/WavWriter.h"
#include "dsp/voices/VoiceModel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <memory>

namespace
{
const char* usage()
{
    return "usage: torvane-voice-run IN.wav OUT.wav --weights FILE.tvw [--eq FILE_eq.tvw] [--drive L]\n"
           "Runs the first channel of IN.wav through a voice model at a 44.1 kHz model rate\n"
           "(resampled if the file has another rate) and writes a mono 32-bit float WAV.\n"
           "--drive sets the conditioning l of the drive voices (default 0).\n";
}

// Returns an empty string when the whole file is in data, otherwise the message for run() to pass
// on.
juce::String loadFile (const juce::File& file, juce::MemoryBlock& data)
{
    if (!file.loadFileAsData (data))
        return "cannot read " + file.getFullPathName();
    return {};
}

// Loads the weights, reads the audio, processes its first channel in place and writes it. Returns
// an empty string on success. The first two arguments are taken as the files whatever they look
// like, so options have to follow them.
juce::String run (const juce::StringArray& args)
{
    if (args.size() < 2)
        return "input and output files are needed";
    const juce::File input = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    const juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
    juce::File weightsFile, eqFile;
    float drive = 0.0f;
    for (int i = 2; i < args.size(); ++i)
    {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--weights" && hasValue)
            weightsFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        else if (args[i] == "--eq" && hasValue)
            eqFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        else if (args[i] == "--drive" && hasValue)
            drive = args[++i].getFloatValue();
        else
            return "unexpected argument " + args[i];
    }
    if (weightsFile == juce::File())
        return "--weights is needed";

    juce::MemoryBlock data;
    if (auto error = loadFile (weightsFile, data); error.isNotEmpty())
        return error;
    // Declared before the model, as eq is, because the model is given pointers to both and they
    // have to outlive it.
    torvane::dsp::VoiceModelWeights weights;
    if (auto result = torvane::dsp::VoiceModelWeights::loadFromMemory (data.getData(), data.getSize(), weights);
        result.failed())
        return weightsFile.getFullPathName() + ": " + result.getErrorMessage();

    auto eq = std::make_unique<torvane::dsp::NeuralEqWeights>();
    // The kind stored in the weights file decides what else is needed: a feature voice must have
    // --eq and ignores --drive, while any other kind uses --drive and ignores --eq.
    const bool features = weights.kind == torvane::dsp::VoiceModelWeights::Kind::features;
    if (features)
    {
        if (eqFile == juce::File())
            return "a feature voice needs its NeuralEq set (--eq)";
        juce::MemoryBlock eqData;
        if (auto error = loadFile (eqFile, eqData); error.isNotEmpty())
            return error;
        if (auto result = torvane::dsp::NeuralEqWeights::loadFromMemory (eqData.getData(), eqData.getSize(), *eq);
            result.failed())
            return eqFile.getFullPathName() + ": " + result.getErrorMessage();
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (input));
    if (reader == nullptr)
        return "cannot read audio from " + input.getFullPathName();
    const auto length = (int) reader->lengthInSamples;
    // Has room for every channel of the file, though only channel 0 is processed and written.
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, length);
    reader->read (&buffer, 0, length, 0, true, true);

    torvane::dsp::VoiceModel model;
    // The model is prepared with the file's own rate, while process() is given 44100 as the model
    // rate. The samples stay at the file's rate, so the output is written with that rate too.
    model.prepare (reader->sampleRate);
    model.reset (&weights, features ? eq.get() : nullptr);
    if (!features)
        model.setConditioning (drive);
    // The last block may be shorter: 1300 samples go through as 512, 512 and 276. The model is not
    // reset in between, so its state carries across blocks.
    constexpr int block = 512;
    float* samples = buffer.getWritePointer (0);
    for (int start = 0; start < length; start += block)
        model.process (samples + start, std::min (block, length - start), 44100.0);

    // JUCE's file stream appends to an existing file, so an old output has to be deleted first.
    output.deleteFile();
    auto stream = std::unique_ptr<juce::OutputStream> (output.createOutputStream());
    if (stream == nullptr)
        return "cannot write " + output.getFullPathName();
    auto writer = torvane::createWavWriter (std::move (stream), reader->sampleRate, 1);
    if (writer == nullptr)
        return "cannot create a WAV writer for " + output.getFullPathName();
    // The writer expects an array of channel pointers, here with a single entry for the mono
    // output.
    const float* channels[] = {samples};
    if (!writer->writeFromFloatArrays (channels, 1, length))
        return "cannot write " + output.getFullPathName();
    return {};
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    // The usage text is printed in both cases, but running without arguments counts as an error
    // and returns 2, while asking for help returns 0.
    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage();
        return args.isEmpty() ? 2 : 0;
    }
    if (auto error = run (args); error.isNotEmpty())
    {
        std::cerr << "torvane-voice-run: " << error << "\n" << usage();
        return 1;
    }
    return 0;
}
