#pragma once

#include "editor/EditorLayout.h"
#include "editor/TriangleButton.h"
#include "editor/UserClickButton.h"
#include "look/Frame.h"
#include "look/Look.h"
#include "look/SpectrumAnalyzer.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace torvane
{
class TorvaneProcessor;

// The plug-in's window: sound selector, knobs, faders, switches, preset bar and the band
// display's frame over a background rendered once per size. Everything is placed in
// proportion to the size (EditorLayout); the editor asks hosts for 450 x 175 to 1800 x 700
// at 18 : 7, and a host window of any other shape shows it whole in its largest centred
// 18 : 7 area.
class TorvaneProcessorEditor : public juce::AudioProcessorEditor
{
public:
    TorvaneProcessorEditor (TorvaneProcessor&, juce::AudioProcessorValueTreeState&);
    ~TorvaneProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    friend struct EditorTestAccess;
    friend struct PresetBrowserAccess;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void setSound (int n);
    void applyValueColour();
    void endGestureIfHeld (juce::Slider&, const juce::String& parameterId);

    // Preset browser.
    void scanPresets();
    void stepPreset (int delta);
    void showPresetMenu();
    juce::Array<juce::File> buildPresetMenu();
    void presetMenuClosed (int result, const juce::Array<juce::File>& filesWhenOpened);
    void updateMixLabel();
    void paintBackground (juce::Graphics&);
    void applyLayout();

    juce::Image backgroundCache;
    int backgroundRenders = 0; // how often the cache was drawn, for checks that repaints only copy it

    TorvaneProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;

    Look look;
    juce::Image logoImage;
    juce::ColourGradient backgroundGradient, panelGradient;
    EditorLayout layout;              // in the coordinates of contentArea
    juce::Rectangle<int> contentArea; // the part of the window the editor is drawn in

    juce::Array<juce::File> presetFiles;
    int currentPreset = 0;
    // The plug-in's own module (the library the host loaded); its presets lie beside it.
    juce::File moduleFile = juce::File::getSpecialLocation (juce::File::currentExecutableFile);

    TriangleButton warpButton;
    std::array<TriangleButton, 5> soundButtons;
    std::unique_ptr<juce::ParameterAttachment> soundAttachment;
    juce::String gateParameterId{"Gate"};
    // Sliders a pointer is dragging: the host has heard their gesture begin but not end.
    juce::Array<juce::Slider*> heldSliders;
    std::unique_ptr<ButtonAttachment> powerAttachment, ampAttachment;

    juce::Slider downSlider;
    juce::Label downLabel;
    std::unique_ptr<SliderAttachment> downAttachment;
    juce::Slider upSlider;
    juce::Label upLabel;
    std::unique_ptr<SliderAttachment> upAttachment;
    juce::Slider gateSlider;
    juce::Label gateLabel;
    std::unique_ptr<SliderAttachment> gateAttachment;
    juce::Slider fatSlider;
    juce::Label fatLabel;
    std::unique_ptr<SliderAttachment> fatAttachment;
    juce::Slider driveSlider;
    juce::Label driveLabel;
    std::unique_ptr<SliderAttachment> driveAttachment;
    juce::Slider bodySlider;
    juce::Label bodyLabel;
    std::unique_ptr<SliderAttachment> bodyAttachment;
    juce::Slider toneSlider;
    juce::Label toneLabel;
    std::unique_ptr<SliderAttachment> toneAttachment;
    juce::Slider outSlider;
    juce::Label outLabel;
    std::unique_ptr<SliderAttachment> outAttachment;
    juce::Slider mixSlider;
    juce::Label mixLabel;
    std::unique_ptr<SliderAttachment> mixAttachment;

    juce::ImageButton powerButton;
    juce::TextButton ampButton;
    UserClickButton presetsButton;
    juce::TextButton previousButton, nextButton;
    juce::PopupMenu presetMenu;
    std::array<juce::PopupMenu, 6> categoryMenus;

    Frame frame;
    SpectrumAnalyzer analyser{processor};
    juce::Image grainImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TorvaneProcessorEditor)
};

} // namespace torvane
