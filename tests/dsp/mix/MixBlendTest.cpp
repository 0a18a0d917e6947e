// The blend heard as a musician hears it: moving Mix, stepping presets, changing voices
// and re-preparing never click; Mix 0 is the input; the dry side of Saw and Bassy stays put
// while the notes move their wet.
#include "dsp/mix/DryAlignment.h"
#include "helpers/ProcessorHarness.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace torvane
{
namespace
{
    using test::setParameter;
    using Settings = std::map<std::string, float>;

    constexpr int block = 512;
    // At 48 kHz this sine moves by at most 0.3 * 2 pi * 150 / 48000, about 0.0059 per sample, so
    // even a small jump stands out.
    constexpr float probeLevel = 0.3f;
    constexpr double probeHz = 150.0;

    void apply (TorvaneProcessor& processor, const Settings& settings)
    {
        // The map is walked in key order, so Drive is set before Mix and Mix before Sound, however
        // the braces list them.
        for (const auto& [id, value] : settings)
            setParameter (processor, id, value);
    }

    float largestStep (const std::vector<float>& x)
    {
        float step = 0.0f;
        // std::max keeps its first argument when the second is NaN, so a NaN front left by run()
        // adds no step. Fewer than two samples give 0.
        for (size_t i = 1; i < x.size(); ++i)
            step = std::max (step, std::abs (x[i] - x[i - 1]));
        return step;
    }

    // Left channel of a 150 Hz sine from phase 0 at `rate` through `processor`, from its
    // (silent) start: the step into the first sample counts too.
    std::vector<float> run (TorvaneProcessor& processor, double rate, double seconds, int phaseOffset = 0)
    {
        const auto n = (int) (seconds * rate);
        // The offset is in samples. Making a longer sine and cutting off its start lets a later
        // run carry on at the phase where an earlier one ended.
        auto x = test::sine (probeHz, rate, n + phaseOffset, probeLevel);
        x.erase (x.begin(), x.begin() + phaseOffset);
        auto audio = test::toBuffer (x, x);
        test::processInBlocks (processor, audio, block);
        // The result has n + 1 entries, the first standing for the sample before the run. It is 0
        // after silence; for a continued run it is NaN, and the caller has to put the last output
        // of the previous run there.
        std::vector<float> out (1, phaseOffset == 0 ? 0.0f : std::nanf (""));
        out.insert (out.end(), audio.getReadPointer (0), audio.getReadPointer (0) + n);
        return out;
    }

    std::unique_ptr<TorvaneProcessor> prepared (double rate, const Settings& settings)
    {
        auto processor = test::makeProcessor (rate, block);
        // The settings go in before prepareToPlay, so the processor is prepared with them and does
        // not have to move to them afterwards.
        apply (*processor, settings);
        processor->prepareToPlay (rate, block);
        return processor;
    }

    // The largest step of the settled output with the settings held.
    float steadyStep (double rate, const Settings& settings)
    {
        auto processor = prepared (rate, settings);
        auto out = run (*processor, rate, 1.0);
        // The first half second is left out, so start-up does not count as steady.
        return largestStep (std::vector<float> (out.begin() + (int) (0.5 * rate), out.end()));
    }

    struct Move
    {
        const char* name;
        Settings before, after;
        // The test asks just whether this is above 0 and picks the new rate itself, so moves()
        // passes 1.0 as a mere flag.
        double newRate = 0.0; // a host re-prepare at this rate between the two
    };

    // Takes its settings by value, so the caller's base stays as it is. An id in changes replaces
    // the old value, or is added if it was missing.
    Settings with (Settings s, const Settings& changes)
    {
        for (const auto& [id, value] : changes)
            s[id] = value;
        return s;
    }

    // Gives 27 moves for a voice: 20 ordered pairs of Mix values, 3 voice changes, 1 change of
    // both at once and 3 re-prepares.
    std::vector<Move> moves (int sound)
    {
        const Settings base{{"Sound", (float) sound}, {"Drive", -10.0f}};
        std::vector<Move> list;
        for (const float from : {0.0f, 1.0f, 50.0f, 99.0f, 100.0f})
            for (const float to : {0.0f, 1.0f, 50.0f, 99.0f, 100.0f})
                if (from != to)
                    list.push_back ({"Mix", with (base, {{"Mix", from}}), with (base, {{"Mix", to}})});
        // Voice 1 goes to 4 and the others go to 1, so a voice is never changed to itself.
        const auto other = (float) (sound == 1 ? 4 : 1);
        for (const float mix : {0.0f, 50.0f, 100.0f})
            list.push_back ({"Sound", with (base, {{"Mix", mix}}), with (base, {{"Mix", mix}, {"Sound", other}})});
        // The hardest jump: from nothing but the old voice's wet signal to nothing but dry, with
        // the voice changing in the same step.
        list.push_back ({"Sound and Mix", with (base, {{"Mix", 100.0f}}), with (base, {{"Mix", 0.0f}, {"Sound", other}})});
        for (const float mix : {0.0f, 50.0f, 100.0f})
            list.push_back ({"re-prepare", with (base, {{"Mix", mix}}), with (base, {{"Mix", mix}}), 1.0});
        return list;
    }

    std::string describe (const Move& m)
    {
        std::string s = m.name;
        // Lists the settings that differ, so a Mix move reads "Mix Mix 0->50". Each id in after
        // must also be in before, as it is for all of moves(), because at() throws on a missing
        // key.
        for (const auto& [id, value] : m.after)
            if (m.before.count (id) == 0 || m.before.at (id) != value)
                s += " " + id + " " + std::to_string ((int) m.before.at (id)) + "->" + std::to_string ((int) value);
        // A re-prepare changes no setting, so without this its three cases would have the same
        // text.
        if (m.newRate > 0.0)
            s += " Mix " + std::to_string ((int) m.after.at ("Mix"));
        return s;
    }

    // Every move, on a settled 150 Hz sine: the largest sample-to-sample step after the move
    // stays within 1.5 times the larger of the two settings' own.
    TEST (MixBlend, NoMoveClicksAtAnyRate)
    {
        for (const double rate : {44100.0, 48000.0, 96000.0})
            for (const int sound : {0, 1, 3, 4})
            {
                // Remembers steady steps by rate and settings, since each one costs a full second
                // of rendering. The 27 moves of a voice ask 54 times but need 11 renders.
                std::map<std::string, float> steady;
                const auto steadyOf = [&] (const Settings& s, double r)
                {
                    std::string key = std::to_string (r);
                    for (const auto& [id, value] : s)
                        key += id + std::to_string (value);
                    if (steady.count (key) == 0)
                        steady[key] = steadyStep (r, s);
                    return steady[key];
                };

                std::string worstMove;
                float worstRatio = 0.0f;
                for (const auto& move : moves (sound))
                {
                    // 96 kHz goes to 48 kHz and the other rates go to 96 kHz, so a re-prepare
                    // really changes the rate.
                    const auto rateAfter = move.newRate > 0.0 ? (rate == 96000.0 ? 48000.0 : 96000.0) : rate;
                    SCOPED_TRACE (describe (move) + " at " + std::to_string ((int) rate) + " Hz, sound " +
                                  std::to_string (sound));
                    auto processor = prepared (rate, move.before);
                    const auto before = run (*processor, rate, 0.5);
                    // No audio runs between these changes, so a move of both Sound and Mix reaches
                    // the processor before its next block.
                    apply (*processor, move.after);
                    std::vector<float> after;
                    if (move.newRate > 0.0)
                    {
                        processor->prepareToPlay (rateAfter, block); // a host stops, re-prepares and plays again
                        // No offset here: the sine starts again at phase 0, and the step up from
                        // silence is counted.
                        after = run (*processor, rateAfter, 0.5);
                    }
                    else
                    {
                        // The sine carries on where it was, and the step across the move counts.
                        after = run (*processor, rate, 0.5, (int) before.size() - 1);
                        // Replaces the NaN that run() left, so the first step measured is the one
                        // across the move. The offset above is size() - 1 because before also has
                        // an extra entry at its front.
                        after.front() = before.back();
                    }

                    // The output passes from one setting to the other and may have the slope of
                    // either, so the larger one sets the limit.
                    const auto allowed = 1.5f * std::max (steadyOf (move.before, rate), steadyOf (move.after, rateAfter));
                    const auto step = largestStep (after);
                    EXPECT_LE (step, allowed);
                    if (step / allowed > worstRatio)
                    {
                        worstRatio = step / allowed;
                        worstMove = describe (move);
                    }
                    // Prints the failures, and also each move from fully wet to fully dry even
                    // when it passes.
                    if (step > allowed || (move.before.at ("Mix") == 100.0f && move.after.at ("Mix") == 0.0f))
                        std::printf ("[ figures  ] %s at %.1f kHz, sound %d: largest step %.4f (allowed %.4f)\n",
                                     describe (move).c_str(), rate / 1000.0, sound, step, allowed);
                }
                // The ratio was taken against a limit that already holds the factor 1.5, so it is
                // multiplied back: 0.8 of the limit prints as 1.20 of the steady step.
                std::printf ("[ figures  ] %.1f kHz, sound %d: worst of %zu moves %s, %.2f of the steady step\n",
                             rate / 1000.0, sound, moves (sound).size(), worstMove.c_str(), 1.5f * worstRatio);
            }
    }

    TEST (MixBlend, NoPresetStepClicks)
    {
        constexpr double rate = 48000.0;
        auto files = juce::File (TORVANE_FACTORY_PRESETS).findChildFiles (juce::File::findFiles, false, "*.tvz");
        // A directory listing has no fixed order. Sorting gives the same sequence of presets on
        // each run.
        files.sort();
        ASSERT_GE (files.size(), 2);

        const auto load = [] (TorvaneProcessor& processor, const juce::File& file)
        {
            // Also checks that loading prints nothing. The capture has to end before the next
            // load, because googletest allows one at a time.
            testing::internal::CaptureStdout();
            processor.loadPresetFile (file);
            EXPECT_EQ (testing::internal::GetCapturedStdout(), "");
        };
        const auto steadyStepOf = [&] (const juce::File& file, float drive)
        {
            auto processor = test::makeProcessor (rate, block);
            load (*processor, file);
            // NaN stands for "keep the preset's own Drive". No number could do that, since any
            // might be a real setting. The override comes after the load, which would otherwise
            // replace it.
            if (!std::isnan (drive))
                setParameter (*processor, "Drive", drive);
            processor->prepareToPlay (rate, block);
            const auto out = run (*processor, rate, 1.0);
            return largestStep (std::vector<float> (out.begin() + (int) (0.6 * rate), out.end()));
        };
        std::vector<float> steady, drives;
        for (const auto& file : files)
        {
            steady.push_back (steadyStepOf (file, std::nanf ("")));
            // This processor is never prepared or played; it is there to read the Drive stored in
            // the preset.
            TorvaneProcessor p;
            load (p, file);
            drives.push_back (test::parameterValue (p, "Drive"));
        }

        // Through the whole set in order and back to the first, as the next button does.
        auto processor = test::makeProcessor (rate, block);
        // One processor goes through the whole set and is prepared once, so later presets are
        // loaded into it between blocks, with its state carried along.
        load (*processor, files[0]);
        processor->prepareToPlay (rate, block);
        auto previous = run (*processor, rate, 0.6);
        auto offset = (int) previous.size() - 1;
        // Runs up to and including size(), where the modulo wraps to 0: with 3 files the last step
        // goes from files[2] to files[0].
        for (int k = 1; k <= files.size(); ++k)
        {
            const auto index = k % files.size();
            SCOPED_TRACE (files[(k - 1) % files.size()].getFileName() + " -> " + files[index].getFileName());
            load (*processor, files[index]);
            auto after = run (*processor, rate, 0.6, offset);
            after.front() = previous.back();
            // Moves on by the samples rendered, 28800 in 0.6 s, without the extra front entry, so
            // the sine stays unbroken over all presets.
            offset += (int) after.size() - 1;
            // The new voice runs along the Drive ramp from the old preset's Drive: those settings count as held too.
            const auto from = drives[(size_t) (k - 1)], to = drives[(size_t) index];
            // The new voice is measured at the old Drive and halfway between; the new Drive is
            // already covered by steady. From -10 to 20 the middle is 5.
            const auto alongTheRamp = std::max (steadyStepOf (files[index], from), steadyStepOf (files[index], 0.5f * (from + to)));
            EXPECT_LE (largestStep (after),
                       1.5f * std::max ({steady[(size_t) index], steady[(size_t) (k - 1)], alongTheRamp}));
            previous = std::move (after);
        }
    }

    // A named type lets the loop below take a braced list and unpack each entry into rate and
    // sound.
    struct RateAndSound
    {
        double rate;
        int sound;
    };

    // Mix settled at 0: the output is the input times Out, sample for sample, and host
    // bypass there changes nothing.
    TEST (MixBlend, MixZeroIsTheInputTimesOutAndBypassChangesNothing)
    {
        for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0})
            for (int sound = 0; sound <= 5; ++sound)
                for (const float out : {0.0f, -6.0f})
                {
                    SCOPED_TRACE ("sound " + std::to_string (sound) + " at " + std::to_string ((int) rate) +
                                  " Hz, Out " + std::to_string (out));
                    auto processor = prepared (rate, {{"Sound", (float) sound}, {"Mix", 0.0f}, {"Out", out}});
                    const auto n = (int) (1.0 * rate);
                    const auto input = test::noise (n, 0.25f, 5 + sound);
                    auto audio = test::toBuffer (input, test::noise (n, 0.25f, 9));
                    const auto original = audio;

                    // At Out 0 dB the middle third goes through the host's bypass (which knows no Out).
                    juce::MidiBuffer midi;
                    for (int start = 0; start < n; start += block)
                    {
                        // The last block is usually short: 44100 samples make 86 full blocks and
                        // one of 68.
                        const auto length = std::min (block, n - start);
                        // The view points into audio, so the processor writes its result straight
                        // back there.
                        float* pointers[] = {audio.getWritePointer (0, start), audio.getWritePointer (1, start)};
                        juce::AudioBuffer<float> view (pointers, 2, length);
                        // Decided by where a block starts, so both switches fall between blocks.
                        // Their samples are part of the comparison, and a fade that colours the
                        // signal would show.
                        if (out == 0.0f && start >= n / 3 && start < 2 * n / 3)
                            processor->processBlockBypassed (view, midi);
                        else
                            processor->processBlock (view, midi);
                    }

                    // -6 dB is a factor of about 0.501.
                    const auto gain = std::pow (10.0f, out / 20.0f);
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        double error = 0.0, signal = 0.0;
                        for (int i = 0; i < n; ++i)
                        {
                            const auto e = audio.getSample (ch, i) - gain * original.getSample (ch, i);
                            error += (double) e * e;
                            signal += (double) original.getSample (ch, i) * original.getSample (ch, i);
                        }
                        // No time shift is allowed for, so even one sample of delay would fail on
                        // noise. The tiny addend keeps the logarithm finite when the error is 0.
                        EXPECT_LT (10.0 * std::log10 (error / signal + 1e-30), -90.0) << "channel " << ch;
                    }
                }
    }

    // Saw and Bassy: their model rate follows every note, the dry side at Mix 50 does not.
    // The dry part of the output (Mix 50 minus the Mix 100 output at the wet's share) nulls
    // against the input through one fixed alignment over the whole plucked line.
    TEST (MixBlend, SawAndBassyDrySideStaysPutAcrossNotes)
    {
        for (const auto [rate, sound] : {RateAndSound{44100.0, 4}, RateAndSound{48000.0, 4}, RateAndSound{48000.0, 5},
                                         RateAndSound{96000.0, 5}})
        {
            SCOPED_TRACE ("sound " + std::to_string (sound) + " at " + std::to_string ((int) rate) + " Hz");
            const auto n = (int) (4.0 * rate);
            std::vector<float> line ((size_t) n, 0.0f);
            for (int k = 0; k < 4; ++k)
            {
                // Steps of five semitones: about 82.4, 110, 146.8 and 196 Hz. Each note lasts one
                // second, so the four fill the line exactly.
                const auto note = test::pluck (82.41 * std::pow (2.0, k * 5 / 12.0), rate, (int) rate, 0.6f);
                std::copy (note.begin(), note.end(), line.begin() + k * (int) rate);
            }

            std::vector<double> delays, latencies;
            const auto render = [&] (float mix)
            {
                // Each mix gets its own new processor and the same line, so the wet part should be
                // the same in both renders and can be subtracted.
                auto processor = prepared (rate, {{"Sound", (float) sound}, {"Mix", mix}});
                auto audio = test::toBuffer (line, line);
                juce::MidiBuffer midi;
                float* pointers[2] = {};
                for (int start = 0; start < n; start += block)
                {
                    const auto length = std::min (block, n - start);
                    pointers[0] = audio.getWritePointer (0, start);
                    pointers[1] = audio.getWritePointer (1, start);
                    juce::AudioBuffer<float> view (pointers, 2, length);
                    processor->processBlock (view, midi);
                    // Recorded in the Mix 50 pass alone, once per block, so the lists hold one run
                    // and not two.
                    if (mix < 100.0f)
                    {
                        delays.push_back (processor->getChain().getDryAlignment().getDelay());
                        latencies.push_back (processor->getChain().getVoiceEngine().getLatency());
                    }
                }
                return audio;
            };
            const auto half = render (50.0f);
            const auto full = render (100.0f);

            // The wet's own delay does move from note to note, or this shows nothing.
            const auto [shortest, longest] = std::minmax_element (latencies.begin(), latencies.end());
            EXPECT_GT (*longest - *shortest, 5.0);
            // Compared exactly with the last value, so the delay must be right from the first
            // block on and may not even glide.
            for (const auto d : delays)
                ASSERT_EQ (d, delays.back());

            dsp::DryAlignment reference;
            // Prepared for all 4 s as one block, so the whole line goes through in a single call
            // with one delay.
            reference.prepare (rate, n, 2);
            reference.setDelay (delays.back());
            reference.setFilterPairs (2);
            reference.jumpToPlain();
            reference.setAligned (true);
            auto expected = test::toBuffer (line, line);
            reference.process (juce::dsp::AudioBlock<float> (expected));

            // At Mix 50 dry and wet each count with sin (pi / 4), about 0.707. The blend is 0.707
            // * dry + 0.707 * wet, so taking off 0.707 * wet and dividing by 0.707 leaves the dry
            // part.
            const auto share = (float) std::sin (0.25 * M_PI);
            double error = 0.0, signal = 0.0;
            // The first 0.1 s is left out, so the start of the renders does not count.
            for (int i = (int) (0.1 * rate); i < n; ++i)
            {
                const auto dryPart = (half.getSample (0, i) - share * full.getSample (0, i)) / share;
                const auto e = dryPart - expected.getSample (0, i);
                error += (double) e * e;
                signal += (double) expected.getSample (0, i) * expected.getSample (0, i);
            }
            // Strict enough to catch a small shift: one sample at 48 kHz already leaves about -18
            // dB of a 1 kHz tone.
            EXPECT_LT (10.0 * std::log10 (error / signal), -60.0);
        }
    }
} // namespace
} // namespace torvane
