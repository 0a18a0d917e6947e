// The editor on a real processor: bindings, clicks, sizes and the background cache.
#include "editor/TorvaneProcessorEditor.h"
#include "helpers/MessagePump.h"
#include "helpers/Pictures.h"
#include "processor/TorvaneProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace torvane
{
// Hands the tests the editor's own controls by reference, so they can operate a control as well as
// read it. It sits in the torvane namespace and not in the unnamed one below, where no other file
// could name it.
struct EditorTestAccess
{
    using E = TorvaneProcessorEditor;
    // n is a value of the Sound parameter: 0 is the warp button, and 1 to 5 map to soundButtons[0]
    // to [4].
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
    static int backgroundRenders (const E& e) { return e.backgroundRenders; }
    static const EditorLayout& layout (const E& e) { return e.layout; }
};
} // namespace torvane

namespace
{
using namespace torvane;
using namespace torvane::test;
using A = EditorTestAccess;

// Counts gestures the host would see on one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // Registers itself for its whole lifetime, so it must be destroyed before the parameter's
    // processor. As a local in a test body it goes before the fixture does.
    explicit GestureCounter (juce::AudioProcessorParameter& p)
        : parameter (p)
    {
        parameter.addListener (this);
    }
    ~GestureCounter() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override { ++changes; }
    // Counts only the start of a gesture, so a begin and end pair adds one.
    void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }

    juce::AudioProcessorParameter& parameter;
    int gestures = 0, changes = 0;
};

class EditorTest : public ::testing::Test
{
protected:
    // The cast gives null if the processor returns some other editor type, which the first test
    // below checks for.
    void SetUp() override { editor.reset (dynamic_cast<TorvaneProcessorEditor*> (processor.createEditorIfNeeded())); }
    void TearDown() override { editor.reset(); }

    // Reads the value in the parameter's own units, not as 0 to 1. The id must exist, since the
    // lookup gives null for an unknown one.
    float raw (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); }
    void setRaw (const char* id, float value)
    {
        // Takes the same units as raw() and converts them, because the notifying setter expects 0
        // to 1. It runs on the calling thread, which the automation test below makes use of.
        auto* p = processor.parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    // Declared before the editor and so destroyed after it; an editor must not outlive its
    // processor.
    TorvaneProcessor processor;
    std::unique_ptr<TorvaneProcessorEditor> editor;
};

// Cases that open a window on the display; they never run beside each other.
using EditorDisplayTest = EditorTest;

TEST_F (EditorTest, ComponentsSitWhereTheLayoutPutsThem)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 900);
    EXPECT_EQ (editor->getHeight(), 350);
    // Most expected rectangles are written out and match the 900 x 350 table in the layout test,
    // so a component placed from the wrong layout member fails even though the layout itself is
    // right.
    const auto& l = A::layout (*editor);
    EXPECT_EQ (A::sound (*editor, 0).getBounds(), juce::Rectangle<int> (366, 61, 71, 62));
    EXPECT_EQ (A::sound (*editor, 3).getBounds(), juce::Rectangle<int> (325, 131, 71, 62));
    EXPECT_EQ (A::frame (*editor).getBounds(), juce::Rectangle<int> (325, 93, 250, 201));
    EXPECT_EQ (A::drive (*editor).getBounds(), l.drive);
    EXPECT_EQ (A::up (*editor).getBounds(), juce::Rectangle<int> (76, 109, 44, 171));
    EXPECT_EQ (A::presets (*editor).getBounds(), juce::Rectangle<int> (337, 2, 225, 39));
    EXPECT_EQ (A::mixSlider (*editor).getBounds(), juce::Rectangle<int> (396, 321, 108, 23));

    // The knobs hang below the UP label, whose height the layout computed from its font.
    juce::Label* upLabel = nullptr;
    // The access struct has no entry for this label, so it is found by its text among the editor's
    // direct children.
    for (auto* child : editor->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == "UP")
            upLabel = label;
    ASSERT_NE (upLabel, nullptr);
    EXPECT_EQ (upLabel->getHeight(), l.faderLabelHeight);
    // getBottom() is the first row below the label, so equality means that the two touch with
    // neither a gap nor an overlap.
    EXPECT_EQ (upLabel->getBottom(), A::up (*editor).getY());
    EXPECT_EQ (A::gateSlider (*editor).getProperties()["textBoxDown"], juce::var (1));
}

TEST_F (EditorTest, SetSoundShowsTheSoundEverywhere)
{
    const auto teal = juce::Colour (0xff2fd6ba);
    for (int n = 0; n <= 5; ++n)
    {
        // No messages are pumped before the checks: a change made on this thread has to reach the
        // buttons before setRaw returns.
        setRaw ("Sound", (float) n);

        for (int k = 0; k <= 5; ++k)
        {
            EXPECT_EQ (A::sound (*editor, k).isLit(), k == n) << "sound " << n << ", button " << k;
            if (k > 0)
            {
                EXPECT_EQ (A::sound (*editor, k).getToggleState(), k == n);
            }
        }

        // Sounds 4 and 5 turn the gate fader into the wah fader; 0 to 3 leave it on the gate.
        const bool wah = n >= 4;
        EXPECT_EQ (A::gateLabel (*editor).getText(), wah ? "WAH" : "GATE");
        EXPECT_EQ (A::gateLabel (*editor).findColour (juce::Label::textColourId),
                   wah ? teal : A::toneLabel (*editor).findColour (juce::Label::textColourId));

        // The fader moves the parameter it shows, and only that one.
        const float before = raw (wah ? "Gate" : "Wah");
        A::gateSlider (*editor).setValue (10.0 * n + 7.0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (raw (wah ? "Wah" : "Gate"), 10.0f * (float) n + 7.0f) << "sound " << n;
        EXPECT_FLOAT_EQ (raw (wah ? "Gate" : "Wah"), before);
        EXPECT_EQ (A::gateSlider (*editor).getTextFromValue (37.2), "37%");
    }
}

TEST_F (EditorTest, SoundAutomatedFromAnotherThreadReachesTheEditor)
{
    // Crosses from gate to wah and back again, so both directions of the switch are covered.
    for (const int n : {3, 4, 5, 3})
    {
        std::thread audio ([&] { setRaw ("Sound", (float) n); });
        // The write is finished before any message is pumped. What remains to be shown is that the
        // message thread picks up a change made elsewhere, hence the pumping that the previous
        // test does without.
        audio.join();
        pumpMessages (60);
        EXPECT_EQ (A::gateLabel (*editor).getText(), n >= 4 ? "WAH" : "GATE") << n;
        EXPECT_EQ (A::sound (*editor, n).getToggleState(), true) << n;
    }
}

TEST_F (EditorTest, SoundButtonsMakeOneGestureAndSelectedOnesNone)
{
    GestureCounter counter (*processor.parameters.getParameter ("Sound"));

    A::sound (*editor, 2).triggerClick();
    // triggerClick only posts the click; without pumping, the checks would run before it arrives.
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
    // 49.6 reads as 50, so the label rounds and does not truncate.
    for (const auto& [value, text] :
         {std::pair<double, const char*>{0.0, "MIX 0 %"}, {100.0, "MIX 100 %"}, {49.6, "MIX 50 %"}})
    {
        A::mixSlider (*editor).setValue (value, juce::sendNotificationSync);
        EXPECT_EQ (A::mixLabel (*editor).getText(), text);
    }
}

// Counterpart of the mouse test below: a posted click moves OnOff to 0 just the same, but
// bypassed() stays false. No audio block is processed here, so the chain gets no chance to change
// the flag.
TEST_F (EditorTest, ProgrammaticPowerClickLeavesTheBypassFlagToTheChain)
{
    ASSERT_TRUE (A::power (*editor).getToggleState());
    A::power (*editor).triggerClick();
    pumpMessages (30);
    EXPECT_FLOAT_EQ (raw ("OnOff"), 0.0f);
    EXPECT_FALSE (processor.bypassed().load());
}

// Sends real mouse events through the window, so the editor must be on the desktop. DesktopPointer
// has to come before getPeer(), which is null for a component without a window.
TEST_F (EditorDisplayTest, PowerClickWritesOnOffAndTheBypassFlag)
{
    GestureCounter counter (*processor.parameters.getParameter ("OnOff"));
    DesktopPointer pointer (*editor);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto centre = A::power (*editor).getBounds().getCentre().toFloat();

    const auto click = [&]
    {
        // The pointer moves first so that the button is under it when the press arrives.
        pointer.moveTo (centre);
        const auto now = juce::Time::currentTimeMillis();
        // A click is two events: one with the left button held, then one with no button 10 ms
        // later. The peer handles them directly, so the results can be checked without pumping.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, now);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, centre, juce::ModifierKeys(), 1.0f,
                                0.0f, now + 10);
    };

    click();
    EXPECT_FLOAT_EQ (raw ("OnOff"), 0.0f);
    EXPECT_TRUE (processor.bypassed().load());
    EXPECT_FALSE (A::power (*editor).getToggleState());
    EXPECT_GE (counter.changes, 1) << "the host hears the change";

    click();
    EXPECT_FLOAT_EQ (raw ("OnOff"), 1.0f);
    EXPECT_FALSE (processor.bypassed().load());
}

// The size has to survive in the processor, because the first editor is gone when the second one
// opens. The other processor then opens at 900 x 350, which shows that the size is not shared
// between instances.
TEST (EditorSize, OpensAtTheLastSizeOfThisInstanceOnly)
{
    TorvaneProcessor processor;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (900, 350));
        editor->setSize (1800, 700);
    }
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (1800, 700));
    }

    TorvaneProcessor another;
    std::unique_ptr<juce::AudioProcessorEditor> editor (another.createEditorIfNeeded());
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (900, 350));
}

TEST (EditorSize, ConstrainerKeepsLimitsAndRatio)
{
    TorvaneProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

    const struct
    {
        // Two numbers make a rectangle of that width and height at the origin. An empty expected
        // size skips the exact comparison, but the limits and the ratio are still checked.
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
        // contains() leaves out the right and bottom edges, so the extra 1 lets the largest size
        // through: 450 + 1351 = 1801 and 175 + 526 = 701.
        EXPECT_TRUE (juce::Rectangle<int> (450, 175, 1351, 526).contains (editor->getBounds().getBottomRight()));
        // Whole pixels rarely give the exact ratio. 451 x 175 is off by 0.006 and passes, while
        // 452 x 175 is off by 0.011 and fails.
        EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 18.0 / 7.0, 0.01);
    }
}

TEST_F (EditorTest, BackgroundIsDrawnOncePerSizeAndScale)
{
    // Paints the whole editor at the given scale and returns the running total of background
    // renders. The steps below build on each other: an unchanged total means that the cached
    // picture was used again.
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
    EXPECT_EQ (snap (2.0f), 3);
}

// The flag follows the editor's lifetime: its creation sets it and its destruction clears it, with
// nothing else done in between.
TEST (EditorMeter, MeterRunsWhileAnEditorExists)
{
    TorvaneProcessor processor;
    EXPECT_FALSE (processor.meterEnabled().load());
    {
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

    // JUCE gives no handler to a component outside a window, which is why the titles could be
    // checked earlier but the handlers only now.
    auto* handler = A::drive (*editor).getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    ASSERT_NE (handler->getValueInterface(), nullptr);
    // Compared with the slider's own text, so a screen reader has to hear the formatted value and
    // not the bare number.
    EXPECT_EQ (handler->getValueInterface()->getCurrentValueAsString(),
               A::drive (*editor).getTextFromValue (A::drive (*editor).getValue()));

    auto* frameHandler = A::frame (*editor).getAccessibilityHandler();
    ASSERT_NE (frameHandler, nullptr);
    EXPECT_EQ (frameHandler->getRole(), juce::AccessibilityRole::image);
}

} // namespace
