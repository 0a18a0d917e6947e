#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace torvane
{

// A WAV writer over a stream, for the tools and tests, on JUCE 7 and 8 alike (8 deprecates the
// older call). 32 bits means float samples, fewer means integers. On success the writer owns
// the stream; on failure nullptr comes back and the stream is closed.
inline std::unique_ptr<juce::AudioFormatWriter> createWavWriter (std::unique_ptr<juce::OutputStream> stream,
                                                                 double sampleRate, int channels, int bits = 32)
{
    if (stream == nullptr)
        return nullptr;

    juce::WavAudioFormat wav;
#if JUCE_MAJOR_VERSION >= 8
    using Format = juce::AudioFormatWriterOptions::SampleFormat;
    const auto options = juce::AudioFormatWriterOptions{}
                             .withSampleRate (sampleRate)
                             .withNumChannels (channels)
                             .withBitsPerSample (bits)
                             .withSampleFormat (bits == 32 ? Format::floatingPoint : Format::integral);
    return wav.createWriterFor (stream, options);
#else
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, 0));
    if (writer != nullptr)
        stream.release(); // the writer owns it now
    return writer;
#endif
}

} // namespace torvane
