// torvane-soak: runs several processor instances at once, each on a thread of its own as a
// host runs tracks, for a given time over varied material with random automation, voice and
// bypass changes, re-prepares at rates from 22.05 to 192 kHz and mono/stereo layout changes.
// Every block is checked for non-finite or out-of-range output and for heap allocations; the
// summary at the end (and a progress line now and then) says what was seen. Not a test: run it
// for as long as you like, under a sanitizer build for the most value.
#include "helpers/AllocationCounter.h"
#include "helpers/MessagePump.h"
#include "processor/ParameterText.h"
#include "processor/TorvaneProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

const char* const usageText =
    "usage: torvane-soak [--instances N] [--seconds S] [--seed N] [--report-every S]\n"
    "  --instances N     processor instances running at once, each on its own thread (default 4)\n"
    "  --seconds S       how long to run (default 60)\n"
    "  --seed N          seed of every random choice (default 1); instance k uses seed + k\n"
    "  --report-every S  seconds between progress lines (default 60)\n";

// Louder than anything the chain makes from input within full scale (Out tops at +6 dB):
// a block beyond it is reported.
constexpr float outputLimit = 16.0f;

constexpr double rates[] = {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
// The size 1 and the odd 441 stand beside the powers of two, so block handling is not tried on
// round sizes alone.
constexpr int preparedSizes[] = {1, 16, 64, 128, 256, 441, 512, 1024, 2048, 4096};

// The tally of one instance or, through add(), of several. Within an Instance it is guarded by
// findingsLock; the copies that snapshot() hands out belong to the caller and need no lock.
struct Findings
{
    std::uint64_t blocks = 0, samples = 0, prepares = 0, layoutChanges = 0, bypassedBlocks = 0;
    std::uint64_t nonFiniteBlocks = 0, outOfRangeBlocks = 0, allocatingBlocks = 0, allocations = 0;
    // The three worst figures are kept apart and may come from different blocks. worstBlockSize
    // and worstBlockRate describe the block behind worstBlockSeconds only.
    double worstBlockSeconds = 0.0, worstLoad = 0.0, worstBlockCpuSeconds = 0.0;
    int worstBlockSize = 0;
    double worstBlockRate = 0.0;
    float peak = 0.0f;
    juce::StringArray firstProblems;

    // Keeps the first 20 messages, so a fault in every block cannot fill memory during a long run.
    // The counters go on counting beyond that.
    void note (const juce::String& problem)
    {
        if (firstProblems.size() < 20)
            firstProblems.add (problem);
    }

    // Sums the counts and takes the larger of each maximum. Messages pass through note(), so the
    // merged list also stops at 20: with three instances of 10 messages each, those of the third
    // are dropped.
    void add (const Findings& other)
    {
        blocks += other.blocks;
        samples += other.samples;
        prepares += other.prepares;
        layoutChanges += other.layoutChanges;
        bypassedBlocks += other.bypassedBlocks;
        nonFiniteBlocks += other.nonFiniteBlocks;
        outOfRangeBlocks += other.outOfRangeBlocks;
        allocatingBlocks += other.allocatingBlocks;
        allocations += other.allocations;
        // Size and rate move together with the time, or the report would pair one block's time
        // with another's size.
        if (other.worstBlockSeconds > worstBlockSeconds)
        {
            worstBlockSeconds = other.worstBlockSeconds;
            worstBlockSize = other.worstBlockSize;
            worstBlockRate = other.worstBlockRate;
        }
        worstLoad = std::max (worstLoad, other.worstLoad);
        worstBlockCpuSeconds = std::max (worstBlockCpuSeconds, other.worstBlockCpuSeconds);
        peak = std::max (peak, other.peak);
        for (const auto& p : other.firstProblems)
            note (p);
    }
};

// CPU time used by the calling thread, without the time spent waiting for a core. A difference
// means something only if both readings are taken on the same thread.
double threadCpuSeconds() noexcept
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

/** Varied input: plucked notes, sweeps, noise, full-scale and hotter square waves, silence,
    denormal-range noise and now and then a non-finite sample, switching at random. */
class Material
{
public:
    explicit Material (juce::int64 seed)
        : random (seed)
    {
    }

    /** Returns false when the block holds a non-finite sample. */
    bool fill (juce::AudioBuffer<float>& block, double rate)
    {
        auto finite = true;
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            // remaining starts at 0, so the very first sample chooses a material. Its state
            // outlives the call: a material can span many blocks or change in the middle of one.
            // With remaining set to 3 it lasts exactly three samples, the current one included.
            if (--remaining <= 0)
                choose (rate);
            const auto x = next (rate);
            // The kind is enough to tell, because nonFinite yields only NaN or infinity and the
            // other kinds stay finite.
            finite = finite && kind != nonFinite;
            // The first channel gets the plain signal and a second one the same signal scaled
            // down. Infinity times a spread of 0 is NaN, so a bad sample stays non-finite in both.
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                block.setSample (ch, i, ch == 0 ? x : x * stereoSpread);
        }
        return finite;
    }

private:
    // numKinds has to stay last: choose() uses it as the bound of its random draw.
    enum Kind
    {
        pluck,
        sweep,
        noise,
        square,
        silence,
        denormal,
        nonFinite,
        numKinds
    };

    // Draws a new material with its length, pitch, level and stereo spread. phase is not reset,
    // while age is, so that a pluck starts its decay afresh.
    void choose (double rate)
    {
        kind = (Kind) random.nextInt (numKinds);
        // One in seven draws lands on nonFinite and one in eight of those is kept, so about 1 in
        // 56 materials is garbage. The others become plucks.
        if (kind == nonFinite && random.nextInt (8) != 0)
            kind = pluck; // rare: a host handing over garbage now and then
        // Garbage lasts 1 to 64 samples, anything else 0.05 to 1.55 s, which is 2400 to 74400
        // samples at 48 kHz.
        remaining = kind == nonFinite ? 1 + random.nextInt (64) : (int) (rate * (0.05 + 1.5 * random.nextDouble()));
        // Spread evenly over six octaves, from 40 Hz up to 2560 Hz.
        frequency = 40.0 * std::pow (2.0, 6.0 * random.nextDouble());
        // Square waves get a level from 1 to 4, that is from full scale to about 12 dB above it;
        // the other kinds that use level stay below 1.
        level = kind == square ? 1.0f + 3.0f * random.nextFloat() : random.nextFloat();
        stereoSpread = random.nextFloat();
        age = 0;
    }

    float noiseSample() { return 2.0f * random.nextFloat() - 1.0f; }

    // Makes one sample and moves time on by one. phase is kept within 0 to 1 and advances for
    // every kind, silence included.
    float next (double rate)
    {
        const auto t = (double) age++ / rate;
        phase += frequency / rate;
        phase -= std::floor (phase);
        switch (kind)
        {
            // The decay leaves about 5 % of the level after one second, since exp(-3) is 0.0498.
            case pluck:
                return level * (float) (std::sin (6.283185307179586 * phase) * std::exp (-3.0 * t));
            case sweep:
                // Grows by a factor of 1 + 2 / rate per sample, about 7.4 times per second at any
                // rate. The cap keeps the sweep below half the sample rate: at 22.05 kHz it stops
                // at 9922.5 Hz.
                frequency = std::min (frequency * (1.0 + 2.0 / rate), 0.45 * rate);
                return level * (float) std::sin (6.283185307179586 * phase);
            case noise:
                return level * noiseSample();
            case square:
                return phase < 0.5 ? level : -level;
            case silence:
                return 0.0f;
            case denormal:
                // At most 1e-39 in size, below the smallest normal float of about 1.18e-38.
                return 1.0e-39f * noiseSample();
            case nonFinite:
                return random.nextBool() ? std::numeric_limits<float>::quiet_NaN()
                                         : std::numeric_limits<float>::infinity();
            // Not reachable through choose(), whose draw excludes the bound; it is here so that
            // the switch names each enumerator.
            case numKinds:
                break;
        }
        return 0.0f;
    }

    juce::Random random;
    Kind kind = silence;
    int remaining = 0;
    juce::int64 age = 0;
    double frequency = 110.0, phase = 0.0;
    float level = 0.5f, stereoSpread = 1.0f;
};

/** Sets a parameter to a random position as host automation does: through the parameter, with
    the host told, now and then inside a gesture. */
void automate (torvane::TorvaneProcessor& processor, juce::Random& random)
{
    // Called by each instance's thread between its blocks and by main() on the message thread, so
    // one processor can be automated from both at once. The random generator passed in must
    // therefore belong to the calling thread. The draw needs a processor with at least one
    // parameter.
    const auto& params = processor.getParameters();
    auto* parameter = params[random.nextInt (params.size())];
    const auto gesture = random.nextInt (4) == 0;
    if (gesture)
        parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (random.nextFloat());
    if (gesture)
        parameter->endChangeGesture();
}

// One processor with everything that plays it. run() and the state it uses belong to the
// instance's own thread; from outside, main() calls only snapshot() and sets parameters through
// the public processor while run() is busy.
class Instance
{
public:
    // The material gets a seed of its own, 7920 for seed 1, so that its draws do not repeat those
    // of the automation and block sizes.
    Instance (int indexToUse, juce::int64 seed)
        : index (indexToUse)
        , random (seed)
        , material (seed * 7919 + 1)
    {
    }

    // Alternates a reconfiguration with a segment of 200 to 3199 ms. Blocks follow each other as
    // fast as they can be processed, not at playback speed. The deadline is tested between blocks,
    // so a block in progress is finished first.
    void run (Clock::time_point deadline)
    {
        while (Clock::now() < deadline)
        {
            reconfigure();
            const auto segmentEnd = Clock::now() + std::chrono::milliseconds (200 + random.nextInt (3000));
            while (Clock::now() < std::min (segmentEnd, deadline))
                processOneBlock();
        }
    }

    // Returns a copy made under the lock, so main() can report while run() goes on recording.
    Findings snapshot() const
    {
        std::lock_guard<std::mutex> lock (findingsLock);
        return findings;
    }

private:
    // What a host does between playback runs: a new rate, block size and maybe layout.
    void reconfigure()
    {
        rate = rates[random.nextInt ((int) std::size (rates))];
        prepared = preparedSizes[random.nextInt ((int) std::size (preparedSizes))];
        const auto wantMono = random.nextInt (3) == 0;

        // The order matters: release first, change the layout while the processor is idle, then
        // announce the rate and size and prepare.
        processor.releaseResources();
        // The first pass sets the layout even if it equals the initial value of mono, so that flag
        // and processor agree from the first block; it counts as a layout change. Reading findings
        // without the lock is possible here because only this thread writes it.
        if (wantMono != mono || findings.prepares == 0)
        {
            const auto set = wantMono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            if (!processor.setBusesLayout (layout))
                record ([&] (Findings& f) { f.note ("instance " + juce::String (index) + ": layout refused"); });
            mono = wantMono;
            record ([] (Findings& f) { ++f.layoutChanges; });
        }
        // prepareToPlay() does not by itself update what getSampleRate() and getBlockSize()
        // return, so they are set first.
        processor.setRateAndBufferSizeDetails (rate, prepared);
        processor.prepareToPlay (rate, prepared);
        // processOneBlock() asks for at most 2 * prepared samples, so a block always fits and io
        // need not grow between reconfigurations.
        io.setSize (mono ? 1 : 2, 2 * prepared + 1, false, false, true);
        record ([] (Findings& f) { ++f.prepares; });
    }

    // Automates, fills the block, times the processor on it, then scans the output and records the
    // result. Only the processor call is timed and counted for allocations; the test's own work
    // stays outside.
    void processOneBlock()
    {
        // Mostly the prepared size, sometimes less and sometimes more, as hosts do.
        const auto roll = random.nextInt (10);
        // Of ten rolls, six give the prepared size, three give 1 up to that size, and one goes
        // beyond it. With 64 prepared that means 64, 1 to 64, or 65 to 128 samples.
        const auto n = roll < 6 ? prepared : roll < 9 ? 1 + random.nextInt (prepared) : prepared + 1 + random.nextInt (prepared);

        // Two blocks in three get no change here and some get several in a row; the average is one
        // change in two blocks.
        while (random.nextInt (3) == 0)
            automate (processor, random);
        if (random.nextInt (2000) == 0)
        {
            // Picks one of the values 0 to 5, on top of whatever automate() does to this parameter
            // by chance. The setter takes a position from 0 to 1, hence the conversion.
            auto* sound = processor.parameters.getParameter ("Sound");
            sound->setValueNotifyingHost (sound->convertTo0to1 ((float) random.nextInt (6)));
        }

        // Refers to io's memory without copying it, so filling and processing both work in place
        // on the first n samples.
        juce::AudioBuffer<float> block (io.getArrayOfWritePointers(), io.getNumChannels(), n);
        const auto inputFinite = material.fill (block, rate);
        // Now and then the host's own bypass, for a few dozen blocks.
        if (random.nextInt (hostBypassed ? 40 : 2000) == 0)
            hostBypassed = !hostBypassed;

        std::size_t allocated = 0;
        const auto cpuStart = threadCpuSeconds();
        const auto start = Clock::now();
        {
            // The scope is kept to the processor call, and the count is read before the counter
            // goes. The strings built further down allocate too and must not be counted.
            torvane::test::AllocationCounter counter;
            if (hostBypassed)
                processor.processBlockBypassed (block, midi);
            else
                processor.processBlock (block, midi);
            allocated = counter.count();
        }
        const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();
        const auto cpuSeconds = threadCpuSeconds() - cpuStart;

        auto peak = 0.0f;
        auto finite = true;
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            for (int i = 0; i < n; ++i)
            {
                const auto y = block.getSample (ch, i);
                finite = finite && std::isfinite (y);
                // A NaN compares false and leaves peak as it was, while infinity does get in. That
                // does no harm, because peak is used only when the whole block is finite.
                peak = std::max (peak, std::abs (y));
            }
        }

        // The whole block goes in under one lock, so a snapshot never shows a block that is
        // counted but not yet judged.
        record (
            [&] (Findings& f)
            {
                ++f.blocks;
                f.samples += (std::uint64_t) n;
                f.bypassedBlocks += hostBypassed ? 1 : 0;
                if (seconds > f.worstBlockSeconds)
                {
                    f.worstBlockSeconds = seconds;
                    f.worstBlockSize = n;
                    f.worstBlockRate = rate;
                }
                // Processing time over playing time: 2 ms for 128 samples at 48 kHz, which last
                // 2.67 ms, gives 0.75. Above 1 the block took longer than it plays.
                f.worstLoad = std::max (f.worstLoad, seconds * rate / n);
                f.worstBlockCpuSeconds = std::max (f.worstBlockCpuSeconds, cpuSeconds);
                const auto where = "instance " + juce::String (index) + ", block " + juce::String (f.blocks) + " (" +
                                   juce::String (n) + " samples at " + juce::String (rate) + " Hz, " +
                                   (mono ? "mono" : "stereo") + ")";
                // A host's own bypass hands the input back untouched, garbage included.
                if (!finite && (inputFinite || !hostBypassed))
                {
                    // Without host bypass this counts even if the input held garbage, so the
                    // processor is expected to turn bad input into finite output.
                    ++f.nonFiniteBlocks;
                    f.note ("non-finite output: " + where);
                }
                else if (finite)
                {
                    // Garbage handed back in bypass takes neither branch, so the peak here comes
                    // from finite samples only.
                    f.peak = std::max (f.peak, peak);
                    if (peak > outputLimit)
                    {
                        ++f.outOfRangeBlocks;
                        f.note ("output peak " + juce::String (peak) + ": " + where);
                    }
                }
                if (allocated > 0)
                {
                    ++f.allocatingBlocks;
                    f.allocations += allocated;
                    f.note (juce::String (allocated) + " allocation(s) on the audio thread: " + where);
                }
            });
    }

    // The one way to write findings, always under the lock. The change passed in must not call
    // record() or snapshot(), since std::mutex cannot be locked twice by one thread.
    template <typename Change>
    void record (Change&& change)
    {
        std::lock_guard<std::mutex> lock (findingsLock);
        change (findings);
    }

public:
    // Public so that main() can automate it from the message thread.
    torvane::TorvaneProcessor processor;

private:
    const int index;
    juce::Random random;
    Material material;
    juce::AudioBuffer<float> io;
    juce::MidiBuffer midi;
    double rate = 48000.0;
    int prepared = 512;
    bool mono = false, hostBypassed = false;

    // Mutable so that the const snapshot() can lock it.
    mutable std::mutex findingsLock;
    Findings findings;
};

// Returns true if args[i] is this option, even when its value is missing or bad, so the caller has
// to look at error as well. On a match i ends on the value, and the caller's loop then steps to
// the next option.
bool parseNumberOption (const juce::StringArray& args, int& i, const char* name, juce::int64& value,
                        juce::int64 minimum, juce::String& error)
{
    if (args[i] != name)
        return false;
    if (i + 1 >= args.size() || !torvane::parseWholeNumber (args[i + 1], value) || value < minimum)
        error = juce::String (name) + " needs a whole number of at least " + juce::String (minimum);
    ++i;
    return true;
}

juce::String describe (const Findings& f, double elapsed, int instances)
{
    // Used for both progress lines and the summary. The decibel floor makes a silent run print
    // -200.0 and not minus infinity.
    juce::String s;
    s << "blocks " << (juce::int64) f.blocks << " (" << juce::String ((double) f.samples / 1.0e6, 1)
      << " M samples, " << (juce::int64) f.prepares << " prepares, " << (juce::int64) f.layoutChanges
      << " layout changes, " << (juce::int64) f.bypassedBlocks << " host-bypassed blocks) in "
      << juce::roundToInt (elapsed) << " s on " << instances << " instances\n"
      << "worst block " << juce::String (f.worstBlockSeconds * 1000.0, 2) << " ms (" << f.worstBlockSize
      << " samples at " << f.worstBlockRate << " Hz); worst block time / block duration "
      << juce::String (f.worstLoad, 2) << "; worst block in the thread's own CPU time "
      << juce::String (f.worstBlockCpuSeconds * 1000.0, 2) << " ms (wall time includes waiting for a core)\n"
      << "output peak " << juce::String (f.peak, 3) << " ("
      << juce::String (juce::Decibels::gainToDecibels (f.peak, -200.0f), 1) << " dBFS; limit "
      << juce::String (outputLimit, 0) << ")\n"
      << "non-finite blocks " << (juce::int64) f.nonFiniteBlocks << ", out-of-range blocks "
      << (juce::int64) f.outOfRangeBlocks << ", audio-thread allocations " << (juce::int64) f.allocations
      << " in " << (juce::int64) f.allocatingBlocks << " blocks\n";
    for (const auto& p : f.firstProblems)
        s << "  " << p << "\n";
    return s;
}
} // namespace

int main (int argc, char* argv[])
{
    // Makes this the message thread, which pumpMessages() below relies on, and outlives the
    // instances declared after it.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::int64 instances = 4, seconds = 60, seed = 1, reportEvery = 60;
    for (int i = 0; i < args.size(); ++i)
    {
        juce::String error;
        if (args[i] == "--help" || args[i] == "-h")
        {
            std::cout << usageText;
            return 0;
        }
        // The chain stops at the first option that matches. If none does, i has not moved and the
        // message names the right argument.
        if (!parseNumberOption (args, i, "--instances", instances, 1, error) &&
            !parseNumberOption (args, i, "--seconds", seconds, 1, error) &&
            !parseNumberOption (args, i, "--seed", seed, 0, error) &&
            !parseNumberOption (args, i, "--report-every", reportEvery, 1, error))
            error = "unknown argument " + args[i];
        if (error.isNotEmpty())
        {
            std::cerr << "torvane-soak: " << error << " (--help for usage)\n";
            return 2;
        }
    }
    // A larger request is lowered to 64 threads before it is printed, so the first line shows the
    // number really used.
    instances = std::min<juce::int64> (instances, 64);

    std::cout << "torvane-soak: " << instances << " instances for " << seconds << " s, seed " << seed << std::endl;

    std::vector<std::unique_ptr<Instance>> soak;
    // Held by pointer because an Instance contains a mutex and cannot be moved when the vector
    // grows.
    for (int k = 0; k < (int) instances; ++k)
        soak.push_back (std::make_unique<Instance> (k, seed + k));

    const auto begin = Clock::now();
    const auto deadline = begin + std::chrono::seconds (seconds);
    std::vector<std::thread> threads;
    // Each thread keeps a reference to its vector element, so soak must not change until the
    // threads are joined.
    for (auto& instance : soak)
        threads.emplace_back ([&instance, deadline] { instance->run (deadline); });

    // The message thread meanwhile automates instances too, as a host's editor or control
    // surface does, and keeps the framework's timers running.
    juce::Random random (seed + 1000003);
    auto nextReport = begin + std::chrono::seconds (reportEvery);
    while (Clock::now() < deadline)
    {
        torvane::test::pumpMessages (5 + random.nextInt (20));
        automate (soak[(size_t) random.nextInt ((int) soak.size())]->processor, random);

        // Adds up copies, so the instances are held up only while each copy is made. nextReport
        // moves on by a fixed step and not from the current time, so late reports do not shift the
        // later ones.
        if (Clock::now() >= nextReport)
        {
            Findings total;
            for (auto& instance : soak)
                total.add (instance->snapshot());
            const auto elapsed = std::chrono::duration<double> (Clock::now() - begin).count();
            std::cout << "[" << juce::roundToInt (elapsed) << " s] " << describe (total, elapsed, (int) instances)
                      << std::flush;
            nextReport += std::chrono::seconds (reportEvery);
        }
    }

    // Joined before the final tally, so that the last block of each thread is in it.
    for (auto& t : threads)
        t.join();

    Findings total;
    for (auto& instance : soak)
        total.add (instance->snapshot());
    const auto elapsed = std::chrono::duration<double> (Clock::now() - begin).count();
    // Only bad output and allocations decide the result. Slow blocks are reported but do not
    // change the exit code, which is 0 for nothing found, 1 for findings and 2 for bad arguments.
    const auto clean = total.nonFiniteBlocks == 0 && total.outOfRangeBlocks == 0 && total.allocations == 0;
    std::cout << "summary: " << describe (total, elapsed, (int) instances)
              << (clean ? "result: nothing found\n" : "result: PROBLEMS FOUND\n") << std::flush;
    return clean ? 0 : 1;
}
