#include "Renderer.h"

#include "processor/TorvaneProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace torvane::render
{
juce::String usage()
{
    return "usage: torvane-render IN.wav OUT.wav [--set ID=VALUE]... [--block N] [--random-blocks] [--seed N]\n"
           "  --set ID=VALUE   set a parameter by ID, in its own units (Drive=20, Out=-3),\n"
           "                   by item name for Sound (Sound=Fuzz), 0/1 or on/off for switches\n"
           "  --block N        host block size (default 512)\n"
           "  --random-blocks  random block sizes from 1 to N, as some hosts do\n"
           "  --seed N         seed for --random-blocks (default 1)\n";
}

namespace
{
    bool parseInteger (const juce::String& text, juce::int64& value)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("-0123456789"))
            return false;
        value = trimmed.getLargeIntValue();
        return true;
    }

    bool parseNumber (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("+-0123456789.eE"))
            return false;
        const auto* start = trimmed.toRawUTF8();
        char* end = nullptr;
        value = std::strtod (start, &end);
        return end != start && *end == 0 && std::isfinite (value);
    }
} // namespace

juce::String parseArguments (const juce::StringArray& args, Options& options)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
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
            if (! needValue (value) || ! value.containsChar ('='))
                return "--set needs ID=VALUE";
            options.settings.emplace_back (value.upToFirstOccurrenceOf ("=", false, false).trim(),
                                           value.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (arg == "--block")
        {
            juce::int64 size = 0;
            if (! needValue (value) || ! parseInteger (value, size) || size < 1 || size > 65536)
                return "--block needs a whole number from 1 to 65536";
            options.blockSize = (int) size;
        }
        else if (arg == "--seed")
        {
            if (! needValue (value) || ! parseInteger (value, options.seed))
                return "--seed needs a whole number";
        }
        else if (arg == "--random-blocks")
        {
            options.randomBlocks = true;
        }
        else if (arg.startsWith ("--"))
        {
            return "unknown option " + arg;
        }
        else
        {
            positional.add (arg);
        }
    }

    if (positional.size() != 2)
        return "expected an input and an output file";

    options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    return {};
}

juce::String normalisedValueFor (juce::RangedAudioParameter& parameter, const juce::String& text, float& normalised)
{
    const auto id = parameter.getParameterID();

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
    {
        for (int i = 0; i < choice->choices.size(); ++i)
        {
            if (choice->choices[i].equalsIgnoreCase (text))
            {
                normalised = choice->convertTo0to1 ((float) i);
                return {};
            }
        }

        juce::int64 index = -1;
        if (parseInteger (text, index) && index >= 0 && index < choice->choices.size())
        {
            normalised = choice->convertTo0to1 ((float) index);
            return {};
        }
        return id + " takes one of " + choice->choices.joinIntoString (", ") + " (or its index), not '" + text + "'";
    }

    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        const auto lower = text.toLowerCase();
        if (lower == "1" || lower == "on" || lower == "true")
            normalised = 1.0f;
        else if (lower == "0" || lower == "off" || lower == "false")
            normalised = 0.0f;
        else
            return id + " is a switch: use 0/1 or off/on, not '" + text + "'";
        return {};
    }

    double value = 0.0;
    if (! parseNumber (text, value))
        return id + " takes a number, not '" + text + "'";

    const auto& range = parameter.getNormalisableRange();
    if (value < range.start || value > range.end)
        return id + " must lie between " + juce::String (range.start) + " and " + juce::String (range.end) + ", not "
               + text;

    normalised = parameter.convertTo0to1 ((float) value);
    return {};
}

juce::String render (const Options& options)
{
    if (! options.input.existsAsFile())
        return "cannot find input file " + options.input.getFullPathName();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    if (reader == nullptr)
        return "cannot read " + options.input.getFullPathName() + " as audio";

    const auto channels = (int) reader->numChannels;
    if (channels < 1 || channels > 2)
        return "input must be mono or stereo, not " + juce::String (channels) + " channels";
    if (reader->lengthInSamples > std::numeric_limits<int>::max() || reader->sampleRate <= 0.0)
        return "input is too long or has no sample rate";

    const auto length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio (channels, std::max (1, length));
    audio.clear();
    if (length > 0 && ! reader->read (&audio, 0, length, 0, true, channels > 1))
        return "cannot read the samples of " + options.input.getFullPathName();

    TorvaneProcessor processor;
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
        if (auto error = normalisedValueFor (*parameter, text, normalised); error.isNotEmpty())
            return error;
        parameter->setValueNotifyingHost (normalised);
    }

    const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add (layout);
    buses.outputBuses.add (layout);
    if (! processor.setBusesLayout (buses))
        return "the processor refused a " + layout.getDescription() + " layout";

    processor.setRateAndBufferSizeDetails (reader->sampleRate, options.blockSize);
    processor.prepareToPlay (reader->sampleRate, options.blockSize);

    juce::Random random (options.seed);
    juce::MidiBuffer midi;
    float* channelPointers[2] = {};
    for (int start = 0; start < length;)
    {
        const auto maxLength = std::min (options.blockSize, length - start);
        const auto blockLength = options.randomBlocks ? 1 + random.nextInt (maxLength) : maxLength;
        for (int ch = 0; ch < channels; ++ch)
            channelPointers[ch] = audio.getWritePointer (ch, start);
        juce::AudioBuffer<float> block (channelPointers, channels, blockLength);
        processor.processBlock (block, midi);
        start += blockLength;
    }
    processor.releaseResources();

    // Write beside the target and move into place only when complete.
    juce::TemporaryFile temporary (options.output);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return "cannot write to " + options.output.getFullPathName();

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), reader->sampleRate, (unsigned int) channels, 32, {}, 0));
        if (writer == nullptr)
            return "cannot create a WAV writer for " + options.output.getFullPathName();
        stream.release(); // the writer owns the stream now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, length))
            return "cannot write " + options.output.getFullPathName();
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return "cannot move the rendered file to " + options.output.getFullPathName();
    return {};
}
} // namespace torvane::render
