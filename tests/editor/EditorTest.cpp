// The editor on a real processor: bindings, clicks, sizes and the background cache.
#include "editor/TorvaneProcessorEditor.h"
#include "helpers/MessagePump.h"
#include "helpers/Pictures.h"
#include "processor/TorvaneProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace torvane
{
// The tests reach the editor's own members through this struct, so a renamed member is mended in
// one place. It hands out references and pointers to the live controls, which are valid only while
// that editor exists.
struct EditorTestAccess
{
    using E = TorvaneProcessorEditor;
    // Takes the value of the Sound parameter: 0 is the warp button, which is a member of its own,
    // and 1 to 5 are soundButtons[0] to [4].
    static TriangleButton& sound (E& e, int n) { return n == 0 ? e.warpButton : e.soundButtons[(size_t) n - 1]; }
    static juce::Slider& gateSlider (E& e) { return e.gateSlider; }
    static juce::Label& gateLabel (E& e) { return e.gateLabel; }
    static juce::Label& toneLabel (E& e) { return e.toneLabel; }
    static juce::Slider& mixSlider (E& e) { return e.mixSlider; }
    static juce::Label& mixLabel (E& e) { return e.mixLabel; }
    static juce::ImageButton& power (E& e) { return e.powerButton; }
    static juce::Slider& drive (E& e) { return e.driveSlider; }
    static juce::Slider& up (E& e) { return e.upSlider; }
    static juce::Component& frame (E& e) { return e.frame; }
    static juce::Button& presets (E& e) { return e.presetsButton; }
    // A running total since the editor was built, so tests compare it with the count they expect
    // so far.
    static int backgroundRenders (const E& e) { return e.backgroundRenders; }
    // The sliders that show their value in a text box of their own, which valueBox() then finds.
    // Drive, body and mix are left out.
    static std::vector<juce::Slider*> faders (E& e)
    {
        return {&e.upSlider, &e.downSlider, &e.fatSlider, &e.gateSlider, &e.toneSlider, &e.outSlider};
    }
    // Every control that a label names, with that label.
    static std::vector<std::pair<juce::Component*, juce::Label*>> labelled (E& e)
    {
        // The gate slider is paired with one label object, whose text changes between GATE and
        // WAH, so callers have to read the text after each change of sound.
        return {{&e.downSlider, &e.downLabel}, {&e.upSlider, &e.upLabel},     {&e.gateSlider, &e.gateLabel},
                {&e.fatSlider, &e.fatLabel},   {&e.driveSlider, &e.driveLabel}, {&e.bodySlider, &e.bodyLabel},
                {&e.toneSlider, &e.toneLabel}, {&e.outSlider, &e.outLabel},   {&e.mixSlider, &e.mixLabel}};
    }
    // Buttons that carry their word themselves, where the sliders above have a separate label.
    static std::vector<juce::Button*> captioned (E& e)
    {
        std::vector<juce::Button*> buttons{&e.warpButton, &e.ampButton};
        for (auto& b : e.soundButtons)
            buttons.push_back (&b);
        return buttons;
    }
    static const EditorLayout& layout (const E& e) { return e.layout; }
};
} // namespace torvane

namespace
{
using namespace torvane;
using namespace torvane::test;
using A = EditorTestAccess;

// The label a slider shows its value in.
juce::Label* valueBox (juce::Slider& slider)
{
    // A JUCE slider keeps its text box as a direct child Label. The result is null for a slider
    // without one, so callers assert on it or pass only the faders listed above.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

// How many pixels of two same-sized pictures differ by more than a tolerance in any channel.
int pixelsApart (const juce::Image& a, const juce::Image& b, int tolerance)
{
    // Pictures of different size give one more than the pixel count, a result no same-sized pair
    // can reach, so the caller's limit fails instead of reading outside the smaller picture.
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight() + 1;
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            // The largest of the three channel differences decides, so a pixel counts once however
            // many channels are off. With a tolerance of 2, a difference of 2 passes and 3 counts.
            // Alpha is not compared.
            n += juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                             std::abs (p.getBlue() - q.getBlue())) > tolerance;
        }
    return n;
}

// Every begin and end of a gesture the host hears, per parameter.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    // Listens to every parameter of the processor, so a gesture on an unexpected one is recorded
    // as well. The processor holds a plain pointer to this log, which therefore has to be
    // destroyed before the processor is.
    explicit GestureLog (juce::AudioProcessorValueTreeState& state)
    {
        for (auto* p : state.processor.getParameters())
            p->addListener (this);
        // Kept so that the destructor can unregister from the same parameters without needing the
        // state again.
        parameters = state.processor.getParameters();
    }
    ~GestureLog() override
    {
        for (auto* p : parameters)
            p->removeListener (this);
    }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int index, bool starting) override
    {
        // The first gesture on a parameter creates its pair as {0, 0}. The map has no lock, so the
        // log suits only gestures made on the test's own thread.
        auto& [begins, ends] = counts[index];
        ++(starting ? begins : ends);
    }
    std::pair<int, int> of (juce::AudioProcessorValueTreeState& state, const char* id)
    {
        // A parameter that had no gesture reads as {0, 0}. The id has to exist in the state, since
        // the lookup result is used without a null check.
        return counts[state.getParameter (id)->getParameterIndex()];
    }

    juce::Array<juce::AudioProcessorParameter*> parameters;
    std::map<int, std::pair<int, int>> counts;
};

// Counts gestures the host would see on one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // Registers itself for its lifetime, so it has to go before the processor does. In these tests
    // it is a local, while the processor belongs to the fixture.
    explicit GestureCounter (juce::AudioProcessorParameter& p)
        : parameter (p)
    {
        parameter.addListener (this);
    }
    ~GestureCounter() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    // Only beginnings are counted, so a gesture that never ends looks the same as a complete one
    // here. GestureLog is the one that tells them apart.
    void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }

    juce::AudioProcessorParameter& parameter;
    int gestures = 0, changes = 0;
};

class EditorTest : public ::testing::Test
{
protected:
    // The caller owns the editor that createEditorIfNeeded returns. Were it of another type, the
    // cast would leave the pointer null, which the first test below asserts against.
    void SetUp() override { editor.reset (dynamic_cast<TorvaneProcessorEditor*> (processor.createEditorIfNeeded())); }
    void TearDown() override { editor.reset(); }

    // Reads the value in the parameter's own units, for instance 0 to 5 for Sound, not the 0 to 1
    // that a host sees.
    float raw (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }
    void setRaw (const char* id, float value)
    {
        auto* p = processor.parameters.getParameter (id);
        // The host-facing setter takes 0 to 1, hence the conversion. It sends a value change but
        // no gesture, so calling setRaw leaves the gesture counts alone.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    TorvaneProcessor processor;
    // Declared after the processor, so it is destroyed first even without TearDown. An editor must
    // not outlive its processor.
    std::unique_ptr<TorvaneProcessorEditor> editor;
};

// Cases that open a window on the display; they never run beside each other.
using EditorDisplayTest = EditorTest;

TEST_F (EditorTest, ComponentsSitWhereTheLayoutPutsThem)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 350);
    const auto& l = A::layout (*editor);
    // These literal positions hold at the default 900 x 350 only, the size just checked. Where the
    // layout's own field is compared instead, as for drive, the test shows that the control
    // follows the layout, not where that is.
    EXPECT_EQ (A::sound (*editor, 0).getBounds(), juce::Rectangle<int> (366, 61, 71, 62));
    EXPECT_EQ (A::sound (*editor, 3).getBounds(), juce::Rectangle<int> (325, 131, 71, 62));
    EXPECT_EQ (A::frame (*editor).getBounds(), juce::Rectangle<int> (325, 93, 250, 201));
    EXPECT_EQ (A::drive (*editor).getBounds(), l.drive);
    EXPECT_EQ (A::up (*editor).getBounds(), juce::Rectangle<int> (76, 109, 44, 171));
    EXPECT_EQ (A::presets (*editor).getBounds(), juce::Rectangle<int> (337, 2, 225, 39));
    EXPECT_EQ (A::mixSlider (*editor).getBounds(), juce::Rectangle<int> (396, 321, 108, 23));

    // The knobs hang below the UP label, whose height the layout computed from its font.
    juce::Label* upLabel = nullptr;
    // Found by the text on screen, so the checks below concern the label the user sees. The
    // fader's top is at y 109, where the label has to end.
    for (auto* child : editor->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == "UP")
            upLabel = label;
    ASSERT_NE (upLabel, nullptr);
    EXPECT_EQ (upLabel->getHeight(), l.faderLabelHeight);
    EXPECT_EQ (upLabel->getBottom(), A::up (*editor).getY());
    EXPECT_EQ (A::gateSlider (*editor).getProperties()["textBoxDown"], juce::var (1));
}

TEST_F (EditorTest, SetSoundShowsTheSoundEverywhere)
{
    // The colour that the fader's label takes when it controls Wah.
    const auto teal = juce::Colour (0xff2fd6ba);
    for (int n = 0; n <= 5; ++n)
    {
        // Set on the test's own thread with no messages pumped before the checks, so the editor
        // has to follow such a change at once. A change from another thread is tried in the next
        // test.
        setRaw ("Sound", (float) n);

        for (int k = 0; k <= 5; ++k)
        {
            EXPECT_EQ (A::sound (*editor, k).isLit(), k == n) << "sound " << n << ", button " << k;
            // The warp button is checked by its light only. The other five have to agree in both
            // light and toggle state.
            if (k > 0)
            {
                EXPECT_EQ (A::sound (*editor, k).getToggleState(), k == n);
            }
        }

        // Sounds 4 and 5 turn the shared fader into Wah, and 0 to 3 leave it on Gate.
        const bool wah = n >= 4;
        EXPECT_EQ (A::gateLabel (*editor).getText(), wah ? "WAH" : "GATE");
        EXPECT_EQ (A::gateLabel (*editor).findColour (juce::Label::textColourId),
                   wah ? teal : A::toneLabel (*editor).findColour (juce::Label::textColourId));

        // The fader moves the parameter it shows, and only that one.
        const float before = raw (wah ? "Gate" : "Wah");
        // The value differs for each sound, 37 for sound 3 and 47 for sound 4, so one left over
        // from the round before cannot pass.
        A::gateSlider (*editor).setValue (10.0 * n + 7.0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (raw (wah ? "Wah" : "Gate"), 10.0f * (float) n + 7.0f) << "sound " << n;
        EXPECT_FLOAT_EQ (raw (wah ? "Gate" : "Wah"), before);
        // The fader's text is rounded to a whole percent with no space, unlike the MIX label,
        // which writes one.
        EXPECT_EQ (A::gateSlider (*editor).getTextFromValue (37.2), "37%");
    }
}

TEST_F (EditorTest, SoundAutomatedFromAnotherThreadReachesTheEditor)
{
    // The steps go from Gate to Wah, from one Wah sound to the other, and back to Gate, so the
    // label has to change in both directions and also stay put.
    for (const int n : {3, 4, 5, 3})
    {
        std::thread audio ([&] { setRaw ("Sound", (float) n); });
        // Joining first means the value is certainly written. What remains is for the editor to
        // hear of it through the message loop, which the pump then runs.
        audio.join();
        pumpMessages (60);
        EXPECT_EQ (A::gateLabel (*editor).getText(), n >= 4 ? "WAH" : "GATE") << n;
        EXPECT_EQ (A::sound (*editor, n).getToggleState(), true) << n;
    }
}

TEST_F (EditorTest, SoundButtonsMakeOneGestureAndSelectedOnesNone)
{
    GestureCounter counter (*processor.parameters.getParameter ("Sound"));

    // triggerClick only posts a message, so nothing has happened until the messages are pumped.
    A::sound (*editor, 2).triggerClick();
    pumpMessages (30);
    EXPECT_EQ (counter.gestures, 1);
    EXPECT_FLOAT_EQ (raw ("Sound"), 2.0f);

    // Clicking the selected one sends nothing to the host but still shows the sound.
    A::sound (*editor, 2).setToggleState (false, juce::dontSendNotification);
    A::sound (*editor, 2).triggerClick();
    pumpMessages (30);
    EXPECT_EQ (counter.gestures, 1);
    EXPECT_TRUE (A::sound (*editor, 2).getToggleState());

    A::sound (*editor, 0).triggerClick();
    pumpMessages (30);
    EXPECT_EQ (counter.gestures, 2);
    EXPECT_FLOAT_EQ (raw ("Sound"), 0.0f);
    EXPECT_TRUE (A::sound (*editor, 0).isLit());
}

TEST_F (EditorTest, MixLabelReadsTheMix)
{
    // 49.6 shows that the label rounds to the nearest whole number: cutting the fraction off would
    // give 49.
    for (const auto& [value, text] :
         {std::pair<double, const char*>{0.0, "MIX 0 %"}, {100.0, "MIX 100 %"}, {49.6, "MIX 50 %"}})
    {
        A::mixSlider (*editor).setValue (value, juce::sendNotificationSync);
        EXPECT_EQ (A::mixLabel (*editor).getText(), text);
    }
}

TEST_F (EditorTest, ProgrammaticPowerClickLeavesTheBypassFlagToTheChain)
{
    ASSERT_TRUE (A::power (*editor).getToggleState());
    // A click made by code moves OnOff but not the flag that bypassed() returns. The next test
    // clicks with mouse events and finds both changed.
    A::power (*editor).triggerClick();
    pumpMessages (30);
    EXPECT_FLOAT_EQ (raw ("OnOff"), 0.0f);
    EXPECT_FALSE (processor.bypassed().load());
}

TEST_F (EditorDisplayTest, PowerClickWritesOnOffAndTheBypassFlag)
{
    GestureCounter counter (*processor.parameters.getParameter ("OnOff"));
    // Has to come before getPeer, because a component has a native peer only once it is on the
    // desktop.
    DesktopPointer pointer (*editor);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    // The button's bounds are relative to the editor. As the editor is the window itself, they
    // serve as window coordinates for the peer as well.
    const auto centre = A::power (*editor).getBounds().getCentre().toFloat();

    const auto click = [&]
    {
        // The pointer goes there first, since a button counts a release as a click only if the
        // mouse is then over it.
        pointer.moveTo (centre);
        const auto now = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, now);
        // Empty modifiers mean that no button is held any more, which makes this event the
        // release. The peer handles both events inside the call, so the checks after click() need
        // no pumping.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, juce::ModifierKeys(), 1.0f,
                                0.0f, now + 10);
    };

    click();
    EXPECT_FLOAT_EQ (raw ("OnOff"), 0.0f);
    EXPECT_TRUE (processor.bypassed().load());
    EXPECT_FALSE (A::power (*editor).getToggleState());
    // At least one, since how many notifications a click sends is not laid down here.
    EXPECT_GE (counter.changes, 1) << "the host hears the change";

    click();
    EXPECT_FLOAT_EQ (raw ("OnOff"), 1.0f);
    EXPECT_FALSE (processor.bypassed().load());
}

TEST (EditorSize, OpensAtTheLastSizeOfThisInstanceOnly)
{
    TorvaneProcessor processor;
    {
        // The scope matters: the first editor has to be gone, or createEditorIfNeeded would return
        // that same editor and nothing would be learned about a remembered size.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (900, 350));
        editor->setSize (1800, 700);
    }
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (1800, 700));
    }

    // The size stays with the processor and is not shared across the process, so a second instance
    // opens at the default while the first remembers 1800 x 700.
    TorvaneProcessor another;
    std::unique_ptr<juce::AudioProcessorEditor> editor (another.createEditorIfNeeded());
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (900, 350));
}

TEST (EditorSize, ConstrainerKeepsLimitsAndRatio)
{
    TorvaneProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

    // The limits are 450 x 175 and 1800 x 700, half and double the default size. An empty expected
    // rectangle skips the exact comparison, and the case then checks limits and ratio only.
    const struct
    {
        juce::Rectangle<int> requested, expected;
    } cases[] = {{{3000, 3000}, {1800, 700}},
                 {{100, 50}, {450, 175}},
                 {{1260, 490}, {1260, 490}},
                 {{1260, 300}, {}}}; // some 18:7 size; which one is the constrainer's choice

    for (const auto& c : cases)
    {
        editor->setBoundsConstrained (c.requested);
        if (!c.expected.isEmpty())
        {
            EXPECT_EQ (editor->getBounds().withZeroOrigin(), c.expected) << c.requested.toString();
        }
        // With the editor at the origin its bottom right corner equals its size. contains() leaves
        // out the right and bottom edges, so 1351 and 526 are one more than the span and still
        // admit 1800 and 700.
        EXPECT_TRUE (juce::Rectangle<int> (450, 175, 1351, 526).contains (editor->getBounds().getBottomRight()));
        // The tolerance allows for whole pixels: 1260 x 489 is 0.005 off and passes, while 1260 x
        // 488 is just over 0.01 off and fails.
        EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 18.0 / 7.0, 0.01);
    }
}

TEST_F (EditorTest, BackgroundIsDrawnOncePerSizeAndScale)
{
    // A snapshot paints the whole editor, background included, so each call would raise the count
    // if the cached picture were not used again.
    const auto snap = [&] (float scale)
    {
        editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
        return A::backgroundRenders (*editor);
    };

    EXPECT_EQ (snap (1.0f), 1);
    EXPECT_EQ (snap (1.0f), 1);

    A::drive (*editor).setValue (30.0, juce::sendNotificationSync); // a control repaints
    EXPECT_EQ (snap (1.0f), 1);

    editor->setSize (1260, 490);
    EXPECT_EQ (snap (1.0f), 2);
    EXPECT_EQ (snap (2.0f), 3) << "a 2x display needs a cache at physical size";
    // A second picture at the same scale shows that the 2x background is cached too and not just
    // drawn afresh for every paint.
    EXPECT_EQ (snap (2.0f), 3);
}

TEST (EditorMeter, MeterRunsWhileAnEditorExists)
{
    TorvaneProcessor processor;
    EXPECT_FALSE (processor.meterEnabled().load());
    {
        // Closing the scope destroys the editor, so the last check shows that the flag is cleared
        // by the editor's destruction and not by anything done to the processor.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        EXPECT_TRUE (processor.meterEnabled().load());
    }
    EXPECT_FALSE (processor.meterEnabled().load());
}

TEST_F (EditorDisplayTest, ControlsCarryAccessibleTitlesAndValues)
{
    EXPECT_EQ (A::drive (*editor).getTitle(), "Drive");
    EXPECT_EQ (A::sound (*editor, 1).getTitle(), "Sound: Fuzz");
    EXPECT_EQ (A::presets (*editor).getTitle(), "Presets");
    DesktopPointer window (*editor); // a screen reader only sees what is on screen

    auto* handler = A::drive (*editor).getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    ASSERT_NE (handler->getValueInterface(), nullptr);
    // The spoken value has to be the text the slider itself would write, so a change of format
    // reaches screen readers too.
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(),
               A::drive (*editor).getTextFromValue (A::drive (*editor).getValue()));

    auto* frameHandler = A::frame (*editor).getAccessibilityHandler();
    ASSERT_NE (frameHandler, nullptr);
    EXPECT_EQ (frameHandler->getRole(), juce::AccessibilityRole::image);
}

TEST_F (EditorTest, FaderValuesTakeTheSoundsColourAtOnce)
{
    const auto teal = juce::Colour (0xff2fd6ba);
    const auto plain = A::toneLabel (*editor).findColour (juce::Label::textColourId);
    // The order jumps between Wah sounds (5, 4) and Gate sounds (1, 0, 3), so each step but the
    // last changes the colour. No messages are pumped in between, so the boxes have to change with
    // the parameter.
    for (const int n : {5, 1, 4, 0, 3})
    {
        setRaw ("Sound", (float) n);
        for (auto* fader : A::faders (*editor))
        {
            auto* box = valueBox (*fader);
            ASSERT_NE (box, nullptr);
            EXPECT_EQ (box->findColour (juce::Label::textColourId), n >= 4 ? teal : plain)
                << "sound " << n << ", fader at x " << fader->getX();
        }
    }
}

TEST (EditorTitles, EveryControlIsAnnouncedByTheWordOnItsLabel)
{
    // Opened on every sound, and then switched, since the GATE/WAH fader changes its label.
    for (int opened = 0; opened <= 5; ++opened)
    {
        TorvaneProcessor processor;
        auto* sound = processor.parameters.getParameter ("Sound");
        // Set before the editor exists, so the first round tests the titles as the constructor
        // leaves them. Later switches take a different path through the editor.
        sound->setValueNotifyingHost (sound->convertTo0to1 ((float) opened));
        std::unique_ptr<TorvaneProcessorEditor> editor (
            dynamic_cast<TorvaneProcessorEditor*> (processor.createEditorIfNeeded()));

        // 5 - opened pairs 0 with 5 and 1 with 4, which crosses between Gate and Wah in both
        // directions, while 2 and 3 stay within Gate.
        for (const int now : {opened, 5 - opened})
        {
            sound->setValueNotifyingHost (sound->convertTo0to1 ((float) now));
            for (const auto& [control, label] : A::labelled (*editor))
            {
                // Only the first word is wanted, because the MIX label also carries its value:
                // "MIX 50 %" gives "MIX". Text without a space comes back whole.
                const auto word = label->getText().upToFirstOccurrenceOf (" ", false, false);
                EXPECT_TRUE (control->getTitle().containsIgnoreCase (word))
                    << "opened on " << opened << ", now " << now << ": \"" << control->getTitle()
                    << "\" for the label " << label->getText();
            }
            for (auto* button : A::captioned (*editor))
                EXPECT_TRUE (button->getTitle().containsIgnoreCase (button->getButtonText()))
                    << button->getTitle() << " for " << button->getButtonText();
        }
    }
}

// Drags a fader with the real pointer's events and does something while it is held.
class HeldFaderTest : public EditorTest
{
protected:
    // Sends one mouse event at a point given in the slider's coordinates. The flag is the state of
    // the button, so the first call with true presses, further ones with true drag, and one with
    // false releases. The editor has to be on the desktop, since the event goes through its peer.
    void press (juce::Slider& s, juce::Point<float> at, bool down)
    {
        editor->getPeer()->handleMouseEvent (
            juce::MouseInputSource::InputSourceType::mouse, s.getBounds().getTopLeft().toFloat() + at,
            down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys(), 1.0f, 0.0f,
            juce::Time::currentTimeMillis() + (clock += 20));
    }
    juce::int64 clock = 0;
};
using HeldFaderDisplayTest = HeldFaderTest;

TEST_F (HeldFaderDisplayTest, EveryGestureTheHostHearsBeginHasItsEnd)
{
    enum class During
    {
        nothing,
        soundToWah,
        soundToWahAndBack,
        soundWithinGate,
        windowCloses
    };
    const struct
    {
        During during;
        const char* what;
    } cases[] = {{During::nothing, "a plain drag"},
                 {During::soundToWah, "Sound moves from Gate to Wah"},
                 {During::soundToWahAndBack, "Sound moves to Wah and back"},
                 {During::soundWithinGate, "Sound moves between two Gate voices"},
                 {During::windowCloses, "the window closes"}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts on a Gate sound, so that the drag begins a gesture on Gate whatever
        // sound the case before ended on.
        setRaw ("Sound", 1.0f);
        editor.reset(); // the processor hands out its open editor again otherwise
        editor.reset (dynamic_cast<TorvaneProcessorEditor*> (processor.createEditorIfNeeded()));
        // Made after the new editor, so it hears nothing of the old one closing. It listens to the
        // processor's parameters and not to the editor, and so still records what happens when the
        // editor is destroyed mid-drag.
        GestureLog log (processor.parameters);
        {
            // A window of its own, as a host gives it; closing it mid-drag must not send the pointer's release.
            editor->addToDesktop (0);
            editor->setVisible (true);
            auto& fader = A::gateSlider (*editor);
            const auto centre = fader.getLocalBounds().getCentre().toFloat();
            press (fader, centre, true);
            // The button stays down and the pointer moves up 12 pixels, so the fader is in the
            // middle of a drag when the sound changes.
            press (fader, centre.translated (0.0f, -12.0f), true);

            if (c.during == During::soundToWah || c.during == During::soundToWahAndBack)
                setRaw ("Sound", 4.0f);
            if (c.during == During::soundToWahAndBack)
                setRaw ("Sound", 2.0f);
            if (c.during == During::soundWithinGate)
                setRaw ("Sound", 3.0f);

            if (c.during == During::windowCloses)
            {
                // No release follows, so the end of the Gate gesture has to come from the editor's
                // own destruction. The fader reference is dead from here on, which is why the
                // release sits in the other branch.
                editor.reset();
            }
            else
            {
                press (fader, centre.translated (0.0f, -30.0f), true);
                press (fader, centre.translated (0.0f, -30.0f), false);
            }
            // The editor is null after the closing case and has then already left the desktop.
            if (editor != nullptr)
                editor->removeFromDesktop();
        }
        pumpMessages (20);

        const auto gate = log.of (processor.parameters, "Gate"), wah = log.of (processor.parameters, "Wah");
        // At least one and not exactly one, because going to Wah and back may open a second
        // gesture on Gate. What has to hold in every case is that beginnings and ends match.
        EXPECT_GE (gate.first, 1) << "the drag began on Gate";
        EXPECT_EQ (gate.first, gate.second) << "Gate begins and ends";
        EXPECT_EQ (wah.first, wah.second) << "Wah begins and ends";
        if (c.during == During::soundToWah)
        {
            EXPECT_EQ (wah.first, 1) << "the rest of the drag is a gesture on Wah";
        }
    }
}

// Whole-window pictures at off-ratio sizes, against a window of exactly the editor's shape.
TEST (EditorWindowShape, AnyWindowShowsTheWholeEditorInItsLargestCentredArea)
{
    const auto margin = juce::Colour (0xff084638);
    const struct
    {
        const char* name;
        int w, h;
    } cases[] = {{"wide", 1200, 350}, {"tall", 900, 700}, {"tiny", 300, 100}, {"huge", 2600, 1200},
                 {"wide and short", 1800, 400}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The largest 18:7 area, centred.
        const bool wide = c.w * 7 > c.h * 18;
        const int cw = wide ? juce::roundToInt (c.h * 18.0 / 7.0) : c.w;
        const int ch = wide ? c.h : juce::roundToInt (c.w * 7.0 / 18.0);
        // Integer division puts an odd leftover pixel on the right or bottom: 300 x 100 holds an
        // area 257 wide, and its 43 spare pixels split into 21 and 22.
        const juce::Rectangle<int> area ((c.w - cw) / 2, (c.h - ch) / 2, cw, ch);

        // Two processors, because one would hand out its open editor again instead of making a
        // second.
        TorvaneProcessor processor, reference;
        std::unique_ptr<TorvaneProcessorEditor> editor (
            dynamic_cast<TorvaneProcessorEditor*> (processor.createEditorIfNeeded()));
        std::unique_ptr<TorvaneProcessorEditor> exact (
            dynamic_cast<TorvaneProcessorEditor*> (reference.createEditorIfNeeded()));
        editor->setSize (c.w, c.h); // a host sets its window's size, whatever the constrainer asked for
        exact->setSize (cw, ch);

        // The parts that went missing first: the MIX slider and the value boxes at the bottom.
        EXPECT_TRUE (area.contains (A::mixSlider (*editor).getBounds())) << A::mixSlider (*editor).getBounds().toString();
        for (auto* fader : A::faders (*editor))
            EXPECT_TRUE (area.contains (valueBox (*fader)->getBounds() + fader->getPosition()));

        const auto picture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        const auto expected = exact->createComponentSnapshot (exact->getLocalBounds(), true, 1.0f);
        // A glyph or two may land a level or so apart; anything misplaced would differ in thousands.
        const auto shown = picture.getClippedImage (area).createCopy();
        EXPECT_LE (pixelsApart (shown, expected, 2), 8) << "the window shows the editor as it looks at " << cw << " x " << ch;
        // The count above allows a few differing pixels of any strength. This line limits how far
        // even those may be off.
        EXPECT_LE (maxDifference (shown, expected), 16);

        // The margin is the panel's colour, all round.
        for (const auto& p : {juce::Point<int> (0, 0), juce::Point<int> (c.w - 1, c.h - 1),
                              juce::Point<int> (area.getX() - 1, c.h / 2), juce::Point<int> (c.w / 2, area.getY() - 1)})
            if (!area.contains (p) && p.x >= 0 && p.y >= 0)
            {
                EXPECT_EQ (picture.getPixelAt (p.x, p.y).getARGB(), margin.getARGB()) << p.toString();
            }
    }
}

} // namespace
