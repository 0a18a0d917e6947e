/*
 * Reads a WAV file, from disk or from memory, into a float buffer, or explains in one line why
 * not. Both readAudio overloads hand a stream to read, which first walks the chunk list itself to
 * find where the samples start, then rewinds and lets JUCE parse the format. The frame count from
 * the header is held against the bytes really there before any samples are allocated. The buffer
 * is emptied at the start of read and the rate is set only at its end, so a failure there leaves
 * no half-read result.
 */
#include "AudioInput.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>

namespace torvane::render
{
namespace
{
    // start is the stream position of the first sample byte, and stays -1 until a data chunk is
    // found.
    struct DataChunk
    {
        juce::int64 start = -1, size = 0;
    };

    // Finds the sample data in the RIFF chunk list. The framework's reader would fill samples
    // missing from a cut-off file with silence and say nothing, so the tools check first.
    juce::String findDataChunk (juce::InputStream& in, DataChunk& data)
    {
        char id[4] = {};
        if (in.read (id, 4) != 4)
            return "too short to be a WAV file";
        const auto rf64 = std::memcmp (id, "RF64", 4) == 0;
        if (std::memcmp (id, "RIFF", 4) != 0 && !rf64)
            return "not a WAV file (no RIFF header)";
        // The container's own size is only stepped over; whether the file is complete is judged
        // later from the stream's real length.
        in.readInt();
        if (in.read (id, 4) != 4 || std::memcmp (id, "WAVE", 4) != 0)
            return "not a WAV file (a RIFF file of another kind)";

        juce::int64 longDataSize = -1;
        while (in.read (id, 4) == 4)
        {
            // Through uint32 first, so a size of 2 GiB or more stays positive: 0xffffffff becomes
            // 4294967295, not -1.
            const auto size = (juce::int64) (juce::uint32) in.readInt();
            const auto start = in.getPosition();
            // An RF64 file keeps its 64-bit sizes in this chunk: the first is skipped, the second
            // is the data size.
            if (rf64 && std::memcmp (id, "ds64", 4) == 0)
            {
                in.readInt64();
                longDataSize = in.readInt64();
            }
            if (std::memcmp (id, "data", 4) == 0)
            {
                data.start = start;
                // In RF64 a 32-bit size of all ones means that the real one stands in ds64.
                data.size = rf64 && size == 0xffffffff ? longDataSize : size;
                return {};
            }
            // Chunks are padded to an even length: one of 5 bytes starting at 20 is followed by
            // the next at 26. Counting from start matters, as the ds64 branch has moved the
            // position.
            if (!in.setPosition (start + size + (size & 1)))
                break;
        }
        return "no sample data in the file (no data chunk)";
    }

    juce::String read (std::unique_ptr<juce::InputStream> stream, juce::AudioBuffer<float>& audio, double& sampleRate)
    {
        audio.setSize (0, 0);
        // Taken now, because the stream is given away to the reader below.
        const auto totalBytes = stream->getTotalLength();

        DataChunk data;
        if (auto error = findDataChunk (*stream, data); error.isNotEmpty())
            return error;
        stream->setPosition (0);

        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (stream.release(), true));
        if (reader == nullptr)
            return "a WAV file whose format cannot be read (an unsupported encoding or a damaged header)";

        const auto channels = (int) reader->numChannels;
        const auto frames = reader->lengthInSamples;
        const auto bits = (int) reader->bitsPerSample;
        if (channels < 1 || channels > 2)
            return "input must be mono or stereo, not " + juce::String (channels) + " channels";
        // Written as a negated range, so a NaN rate is refused too.
        if (!(reader->sampleRate >= minInputRate && reader->sampleRate <= maxInputRate))
            return "sample rate " + juce::String (reader->sampleRate) + " Hz is outside " + juce::String (minInputRate) +
                   " to " + juce::String (maxInputRate) + " Hz";
        // Must come before the division below: fewer than 8 bits would make a frame 0 bytes long.
        if (bits < 8 || bits > 64 || bits % 8 != 0)
            return juce::String (bits) + " bits per sample cannot be read";
        const auto bytesPerFrame = (juce::int64) channels * (bits / 8);
        // Rounds down to whole frames: 100 bytes of 24-bit stereo, at 6 bytes a frame, hold 16.
        const auto framesThere = std::max<juce::int64> (0, totalBytes - data.start) / bytesPerFrame;
        if (frames < 0 || frames > framesThere)
            return "the file is cut short: its header promises " + juce::String (frames) + " samples, " +
                   juce::String (framesThere) + " are there";
        // This limit also keeps the casts to int below in range.
        if (frames > maxInputFrames)
            return "input is too long (" + juce::String (frames) + " samples; at most " + juce::String (maxInputFrames) +
                   ")";

        audio.setSize (channels, (int) frames);
        audio.clear();
        // A file with no frames is not an error; it gives a buffer with its channels and no
        // samples.
        if (frames > 0 && !reader->read (&audio, 0, (int) frames, 0, true, channels > 1))
        {
            audio.setSize (0, 0);
            return "cannot read the samples";
        }
        sampleRate = reader->sampleRate;
        return {};
    }
} // namespace

juce::String readAudio (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    if (!file.existsAsFile())
        return "cannot find input file " + file.getFullPathName();
    std::unique_ptr<juce::InputStream> stream (file.createInputStream());
    if (stream == nullptr)
        return "cannot open " + file.getFullPathName();
    if (auto error = read (std::move (stream), audio, sampleRate); error.isNotEmpty())
        return "cannot read " + file.getFullPathName() + ": " + error;
    return {};
}

// The stream reads the caller's bytes without copying them, so they must stay valid until this
// returns. Errors come back without a file name in front.
juce::String readAudio (const void* data, std::size_t size, juce::AudioBuffer<float>& audio, double& sampleRate)
{
    return read (std::make_unique<juce::MemoryInputStream> (data, size, false), audio, sampleRate);
}
} // namespace torvane::render
