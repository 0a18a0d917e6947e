// One processor driven from every side at once, as a host and a user do: the audio thread
// processes blocks of random sizes; the host thread re-prepares at other rates, block sizes
// and layouts (never while a block runs, as hosts promise); an automation thread moves
// parameters; and the message thread, at random moments, sets parameters through the store
// and through gestures, loads good and malformed presets, opens and closes the editor in a
// window, clicks and drags on it and resizes it. Everything but thread timing follows from
// the seed. Built a second time under ThreadSanitizer, where any data race fails it.
//
// TORVANE_STRESS_SEED=N replays one seed; TORVANE_STRESS_ACTIONS=N sets the number of
// message-thread actions per seed.
#include "helpers/MessagePump.h"
#include "helpers/ProcessorHarness.h"
#include "helpers/Signals.h"
#include "helpers/TemporaryDirectory.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace torvane
{
namespace
{
    // Input stays within full scale; the chain's hottest settings stay far below this.
    constexpr float outputLimit = 16.0f;

    juce::int64 environmentNumber (const char* name, juce::int64 fallback)
    {
        const auto* text = std::getenv (name);
        return text != nullptr && *text != 0 ? juce::String (text).getLargeIntValue() : fallback;
    }

    /** What the audio thread saw, read after it stopped. */
    struct AudioFindings
    {
        std::atomic<int> blocks{0}, nonFiniteBlocks{0};
        std::atomic<float> peak{0.0f};
    };

    /** The host's side: an audio thread, a host thread that re-prepares and an automation
        thread, all seeded. A mutex of the host (not of the plug-in) keeps prepare and process
        apart, as the format wrappers guarantee. */
    class Host
    {
    public:
        Host (TorvaneProcessor& p, juce::int64 seed)
            : processor (p)
            , audioRandom (seed * 31 + 1)
            , hostRandom (seed * 31 + 2)
            , automationRandom (seed * 31 + 3)
        {
            prepare (48000.0, 512, false);
            threads.emplace_back ([this] { audioLoop(); });
            threads.emplace_back ([this] { hostLoop(); });
            threads.emplace_back ([this] { automationLoop(); });
        }

        ~Host() { stop(); }

        void stop()
        {
            running = false;
            for (auto& t : threads)
                if (t.joinable())
                    t.join();
        }

        AudioFindings findings;
        std::atomic<int> prepares{0}, automationMoves{0};

    private:
        void prepare (double rate, int block, bool mono)
        {
            processor.releaseResources();
            const auto set = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            processor.setBusesLayout (layout);
            processor.setRateAndBufferSizeDetails (rate, block);
            processor.prepareToPlay (rate, block);
            preparedBlock = block;
            channels = mono ? 1 : 2;
            io.setSize (2, 2 * block, false, false, true);
            ++prepares;
        }

        void audioLoop()
        {
            juce::MidiBuffer midi;
            double phase = 0.0;
            while (running)
            {
                {
                    std::lock_guard<std::mutex> lock (hostPromise);
                    const auto n = 1 + audioRandom.nextInt (2 * preparedBlock);
                    // Automation a VST3 host delivers on the audio thread, just before the block.
                    if (audioRandom.nextInt (4) == 0)
                        moveParameter (audioRandom);
                    // A sine, with a silent block now and then.
                    const auto level = audioRandom.nextInt (50) == 0 ? 0.0f : 0.8f;
                    for (int i = 0; i < n; ++i, phase += 0.031)
                        for (int ch = 0; ch < channels; ++ch)
                            io.setSample (ch, i, level * (float) std::sin (phase * (ch + 1)));

                    juce::AudioBuffer<float> block (io.getArrayOfWritePointers(), channels, n);
                    processor.processBlock (block, midi);
                    inspect (block);
                }
                std::this_thread::yield();
            }
        }

        void inspect (const juce::AudioBuffer<float>& block)
        {
            auto peak = 0.0f;
            auto finite = true;
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                {
                    const auto y = block.getSample (ch, i);
                    finite = finite && std::isfinite (y);
                    peak = std::max (peak, std::abs (y));
                }
            ++findings.blocks;
            if (!finite)
                ++findings.nonFiniteBlocks;
            else if (peak > findings.peak)
                findings.peak = peak;
        }

        void hostLoop()
        {
            constexpr double rates[] = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
            constexpr int blocks[] = {1, 32, 64, 128, 256, 480, 512, 1024, 2048};
            while (running)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (5 + hostRandom.nextInt (40)));
                const auto rate = rates[hostRandom.nextInt ((int) std::size (rates))];
                const auto block = blocks[hostRandom.nextInt ((int) std::size (blocks))];
                const auto mono = hostRandom.nextInt (4) == 0;
                std::lock_guard<std::mutex> lock (hostPromise);
                prepare (rate, block, mono);
            }
        }

        void automationLoop()
        {
            while (running)
            {
                moveParameter (automationRandom);
                ++automationMoves;
                std::this_thread::sleep_for (std::chrono::microseconds (200 + automationRandom.nextInt (2000)));
            }
        }

        void moveParameter (juce::Random& random)
        {
            const auto& params = processor.getParameters();
            auto* parameter = params[random.nextInt (params.size())];
            parameter->setValueNotifyingHost (random.nextFloat());
        }

        TorvaneProcessor& processor;
        juce::Random audioRandom, hostRandom, automationRandom;
        std::mutex hostPromise;
        juce::AudioBuffer<float> io;
        int preparedBlock = 512, channels = 2;
        std::atomic<bool> running{true};
        std::vector<std::thread> threads;
    };

    void writePreset (const juce::File& file, juce::Random& random)
    {
        juce::ValueTree tree ("Parameters");
        for (const auto& id : parameterIDs())
            if (random.nextInt (4) != 0)
                tree.appendChild (juce::ValueTree ("PARAM", {{"id", id}, {"value", random.nextFloat() * 60.0f - 20.0f}}),
                                  nullptr);
        juce::FileOutputStream out (file);
        out.setPosition (0);
        out.truncate();
        tree.writeToStream (out);
    }

    /** The message thread's side: the editor in a window and what a user does to it. */
    class User
    {
    public:
        enum Action
        {
            setThroughStore,
            gesture,
            loadGoodPreset,
            loadMalformedPreset,
            openEditor,
            closeEditor,
            click,
            drag,
            resize,
            numActions
        };

        User (TorvaneProcessor& p, juce::int64 seed)
            : processor (p)
            , random (seed * 31 + 4)
        {
            for (int k = 0; k < 3; ++k)
            {
                goodPresets.add (folder.file ("good" + juce::String (k) + ".tvz"));
                writePreset (goodPresets.getLast(), random);
            }
            malformed = juce::File (TORVANE_TEST_DATA_DIR "/presets/malformed").findChildFiles (juce::File::findFiles, false);
        }

        ~User() { close(); }

        void act()
        {
            const auto action = (Action) random.nextInt (numActions);
            ++done[action];
            switch (action)
            {
                case setThroughStore:
                {
                    auto* p = processor.parameters.getParameter (parameterIDs()[random.nextInt (parameterIDs().size())]);
                    p->setValueNotifyingHost (random.nextFloat());
                    break;
                }
                case gesture:
                {
                    auto* p = processor.parameters.getParameter (parameterIDs()[random.nextInt (parameterIDs().size())]);
                    p->beginChangeGesture();
                    for (int k = random.nextInt (6); --k >= 0;)
                    {
                        p->setValueNotifyingHost (random.nextFloat());
                        test::pumpMessages (random.nextInt (4));
                    }
                    p->endChangeGesture();
                    break;
                }
                case loadGoodPreset:
                    processor.loadPresetFile (goodPresets[random.nextInt (goodPresets.size())]);
                    break;
                case loadMalformedPreset:
                    if (!malformed.isEmpty())
                        processor.loadPresetFile (malformed[random.nextInt (malformed.size())]);
                    break;
                case openEditor:
                    open();
                    break;
                case closeEditor:
                    close();
                    break;
                case click:
                case drag:
                    if (editor != nullptr)
                        pointer (action == drag);
                    break;
                case resize:
                    if (editor != nullptr)
                        editor->setSize (450 + random.nextInt (1400), 175 + random.nextInt (560));
                    break;
                case numActions:
                    break;
            }
            test::pumpMessages (random.nextInt (12));
        }

        int done[numActions] = {};

    private:
        void open()
        {
            if (editor != nullptr)
                return;
            editor.reset (processor.createEditorIfNeeded());
            editor->addToDesktop (0);
            editor->setVisible (true);
        }

        void close()
        {
            juce::PopupMenu::dismissAllActiveMenus();
            if (editor != nullptr)
                editor->removeFromDesktop();
            editor.reset();
        }

        // A press at a random spot, a few moves when dragging, and the release, through the
        // window's peer as the windowing system delivers them.
        void pointer (bool dragging)
        {
            auto* peer = editor->getPeer();
            if (peer == nullptr)
                return;
            const auto spot = [this]
            {
                return juce::Point<float> (random.nextFloat() * (float) editor->getWidth(),
                                           random.nextFloat() * (float) editor->getHeight());
            };
            const auto send = [peer] (juce::Point<float> at, bool down)
            {
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                                        down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)
                                             : juce::ModifierKeys(),
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
            };
            auto at = spot();
            send (at, false);
            send (at, true);
            for (int k = dragging ? 1 + random.nextInt (8) : 0; --k >= 0;)
            {
                at = {at.x, at.y + (random.nextFloat() - 0.5f) * 80.0f};
                send (at, true);
                test::pumpMessages (1);
            }
            send (at, false);
        }

        TorvaneProcessor& processor;
        juce::Random random;
        test::TemporaryDirectory folder;
        juce::Array<juce::File> goodPresets, malformed;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    class ConcurrencyStressDisplayTest : public ::testing::TestWithParam<juce::int64>
    {
    };

    TEST_P (ConcurrencyStressDisplayTest, EveryThreadAtOnceStaysFiniteBoundedAndRaceFree)
    {
        const auto seed = GetParam();
        const auto actions = (int) environmentNumber ("TORVANE_STRESS_ACTIONS", 300);
        SCOPED_TRACE ("replay with TORVANE_STRESS_SEED=" + std::to_string (seed));

        TorvaneProcessor processor;
        int done[User::numActions] = {};
        {
            Host host (processor, seed);
            {
                User user (processor, seed);
                for (int k = 0; k < actions; ++k)
                    user.act();
                std::copy (std::begin (user.done), std::end (user.done), std::begin (done));
            }
            // Let the audio side see the last state before stopping it.
            test::pumpMessages (50);
            host.stop();

            EXPECT_GT (host.findings.blocks.load(), 0);
            EXPECT_GT (host.prepares.load(), 1);
            EXPECT_GT (host.automationMoves.load(), 0);
            EXPECT_EQ (host.findings.nonFiniteBlocks.load(), 0);
            EXPECT_LE (host.findings.peak.load(), outputLimit);
        }
        if (actions >= 100)
        {
            for (int a = 0; a < User::numActions; ++a)
                EXPECT_GT (done[a], 0) << "action " << a << " never happened";
        }

        // Whatever state the storm left, the processor still works normally afterwards.
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        auto audio = test::toBuffer (test::sine (220.0, 48000.0, 9600, 0.5f), test::sine (220.0, 48000.0, 9600, 0.5f));
        test::processInBlocks (processor, audio, 512);
        EXPECT_TRUE (test::allFinite (audio));
        EXPECT_LE (audio.getMagnitude (0, audio.getNumSamples()), outputLimit);
    }

    std::vector<juce::int64> stressSeeds()
    {
        if (const auto seed = environmentNumber ("TORVANE_STRESS_SEED", -1); seed >= 0)
            return {seed};
        return {1, 2, 3};
    }

    INSTANTIATE_TEST_SUITE_P (Seeds, ConcurrencyStressDisplayTest, ::testing::ValuesIn (stressSeeds()));
} // namespace
} // namespace torvane
