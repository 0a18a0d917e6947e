/*
 * Builds the plug-in's editor window, connects its controls to the processor's parameters and
 * draws the background. A change of the Sound parameter arrives in setSound, which updates the
 * triangle buttons and decides whether one shared fader drives Gate or Wah. Presets are found on
 * disk, listed in a menu or stepped through, and handed to the processor, with currentPreset as a
 * one-based position in presetFiles. Resizing computes the layout first and then places the
 * children, while painting reuses a cached picture until its pixel size changes. The list of held
 * sliders lets setSound and the destructor close host gestures that are still open.
 */
#include "editor/TorvaneProcessorEditor.h"

#include "editor/PresetFolder.h"
#include "editor/RoundPercent.h"
#include "processor/TorvaneProcessor.h"

#include "TorvaneArt.h"

namespace torvane
{
namespace
{
    // Marks the shared fader while it drives Wah: setSound gives it to the label, and
    // applyValueColour copies it to the faders' value texts.
    constexpr juce::uint32 teal = 0xff2fd6ba;
    constexpr juce::uint32 faderTrack = 0xff080808, mixTrack = 0xff191a1a, mixLabelColour = 0xff191a1a;
    constexpr juce::uint32 presetTextOff = 0xff191a1a, presetTextOn = 0xffd2d3d3;
    // Around the editor when the host window is not 18 : 7: the colour its background fades to.
    constexpr juce::uint32 marginColour = 0xff084638;

    // Both name tables are indexed by the value of the Sound parameter. Entry 0 belongs to
    // warpButton, and entry k from 1 to 5 to soundButtons[k - 1].
    const char* const soundNames[] = {"WARP", "FUZZ", "MOUSE", "WOOLY", "SAW", "BASSY"};
    const char* const soundTitles[] = {"Warp", "Fuzz", "Mouse", "Wooly", "Saw", "Bassy"};

    // The image cache lets repeated requests for the same embedded data share one decoded picture,
    // for instance when the editor is opened again soon.
    juce::Image art (const char* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }

    // The triangle pictures hold the shape inside this cut.
    const juce::Rectangle<int> triangleCut{26, 22, 347, 304};
} // namespace

// The order of steps matters here: sliders are styled before they are attached, titles are set
// before the first setSound, and setSize comes late because it triggers resized, which touches
// nearly all the children.
TorvaneProcessorEditor::TorvaneProcessorEditor (TorvaneProcessor& p, juce::AudioProcessorValueTreeState& state)
    : AudioProcessorEditor (p)
    , processor (p)
    , parameters (state)
{
    // Set on the editor so that children without a look of their own inherit it. The destructor
    // has to detach it again before the member is destroyed.
    setLookAndFeel (&look);
    // A menu is a window of its own and would take the process's default look, which belongs to
    // whichever editor was made last and is gone when that one closes. Sub-menus follow it.
    presetMenu.setLookAndFeel (&look);
    grainImage = art (TorvaneArt::grain_jpg, TorvaneArt::grain_jpgSize);

    warpButton.setButtonText (soundNames[0]);
    presetsButton.setButtonText ("PRESETS");
    previousButton.setButtonText ("<");
    nextButton.setButtonText (">");
    for (auto* b : std::initializer_list<juce::TextButton*>{&presetsButton, &previousButton, &nextButton})
    {
        b->setColour (juce::TextButton::textColourOffId, juce::Colour (presetTextOff));
        b->setColour (juce::TextButton::textColourOnId, juce::Colour (presetTextOn));
    }

    // An image button shows its down picture while it is toggled on, so the power-on art goes in
    // that slot. The empty hover picture falls back to the normal one, and a hit threshold of 0
    // keeps transparent pixels clickable.
    powerButton.setImages (false, true, true, art (TorvaneArt::power_off_png, TorvaneArt::power_off_pngSize), 1.0f,
                           juce::Colours::transparentBlack, {}, 1.0f, juce::Colours::transparentBlack,
                           art (TorvaneArt::power_on_png, TorvaneArt::power_on_pngSize), 1.0f,
                           juce::Colours::transparentBlack, 0.0f);
    for (auto* c : std::initializer_list<juce::Component*>{&warpButton, &powerButton, &presetsButton, &previousButton,
                                                           &nextButton})
        addAndMakeVisible (c);

    // Lit and unlit pictures get the same cut, so the shape stays in place when a button changes
    // state.
    const auto lit = art (TorvaneArt::triangle_lit_png, TorvaneArt::triangle_lit_pngSize).getClippedImage (triangleCut);
    const auto unlit =
        art (TorvaneArt::triangle_unlit_png, TorvaneArt::triangle_unlit_pngSize).getClippedImage (triangleCut);
    warpButton.onImage = lit;
    warpButton.offImage = unlit;
    for (auto& b : soundButtons)
    {
        b.onImage = lit;
        b.offImage = unlit;
    }

    // Warp has no toggle state to show, so its light reads the parameter directly. That is why
    // setSound has to repaint it by hand.
    warpButton.isLit = [this] { return (int) parameters.getRawParameterValue ("Sound")->load() == 0; };
    for (int k = 1; k <= 5; ++k)
    {
        auto& b = soundButtons[(size_t) k - 1];
        b.setButtonText (soundNames[k]);
        // A click must not flip the toggle by itself. setSound sets all five from the sound
        // number, which keeps at most one of them on.
        b.setClickingTogglesState (false);
        b.isLit = [&b] { return b.getToggleState(); };
        addAndMakeVisible (b);
        // A changed value also comes back through the attachment's callback, so setSound can run
        // twice for one click. The second run finds the same parameter id and leaves the gate
        // attachment alone.
        b.onClick = [this, k]
        {
            soundAttachment->setValueAsCompleteGesture ((float) k);
            setSound (k);
        };
    }

    // The callback receives the parameter's real value, not the normalised one, so the cast yields
    // the sound number. It is first called by sendInitialUpdate, further down.
    soundAttachment = std::make_unique<juce::ParameterAttachment> (
        *parameters.getParameter ("Sound"), [this] (float value) { setSound ((int) value); }, nullptr);

    warpButton.setClickingTogglesState (false);
    powerButton.setClickingTogglesState (true);
    presetsButton.setClickingTogglesState (true);

    powerAttachment = std::make_unique<ButtonAttachment> (parameters, "OnOff", powerButton);
    addAndMakeVisible (ampButton);
    ampButton.setClickingTogglesState (true);
    ampButton.setButtonText ("AMP");
    ampButton.getProperties().set ("fontScale", 0.24);
    ampAttachment = std::make_unique<ButtonAttachment> (parameters, "Amp", ampButton);

    // Holds references to the editor's members, so the loop below stores each attachment in the
    // editor itself and the table can vanish with the constructor.
    struct Group
    {
        juce::Slider& slider;
        juce::Label& label;
        std::unique_ptr<SliderAttachment>& attachment;
        const char* text;
        const char* parameter;
        const char* suffix;
    };
    // TONE is set up separately below. The GATE row binds to Gate to begin with; setSound moves
    // the same fader to Wah when the sound calls for it.
    const Group groups[] = {{downSlider, downLabel, downAttachment, "DOWN", "Down", "%"},
                            {upSlider, upLabel, upAttachment, "UP", "Up", "%"},
                            {fatSlider, fatLabel, fatAttachment, "FAT", "Fat", "%"},
                            {driveSlider, driveLabel, driveAttachment, "DRIVE", "Drive", ""},
                            {bodySlider, bodyLabel, bodyAttachment, "BODY", "Body", ""},
                            {outSlider, outLabel, outAttachment, "OUT", "Out", "dB"},
                            {mixSlider, mixLabel, mixAttachment, "MIX", "Mix", ""},
                            {gateSlider, gateLabel, gateAttachment, "GATE", "Gate", "%"}};

    // The rotary style and the 60 by 15 text box are starting values. DRIVE and BODY stay rotary,
    // the other sliders get a linear style afterwards, and applyLayout sets the final box sizes.
    const auto setUpSlider = [this] (juce::Slider& slider, const char* suffix)
    {
        addAndMakeVisible (slider);
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextValueSuffix (suffix);
        slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 15);
    };
    // Attaching with false puts the label above its slider and makes it follow when the slider
    // moves, so applyLayout gives these labels no bounds of their own.
    const auto setUpLabel = [this] (juce::Label& label, juce::Slider& slider, const char* text)
    {
        addAndMakeVisible (label);
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.attachToComponent (&slider, false);
    };

    for (const auto& group : groups)
    {
        setUpSlider (group.slider, group.suffix);
        setUpLabel (group.label, group.slider, group.text);
        group.attachment = std::make_unique<SliderAttachment> (parameters, group.parameter, group.slider);
    }

    for (auto* s : {&upSlider, &downSlider, &fatSlider, &gateSlider, &outSlider})
    {
        s->setSliderStyle (juce::Slider::LinearVertical);
        s->setColour (juce::Slider::backgroundColourId, juce::Colour (faderTrack));
        s->setColour (juce::Slider::trackColourId, juce::Colour (faderTrack));
    }
    toneSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (faderTrack));
    toneSlider.setColour (juce::Slider::trackColourId, juce::Colour (faderTrack));
    outSlider.getProperties().set ("centreTick", true);

    // Has to follow the loop that made the attachments. A value of 49.6 then reads "50%", as the
    // slider appends its suffix to the rounded number. OUT and TONE are left out and keep their
    // parameters' own text.
    for (auto* s : {&upSlider, &downSlider, &fatSlider, &gateSlider})
        roundPercent (*s);

    mixSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    // Mix has no value box; its number is written into mixLabel by updateMixLabel instead.
    mixSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    mixSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (mixTrack));
    mixSlider.setColour (juce::Slider::trackColourId, juce::Colour (mixTrack));
    mixSlider.getProperties().set ("centreTick", false);
    // Undoes the attachment made by setUpLabel. Still attached, the label would be moved above the
    // slider each time the slider moved, overriding the bounds from the layout.
    mixLabel.attachToComponent (nullptr, false);
    mixLabel.setJustificationType (juce::Justification::centredLeft);
    mixLabel.setColour (juce::Label::textColourId, juce::Colour (mixLabelColour));
    // Lets clicks on the text fall through to what lies beneath it.
    mixLabel.setInterceptsMouseClicks (false, false);
    mixSlider.onValueChange = [this] { updateMixLabel(); };
    // The attachment has already set the slider's starting value, before onValueChange existed, so
    // the first text must be written by hand.
    updateMixLabel();

    setUpSlider (toneSlider, "");
    toneSlider.setSliderStyle (juce::Slider::LinearVertical);
    toneSlider.getProperties().set ("centreTick", true);
    setUpLabel (toneLabel, toneSlider, "TONE");
    toneSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (faderTrack));
    toneSlider.setColour (juce::Slider::trackColourId, juce::Colour (faderTrack));
    look.hoverLabel = &mixLabel;
    toneAttachment = std::make_unique<SliderAttachment> (parameters, "Tone", toneSlider);

    // The attachments begin and end the host's gestures on the same drag callbacks.
    for (auto* s : {&downSlider, &upSlider, &gateSlider, &fatSlider, &driveSlider, &bodySlider, &toneSlider,
                    &outSlider, &mixSlider})
    {
        // heldSliders records which faders have an open host gesture. endGestureIfHeld consults
        // it, so that no gesture is ended that was never begun.
        s->onDragStart = [this, s] { heldSliders.addIfNotAlreadyThere (s); };
        s->onDragEnd = [this, s] { heldSliders.removeAllInstancesOf (s); };
    }

    mixSlider.toBack();
    logoImage = art (TorvaneArt::logo_png, TorvaneArt::logo_pngSize);

    // No direct setSound here: the attachment's callback delivers the change. If Sound is already
    // 0, nothing is sent and nothing needs updating.
    warpButton.onClick = [this] { soundAttachment->setValueAsCompleteGesture (0.0f); };
    // The attachment changes the toggle with a notification, so this handler also runs when the
    // host moves OnOff. Toggled on means not bypassed, hence the negation.
    powerButton.onClick = [this]
    {
        // Only a real click or touch, not a programmatic one: the chain derives the flag itself otherwise.
        if (powerButton.isMouseOverOrDragging())
            processor.bypassed() = !powerButton.getToggleState();
    };
    presetsButton.onClick = [this] { showPresetMenu(); };
    // The folder is scanned here only while the list is empty, so the arrows work before the menu
    // has been opened. Later steps use the list from the last scan, which opening the menu renews.
    previousButton.onClick = [this]
    {
        if (presetFiles.isEmpty())
            scanPresets();
        stepPreset (-1);
    };
    nextButton.onClick = [this]
    {
        if (presetFiles.isEmpty())
            scanPresets();
        stepPreset (+1);
    };

    // An opaque component promises to fill its whole area. paint keeps that promise with the
    // background picture and, where the window has another shape, the margin around it.
    setOpaque (true);
    setPaintingIsUnclipped (true);
    setWantsKeyboardFocus (true);

    addAndMakeVisible (frame);
    frame.addAndMakeVisible (analyser);
    // Behind itself the display draws exactly the piece of the editor background it covers.
    analyser.backgroundPainter = [this] (juce::Graphics& g)
    {
        // layout.frame is relative to the content area, as is everything paintBackground draws.
        // With the frame at (200, 100), the background's point (200, 100) lands on the display's
        // (0, 0).
        g.setOrigin (-layout.frame.getX(), -layout.frame.getY());
        paintBackground (g);
    };

    // What a screen reader announces; the value texts come from the sliders themselves. Set
    // before the first setSound, which names the GATE/WAH fader after its label.
    const std::pair<juce::Component*, const char*> titles[] = {{&driveSlider, "Drive"},
                                                               {&bodySlider, "Body"},
                                                               {&upSlider, "Octave up"},
                                                               {&downSlider, "Octave down"},
                                                               {&fatSlider, "Fat"},
                                                               {&gateSlider, "Gate"},
                                                               {&toneSlider, "Tone"},
                                                               {&outSlider, "Output"},
                                                               {&mixSlider, "Mix"},
                                                               {&powerButton, "Power"},
                                                               {&ampButton, "Amp"},
                                                               {&presetsButton, "Presets"},
                                                               {&previousButton, "Previous preset"},
                                                               {&nextButton, "Next preset"}};
    for (const auto& [component, title] : titles)
        component->setTitle (title);
    warpButton.setTitle (juce::String ("Sound: ") + soundTitles[0]);
    for (int k = 1; k <= 5; ++k)
        soundButtons[(size_t) k - 1].setTitle (juce::String ("Sound: ") + soundTitles[k]);

    // Runs setSound with the current value. If the editor opens on sound 4 or 5, this is where the
    // fader bound to Gate above is bound to Wah.
    soundAttachment->sendInitialUpdate();
    // The triangles go above the other children; false keeps them from taking the keyboard focus.
    warpButton.toFront (false);
    for (auto& b : soundButtons)
        b.toFront (false);

    setResizable (true, false);
    getConstrainer()->setFixedAspectRatio (1800.0 / 700.0);
    // Restores the size that resized last stored in the processor, and runs the first layout.
    setSize (processor.editorSize.width, processor.editorSize.height);
    // Both limits have the fixed shape, 450 / 175 = 1800 / 700 = 18 / 7, so neither end of the
    // range conflicts with the aspect ratio.
    setResizeLimits (450, 175, 1800, 700);

    // Stays on for as long as the editor exists; the destructor switches it off.
    processor.meterEnabled() = true;

    for (auto* child : getChildren())
        child->setVisible (true);
    repaint();
}

TorvaneProcessorEditor::~TorvaneProcessorEditor()
{
    // An open menu draws with this editor's look, so it has to close before the look goes away.
    juce::PopupMenu::dismissAllActiveMenus();

    // A fader still held when the window closes never sees its mouse-up; the host would hear
    // its gesture begin and never end.
    const std::pair<juce::Slider*, juce::String> bound[] = {
        {&downSlider, "Down"},  {&upSlider, "Up"},   {&gateSlider, gateParameterId}, {&fatSlider, "Fat"},
        {&driveSlider, "Drive"}, {&bodySlider, "Body"}, {&toneSlider, "Tone"},        {&outSlider, "Out"},
        {&mixSlider, "Mix"}};
    // The gate fader is listed with gateParameterId rather than a fixed name, since its open
    // gesture may belong to Wah.
    for (const auto& [slider, id] : bound)
        endGestureIfHeld (*slider, id);
    heldSliders.clear();

    // An attachment unregisters from its button when destroyed, so it has to go while the button
    // still exists.
    powerAttachment.reset();
    ampAttachment.reset();
    setLookAndFeel (nullptr);
    processor.meterEnabled() = false;
    // Newer framework versions forget an editor only when told, and until then refuse to make
    // another; a host may already have told it, which does no harm.
    processor.editorBeingDeleted (this);
}

//==============================================================================
void TorvaneProcessorEditor::setSound (int n)
{
    // Brings the controls in line with sound n, from the attachment's callback or from a click.
    // Warp's light follows the parameter, and no toggle change would redraw it.
    warpButton.repaint();

    // For n = 2 only soundButtons[1] goes on; for n = 0 all five go off. Without notifications, no
    // onClick runs and nothing is written back to the parameter.
    for (int k = 1; k <= 5; ++k)
        soundButtons[(size_t) k - 1].setToggleState (k == n, juce::dontSendNotification);

    // Sounds 4 and 5, Saw and Bassy, turn the fader into Wah; 0 to 3 keep it on Gate. The
    // attachment is rebuilt only when this id changes, so going from 1 to 2 leaves it in place.
    const juce::String id = n >= 4 ? "Wah" : "Gate";
    if (id != gateParameterId)
    {
        // A fader held while the sound changes: its gesture ends on the parameter it began on,
        // and the rest of the drag is a gesture of the new one.
        const bool held = heldSliders.contains (&gateSlider);
        endGestureIfHeld (gateSlider, gateParameterId);

        gateParameterId = id;
        // The old attachment must be gone before the new one is built. The new one moves the
        // slider to its own parameter's value, and an old one still listening would write that
        // value to the parameter being left.
        gateAttachment.reset();
        gateAttachment = std::make_unique<SliderAttachment> (parameters, id, gateSlider);
        // The new attachment missed the start of the drag but will end a gesture at mouse-up, so
        // the matching begin is sent here. The slider stays in heldSliders, as it is still held.
        if (held)
            if (auto* parameter = parameters.getParameter (id))
                parameter->beginChangeGesture();
        // The new attachment has installed its parameter's own text conversion, so the rounding
        // must be applied again.
        roundPercent (gateSlider);
        gateLabel.setText (n > 3 ? "WAH" : "GATE", juce::dontSendNotification);
        gateSlider.setTitle (n > 3 ? "Wah" : "Gate");
    }

    // TONE's label serves as the reference for the normal colour. applyValueColour reads the
    // result from the gate label, so it has to come after this.
    gateLabel.setColour (juce::Label::textColourId,
                         n >= 4 ? juce::Colour (teal) : toneLabel.findColour (juce::Label::textColourId));
    applyValueColour();
}

// Tells the host but leaves heldSliders unchanged. setSound relies on that because the drag goes
// on, while the destructor clears the list itself.
void TorvaneProcessorEditor::endGestureIfHeld (juce::Slider& slider, const juce::String& parameterId)
{
    if (heldSliders.contains (&slider))
        if (auto* parameter = parameters.getParameter (parameterId))
            parameter->endChangeGesture();
}

// The faders' value texts take the GATE/WAH label's colour; a new value box picks it up.
void TorvaneProcessorEditor::applyValueColour()
{
    // Opaque colours exceed the range of a 32-bit signed integer: 0xff2fd6ba is 4281325242. The
    // 64-bit type keeps the stored number positive and the comparison below exact.
    const auto colour = (juce::int64) gateLabel.findColour (juce::Label::textColourId).getARGB();
    for (auto* slider : {&upSlider, &downSlider, &fatSlider, &gateSlider, &toneSlider, &outSlider})
    {
        auto& props = slider->getProperties();
        // Skipping an unchanged colour avoids rebuilding the value box each time a sound is
        // chosen.
        if (props["valueColour"] == juce::var (colour))
            continue;
        props.set ("valueColour", colour);
        if (props.contains ("valueFontHeight")) // before the first layout the box has nothing to pick up
            slider->sendLookAndFeelChange();
    }
}

// A value of 37.6 gives "MIX 38 %".
void TorvaneProcessorEditor::updateMixLabel()
{
    mixLabel.setText ("MIX " + juce::String (juce::roundToInt (mixSlider.getValue())) + " %",
                      juce::dontSendNotification);
}

//==============================================================================
void TorvaneProcessorEditor::scanPresets()
{
    // Replaces the whole list but leaves currentPreset alone, so after files come or go the same
    // number may stand for another preset.
    presetFiles = presets::scan (presets::findFolder (moduleFile));
}

// Steps through a one-based list and wraps at both ends. With 10 presets, +1 from 10 gives 11 and
// wraps to 1, and -1 from 1 gives 0 and wraps to 10. A position left over from a longer list is
// also brought back: from 8 with 3 files, either direction gives 1. The target is thus within 1 to
// n when it is used as an index.
void TorvaneProcessorEditor::stepPreset (int delta)
{
    const int n = presetFiles.size();
    if (n == 0)
        return;

    int target = currentPreset + delta;
    if (target <= 0)
        target = n;
    else if (target > n)
        target = 1;

    currentPreset = target;
    processor.loadPresetFile (presetFiles[target - 1]);
    presetsButton.setButtonText (presets::presetDisplayName (presetFiles[currentPreset - 1]));
}

// Rescans the folder, refills the menus and returns a copy of the list that the item numbers refer
// to.
juce::Array<juce::File> TorvaneProcessorEditor::buildPresetMenu()
{
    presetMenu.clear();
    for (auto& menu : categoryMenus)
        menu.clear();

    scanPresets();
    presetMenu.addSectionHeader ("FACTORY");

    // Item ids are list positions plus one, because a menu reports 0 when it is dismissed; the
    // file at index 4 gets id 5. A file without a category gets no item but keeps its position, so
    // the ids still match and the arrows can reach it.
    for (int i = 0; i < presetFiles.size(); ++i)
        if (const int category = presets::category (presetFiles[i]); category >= 0)
            categoryMenus[(size_t) category].addItem (i + 1, presets::presetDisplayName (presetFiles[i]), true, false);

    // The sub-menus are passed by value, so they must be filled before this point. An empty
    // category is shown but disabled.
    for (size_t c = 0; c < categoryMenus.size(); ++c)
        presetMenu.addSubMenu (presets::categories[c], categoryMenus[c], categoryMenus[c].getNumItems() > 0);

    presetMenu.addSectionHeader ("Version: " + juce::String (JucePlugin_VersionString));
    return presetFiles;
}

void TorvaneProcessorEditor::showPresetMenu()
{
    // Only a person opens the menu: a pointer over the button, a touch, a key or an assistive
    // press, never a click made by code.
    const bool byPerson = presetsButton.isMouseOverOrDragging() || presetsButton.isUserClick();
    // The button flips its toggle before onClick runs, so it is on here when the click is meant to
    // open the menu and off when it releases the button.
    if (!byPerson || !presetsButton.getToggleState())
    {
        // A click that opens nothing leaves the button off, ready for the next one.
        presetsButton.setToggleState (false, juce::dontSendNotification);
        presetMenu.clear();
        for (auto& menu : categoryMenus)
            menu.clear();
        return;
    }

    // This copy travels with the callback, so the chosen number refers to the files as listed,
    // even if presetFiles is scanned again while the menu is open.
    auto files = buildPresetMenu();

    // The menu stays attached to the PRESETS button itself: the framework closes a menu whose
    // target component goes away, so a stand-in target would shut it at once.
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (&presetsButton)
                             .withMinimumWidth (presetsButton.getWidth())
                             .withMinimumNumColumns (1)
                             .withStandardItemHeight ((int) (getHeight() * 0.07));

    // Returns at once; the callback comes when the menu closes. The editor may have been deleted
    // by then, which the safe pointer reports as null.
    presetMenu.showMenuAsync (
        options,
        [safe = juce::Component::SafePointer<TorvaneProcessorEditor> (this), files = std::move (files)] (int result)
        {
            if (safe != nullptr)
                safe->presetMenuClosed (result, files);
        });
}

// Runs for a choice and for a dismissal alike. Both empty the menus and release the button, but
// only a result above 0 loads a preset.
void TorvaneProcessorEditor::presetMenuClosed (int result, const juce::Array<juce::File>& filesWhenOpened)
{
    presetMenu.clear();
    for (auto& menu : categoryMenus)
        menu.clear();
    presetsButton.setToggleState (false, juce::dontSendNotification);

    if (result > 0)
    {
        currentPreset = result;
        processor.loadPresetFile (filesWhenOpened[result - 1]);
        // The name comes from the current list, not the one the menu was opened with, so the
        // position is checked first. If the list has become shorter, the button text is left
        // empty.
        presetsButton.setButtonText (juce::isPositiveAndBelow (currentPreset - 1, presetFiles.size())
                                         ? presets::presetDisplayName (presetFiles[currentPreset - 1])
                                         : juce::String());
    }
}

//==============================================================================
void TorvaneProcessorEditor::resized()
{
    // Kept in the processor, which outlives the editor, so the next one opens at this size.
    processor.editorSize = {getWidth(), getHeight()};
    contentArea = EditorLayout::contentArea (getWidth(), getHeight());
    const int W = contentArea.getWidth(), H = contentArea.getHeight();
    layout = EditorLayout::compute (W, H);

    // Radial gradients in content coordinates, rebuilt here because their points scale with the
    // size. At 1800 by 700 this one runs from (450, 42) to (1530, 693).
    backgroundGradient = juce::ColourGradient (juce::Colour (0xff7ff1df), (float) W * 0.25f, (float) H * 0.06f,
                                               juce::Colour (0xff084638), (float) W * 0.85f, (float) H * 0.99f, true);
    panelGradient = juce::ColourGradient (juce::Colour (0xffa5b4bc), (float) W * 0.3f, (float) H * 0.15f,
                                          juce::Colour (0xff191a1a), (float) W * 0.75f, (float) H * 1.1f, true);
    applyLayout();
}

// Must run after resized has set contentArea and layout. It sets bounds first and fonts later,
// then attaches the labels again so that they fit.
void TorvaneProcessorEditor::applyLayout()
{
    const auto& l = layout;
    // Layout rectangles are relative to the content area, children to the window. With a content
    // area starting at (0, 50), a control at y = 10 goes to y = 60.
    const auto at = [origin = contentArea.getPosition()] (juce::Rectangle<int> r) { return r + origin; };

    presetsButton.setBounds (at (l.presets));
    previousButton.setBounds (at (l.previous));
    nextButton.setBounds (at (l.next));
    powerButton.setBounds (at (l.power));
    frame.setBounds (at (l.frame));
    // The display is a child of frame, so it takes frame's local bounds without the offset.
    analyser.setBounds (frame.getLocalBounds());
    driveSlider.setBounds (at (l.drive));
    bodySlider.setBounds (at (l.body));

    const std::pair<juce::Slider*, juce::Rectangle<int>> faders[] = {{&upSlider, l.up},     {&downSlider, l.down},
                                                                     {&fatSlider, l.fat},   {&gateSlider, l.gate},
                                                                     {&toneSlider, l.tone}, {&outSlider, l.out}};
    for (const auto& [slider, bounds] : faders)
    {
        slider->setBounds (at (bounds));
        auto& props = slider->getProperties();
        props.set ("textBoxDown", l.P);
        // This property also shows applyValueColour that a layout has taken place and the value
        // box can be refreshed.
        props.set ("valueFontHeight", l.valueFontHeight);
        props.set ("valueColour", (juce::int64) gateLabel.findColour (juce::Label::textColourId).getARGB());
        // The width is truncated: a fader 60 pixels wide gets a box of 58, from 58.8. The true
        // makes the box read-only.
        slider->setTextBoxStyle (juce::Slider::TextBoxBelow, true, l.faderBoxWidth (bounds), l.faderBoxHeight);
        slider->sendLookAndFeelChange();
        props.set ("thumbSize", l.thumbSize);
    }

    // Triangle 0 is Warp's, so the five other buttons are shifted by one.
    for (size_t i = 0; i < soundButtons.size(); ++i)
        soundButtons[i].setBounds (at (l.triangles[i + 1]));
    warpButton.setBounds (at (l.triangles[0]));

    mixSlider.setBounds (at (l.mix));
    // Bounds are whole pixels, so the fractional lift is applied as a transform. The label is not
    // lifted with the slider.
    mixSlider.setTransform (juce::AffineTransform::translation (0.0f, -l.mixLift));
    mixLabel.setBounds (at (l.mixLabel));

    for (auto* s : {&driveSlider, &bodySlider})
        s->setTextBoxStyle (juce::Slider::TextBoxBelow, true, l.knobBox.getWidth(), l.knobBox.getHeight());

    for (auto* label : {&downLabel, &upLabel, &fatLabel, &gateLabel, &toneLabel, &outLabel})
    {
        label->setFont (Look::font (l.faderLabelFont, juce::Font::bold));
        label->setMinimumHorizontalScale (0.6f);
        // Attaching again makes the label work out its height and position from the new font; the
        // slider moved before the font was set.
        label->attachToComponent (label->getAttachedComponent(), false);
    }
    driveLabel.setFont (Look::font (l.knobLabelFont, juce::Font::bold));
    driveLabel.attachToComponent (&driveSlider, false);

    ampButton.setBounds (at (l.amp));
    ampButton.getProperties().set ("fontScale", l.ampFontScale);
    bodyLabel.setFont (Look::font (l.knobLabelFont, juce::Font::bold));
    bodyLabel.attachToComponent (&bodySlider, false);
    mixLabel.setFont (Look::font (l.mixLabelFont, juce::Font::bold));
}

//==============================================================================
void TorvaneProcessorEditor::paintBackground (juce::Graphics& g)
{
    // Draws in content coordinates and is shared by paint's cache and the display's own
    // background, so the two line up.
    const auto& l = layout;
    const int e = (int) (l.panelLeft * 0.174);
    // Raises the panel to take in the DRIVE label. The label's height is final only after
    // applyLayout, so this cannot be drawn earlier.
    const int pt = l.panelTop - driveLabel.getHeight();

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setGradientFill (backgroundGradient);
    g.fillAll();

    // With panelLeft = 100, e is 17: the panel starts at x = 49 and reaches 51 pixels past each
    // side. It extends e below panelBottom, since 2 of the 3 e in the height make up for the
    // raised top.
    const juce::Rectangle<float> A ((float) (l.panelLeft - 3 * e), (float) (pt - 2 * e),
                                    (float) (l.panelRight - l.panelLeft + 6 * e), (float) (l.panelBottom - pt + 3 * e));
    g.setGradientFill (panelGradient);
    g.fillRoundedRectangle (A, 25.0f);

    // Left and top inset only: the grain's right and bottom edges are the panel's.
    const juce::Rectangle<float> B (A.getX() + 3.0f, A.getY() + 3.0f, A.getWidth() - 3.0f, A.getHeight() - 3.0f);
    g.setTiledImageFill (grainImage, 0, 0, 0.5f);
    g.fillRoundedRectangle (B, 25.0f);
    g.setColour (juce::Colour (0xff282929));
    g.drawRoundedRectangle (B, 25.0f, 3.0f);
    g.setColour (juce::Colour (0xff191a1a));
    g.drawRoundedRectangle (A.translated (1.0f, 1.0f), 25.0f, 2.0f);

    // The band display's triangle casts a shadow onto the panel.
    const auto f = l.frame.toFloat();
    // Shadows scale with the frame, with 500 pixels as the unit. At 250 wide s is 0.5, so the
    // first shadow has a radius of 7, from 7.5, and an offset of (-3, 0).
    const float s = f.getWidth() / 500.0f;
    juce::Path triangle;
    triangle.addTriangle (f.getX() + f.getWidth() / 2.0f, f.getY(), f.getX(), f.getBottom(), f.getRight(),
                          f.getBottom());
    // The wide, dark shadow falls to the lower left; the narrower, fainter one after it leans to
    // the upper right.
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 217), (int) (15.0f * s),
                      {(int) (-6.0f * s), (int) s})
        .drawForPath (g, triangle);
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 140), (int) (5.0f * s),
                      {(int) (1.5f * s), (int) (-s)})
        .drawForPath (g, triangle);

    // Images are drawn with the current opacity, and the shadows leave a translucent colour behind
    // that would fade the logo.
    g.setOpacity (1.0f);
    const int logoHeight = powerButton.getHeight();
    // The width follows from the power button's height: 50 gives 234, truncated from 234.7.
    g.drawImage (logoImage, 4 * e, (int) (l.panelTop * 0.09), (int) (logoHeight * 4.69484), logoHeight, 0, 0,
                 logoImage.getWidth(), logoImage.getHeight());
}

// Draws the background from a cache held in physical pixels, so ordinary repaints only copy a
// picture.
void TorvaneProcessorEditor::paint (juce::Graphics& g)
{
    const float k = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int pw = (int) ((float) contentArea.getWidth() * k), ph = (int) ((float) contentArea.getHeight() * k);

    // The background depends on the content area's size alone, so moving that area within the
    // window keeps the cache. At a scale of 2, a content area of 900 by 350 needs a picture of
    // 1800 by 700. An empty area skips rendering.
    if (pw > 0 && ph > 0 &&
        (backgroundCache.isNull() || backgroundCache.getWidth() != pw || backgroundCache.getHeight() != ph))
    {
        // The picture is not cleared first, since paintBackground starts by filling all of it.
        backgroundCache = juce::Image (juce::Image::RGB, pw, ph, false, juce::NativeImageType());
        juce::Graphics cacheGraphics (backgroundCache);
        cacheGraphics.addTransform (juce::AffineTransform::scale (k));
        paintBackground (cacheGraphics);
        ++backgroundRenders;
    }

    if (contentArea != getLocalBounds())
    {
        juce::RectangleList<int> margin (getLocalBounds());
        margin.subtract (contentArea);
        g.setColour (juce::Colour (marginColour));
        g.fillRectList (margin);
    }

    // The cache already has the screen's resolution, so it is copied about one to one and finer
    // resampling would gain nothing.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    // The scale undoes k, and the translation follows it so that the offset stays in window units.
    if (backgroundCache.isValid() && !g.getClipBounds().isEmpty())
        g.drawImageTransformed (backgroundCache, juce::AffineTransform::scale (1.0f / k)
                                                     .translated ((float) contentArea.getX(),
                                                                  (float) contentArea.getY()));
}

} // namespace torvane
