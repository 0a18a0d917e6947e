/*
 * Pins down the parameter set through a freshly built processor: order, IDs, names, defaults,
 * ranges, and the conversion between values and text. Each test makes its own TorvaneProcessor, so
 * no parameter change carries over. Expected data sits in local tables that are looped over, with
 * the row's ID or value added to failure messages. Values travel both ways, from plain units
 * through the 0 to 1 host scale to text, and from typed text back.
 */
#include "helpers/ProcessorHarness.h"
#include "processor/Parameters.h"

#include <gtest/gtest.h>

namespace torvane
{
namespace
{
    // Rows are matched to the processor by position, so reordering parameters fails here even when
    // their IDs stay the same. ID and name are separate columns because they can differ, as with
    // "OnOff" and "On/Off".
    TEST (Parameters, ThirteenInHostOrderWithNamesAndDefaults)
    {
        TorvaneProcessor processor;
        struct Expected
        {
            const char* id;
            const char* name;
            float defaultValue;
            const char* defaultText;
        };
        const Expected expected[] = {
            {"Drive", "Drive", 0.0f, "32 %"}, {"Out", "Out", 0.0f, "0.0"},       {"Mix", "Mix", 100.0f, "100"},
            {"Down", "Down", 0.0f, "0.0"},    {"Up", "Up", 0.0f, "0.0"},         {"Fat", "Fat", 0.0f, "0.0"},
            {"Body", "Body", -40.0f, "OFF"},  {"Sound", "Sound", 3.0f, "Wooly"}, {"Wah", "Wah", 50.0f, "50.0"},
            {"Gate", "Gate", 0.0f, "0.0"},    {"OnOff", "On/Off", 1.0f, "On"},   {"Amp", "Amp", 0.0f, "Off"},
            {"Tone", "Tone", 50.0f, "50.0"},
        };

        const auto& params = processor.getParameters();
        // Stops before the loop on a wrong count, since the table has exactly 13 rows to index.
        ASSERT_EQ (params.size(), 13);
        for (int i = 0; i < 13; ++i)
        {
            const auto& e = expected[i];
            SCOPED_TRACE (e.id);
            auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getParameterID(), e.id);
            EXPECT_EQ (p->getName (100), e.name);
            EXPECT_EQ (p->getVersionHint(), 1);
            EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
            EXPECT_FLOAT_EQ (test::parameterValue (processor, e.id), e.defaultValue);
            EXPECT_EQ (p->getCurrentValueAsText(), e.defaultText);
        }
        // The same type name heads the trees that the preset loading tests write to disk.
        EXPECT_EQ (processor.parameters.state.getType().toString(), "Parameters");
    }

    // Sound, OnOff and Amp are absent from the table because they are a choice and two switches;
    // Sound's choices are checked further down.
    TEST (Parameters, RangesStepsAndSkews)
    {
        TorvaneProcessor processor;
        struct Expected
        {
            const char* id;
            float start, end, step, skew;
        };
        const Expected expected[] = {
            {"Drive", -10.0f, 50.0f, 0.1f, 0.6309298f}, {"Out", -20.0f, 6.0f, 0.1f, 2.641927f},
            {"Mix", 0.0f, 100.0f, 1.0f, 1.0f},          {"Down", 0.0f, 100.0f, 0.1f, 1.0f},
            {"Up", 0.0f, 100.0f, 0.1f, 1.0f},           {"Fat", 0.0f, 100.0f, 0.1f, 1.0f},
            {"Body", -40.0f, 0.0f, 0.1f, 1.4747698f},   {"Wah", 0.0f, 100.0f, 0.1f, 1.0f},
            {"Gate", 0.0f, 100.0f, 0.1f, 1.0f},         {"Tone", 0.0f, 100.0f, 0.1f, 1.0f},
        };
        for (const auto& e : expected)
        {
            SCOPED_TRACE (e.id);
            const auto& range = processor.parameters.getParameter (e.id)->getNormalisableRange();
            EXPECT_EQ (range.start, e.start);
            EXPECT_EQ (range.end, e.end);
            EXPECT_FLOAT_EQ (range.interval, e.step);
            EXPECT_NEAR (range.skew, e.skew, 1e-6f);
            EXPECT_FALSE (range.symmetricSkew);
        }

        // The skewed centres sit at mid-travel.
        EXPECT_FLOAT_EQ (processor.parameters.getParameter ("Out")->convertTo0to1 (0.0f), 0.5f);
        // With skew, the 0 to 1 position is ((value - start) / (end - start)) ^ skew. For Drive at
        // 10 that is (20 / 60) ^ 0.6309298 = 0.5, and for Body at -15 it is (25 / 40) ^ 1.4747698
        // = 0.5.
        EXPECT_NEAR (processor.parameters.getParameter ("Drive")->convertTo0to1 (10.0f), 0.5f, 1e-6f);
        EXPECT_NEAR (processor.parameters.getParameter ("Body")->convertTo0to1 (-15.0f), 0.5f, 1e-6f);

        auto* sound = processor.parameters.getParameter ("Sound");
        EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (sound)->choices,
                   juce::StringArray ({"Warp", "Fuzz", "Mouse", "Wooly", "Saw", "Bassy"}));
        // Six choices are spread over five equal steps, so index 2 lies at 2 / 5 = 0.4. The list
        // order therefore decides what a stored Sound number means.
        EXPECT_FLOAT_EQ (sound->convertTo0to1 (2.0f), 0.4f);
    }

    TEST (Parameters, DriveShowsAndReadsPercentOfTravel)
    {
        TorvaneProcessor processor;
        auto* drive = processor.parameters.getParameter ("Drive");

        // The percentage is the knob position, not the value: 0 lies at (10 / 60) ^ 0.6309298,
        // about 0.323, hence "32 %".
        const struct
        {
            float value;
            const char* text;
        } shown[] = {{0.0f, "32 %"}, {-10.0f, "0 %"}, {10.0f, "50 %"}, {50.0f, "100 %"}};
        for (const auto& row : shown)
            EXPECT_EQ (drive->getText (drive->convertTo0to1 (row.value), 0), row.text) << row.value;

        // Typed numbers are limited to 0 to 100 percent before the skew is undone, and text
        // without a number reads as 0. "75" gives 0.75 ^ (1 / 0.6309298), about 0.634 of the
        // 60-wide range, which is 28.03.
        const struct
        {
            const char* text;
            float value;
            float tolerance;
        } typed[] = {{"50", 10.0f, 1e-4f}, {"50 %", 10.0f, 1e-4f}, {"0", -10.0f, 0.0f},        {"150", 50.0f, 0.0f},
                     {"-5", -10.0f, 0.0f}, {"75", 28.03f, 0.005f}, {"no number", -10.0f, 0.0f}};
        for (const auto& row : typed)
            EXPECT_NEAR (driveTextToValue (row.text, drive->getNormalisableRange()), row.value, row.tolerance)
                << row.text;

        // The host's text entry goes through the same conversion (the store then snaps to the 0.1 step).
        EXPECT_NEAR (drive->getValueForText ("75"), 0.75f, 1e-3f);
        EXPECT_NEAR (drive->getValueForText ("50 %"), 0.5f, 1e-6f);
    }

    TEST (Parameters, BodyShowsOffOrPercentAndReadsItsOwnUnits)
    {
        TorvaneProcessor processor;
        auto* body = processor.parameters.getParameter ("Body");

        // The two rows at -39.5 and -39.4 fix where "OFF" ends; just above it the rounded position
        // still reads "0%". At -30 the position is 0.25 ^ 1.4747698, about 0.13.
        const struct
        {
            float value;
            const char* text;
        } rows[] = {{-40.0f, "OFF"}, {-39.5f, "OFF"}, {-39.4f, "0%"}, {-30.0f, "13%"}, {-15.0f, "50%"}, {0.0f, "100%"}};
        for (const auto& row : rows)
            EXPECT_EQ (bodyValueToText (row.value), row.text) << row.value;
        EXPECT_EQ (body->getText (body->convertTo0to1 (-15.0f), 0), "50%");

        // No percent reading: "50" is 50 dB, limited to the top of the range.
        EXPECT_FLOAT_EQ (body->convertFrom0to1 (body->getValueForText ("50")), 0.0f);
        EXPECT_FLOAT_EQ (body->convertFrom0to1 (body->getValueForText ("-20")), -20.0f);
    }

    TEST (Parameters, OtherTextConversionsAreTheFrameworkDefaults)
    {
        TorvaneProcessor processor;
        auto& state = processor.parameters;

        auto* mix = state.getParameter ("Mix");
        EXPECT_FLOAT_EQ (mix->convertFrom0to1 (mix->convertTo0to1 (33.4f)), 33.0f); // whole numbers only
        EXPECT_EQ (mix->getText (mix->convertTo0to1 (33.0f), 0), "33");

        auto* tone = state.getParameter ("Tone");
        EXPECT_FLOAT_EQ (tone->convertFrom0to1 (tone->getValueForText ("72.5")), 72.5f);
        // 0.2 is a host position, not an index: 0.2 * 5 = 1, the second choice.
        EXPECT_EQ (state.getParameter ("Sound")->getText (0.2f, 0), "Fuzz");
        EXPECT_EQ (state.getParameter ("OnOff")->getText (0.0f, 0), "Off");
    }
} // namespace
} // namespace torvane
