// What the processor hands a host's project and takes back from it.
#include "helpers/ProcessorHarness.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

#include <map>

namespace torvane
{
namespace
{
    // Collects a value for each id in parameterIDs(), so two snapshots can be compared as a whole
    // and a parameter added to that list is covered without a change here.
    std::map<juce::String, float> allValues (TorvaneProcessor& p)
    {
        std::map<juce::String, float> values;
        for (const auto& id : parameterIDs())
            values[id] = test::parameterValue (p, id);
        return values;
    }

    // Every parameter away from its default, Out included (a session keeps the level).
    void setEverything (TorvaneProcessor& p)
    {
        // The list has to stay complete: a parameter missing from it, or set to its default, trips
        // the EXPECT_NE in the reopened-project test.
        const std::pair<const char*, float> settings[] = {
            {"Drive", 20.0f}, {"Out", -6.0f}, {"Mix", 32.0f}, {"Down", 40.0f}, {"Up", 10.0f},
            {"Fat", 70.0f},   {"Body", -15.0f}, {"Sound", 1.0f}, {"Wah", 20.0f}, {"Gate", 5.0f},
            {"OnOff", 0.0f},  {"Amp", 1.0f},  {"Tone", 44.0f}};
        for (const auto& [id, value] : settings)
            test::setParameter (p, id, value);
    }

    TEST (HostState, AReopenedProjectComesBackWithItsSettings)
    {
        TorvaneProcessor saved;
        setEverything (saved);
        juce::MemoryBlock state;
        saved.getStateInformation (state);
        ASSERT_GT (state.getSize(), 0u);

        TorvaneProcessor reopened;
        // Taken before the state goes in, because setStateInformation changes this same instance.
        const auto defaults = allValues (reopened);
        reopened.setStateInformation (state.getData(), (int) state.getSize());
        const auto restored = allValues (reopened);
        const auto expected = allValues (saved);

        for (const auto& [id, value] : expected)
        {
            // Tolerates a few units in the last place, which leaves room for rounding on the way
            // through the state.
            EXPECT_FLOAT_EQ (restored.at (id), value) << id;
            EXPECT_NE (defaults.at (id), value) << id << " was never moved, so this checks nothing";
        }
    }

    // The settings are moved off their defaults first, so a rejected state that reset them would
    // be noticed as well as one that wrote odd values.
    TEST (HostState, WhatIsNotAStateLeavesTheSettingsAlone)
    {
        const char junk[] = "not a state";
        const unsigned char truncated[] = {'P', 'a', 'r', 'a', 'm', 0, 5};
        const struct
        {
            const char* name;
            const void* data;
            int size;
        } cases[] = {{"empty block (a project saved by an earlier build)", "", 0},
                     {"null", nullptr, 0},
                     {"text", junk, (int) sizeof junk},
                     {"truncated tree", truncated, (int) sizeof truncated}};

        for (const auto& c : cases)
        {
            TorvaneProcessor p;
            setEverything (p);
            const auto before = allValues (p);
            p.setStateInformation (c.data, c.size);
            // Exact map equality is right here, since a refused state should not write a value at
            // all.
            EXPECT_EQ (allValues (p), before) << c.name;
        }
    }

    // Builds the state by hand in ValueTree's binary form, with two parameters under older ids:
    // Filter at 61 has to arrive as Tone, PedalModel at 4 as Sound.
    TEST (HostState, OlderParameterNamesInAStateAreUpgraded)
    {
        juce::ValueTree tree ("Parameters");
        tree.appendChild (juce::ValueTree ("PARAM", {{"id", "Filter"}, {"value", 61.0}}), nullptr);
        tree.appendChild (juce::ValueTree ("PARAM", {{"id", "PedalModel"}, {"value", 4.0}}), nullptr);
        juce::MemoryOutputStream stream;
        tree.writeToStream (stream);

        TorvaneProcessor p;
        p.setStateInformation (stream.getData(), (int) stream.getDataSize());
        EXPECT_FLOAT_EQ (test::parameterValue (p, "Tone"), 61.0f);
        EXPECT_FLOAT_EQ (test::parameterValue (p, "Sound"), 4.0f);
    }
} // namespace
} // namespace torvane
