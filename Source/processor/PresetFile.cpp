/*
 * Loads a preset file into a value tree and brings old trees up to the current parameter IDs.
 * readPresetTree() checks the raw bytes with StreamChecker before the framework parses them, so a
 * damaged file is refused before any tree is built from it. upgradeLegacyState() is a separate
 * step for the caller: it renames entries, carries an old gate value over, then removes retired
 * switches, and that order matters because each stage looks up what the one before left.
 */
#include "PresetFile.h"

namespace torvane
{
namespace
{
    const juce::Identifier idProperty ("id"), valueProperty ("value");

    struct Rename
    {
        const char* from;
        const char* to;
    };

    // Checked in this order; the first match wins.
    constexpr Rename legacyRenames[] = {
        {"Filter", "Tone"},    {"Output", "Out"},       {"OctDown", "Down"},    {"OctUp", "Up"},
        {"RingMod", "Fat"},    {"PedalModel", "Sound"}, {"PedalFilter", "Wah"}, {"PedalGate", "Gate"},
        {"onButton", "OnOff"}, {"Preamp", "Amp"},
    };

    constexpr const char* retiredSwitches[] = {"DoomButton", "GritButton", "AcidButton", "FuzzyButton",
                                               "Warp",       "WarpButton", "WarpGate"};

    /** Walks the framework's binary value-tree stream without building anything. */
    class StreamChecker
    {
    public:
        StreamChecker (const void* data, size_t size)
            : bytes (static_cast<const juce::uint8*> (data))
            , remaining (size)
        {
        }

        // Follows the stream's layout: type name, property count, a name and value for each
        // property, child count, then the children in the same form. The depth limit bounds the
        // recursion, so deeply nested data cannot exhaust the stack; the root is depth 0 and depth
        // 8 is the last accepted.
        bool tree (int depth)
        {
            if (depth > maxDepth || !string (true))
                return false;

            int numProperties = 0;
            if (!count (numProperties))
                return false;
            for (int i = 0; i < numProperties; ++i)
                if (!string (true) || !variant (depth))
                    return false;

            int numChildren = 0;
            if (!count (numChildren))
                return false;
            for (int i = 0; i < numChildren; ++i)
                if (!tree (depth + 1))
                    return false;
            return true;
        }

    private:
        static constexpr int maxDepth = 8;

        // The one place where the read position moves. bytes and remaining change together, and a
        // request for too much changes neither.
        bool take (size_t n, const juce::uint8*& start)
        {
            if (n > remaining)
                return false;
            start = bytes;
            bytes += n;
            remaining -= n;
            return true;
        }

        bool compressedInt (int& value)
        {
            const juce::uint8* p = nullptr;
            if (!take (1, p))
                return false;
            const auto sizeByte = *p;
            // The low seven bits say how many bytes follow, lowest first, and the top bit is the
            // sign. The bytes 02 2C 01 give 0x012C = 300; 81 05 gives -5. A lone 00 is zero.
            const auto numBytes = (size_t) (sizeByte & 0x7f);
            if (numBytes > 4 || !take (numBytes, p))
                return false;
            juce::uint32 v = 0;
            for (size_t i = 0; i < numBytes; ++i)
                v |= (juce::uint32) p[i] << (8 * i);
            if (v > (juce::uint32) std::numeric_limits<int>::max())
                return false;
            value = (sizeByte & 0x80) ? -(int) v : (int) v;
            return true;
        }

        // A count of items that each take at least one byte cannot exceed what is left.
        bool count (int& value) { return compressedInt (value) && value >= 0 && (size_t) value <= remaining; }

        bool string (bool nonEmpty)
        {
            // Looks for the terminator only within what is left, so an unterminated string fails
            // instead of being read past the end. i is the length without the terminator, hence i
            // + 1 bytes are taken.
            for (size_t i = 0; i < remaining; ++i)
            {
                if (bytes[i] == 0)
                {
                    const juce::uint8* p = nullptr;
                    return (!nonEmpty || i > 0) && take (i + 1, p);
                }
            }
            return false;
        }

        bool variant (int depth)
        {
            int numBytes = 0;
            if (!compressedInt (numBytes) || numBytes < 0 || (size_t) numBytes > remaining)
                return false;
            if (numBytes == 0)
                return true; // a void value

            const juce::uint8* p = nullptr;
            // Cannot fail, since numBytes is at least 1 and no more than remaining. The size
            // includes this type byte, so payload is one less.
            take (1, p);
            const auto payload = (size_t) numBytes - 1;
            switch (*p)
            {
                case 1:
                    return payload == 4 && take (4, p); // int
                case 2:                                 // true
                case 3:                                 // false
                case 9:
                    return payload == 0; // undefined
                case 4:                  // double
                case 6:
                    return payload == 8 && take (8, p); // int64
                case 5:                                 // string
                case 8:
                    return take (payload, p); // binary
                case 7:                       // array
                {
                    if (depth > maxDepth)
                        return false;
                    // What must be left once the array is read. Items that use more or fewer bytes
                    // than the stated size end elsewhere and fail the last comparison.
                    const auto end = remaining - payload;
                    int numItems = 0;
                    if (!count (numItems))
                        return false;
                    for (int i = 0; i < numItems; ++i)
                        if (!variant (depth + 1))
                            return false;
                    return remaining == end;
                }
                default:
                    return false;
            }
        }

        const juce::uint8* bytes;
        size_t remaining;
    };
} // namespace

// With duplicate IDs the first entry wins; without a match the result is an invalid tree. A
// returned entry shares its data with the tree, so setting a property on it changes the tree
// itself.
juce::ValueTree findParameterEntry (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.getProperty (idProperty).toString() == id)
            return child;
    return {};
}

void upgradeLegacyState (juce::ValueTree& tree)
{
    for (auto child : tree)
    {
        const auto id = child.getProperty (idProperty).toString();
        for (const auto& rename : legacyRenames)
        {
            if (id == rename.from)
            {
                child.setProperty (idProperty, rename.to, nullptr);
                break;
            }
        }
    }

    const auto warpSwitch =
        findParameterEntry (tree, "Warp").isValid() || findParameterEntry (tree, "WarpButton").isValid();
    auto gate = findParameterEntry (tree, "Gate");
    const auto sound = findParameterEntry (tree, "Sound");
    // Applies only with an old warp switch present and Sound missing or at index 0. With Gate 40
    // and WarpGate 25, Gate becomes 25, or 0 if there is no WarpGate; with Sound at 2 it stays 40.
    if (warpSwitch && gate.isValid() && (!sound.isValid() || (double) sound.getProperty (valueProperty) < 0.5))
    {
        const auto warpGate = findParameterEntry (tree, "WarpGate");
        gate.setProperty (valueProperty, warpGate.isValid() ? warpGate.getProperty (valueProperty) : juce::var (0),
                          nullptr);
    }

    // Runs last because the step above still reads the retired entries, and backwards so that a
    // removal does not shift children not yet visited.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto id = tree.getChild (i).getProperty (idProperty).toString();
        for (const auto* retired : retiredSwitches)
        {
            if (id == retired)
            {
                tree.removeChild (i, nullptr);
                break;
            }
        }
    }
}

bool isWellFormedValueTree (const void* data, size_t numBytes)
{
    StreamChecker checker (data, numBytes);
    return checker.tree (0);
}

bool readPresetTree (const juce::File& file, juce::ValueTree& result)
{
    // A folder opens as an empty stream, which would read as a preset without entries.
    if (!file.existsAsFile())
        return false;

    juce::FileInputStream stream (file);
    // The size is checked before reading, so an oversized file is not loaded into memory; one of
    // exactly the limit is accepted.
    if (!stream.openedOk() || stream.getTotalLength() > maxPresetFileBytes)
        return false;

    juce::MemoryBlock data;
    stream.readIntoMemoryBlock (data);
    // An empty file counts as a preset without entries, not as an error. It has to be caught here,
    // since the checker refuses empty data.
    if (data.isEmpty())
    {
        result = juce::ValueTree ("Parameters");
        return true;
    }

    if (!isWellFormedValueTree (data.getData(), data.getSize()))
        return false;

    result = juce::ValueTree::readFromData (data.getData(), data.getSize());
    return result.isValid();
}
} // namespace torvane
