#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvane
{

// A text button that tells a person's click from a click made by code. The pointer, a touch,
// Return on the focused button and an assistive technology's press or toggle are a person's;
// triggerClick() called by a program is not.
class UserClickButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    // True while the click callbacks run for a person's click.
    bool isUserClick() const noexcept { return userClick; }

    // What an assistive technology's press does: a click that counts as a person's.
    void pressOnBehalfOfUser();

    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void handleCommandMessage (int commandId) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    bool userClick = false;
    // Return and assistive presses click through the framework's posted click message; these
    // are the ones posted on a person's behalf and not yet delivered.
    int pendingUserClicks = 0;
};

} // namespace torvane
