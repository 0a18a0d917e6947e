// Pictures of the editor as a host shows it: a processor with chosen settings, the editor
// at a chosen size and display scale, optionally after playing a file through it.
#include "Renderer.h"
#include "common/PictureTool.h"
#include "helpers/MessagePump.h"
#include "helpers/Pictures.h"
#include "processor/ParameterText.h"
#include "processor/TorvaneProcessor.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace
{
const char* const usageText =
    "usage: torvane-snapshot OUT.png [--size WxH] [--scale K] [--feed IN.wav] [--preset FILE] [--set ID=VALUE]...\n"
    "  --size WxH     host window size in logical pixels (default 900x350); off 18:7 the editor fills its\n"
    "                 largest centred 18:7 area, as in a host window dragged to another shape\n"
    "  --scale K      display scale factor, 1 or 2 for a HiDPI picture (default 1)\n"
    "  --feed IN.wav  play a file through the processor with the editor open, so its meters move\n"
    "  --at SECONDS   with --feed: stop playing there, in real time, so the band display shows that moment\n"
    "  --area X,Y,W,H only that part of the editor, in its logical pixels\n"
    "  --menu         click PRESETS and open its first category, as a user would (needs a display)\n"
    "  --preset, --set, --block as for torvane-render\n";

// Carries what parse reads to snapshot. Defaults double as "not given": an empty feed plays
// nothing, at 0 plays to the end of the file, and an empty area takes in the whole editor.
struct SnapshotOptions
{
    torvane::render::Options processing;
    juce::File output, feed;
    int width = 900, height = 350;
    float scale = 1.0f;
    bool menu = false;
    double at = 0.0;
    juce::Rectangle<int> area; // empty: the whole editor
};

// Returns an empty string on success, otherwise the text to show. The shared processing options
// get first refusal of each argument, then the tool's own, and whatever is left is either an
// unknown option or the output path.
juce::String parse (const juce::StringArray& args, SnapshotOptions& options)
{
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        juce::String error;
        const auto& arg = args[i];
        // An option that comes last without its value fails its own branch and falls through to
        // the "--" check, which reports it.
        const bool hasValue = i + 1 < args.size();

        if (torvane::render::parseProcessingOption (args, i, options.processing, error))
        {
            if (error.isNotEmpty())
                return error;
        }
        else if (arg == "--size" && hasValue)
        {
            const auto value = args[++i];
            juce::int64 width = 0, height = 0;
            // Splitting ignores case, so 900X350 reads like 900x350. The range is checked on
            // 64-bit values before they are narrowed to int.
            if (!torvane::parseWholeNumber (value.upToFirstOccurrenceOf ("x", false, true), width) ||
                !torvane::parseWholeNumber (value.fromFirstOccurrenceOf ("x", false, true), height) || width < 1 ||
                height < 1 || width > 8000 || height > 8000)
                return "--size needs WxH, each from 1 to 8000, for example 900x350";
            options.width = (int) width;
            options.height = (int) height;
        }
        else if (arg == "--scale" && hasValue)
        {
            double scale = 0.0;
            if (!torvane::parseNumber (args[++i], scale) || scale < 0.5 || scale > 4.0)
                return "--scale needs a number from 0.5 to 4";
            options.scale = (float) scale;
        }
        else if (arg == "--at" && hasValue)
        {
            // Beyond the longest input the tools read, a time only means "to the end".
            if (!torvane::parseNumber (args[++i], options.at) || options.at <= 0.0 || options.at > 1.0e5)
                return "--at needs a time in seconds, up to 100000";
        }
        else if (arg == "--area" && hasValue)
        {
            const auto parts = juce::StringArray::fromTokens (args[++i], ",", "");
            juce::int64 v[4] = {};
            // The count of parts is tested before any part is parsed. Negative values pass, so x
            // and y may lie left of or above the editor; snapshot clips the area later.
            for (int k = 0; k < 4; ++k)
                if (parts.size() != 4 || !torvane::parseWholeNumber (parts[k], v[k]) || std::abs (v[k]) > 8000)
                    return "--area needs x,y,w,h, each within 8000";
            options.area = {(int) v[0], (int) v[1], (int) v[2], (int) v[3]};
            // An empty rectangle already stands for the whole editor, so a zero or negative width
            // or height has to be refused here rather than silently giving the full picture.
            if (options.area.isEmpty())
                return "--area needs a width and a height";
        }
        else if (arg == "--menu")
        {
            options.menu = true;
        }
        else if (arg == "--feed" && hasValue)
        {
            options.feed = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        }
        else if (arg.startsWith ("--"))
        {
            return "unknown option or missing value: " + arg;
        }
        else
        {
            positional.add (arg);
        }
    }

    if (positional.size() != 1)
        return "expected one output file";
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);

    // Keep the picture within what one image can hold, whatever the size and scale.
    const auto longest = (double) std::max (options.width, options.height) * options.scale;
    // Both values can be in range alone and still be too large together: 8000 at scale 2 gives
    // 16000 and passes, 8000 at scale 4 gives 32000 and is refused.
    if (longest > 16384.0)
        return "--size times --scale must stay within 16384 pixels a side";
    return {};
}

// Finds open menus by the name of their desktop windows. The pointers are not owned and go stale
// when a menu closes, so callers collect them afresh instead of keeping them.
std::vector<juce::Component*> menuWindows()
{
    std::vector<juce::Component*> menus;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* c = juce::Desktop::getInstance().getComponent (i); c != nullptr && c->getName() == "menu")
            menus.push_back (c);
    return menus;
}

// Moves the real pointer and also hands the window a matching mouse event. The position is local
// to c. A call with down set presses the left button, and a following call without it releases the
// button.
void pointAt (juce::Component& c, juce::Point<int> local, bool down)
{
    juce::Desktop::setMousePosition (c.localPointToGlobal (local));
    if (auto* peer = c.getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                peer->globalToLocal (c.localPointToGlobal (local.toFloat())),
                                down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)
                                     : juce::ModifierKeys(),
                                1.0f, 0.0f, juce::Time::currentTimeMillis());
    // Lets the message loop act on the event before the next one is sent.
    torvane::test::pumpMessages (30);
}

// Clicks PRESETS, then rests the pointer on the menu's first category so its sub-menu opens.
juce::String openPresetMenu (juce::Component& editor)
{
    juce::Component* presets = nullptr;
    for (auto* child : editor.getChildren())
        if (child->getTitle() == "Presets")
            presets = child;
    if (presets == nullptr)
        return "the editor has no PRESETS button";

    // A child's bounds are in its parent's coordinates, so this point can be passed to pointAt
    // together with the editor.
    const auto centre = presets->getBounds().getCentre();
    // Hover, press and release, in that order: the last call has no button held, which completes
    // the click.
    pointAt (editor, centre, false);
    pointAt (editor, centre, true);
    pointAt (editor, centre, false);
    torvane::test::pumpMessages (200);

    const auto menus = menuWindows();
    if (menus.empty())
        return "the preset menu did not open";

    // The first row is the FACTORY header, the second the first category.
    auto* menu = menus.front();
    const auto rows = menu->getChildren();
    // With fewer than two rows there is no category to point at; the menu is then pictured as it
    // opened, without an error.
    if (rows.size() > 1)
    {
        pointAt (*menu, rows[1]->getBounds().getCentre(), false);
        torvane::test::pumpMessages (600);
    }
    return {};
}

// The open menus are windows of their own: draw them where they stand over the editor.
void drawMenus (juce::Image& image, juce::Component& editor, juce::Point<int> origin, float scale)
{
    juce::Graphics g (image);
    // From here on positions are in logical pixels, while each menu is rendered at the full scale.
    // At scale 2 a 200x100 menu becomes a 400x200 image, and drawing it into a 200x100 logical
    // rectangle maps it pixel for pixel.
    g.addTransform (juce::AffineTransform::scale (scale));
    for (auto* menu : menuWindows())
    {
        const auto picture = menu->createComponentSnapshot (menu->getLocalBounds(), true, scale);
        // Screen position becomes picture position. With the menu at (500, 340), the editor at
        // (100, 300) and an area starting at (50, 0), the menu is drawn at (350, 40).
        const auto at = menu->getScreenPosition() - editor.getScreenPosition() - origin;
        g.drawImage (picture, juce::Rectangle<float> ((float) at.x, (float) at.y, (float) menu->getWidth(),
                                                      (float) menu->getHeight()));
    }
}

juce::String snapshot (const SnapshotOptions& options)
{
    // Declared before the editor so that it outlives it on every return path.
    torvane::TorvaneProcessor processor;
    if (auto error = torvane::render::applySettings (processor, options.processing); error.isNotEmpty())
        return error;

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return "the processor made no editor";
    // The editor exists and has its size before any audio runs, so it can follow the playback.
    editor->setSize (options.width, options.height);

    if (options.feed != juce::File())
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = 0.0;
        if (auto error = torvane::render::readAudio (options.feed, audio, sampleRate); error.isNotEmpty())
            return error;
        // Play it at its own pace up to --at, so the display's 50 ms ticks see the music as it goes.
        const int stopAt = options.at > 0.0 ? (int) std::min ((double) audio.getNumSamples(), options.at * sampleRate)
                                            : audio.getNumSamples();
        // Shortens the buffer to the stop point and keeps the samples already read.
        audio.setSize (audio.getNumChannels(), stopAt, true, false, true);
        double ticked = 0.0;
        const auto pace = [&] (int samplesDone)
        {
            // Pumps 50 ms of messages for each full 50 ms of audio done. At 48000 Hz, blocks of
            // 512 reach 53 ms after the fifth, giving the first tick; one block of 8192 is 170 ms
            // and gives three.
            for (; ticked + 0.05 <= samplesDone / sampleRate; ticked += 0.05)
                torvane::test::pumpMessages (50);
        };
        if (auto error = torvane::render::processThrough (processor, audio, sampleRate, options.processing, pace);
            error.isNotEmpty())
            return error;
    }

    // Declared after the editor, so an early return destroys it first, while the editor it refers
    // to still exists.
    std::unique_ptr<torvane::test::DesktopPointer> window;
    if (options.menu)
    {
        window = std::make_unique<torvane::test::DesktopPointer> (*editor);
        editor->getPeer()->grabFocus(); // a menu stays open only while the application has the focus
        torvane::test::pumpMessages (100);
        if (auto error = openPresetMenu (*editor); error.isNotEmpty())
            return error;
    }

    // An area partly outside is cut to the editor: 800,300,200,100 on a 900x350 editor leaves
    // 800,300,100,50.
    const auto area = options.area.isEmpty() ? editor->getLocalBounds() : options.area.getIntersection (editor->getLocalBounds());
    if (area.isEmpty())
        return "--area lies outside the " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()) +
               " editor";
    auto image = editor->createComponentSnapshot (area, true, options.scale);
    // The editor's snapshot does not contain the menu windows, so they are added while still open,
    // relative to the corner of the clipped area.
    if (options.menu)
        drawMenus (image, *editor, area.getPosition(), options.scale);

    // Teardown runs from the outside in: menus, then the window helper, then the editor, with the
    // processor last. The image no longer needs any of them when it is written.
    juce::PopupMenu::dismissAllActiveMenus();
    window.reset();
    editor.reset();

    return torvane::tools::writePicture (image, options.output);
}
} // namespace

// parse and snapshot share one convention, an empty string for success, and the runner's result
// becomes the exit code.
int main (int argc, char* argv[])
{
    return torvane::tools::runPictureTool<SnapshotOptions> (argc, argv, "torvane-snapshot", usageText, parse, snapshot);
}
