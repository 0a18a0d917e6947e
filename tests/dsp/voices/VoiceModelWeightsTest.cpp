// Weight files come from resource data and, later, from training runs: a damaged or
// mismatched block must be refused with a reason, never crash or half-load.
#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace torvane
{
namespace
{
    using dsp::NeuralEqWeights;
    using dsp::VoiceModelWeights;

    // Pins the file layout: a 16-byte header, then little-endian floats, with matrices stored row
    // by row. An error in the loader's order or offsets shows up as a wrong value at one of these
    // positions.
    TEST (VoiceModelWeights, TestSetsLoadWithTheirKindsAndValues)
    {
        const auto& w = test::testVoiceWeights();
        EXPECT_EQ (w.drive->kind, VoiceModelWeights::Kind::driveConditioned);
        EXPECT_EQ (w.features->kind, VoiceModelWeights::Kind::features);

        // First and last values of each file, read independently of the loader.
        auto floatAt = [] (const juce::MemoryBlock& block, size_t offset)
        {
            // Puts the value together byte by byte, so the result doesn't depend on the host's
            // byte order, and memcpy turns the bits into a float without an aliasing or alignment
            // problem.
            const auto* p = static_cast<const unsigned char*> (block.getData()) + offset;
            const std::uint32_t bits = (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) |
                                       ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
            float value;
            std::memcpy (&value, &bits, 4);
            return value;
        };
        const auto drive = test::readVoiceTestData ("test_drive_lstm.tvw");
        EXPECT_EQ (w.drive->lstm.input[0][0], floatAt (drive, 16));
        // The drive file has a single input row of 96 floats, so this row starts at byte 16 + 384
        // = 400.
        EXPECT_EQ (w.drive->lstm.drive[0], floatAt (drive, 16 + 4 * 96));
        // 25 floats follow the last recurrent weight, and the output bias is the very last of
        // them. In a file of 10484 bytes the two sit at 10380 and 10480.
        EXPECT_EQ (w.drive->lstm.recurrent[23][95], floatAt (drive, drive.getSize() - 4 * 26));
        EXPECT_EQ (w.drive->lstm.outputBias, floatAt (drive, drive.getSize() - 4));

        const auto features = test::readVoiceTestData ("test_feature_lstm.tvw");
        // Four input rows here: the last value is float 383 at byte 1548, and the bias follows
        // directly at 1552, with no drive row between them.
        EXPECT_EQ (w.features->lstm.input[3][95], floatAt (features, 16 + 4 * (4 * 96 - 1)));
        EXPECT_EQ (w.features->lstm.bias[0], floatAt (features, 16 + 4 * 4 * 96));

        const auto eq = test::readVoiceTestData ("test_neural_eq.tvw");
        EXPECT_EQ (w.eq->input[0][1], floatAt (eq, 20));
        EXPECT_EQ (w.eq->recurrent[0][0], floatAt (eq, 16 + 4 * 96 * 11));
        EXPECT_EQ (w.eq->outputBias[17], floatAt (eq, eq.getSize() - 4));
    }

    // Both files are valid in themselves, so a refusal can only come from being handed to the
    // wrong loader.
    TEST (VoiceModelWeights, EachLoaderRefusesTheOtherKind)
    {
        const auto lstm = test::readVoiceTestData ("test_feature_lstm.tvw");
        const auto eq = test::readVoiceTestData ("test_neural_eq.tvw");
        auto voice = std::make_unique<VoiceModelWeights>();
        auto eqWeights = std::make_unique<NeuralEqWeights>();
        EXPECT_TRUE (VoiceModelWeights::loadFromMemory (eq.getData(), eq.getSize(), *voice).failed());
        EXPECT_TRUE (NeuralEqWeights::loadFromMemory (lstm.getData(), lstm.getSize(), *eqWeights).failed());
    }

    // One way to spoil a good file. The file name also selects the loader, and apply changes only
    // the copy in memory.
    struct Damage
    {
        const char* name;
        const char* file;
        std::function<void (juce::MemoryBlock&)> apply;
        const char* expectedMessage; // a part of the error text
    };

    // Writes in the file's little-endian order, so 2 becomes the bytes 02 00 00 00. The four bytes
    // must already be inside the block, which is not enlarged.
    void putUint32 (juce::MemoryBlock& block, size_t offset, std::uint32_t value)
    {
        for (size_t i = 0; i < 4; ++i)
            block[offset + i] = (char) ((value >> (8 * i)) & 0xff);
    }

    // Copies the bit pattern, so a NaN or an infinity gets into the block as it is.
    void putFloat (juce::MemoryBlock& block, size_t offset, float value)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, 4);
        putUint32 (block, offset, bits);
    }

    class DamagedWeights : public ::testing::TestWithParam<Damage>
    {
    };

    // A marker value is put in the target before loading and must still be there after the
    // refusal, so a loader that fills the target before it has finished checking can be caught.
    TEST_P (DamagedWeights, AreRefusedAndLeaveTheTargetUntouched)
    {
        const auto& damage = GetParam();
        auto block = test::readVoiceTestData (damage.file);
        damage.apply (block);

        const bool isEq = juce::String (damage.file).contains ("neural_eq");
        juce::Result result = juce::Result::ok();
        if (isEq)
        {
            auto target = std::make_unique<NeuralEqWeights>();
            target->outputBias[0] = 123.0f;
            result = NeuralEqWeights::loadFromMemory (block.getData(), block.getSize(), *target);
            EXPECT_EQ (target->outputBias[0], 123.0f);
        }
        else
        {
            auto target = std::make_unique<VoiceModelWeights>();
            target->lstm.outputBias = 123.0f;
            result = VoiceModelWeights::loadFromMemory (block.getData(), block.getSize(), *target);
            EXPECT_EQ (target->lstm.outputBias, 123.0f);
        }
        // Fatal, since the message checked next only means something for a failed result.
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (damage.expectedMessage)) << result.getErrorMessage();
    }

    // At namespace scope, so the lambdas in the table can use them without a capture.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // The edits reach the header fields at byte 4 (version), 8 (kind) and 12 (hidden size), and
    // the values from 16 on. The expected sizes follow from the layout: a feature file has 384
    // input, 96 bias, 2304 recurrent and 25 output floats, so 16 + 4 * 2809 = 11252 bytes. A drive
    // file relabelled as kind 2 is measured against that size and fails with its 10484. The NaN
    // goes into float 400, which is past the 288 values before the recurrent weights and so lands
    // in recurrent[1][16].
    INSTANTIATE_TEST_SUITE_P (
        VoiceModelWeights, DamagedWeights,
        ::testing::Values (
            Damage{"Empty", "test_drive_lstm.tvw", [] (auto& b) { b.setSize (0); }, "shorter than its header"},
            Damage{"HeaderCut", "test_drive_lstm.tvw", [] (auto& b) { b.setSize (15); }, "shorter than its header"},
            Damage{"HeaderOnly", "test_feature_lstm.tvw", [] (auto& b) { b.setSize (16); }, "expected 11252"},
            Damage{"LastValueCut", "test_feature_lstm.tvw", [] (auto& b) { b.setSize (b.getSize() - 4); },
                   "expected 11252"},
            Damage{"OneByteShort", "test_neural_eq.tvw", [] (auto& b) { b.setSize (b.getSize() - 1); },
                   "expected 19672"},
            Damage{"OneByteTooMany", "test_drive_lstm.tvw", [] (auto& b) { b.append ("x", 1); }, "expected 10484"},
            Damage{"BadMagic", "test_drive_lstm.tvw", [] (auto& b) { b[0] = 'X'; }, "bad magic"},
            Damage{"NewerVersion", "test_drive_lstm.tvw", [] (auto& b) { putUint32 (b, 4, 2); }, "version 2"},
            Damage{"KindZero", "test_drive_lstm.tvw", [] (auto& b) { putUint32 (b, 8, 0); }, "unknown weight kind 0"},
            Damage{"KindTooLarge", "test_neural_eq.tvw", [] (auto& b) { putUint32 (b, 8, 4); },
                   "unknown weight kind 4"},
            Damage{"DriveFileClaimsFeatures", "test_drive_lstm.tvw", [] (auto& b) { putUint32 (b, 8, 2); },
                   "expected 11252"},
            Damage{"HiddenSizeWrong", "test_feature_lstm.tvw", [] (auto& b) { putUint32 (b, 12, 32); },
                   "hidden size 32, expected 24"},
            Damage{"EqHiddenSizeWrong", "test_neural_eq.tvw", [] (auto& b) { putUint32 (b, 12, 24); },
                   "hidden size 24, expected 32"},
            Damage{"NaNInRecurrentWeights", "test_drive_lstm.tvw", [] (auto& b) { putFloat (b, 16 + 4 * 400, nan); },
                   "not finite"},
            Damage{"InfinityInLastValue", "test_neural_eq.tvw", [] (auto& b) { putFloat (b, b.getSize() - 4, inf); },
                   "not finite"}),
        [] (const auto& suite) { return std::string (suite.param.name); });

    // Tries each length from 0 up to one byte short of the full file, which itself is valid and
    // left out. The buffer stays whole and only the length passed in shrinks, so the loader has to
    // go by that length.
    TEST (VoiceModelWeights, EveryTruncationIsRefused)
    {
        for (const char* name : {"test_drive_lstm.tvw", "test_feature_lstm.tvw", "test_neural_eq.tvw"})
        {
            const auto full = test::readVoiceTestData (name);
            const bool isEq = juce::String (name).contains ("neural_eq");
            auto voice = std::make_unique<VoiceModelWeights>();
            auto eq = std::make_unique<NeuralEqWeights>();
            for (size_t length = 0; length < full.getSize(); ++length)
            {
                const auto result = isEq ? NeuralEqWeights::loadFromMemory (full.getData(), length, *eq)
                                         : VoiceModelWeights::loadFromMemory (full.getData(), length, *voice);
                ASSERT_TRUE (result.failed()) << name << " cut to " << length << " bytes";
            }
        }
    }

    // 11252 is the right size for a feature file, so the size gives no reason to refuse and the
    // null pointer has to be noticed for itself.
    TEST (VoiceModelWeights, NullDataIsRefused)
    {
        auto voice = std::make_unique<VoiceModelWeights>();
        EXPECT_TRUE (VoiceModelWeights::loadFromMemory (nullptr, 11252, *voice).failed());
    }
} // namespace
} // namespace torvane
