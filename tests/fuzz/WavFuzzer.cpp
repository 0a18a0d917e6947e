// libFuzzer target for the tools' WAV reading path: the bytes of an input file go through
// the same reader torvane-render and torvane-snapshot use. Built with TORVANE_FUZZ_UNGUARDED
// it feeds the framework's WAV reader alone (reading at most a second of samples), which is
// how files to keep in tests/data/wav/malformed are found.
#include "common/AudioInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
#if TORVANE_FUZZ_UNGUARDED
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (data, size, false), true));
    if (reader != nullptr && reader->numChannels <= 8)
    {
        const auto frames = (int) juce::jlimit<juce::int64> (0, 48000, reader->lengthInSamples);
        juce::AudioBuffer<float> audio ((int) reader->numChannels, frames);
        reader->read (&audio, 0, frames, 0, true, true);
    }
#else
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    torvane::render::readAudio (data, size, audio, rate);
#endif
    return 0;
}
