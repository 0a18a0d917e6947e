/*
 * Marks a text button's clicks as a person's or the program's before the click callbacks run. A
 * pointer release sets the flag just around the base class's handler. Return and assistive presses
 * reach the callbacks later, through a posted command message, so they are counted when posted and
 * the count is spent on delivery. Each post on a person's behalf must stay paired with one
 * increment, or a later click by code would pass for a person's.
 */
#include "editor/UserClickButton.h"

namespace torvane
{
namespace
{
    // The framework's own button handler, with press and toggle made a person's click.
    class Handler : public juce::AccessibilityHandler
    {
    public:
        explicit Handler (UserClickButton& b)
            : AccessibilityHandler (b, juce::AccessibilityRole::button, actions (b))
            , button (b)
        {
        }

        juce::AccessibleState getCurrentState() const override
        {
            auto state = AccessibilityHandler::getCurrentState();
            if (button.isToggleable())
            {
                state = state.withCheckable();
                if (button.getToggleState())
                    state = state.withChecked();
            }
            return state;
        }

        juce::String getTitle() const override
        {
            const auto title = AccessibilityHandler::getTitle();
            return title.isEmpty() ? button.getButtonText() : title;
        }

        juce::String getHelp() const override { return button.getTooltip(); }

    private:
        static juce::AccessibilityActions actions (UserClickButton& b)
        {
            // Static because it runs while the base class is being constructed, before the button
            // member is set. Both actions go through the counted press.
            auto result = juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                  [&b] { b.pressOnBehalfOfUser(); });
            if (b.isToggleable())
                result.addAction (juce::AccessibilityActionType::toggle, [&b] { b.pressOnBehalfOfUser(); });
            return result;
        }

        UserClickButton& button;
    };
} // namespace

void UserClickButton::pressOnBehalfOfUser()
{
    ++pendingUserClicks;
    triggerClick();
}

void UserClickButton::mouseUp (const juce::MouseEvent& e)
{
    // A touch is no longer over the button once lifted, so the framework's hover test cannot
    // tell this click from one made by code; the mouse-up itself can.
    const juce::ScopedValueSetter<bool> fromUser (userClick, true);
    TextButton::mouseUp (e);
}

bool UserClickButton::keyPressed (const juce::KeyPress& key)
{
    // Mirrors the base class's own condition for clicking on Return. The count goes up ahead of
    // the call and is taken back if the key went unused, since then no click message was posted.
    const bool clicks = isEnabled() && key.isKeyCode (juce::KeyPress::returnKey);
    if (clicks)
        ++pendingUserClicks;
    const bool used = TextButton::keyPressed (key);
    if (clicks && !used)
        --pendingUserClicks;
    return used;
}

void UserClickButton::handleCommandMessage (int commandId)
{
    // The count is spent before the base class runs, so a press whose button was disabled in the
    // meantime does not linger.
    const bool fromUser = pendingUserClicks > 0;
    if (fromUser)
        --pendingUserClicks;
    const juce::ScopedValueSetter<bool> setter (userClick, fromUser);
    TextButton::handleCommandMessage (commandId);
}

std::unique_ptr<juce::AccessibilityHandler> UserClickButton::createAccessibilityHandler()
{
    return std::make_unique<Handler> (*this);
}

} // namespace torvane
