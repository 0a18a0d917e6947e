#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>

namespace torvane::render
{
/** What the tools accept as input: about 50 minutes at 44.1 kHz, rates a host may run at. */
inline constexpr juce::int64 maxInputFrames = juce::int64 (1) << 27;
inline constexpr double minInputRate = 8000.0;
inline constexpr double maxInputRate = 384000.0;

/** Reads a mono or stereo WAV file whole. On failure returns a one-line error text and
    leaves the buffer empty; a file whose samples are cut short is a failure, not silence. */
juce::String readAudio (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate);

/** The same for the bytes of a file already in memory. */
juce::String readAudio (const void* data, std::size_t size, juce::AudioBuffer<float>& audio, double& sampleRate);
} // namespace torvane::render
