/*
 * Renders an audio file through the plug-in's processor without a host. parseArguments fills an
 * Options, and render then reads the input, applies the preset and settings, runs the audio
 * through the processor block by block and writes the result as a WAV. The audio stays in one
 * buffer that is overwritten in place. Settings go in before the processor is prepared, so the
 * first block already runs with them. Functions that can fail hand back an error text, empty on
 * success, and render stops at the first one.
 */
#include "Renderer.h"

#include "processor/ParameterText.h"
#include "processor/PresetFile.h"
#include "processor/TorvaneProcessor.h"

#include "common/WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace torvane::render
{
juce::String usage()
{
    return "usage: torvane-render IN.wav OUT.wav [--preset FILE] [--set ID=VALUE]... [--block N] [--random-blocks] "
           "[--seed N]\n"
           "  --preset FILE    load a preset file (.tvz) as the plug-in does; --set values apply on top\n"
           "  --set ID=VALUE   set a parameter by ID, in its own units (Drive=20, Out=-3),\n"
           "                   by item name for Sound (Sound=Fuzz), 0/1 or on/off for switches\n"
           "  --block N        host block size (default 512)\n"
           "  --random-blocks  random block sizes from 1 to N, as some hosts do\n"
           "  --seed N         seed for --random-blocks (default 1)\n";
}

bool parseProcessingOption (const juce::StringArray& args, int& i, Options& options, juce::String& error)
{
    const auto& arg = args[i];
    // Moves i onto the value, so the caller's own ++i then steps to the next argument. At the end
    // of the list it returns false and leaves i alone.
    const auto needValue = [&] (juce::String& value) -> bool
    {
        if (i + 1 >= args.size())
            return false;
        value = args[++i];
        return true;
    };

    juce::String value;
    if (arg == "--set")
    {
        // The value part may itself contain an equals sign, since only the first one splits it.
        // The ID is not checked here but in applySettings, where the processor is at hand.
        if (!needValue (value) || !value.containsChar ('='))
            error = "--set needs ID=VALUE";
        else
            options.settings.emplace_back (value.upToFirstOccurrenceOf ("=", false, false).trim(),
                                           value.fromFirstOccurrenceOf ("=", false, false).trim());
    }
    else if (arg == "--preset")
    {
        if (!needValue (value))
            error = "--preset needs a file";
        else
            options.preset = juce::File::getCurrentWorkingDirectory().getChildFile (value);
    }
    else if (arg == "--block")
    {
        // Parsed as 64 bits and range-checked before the cast, so a huge number is refused instead
        // of wrapping into a valid int.
        juce::int64 size = 0;
        if (!needValue (value) || !parseWholeNumber (value, size) || size < 1 || size > 65536)
            error = "--block needs a whole number from 1 to 65536";
        else
            options.blockSize = (int) size;
    }
    else if (arg == "--seed")
    {
        if (!needValue (value) || !parseWholeNumber (value, options.seed))
            error = "--seed needs a whole number";
    }
    else if (arg == "--random-blocks")
    {
        options.randomBlocks = true;
    }
    else
    {
        return false;
    }
    return true;
}

juce::String parseArguments (const juce::StringArray& args, Options& options)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        juce::String error;
        // A true result means the argument was recognised, even if its value was wrong, so error
        // has to be looked at separately.
        if (parseProcessingOption (args, i, options, error))
        {
            if (error.isNotEmpty())
                return error;
        }
        else if (args[i].startsWith ("--"))
        {
            return "unknown option " + args[i];
        }
        else
        {
            positional.add (args[i]);
        }
    }

    // Options may stand before, between or after the two file names; only the order of the names
    // themselves counts.
    if (positional.size() != 2)
        return "expected an input and an output file";

    options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    return {};
}

juce::String applySettings (TorvaneProcessor& processor, const Options& options)
{
    // A default-constructed File means that no preset was given.
    if (options.preset != juce::File())
    {
        // The tree is read only to find out whether the file is usable, so that a bad preset gives
        // an error text; loadPresetFile does the actual loading.
        juce::ValueTree tree;
        if (!readPresetTree (options.preset, tree))
            return "cannot read preset " + options.preset.getFullPathName();
        processor.loadPresetFile (options.preset);
    }

    // Applied in command-line order after the preset, so a --set value overrides the preset's and
    // a later one overrides an earlier one for the same ID.
    for (const auto& [id, text] : options.settings)
    {
        auto* parameter = processor.parameters.getParameter (id);
        if (parameter == nullptr)
        {
            juce::StringArray known;
            for (auto* p : processor.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                    known.add (ranged->getParameterID());
            return "unknown parameter ID '" + id + "' (known: " + known.joinIntoString (", ") + ")";
        }

        float normalised = 0.0f;
        if (auto error = normalisedValueFromText (*parameter, text, normalised); error.isNotEmpty())
            return error;
        // The parameter takes a 0 to 1 value, which is why the text was normalised first.
        parameter->setValueNotifyingHost (normalised);
    }
    return {};
}

juce::String processThrough (TorvaneProcessor& processor, juce::AudioBuffer<float>& audio, double sampleRate,
                             const Options& options, const std::function<void (int samplesDone)>& afterBlock)
{
    const auto channels = audio.getNumChannels();
    const auto length = audio.getNumSamples();
    // One channel runs as mono, anything else as stereo. channelPointers below has two slots, so
    // the audio must not have more than two channels.
    const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);
    if (!processor.setBusesLayout (buses))
        return "the processor refused a " + layout.getDescription() + " layout";

    // The layout, rate and largest block size are all set before prepareToPlay, as a host does. No
    // block below exceeds options.blockSize.
    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);

    // The same seed, block size and length give the same sequence of block sizes, so a
    // random-block run can be repeated.
    juce::Random random (options.seed);
    juce::MidiBuffer midi;
    float* channelPointers[2] = {};
    for (int start = 0; start < length;)
    {
        const auto maxLength = std::min (options.blockSize, length - start);
        // nextInt gives 0 to maxLength - 1, so adding 1 gives 1 to maxLength. With 100 samples
        // left and a block size of 512 the block is 1 to 100 long: never zero, which would stall
        // the loop, and never past the end.
        const auto blockLength = options.randomBlocks ? 1 + random.nextInt (maxLength) : maxLength;
        for (int ch = 0; ch < channels; ++ch)
            channelPointers[ch] = audio.getWritePointer (ch, start);
        // Refers to the audio's own memory at start, so processBlock overwrites that stretch in
        // place.
        juce::AudioBuffer<float> block (channelPointers, channels, blockLength);
        processor.processBlock (block, midi);
        start += blockLength;
        // The default callback is an empty std::function, and calling one throws, hence the test.
        if (afterBlock)
            afterBlock (start);
    }
    return {};
}

juce::String render (const Options& options)
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    if (auto error = readAudio (options.input, audio, sampleRate); error.isNotEmpty())
        return error;

    const auto channels = audio.getNumChannels();
    const auto length = audio.getNumSamples();

    TorvaneProcessor processor;
    if (auto error = applySettings (processor, options); error.isNotEmpty())
        return error;
    if (auto error = processThrough (processor, audio, sampleRate, options); error.isNotEmpty())
        return error;
    processor.releaseResources();

    // Write beside the target and move into place only when complete.
    juce::TemporaryFile temporary (options.output);
    {
        // The inner scope destroys the writer before the file is moved; that completes the WAV
        // header and closes the stream. On an early return the TemporaryFile deletes its file and
        // the target stays as it was.
        std::unique_ptr<juce::OutputStream> stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return "cannot write to " + options.output.getFullPathName();

        // Ownership of the stream passes on here, so stream must not be used after this line.
        auto writer = createWavWriter (std::move (stream), sampleRate, channels);
        if (writer == nullptr)
            return "cannot create a WAV writer for " + options.output.getFullPathName();

        if (!writer->writeFromAudioSampleBuffer (audio, 0, length))
            return "cannot write " + options.output.getFullPathName();
    }

    if (!temporary.overwriteTargetFileWithTemporary())
        return "cannot move the rendered file to " + options.output.getFullPathName();
    return {};
}
} // namespace torvane::render
