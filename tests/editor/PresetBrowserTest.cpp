// The preset browser on small folders made here, and on the factory presets of the built bundle.
#include "editor/PresetFolder.h"
#include "editor/TorvaneProcessorEditor.h"
#include "helpers/MessagePump.h"
#include "helpers/Pictures.h"
#include "helpers/TemporaryDirectory.h"
#include "processor/TorvaneProcessor.h"

#include <gtest/gtest.h>

namespace torvane
{
// Lets the tests build, close and show the preset menu as separate steps, so most of them can
// check its contents and the effect of a choice without opening a window.
struct PresetBrowserAccess
{
    using E = TorvaneProcessorEditor;
    // The preset folder is searched for from this path, so it has to be set after the editor is
    // made and before the first menu or step.
    static void setModule (E& e, const juce::File& module) { e.moduleFile = module; }
    // Fills the menu without showing it and returns the files in list order. The same array goes
    // back into closeMenu, where a result of 3 means its third file.
    static juce::Array<juce::File> openMenu (E& e) { return e.buildPresetMenu(); }
    static juce::PopupMenu& menu (E& e) { return e.presetMenu; }
    // Stands in for the menu's own callback: 0 means closed without a choice, and other results
    // are the item's id, counted from 1.
    static void closeMenu (E& e, int result, const juce::Array<juce::File>& files)
    {
        e.presetMenuClosed (result, files);
    }
    static juce::TextButton& presets (E& e) { return e.presetsButton; }
    static juce::Button& previous (E& e) { return e.previousButton; }
    static juce::Button& next (E& e) { return e.nextButton; }
    // The position in the list counted from 1, with 0 for no preset chosen yet.
    static int current (E& e) { return e.currentPreset; }
    static void show (E& e) { e.showPresetMenu(); }
};
} // namespace torvane

namespace
{
using namespace torvane;
using namespace torvane::test;
using P = PresetBrowserAccess;

// One line per menu entry: "header NAME", "sub NAME (enabled|greyed)", or "  ID NAME" inside a sub-menu.
juce::StringArray describe (const juce::PopupMenu& menu)
{
    juce::StringArray lines;
    // The iterator stays on the top level, so sub-menus are walked by the inner loop. A sub-menu
    // without entries still gives its own line, which is how the tests see greyed categories.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
            lines.add ("header " + item.text);
        else if (item.subMenu != nullptr)
        {
            lines.add ("sub " + item.text + (item.isEnabled ? " (enabled)" : " (greyed)"));
            // The id is printed with the name because the ids are what a choice reports, so a
            // wrong one would load the wrong preset even if the menu looked right.
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                lines.add ("  " + juce::String (sub.getItem().itemID) + " " + sub.getItem().text);
        }
        else
            lines.add ("item " + item.text);
    }
    return lines;
}

// A bundle-shaped folder holding the given preset names; the editor looks from its module.
class PresetBrowserTest : public ::testing::Test
{
protected:
    void makeBundle (std::initializer_list<const char*> names)
    {
        // The files are created empty, so loading one fails. That suffices for tests of names,
        // order and position. With no names at all, the folder itself is still made.
        auto folder = dir.file ("Fake.vst3/Contents/Resources/Presets");
        folder.createDirectory();
        for (const auto* name : names)
            folder.getChildFile (name).create();
    }

    void open()
    {
        editor.reset(); // the processor hands out its open editor again otherwise
        editor.reset (dynamic_cast<TorvaneProcessorEditor*> (processor.createEditorIfNeeded()));
        // This file is never created, as only its path is used: three levels up is Fake.vst3, and
        // Contents/Resources/Presets below it is the folder that makeBundle fills.
        P::setModule (*editor, dir.file ("Fake.vst3/Contents/x86_64-linux/Fake.so"));
    }

    void click (juce::Button& b)
    {
        // The click is only posted, so the messages have to run before the result can be read.
        b.triggerClick();
        pumpMessages (20);
    }

    juce::String buttonText() { return P::presets (*editor).getButtonText(); }

    // The order sets the teardown: the editor goes first, then the processor, and the temporary
    // folder last, once nothing uses it.
    TemporaryDirectory dir;
    TorvaneProcessor processor;
    std::unique_ptr<TorvaneProcessorEditor> editor;
};

using PresetBrowserDisplayTest = PresetBrowserTest;

TEST_F (PresetBrowserTest, MenuGroupsByCategoryWithListPositionsAsIds)
{
    // The leading digit picks the category, 0 for Guitar and 1 for Bass, and is not part of the
    // shown name. xD has no digit, so it is the fourth file of the list but appears nowhere in the
    // menu.
    makeBundle ({"0A.tvz", "0B.tvz", "1C.tvz", "xD.tvz"});
    open();
    P::openMenu (*editor);

    // The ids run on from one sub-menu to the next, so C is 3 although it is the first entry under
    // Bass.
    const juce::StringArray expected{"header FACTORY",
                                     "sub Guitar (enabled)",
                                     "  1 A",
                                     "  2 B",
                                     "sub Bass (enabled)",
                                     "  3 C",
                                     "sub Synth (greyed)",
                                     "sub Drums (greyed)",
                                     "sub Keys (greyed)",
                                     "sub Destroy (greyed)",
                                     "header Version: 1.0.0"};
    EXPECT_EQ (describe (P::menu (*editor)).joinIntoString ("\n"), expected.joinIntoString ("\n"));
}

TEST_F (PresetBrowserTest, StepsWrapBothWaysThroughTheWholeList)
{
    makeBundle ({"0A.tvz", "0B.tvz", "1C.tvz", "xD.tvz"});
    open();
    EXPECT_EQ (buttonText(), "PRESETS");

    // D is included although the menu does not offer it, since the steps go through the list of
    // files and not through the categories. The fifth click wraps round to the first file.
    for (const char* name : {"A", "B", "C", "D", "A"})
    {
        click (P::next (*editor));
        EXPECT_EQ (buttonText(), name) << "a file that fails to load still moves the position and the text";
    }

    open(); // a new editor starts from nothing
    // Stepping back with nothing chosen lands on the last file, so the position becomes 4 and not
    // -1.
    click (P::previous (*editor));
    EXPECT_EQ (buttonText(), "D");
    EXPECT_EQ (P::current (*editor), 4);
}

TEST_F (PresetBrowserTest, ListingRules)
{
    // Each name tests one rule: upper case Z sorts before lower case b, 3.tvz has nothing after
    // its digit, and the .bak and dot files have to be left out.
    makeBundle ({"0Z.tvz", "0b.tvz", "3.tvz", "4Keys.tvz.bak", ".0Hidden.tvz", "2Glass Pad.tvz"});
    open();
    const auto files = P::openMenu (*editor);

    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getFileName());
    EXPECT_EQ (names.joinIntoString ("|"), "0Z.tvz|0b.tvz|2Glass Pad.tvz|3.tvz")
        << "case-sensitive order, no .bak, no hidden";

    const auto lines = describe (P::menu (*editor));
    EXPECT_TRUE (lines.contains ("  3 Glass Pad"));
    // The line is two spaces, the id, a space and then the empty name.
    EXPECT_TRUE (lines.contains ("  4 ")) << "3.tvz is in Drums with an empty name";
    EXPECT_TRUE (lines.contains ("sub Drums (enabled)"));
}

TEST_F (PresetBrowserTest, ChoosingThenSteppingStartsFromTheChoice)
{
    makeBundle ({"0A.tvz", "0B.tvz", "1C.tvz", "xD.tvz"});
    open();
    const auto files = P::openMenu (*editor);
    // Set silently, so that the button is on as it would be under an open menu, yet no menu opens.
    P::presets (*editor).setToggleState (true, juce::dontSendNotification);

    // The third file is C. The choice also has to move the position, or the step back below would
    // go to the last file instead of to B.
    P::closeMenu (*editor, 3, files);
    EXPECT_EQ (buttonText(), "C");
    EXPECT_FALSE (P::presets (*editor).getToggleState());

    click (P::previous (*editor));
    EXPECT_EQ (buttonText(), "B");
}

TEST_F (PresetBrowserTest, ClosingWithoutAChoiceOnlyTurnsTheButtonOff)
{
    // A real preset, so a load would show in the parameters.
    makeBundle ({});
    const auto factory = juce::File (TORVANE_FACTORY_PRESETS).findChildFiles (juce::File::findFiles, false, "*.tvz");
    ASSERT_FALSE (factory.isEmpty());
    // Renamed to 0Real so that the test knows its category and button text whichever factory file
    // was found first.
    factory[0].copyFileTo (dir.file ("Fake.vst3/Contents/Resources/Presets/0Real.tvz"));
    open();

    // The whole state as text, so a change to any stored parameter shows up in one comparison.
    const auto before = processor.parameters.copyState().toXmlString();
    const auto files = P::openMenu (*editor);
    P::presets (*editor).setToggleState (true, juce::dontSendNotification);
    P::closeMenu (*editor, 0, files);

    EXPECT_FALSE (P::presets (*editor).getToggleState());
    EXPECT_EQ (buttonText(), "PRESETS");
    EXPECT_EQ (P::current (*editor), 0);
    EXPECT_EQ (processor.parameters.copyState().toXmlString(), before);

    // Proves that the preset can be loaded and does alter the state. Without this, the unchanged
    // state above would mean little.
    click (P::next (*editor));
    EXPECT_EQ (buttonText(), "Real");
    EXPECT_NE (processor.parameters.copyState().toXmlString(), before) << "a step loads the preset";
}

TEST_F (PresetBrowserTest, NoFolderMeansAnEmptyMenuAndInertSteps)
{
    // The menu still lists all six categories, greyed, and a step with no files has to leave the
    // position at 0 and the text as it was.
    open(); // nothing was made: no folder at all
    P::openMenu (*editor);
    const juce::StringArray expected{"header FACTORY",       "sub Guitar (greyed)",  "sub Bass (greyed)",
                                     "sub Synth (greyed)",   "sub Drums (greyed)",   "sub Keys (greyed)",
                                     "sub Destroy (greyed)", "header Version: 1.0.0"};
    EXPECT_EQ (describe (P::menu (*editor)).joinIntoString ("\n"), expected.joinIntoString ("\n"));

    click (P::next (*editor));
    click (P::previous (*editor));
    EXPECT_EQ (buttonText(), "PRESETS");
    EXPECT_EQ (P::current (*editor), 0);
}

TEST (PresetFolder, FirstExistingCandidateWins)
{
    // The values index the array of paths below, so both have to stay in the same order. none has
    // no path and must not be used as an index.
    enum Candidate
    {
        bundle,       // module/../../../Contents/Resources/Presets
        beside,       // module/../Resources/Presets
        above,        // module/../../Resources/Presets
        besideBundle, // module/../Contents/Resources/Presets
        none
    };
    // The paths are relative to the temporary folder and follow from a module at a/b/plugin.so:
    // three levels up is the temporary folder itself, two is a, one is a/b.
    const char* const relative[] = {"Contents/Resources/Presets", "a/b/Resources/Presets", "a/Resources/Presets",
                                    "a/b/Contents/Resources/Presets"};

    const struct
    {
        std::vector<Candidate> existing;
        Candidate expected;
    } cases[] = {{{bundle, beside, above, besideBundle}, bundle},
                 {{beside, above, besideBundle}, beside},
                 {{above, besideBundle}, above},
                 {{besideBundle}, besideBundle},
                 {{}, none}};

    for (const auto& c : cases)
    {
        // A new folder for each case, since directories made for an earlier one would still be
        // found.
        TemporaryDirectory dir;
        for (const auto e : c.existing)
            dir.file (relative[e]).createDirectory();
        const auto module = dir.file ("a/b/plugin.so");

        const auto found = presets::findFolder (module);
        // With no candidate present the result is an empty File, and the check for none comes
        // first so that the array is not read past its end.
        EXPECT_EQ (found, c.expected == none ? juce::File() : dir.file (relative[c.expected]))
            << "expected candidate " << c.expected;
    }
}

TEST (PresetFolder, EveryBuiltFormatFindsTheFactoryPresetsInSixCategories)
{
    const juce::File modules[] = {
        juce::File (TORVANE_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/TorvaneDemo.so"),
        juce::File (TORVANE_LV2_MODULE), juce::File (TORVANE_STANDALONE), juce::File (TORVANE_AAX_MODULE)};

    for (const auto& module : modules)
    {
        SCOPED_TRACE (module.getFullPathName());
        // These are products of the build, so a missing one stops the test here and does not show
        // up as a wrong number of presets.
        ASSERT_TRUE (module.existsAsFile());

        const auto files = presets::scan (presets::findFolder (module));
        EXPECT_EQ (files.size(), 37);

        int perCategory[6] = {};
        for (const auto& f : files)
        {
            const int category = presets::category (f);
            // A file without a category gives a negative number, so this has to stop the test
            // before the number is used as an index.
            ASSERT_GE (category, 0) << f.getFileName();
            ++perCategory[category];
        }
        for (int c = 0; c < 6; ++c)
            EXPECT_GT (perCategory[c], 0) << presets::categories[c];
    }
}

int openMenuWindows()
{
    int count = 0;
    // JUCE gives its popup windows the name "menu", and each is a component on the desktop, so
    // they can be counted from outside without any access to the editor.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c != nullptr && c->getName() == "menu")
            ++count;
    return count;
}

TEST_F (PresetBrowserDisplayTest, EditorClosedWhileItsMenuIsOpenIgnoresTheLateCallback)
{
    makeBundle ({"0A.tvz", "1C.tvz"});
    open();
    {
        DesktopPointer window (*editor);
        // A menu stays open only while the application has the focus, as under a window manager.
        editor->getPeer()->grabFocus();
        pumpMessages (50);
        auto& button = P::presets (*editor);
        window.moveTo (button.getBounds().getCentre().toFloat());
        ASSERT_TRUE (button.isMouseOverOrDragging());

        // The button has to be on before the menu is shown, because showing with it off opens
        // nothing, as the middle of this test checks.
        button.setToggleState (true, juce::dontSendNotification);
        P::show (*editor);
        pumpMessages (50);
        // If no menu had opened, the later checks for zero windows would pass without showing
        // anything.
        ASSERT_EQ (openMenuWindows(), 1);

        // With the button off, opening only clears the menu.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages (50);
        EXPECT_EQ (openMenuWindows(), 0);
        EXPECT_FALSE (button.getToggleState()) << "closing the menu turns the button off";
        P::show (*editor);
        pumpMessages (20);
        EXPECT_EQ (openMenuWindows(), 0);

        // Opened a second time and left open, so the editor is destroyed under it. The scope ends
        // first because the pointer helper was made on the editor and has to go before it.
        button.setToggleState (true, juce::dontSendNotification);
        P::show (*editor);
        pumpMessages (50);
        ASSERT_EQ (openMenuWindows(), 1);
    }
    editor.reset(); // dismisses the menu; its callback must find no editor
    // Gives the callback of the dismissed menu its chance to run after the editor is gone, which
    // is the moment this test is about.
    pumpMessages (50);
    EXPECT_EQ (openMenuWindows(), 0);
}

// The first open menu window, or null. The pointer is good only until that menu is dismissed.
juce::Component* openMenuWindow()
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c != nullptr && c->getName() == "menu")
            return c;
    return nullptr;
}

TEST_F (PresetBrowserDisplayTest, PresetsOpensForAPersonButNotForCode)
{
    makeBundle ({"0A.tvz", "1C.tvz"});
    enum class Way
    {
        returnKey,
        accessibilityPress,
        accessibilityToggle,
        touch,
        programmaticClick
    };
    const struct
    {
        Way way;
        const char* what;
        bool opens;
    } cases[] = {{Way::returnKey, "Return on the focused button", true},
                 {Way::accessibilityPress, "an assistive press", true},
                 {Way::accessibilityToggle, "an assistive toggle", true},
                 {Way::touch, "a tap", true},
                 {Way::programmaticClick, "a click made by code", false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new editor for each way, so no focus or toggle state is left from the one before. The
        // window helper of the last round is already gone by then, as it belongs to the loop body.
        open();
        DesktopPointer window (*editor);
        editor->getPeer()->grabFocus();
        window.leave(); // no mouse pointer over the button in any of these
        pumpMessages (50);
        auto& button = P::presets (*editor);
        auto* peer = editor->getPeer();

        switch (c.way)
        {
            case Way::returnKey:
                button.grabKeyboardFocus();
                // A key press goes to whichever component has the focus, so without this check a
                // lost focus would look like a button that ignores Return.
                ASSERT_TRUE (button.hasKeyboardFocus (false));
                peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
                break;
            case Way::accessibilityPress:
            case Way::accessibilityToggle:
            {
                auto* handler = button.getAccessibilityHandler();
                ASSERT_NE (handler, nullptr);
                // invoke() returns false if the button does not offer the action, which separates
                // a missing action from one that fails to open the menu.
                ASSERT_TRUE (handler->getActions().invoke (c.way == Way::accessibilityPress
                                                               ? juce::AccessibilityActionType::press
                                                               : juce::AccessibilityActionType::toggle));
                break;
            }
            case Way::touch:
            {
                // This platform makes no touch sources, so the tap is replayed as the framework
                // delivers one: its release arrives when the finger no longer counts as over the
                // button or dragging (the pointer is away, no button is held).
                const auto local = button.getLocalBounds().getCentre().toFloat();
                const auto now = juce::Time::getCurrentTime();
                const auto event = [&] (juce::ModifierKeys mods)
                {
                    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), local, mods, 1.0f, 0.0f,
                                             0.0f, 0.0f, 0.0f, &button, &button, now, local, now, 1, false);
                };
                // Called through the base class, where the mouse callbacks are public. The
                // override in Button is what runs.
                auto& component = static_cast<juce::Component&> (button);
                component.mouseDown (event (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
                // Makes sure the release really arrives in the state described above. With the
                // pointer over the button, this would be an ordinary click.
                ASSERT_FALSE (button.isMouseOverOrDragging());
                component.mouseUp (event ({}));
                break;
            }
            case Way::programmaticClick: button.triggerClick(); break;
        }
        pumpMessages (100);

        // For the click made by code both have to hold: no window opens, and the button does not
        // stay lit without a menu.
        EXPECT_EQ (openMenuWindows(), c.opens ? 1 : 0);
        EXPECT_EQ (button.getToggleState(), c.opens) << "the button is on exactly while its menu is open";
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages (50);
        EXPECT_FALSE (button.getToggleState());
    }
}

TEST_F (PresetBrowserDisplayTest, MenuKeepsTheSkinWhenAnotherEditorCloses)
{
    makeBundle ({"0A.tvz", "1C.tvz"});
    open();
    DesktopPointer window (*editor);
    editor->getPeer()->grabFocus();
    pumpMessages (50);

    // Opens the menu, takes its picture and closes it again. The pointer is put in the same place
    // each time, so both pictures are taken under the same conditions. If no menu opens, the image
    // is invalid and the caller's assertion reports it.
    const auto menuPicture = [&]
    {
        auto& button = P::presets (*editor);
        window.moveTo (button.getBounds().getCentre().toFloat());
        button.setToggleState (true, juce::dontSendNotification);
        P::show (*editor);
        pumpMessages (100);
        auto* menu = openMenuWindow();
        const auto picture = menu != nullptr ? menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f)
                                             : juce::Image();
        juce::PopupMenu::dismissAllActiveMenus();
        window.leave();
        pumpMessages (50);
        return picture;
    };

    // A second instance's editor, opened later: its look became the process's default.
    TorvaneProcessor other;
    std::unique_ptr<juce::AudioProcessorEditor> otherEditor (other.createEditorIfNeeded());
    // Taken while both editors are open, as the reference for the picture after the second one
    // closes.
    const auto skinned = menuPicture();
    ASSERT_TRUE (skinned.isValid());

    otherEditor.reset();
    const auto after = menuPicture();
    ASSERT_TRUE (after.isValid());
    // No difference is allowed, since the same menu is drawn twice at the same scale. A fall back
    // to another look would change its colours or fonts.
    EXPECT_EQ (maxDifference (after, skinned), 0) << "the menu is drawn as before, by this editor's look";
}

} // namespace
