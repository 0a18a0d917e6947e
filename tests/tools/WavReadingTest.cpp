// The tools' WAV reading path against damaged, cut-off, enormous and mislabelled files: each
// is refused with a one-line reason and an empty buffer, never read as silence or a crash.
// tests/data/wav/malformed holds hand-made cases and what the WAV fuzzer found
// (tools/fuzz/run-wav-fuzzer.sh).
#include "common/AudioInput.h"
#include "common/WavWriter.h"
#include "helpers/Signals.h"
#include "helpers/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace torvane
{
namespace
{
    const juce::File malformedFolder (TORVANE_TEST_DATA_DIR "/wav/malformed");

    // The buffer starts with 2 channels of 16 samples and the rate at -1, so the checks can tell a
    // refusal that empties the buffer and leaves the rate alone from one that touches nothing or
    // too much.
    TEST (WavReading, EveryKeptMalformedFileIsRefusedWithOneLine)
    {
        const auto files = malformedFolder.findChildFiles (juce::File::findFiles, false);
        // Without a minimum count, a wrong or empty folder would let the loop run zero times and
        // the test pass.
        ASSERT_GE (files.size(), 18);
        for (const auto& file : files)
        {
            SCOPED_TRACE (file.getFileName());
            juce::AudioBuffer<float> audio (2, 16);
            double rate = -1.0;
            const auto error = render::readAudio (file, audio, rate);
            EXPECT_TRUE (error.isNotEmpty());
            EXPECT_FALSE (error.containsAnyOf ("\r\n")) << error;
            EXPECT_EQ (audio.getNumSamples(), 0);
            EXPECT_EQ (rate, -1.0);
        }
    }

    // Ties each file to the reason it must give, so that a file refused by the wrong check fails
    // here. The prefix readAudio adds says "cannot read", which does not match "cannot be read",
    // so the reason itself has to supply those words.
    TEST (WavReading, EachDamageIsNamed)
    {
        const struct
        {
            const char* file;
            const char* reason;
        } cases[] = {
            {"truncated-samples.wav", "cut short"},
            {"huge-data-chunk.wav", "cut short"},
            {"rf64-petabyte.wav", "cut short"},
            {"zero-channels.wav", "cannot be read"},
            {"zero-bits.wav", "cannot be read"},
            {"unknown-encoding.wav", "cannot be read"},
            {"six-channels.wav", "mono or stereo"},
            {"zero-rate.wav", "cannot be read"},
            {"one-hertz.wav", "sample rate"},
            {"absurd-rate.wav", "sample rate"},
            {"no-data-chunk.wav", "no data chunk"},
            {"chunk-size-past-end.wav", "no data chunk"},
            {"empty.wav", "too short"},
            {"riff-only.wav", "not a WAV"},
            {"aiff-named-wav.wav", "not a WAV"},
            {"text-named-wav.wav", "not a WAV"},
        };
        for (const auto& c : cases)
        {
            juce::AudioBuffer<float> audio;
            double rate = 0.0;
            const auto error = render::readAudio (malformedFolder.getChildFile (c.file), audio, rate);
            EXPECT_TRUE (error.contains (c.reason)) << c.file << ": " << error;
        }
    }

    // 8000 and 384000 are minInputRate and maxInputRate, and both are accepted; one hertz beyond
    // either end is refused.
    TEST (WavReading, WellFormedFilesReadWholeAtTheEdgesOfWhatIsAccepted)
    {
        test::TemporaryDirectory dir;
        const struct
        {
            double rate;
            int channels, bits;
            bool accepted;
        } cases[] = {{8000.0, 1, 16, true},  {44100.0, 2, 24, true}, {384000.0, 2, 32, true},
                     {7999.0, 1, 16, false}, {384001.0, 1, 16, false}};
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " ch, " + juce::String (c.bits));
            const auto file = dir.file ("in.wav");
            // A JUCE file output stream starts at the end of an existing file, so the previous
            // case's WAV has to go first or the new one would be written after it.
            file.deleteFile();
            juce::AudioBuffer<float> written (c.channels, 1000);
            // The first channel gets 440 Hz and the second 880 Hz, so swapped or doubled channels
            // would not pass the comparison.
            for (int ch = 0; ch < c.channels; ++ch)
                written.copyFrom (ch, 0, test::sine (440.0 * (ch + 1), c.rate, 1000).data(), 1000);
            {
                // The block around the writer destroys it before the file is read, which completes
                // the header and closes the stream.
                auto writer = createWavWriter (file.createOutputStream(), c.rate, c.channels, c.bits);
                ASSERT_NE (writer, nullptr);
                writer->writeFromAudioSampleBuffer (written, 0, 1000);
            }

            juce::AudioBuffer<float> audio;
            double rate = 0.0;
            const auto error = render::readAudio (file, audio, rate);
            // Works both ways: an accepted case must give no error and a refused one must give
            // some.
            EXPECT_EQ (error.isEmpty(), c.accepted) << error;
            if (c.accepted)
            {
                ASSERT_EQ (audio.getNumChannels(), c.channels);
                ASSERT_EQ (audio.getNumSamples(), 1000);
                EXPECT_EQ (rate, c.rate);
                // Looks at every 37th sample. A 16-bit step is about 0.00003, so the tolerance of
                // 0.0001 leaves room for rounding to integers.
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = 0; i < 1000; i += 37)
                        EXPECT_NEAR (audio.getSample (ch, i), written.getSample (ch, i), 1.0e-4f);
            }
        }
    }

    // 500 stereo frames of 16 bits take 2000 bytes. With one byte gone 1999 are there, which hold
    // 499 whole frames against the 500 promised.
    TEST (WavReading, AFileCutShortByOneByteIsRefused)
    {
        test::TemporaryDirectory dir;
        const auto file = dir.file ("cut.wav");
        {
            auto writer = createWavWriter (file.createOutputStream(), 48000.0, 2, 16);
            ASSERT_NE (writer, nullptr);
            auto audio = test::toBuffer (test::sine (100.0, 48000.0, 500), test::sine (100.0, 48000.0, 500));
            writer->writeFromAudioSampleBuffer (audio, 0, 500);
        }
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        // The whole file must pass first; otherwise the refusal below could come from something
        // other than the lost byte.
        EXPECT_TRUE (render::readAudio (bytes.getData(), bytes.getSize(), audio, rate).isEmpty());
        EXPECT_TRUE (render::readAudio (bytes.getData(), bytes.getSize() - 1, audio, rate).contains ("cut short"));
        // The first read filled this buffer, so zero samples show that the failed read emptied it.
        EXPECT_EQ (audio.getNumSamples(), 0);
    }
} // namespace
} // namespace torvane
