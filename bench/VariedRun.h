#pragma once

// The ten minutes of varied playing that the block-time benchmark and the block tracer share:
// material that changes every few seconds and a random parameter change every 20 blocks on
// average, at 48 kHz in 256-sample blocks. The same seeds give the same run, block for block.
#include "processor/TorvaneProcessor.h"

#include <cmath>
#include <ctime>

namespace torvane::bench
{
inline double threadSeconds() noexcept
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

class VariedRun
{
public:
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 256;

    static int blocksFor (double seconds) noexcept { return (int) (seconds * rate / blockSize); }

    /** What the material played in a block; sections as in Material below. */
    enum Section
    {
        plucks,
        chords,
        noise,
        identicalTone,
        denormals,
        silence
    };

    VariedRun() { processor.prepareToPlay (rate, blockSize); }
    ~VariedRun() { processor.releaseResources(); }

    /** Fills the next block and makes this block's parameter change, if any: its ID, else nullptr. */
    const char* nextBlock()
    {
        material.next (io);
        const auto change = random.nextInt (20) == 0;
        return change && randomChanges ? setRandom() : nullptr;
    }

    /** For replaying one situation: no random changes, and one kind of material throughout. */
    void holdSettings() noexcept { randomChanges = false; }
    void playOnly (Section s) noexcept { material.only = s; }

    void process() { processor.processBlock (io, midi); }

    TorvaneProcessor processor;
    juce::AudioBuffer<float> io{2, blockSize};

    /** The section the last filled block ended in, and whether a new one began inside it. */
    Section section() const noexcept { return (Section) material.section; }
    bool sectionStarted() const noexcept { return material.started; }

private:
    // Plucked notes, chords, noise, near-silence, silence and values in the denormal range,
    // different on the two channels.
    struct Material
    {
        juce::Random random{20261218};
        int section = 0, remaining = 0, only = -1;
        bool started = false;
        double phase[3]{}, frequency[3]{110.0, 165.0, 220.0};
        float envelope = 0.0f, decay = 0.9999f, level = 0.3f;

        void next (juce::AudioBuffer<float>& io)
        {
            started = false;
            for (int i = 0; i < io.getNumSamples(); ++i)
            {
                if (remaining-- <= 0)
                {
                    section = random.nextInt (6);
                    if (only >= 0)
                        section = only;
                    started = true;
                    remaining = (int) (rate * (0.5 + 3.0 * random.nextDouble()));
                    for (auto& f : frequency)
                        f = 55.0 * std::pow (2.0, 4.0 * random.nextDouble());
                    level = 0.02f + 0.6f * random.nextFloat();
                    envelope = 1.0f;
                    decay = 1.0f - 1.0f / (float) (rate * (0.05 + 0.5 * random.nextDouble()));
                }
                if (section <= chords && random.nextInt ((int) rate / 4) == 0)
                    envelope = 1.0f; // a new pluck
                envelope *= decay;

                float left = 0.0f, right = 0.0f;
                switch (section)
                {
                    case plucks:
                    case chords:
                        for (int v = 0; v < (section == plucks ? 1 : 3); ++v)
                        {
                            phase[v] += frequency[v] / rate;
                            const auto s = (float) std::sin (2.0 * M_PI * phase[v]);
                            left += s * envelope * level;
                            right += s * envelope * level * (v == 1 ? 0.5f : 1.0f);
                        }
                        break;
                    case noise:
                        left = level * (random.nextFloat() - 0.5f);
                        right = level * (random.nextFloat() - 0.5f);
                        break;
                    case identicalTone:
                        phase[0] += frequency[0] / rate;
                        left = right = level * (float) std::sin (2.0 * M_PI * phase[0]);
                        break;
                    case denormals:
                        left = 1.0e-39f * (random.nextFloat() - 0.5f);
                        right = -left;
                        break;
                    default: // silence
                        break;
                }
                io.setSample (0, i, left);
                io.setSample (1, i, right);
            }
        }
    };

    // Mostly the continuous controls; now and then a voice change or a switch.
    const char* setRandom()
    {
        static const char* const continuous[] = {"Drive", "Out", "Mix", "Down", "Up", "Fat", "Body", "Wah", "Gate", "Tone"};
        const auto pick = random.nextInt (13);
        const char* id = pick < 10 ? continuous[pick] : pick < 12 ? "Sound" : "Amp";
        if (auto* parameter = processor.parameters.getParameter (id))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (random.nextFloat());
            parameter->endChangeGesture();
        }
        return id;
    }

    juce::Random random{7};
    Material material;
    bool randomChanges = true;
    juce::MidiBuffer midi;
};
} // namespace torvane::bench
