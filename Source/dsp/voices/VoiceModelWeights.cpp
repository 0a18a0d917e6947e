#include "VoiceModelWeights.h"

#include <cmath>
#include <cstring>

namespace torvane::dsp
{
// Weight file layout (all integers uint32 little-endian, all values float32 little-endian):
//
//   offset  bytes  field
//   0       4      magic "TVNW"
//   4       4      format version, 1
//   8       4      kind: 1 drive LSTM, 2 feature LSTM, 3 NeuralEq GRU
//   12      4      hidden size: 24 for kinds 1 and 2, 32 for kind 3
//   16      ...    arrays, row-major, in this order:
//
//   kind 1: W_x[96], W_d[96], b[96], U[24][96], w_o[24], b_o            2617 values, 10484 bytes
//   kind 2: W_x[96], W_lvl[96], W_on[96], W_sq[96], b[96], U[24][96],
//           w_o[24], b_o                                                2809 values, 11252 bytes
//   kind 3: W_ih[96][11], W_hh[96][32], b_ih[96], b_hh[96],
//           W_out[18][32], b_out[18]                                    4914 values, 19672 bytes
//
// Gate rows of the LSTM are i, f, g, o in blocks of 24; U is indexed [hidden unit][gate row].
// GRU rows are r, z, n in blocks of 32; W_out rows 0..8 are band gains, 9..17 injections.
// The length must match exactly and every value must be finite.

namespace
{
    class Reader
    {
    public:
        Reader (const void* data, std::size_t numBytes) noexcept
            : bytes (static_cast<const unsigned char*> (data))
            , size (data != nullptr ? numBytes : 0)
        {
        }

        bool readUint32 (std::uint32_t& value) noexcept
        {
            if (size - position < 4)
                return false;
            value = 0;
            for (int i = 3; i >= 0; --i)
                value = (value << 8) | bytes[position + (std::size_t) i];
            position += 4;
            return true;
        }

        bool readFloats (float* destination, std::size_t count) noexcept
        {
            for (std::size_t i = 0; i < count; ++i)
            {
                std::uint32_t bits = 0;
                if (!readUint32 (bits))
                    return false;
                std::memcpy (destination + i, &bits, sizeof (float));
                if (!std::isfinite (destination[i]))
                    return false;
            }
            return true;
        }

        const unsigned char* bytes;
        std::size_t size;
        std::size_t position = 0;
    };

    std::size_t valueCount (weightfile::Kind kind) noexcept
    {
        constexpr std::size_t lstmShared = lstmGateRows                    // b
                                           + lstmHiddenSize * lstmGateRows // U
                                           + lstmHiddenSize + 1;           // w_o, b_o
        switch (kind)
        {
            case weightfile::Kind::driveLstm:
                return 2 * lstmGateRows + lstmShared;
            case weightfile::Kind::featureLstm:
                return 4 * lstmGateRows + lstmShared;
            case weightfile::Kind::neuralEq:
            {
                using W = NeuralEqWeights;
                return W::gateRows * W::numInputs + W::gateRows * W::hiddenSize + 2 * W::gateRows +
                       W::numOutputs * W::hiddenSize + W::numOutputs;
            }
        }
        return 0;
    }

    // Checks the header and the total length; leaves the reader at the first value.
    juce::Result readHeader (Reader& reader, weightfile::Kind& kind)
    {
        if (reader.size < weightfile::headerBytes)
            return juce::Result::fail ("weight data shorter than its header (" + juce::String (reader.size) +
                                       " bytes)");

        if (std::memcmp (reader.bytes, weightfile::magic, sizeof (weightfile::magic)) != 0)
            return juce::Result::fail ("not a weight file (bad magic)");
        reader.position = sizeof (weightfile::magic);

        std::uint32_t version = 0, kindValue = 0, hidden = 0;
        reader.readUint32 (version);
        reader.readUint32 (kindValue);
        reader.readUint32 (hidden);

        if (version != weightfile::version)
            return juce::Result::fail ("unsupported weight format version " + juce::String (version));

        if (kindValue < 1 || kindValue > 3)
            return juce::Result::fail ("unknown weight kind " + juce::String (kindValue));
        kind = static_cast<weightfile::Kind> (kindValue);

        const std::uint32_t expectedHidden = kind == weightfile::Kind::neuralEq
                                                 ? (std::uint32_t) NeuralEqWeights::hiddenSize
                                                 : (std::uint32_t) lstmHiddenSize;
        if (hidden != expectedHidden)
            return juce::Result::fail ("hidden size " + juce::String (hidden) + ", expected " +
                                       juce::String (expectedHidden));

        const std::size_t expectedBytes = weightfile::headerBytes + 4 * valueCount (kind);
        if (reader.size != expectedBytes)
            return juce::Result::fail ("weight data is " + juce::String (reader.size) + " bytes, expected " +
                                       juce::String (expectedBytes));

        return juce::Result::ok();
    }

    juce::Result nonFinite()
    {
        return juce::Result::fail ("weight data holds a value that is not finite");
    }
} // namespace

juce::Result VoiceModelWeights::loadFromMemory (const void* data, std::size_t numBytes, VoiceModelWeights& result)
{
    Reader reader (data, numBytes);
    weightfile::Kind fileKind{};
    if (auto header = readHeader (reader, fileKind); header.failed())
        return header;

    if (fileKind == weightfile::Kind::neuralEq)
        return juce::Result::fail ("weight data holds a NeuralEq set, not a voice LSTM");

    // Parsed aside so a failure leaves the caller's set as it was.
    auto parsed = std::make_unique<VoiceModelWeights>();
    auto& w = parsed->lstm;
    const bool features = fileKind == weightfile::Kind::featureLstm;
    parsed->kind = features ? Kind::features : Kind::driveConditioned;

    bool ok = reader.readFloats (w.input[0], lstmGateRows);
    if (features)
        for (int i = 1; i < lstmMaxInputs; ++i)
            ok = ok && reader.readFloats (w.input[i], lstmGateRows);
    else
        ok = ok && reader.readFloats (w.drive, lstmGateRows);

    ok = ok && reader.readFloats (w.bias, lstmGateRows);
    ok = ok && reader.readFloats (&w.recurrent[0][0], lstmHiddenSize * lstmGateRows);
    ok = ok && reader.readFloats (w.output, lstmHiddenSize);
    ok = ok && reader.readFloats (&w.outputBias, 1);

    if (!ok)
        return nonFinite();

    result = *parsed;
    return juce::Result::ok();
}

juce::Result NeuralEqWeights::loadFromMemory (const void* data, std::size_t numBytes, NeuralEqWeights& result)
{
    Reader reader (data, numBytes);
    weightfile::Kind fileKind{};
    if (auto header = readHeader (reader, fileKind); header.failed())
        return header;

    if (fileKind != weightfile::Kind::neuralEq)
        return juce::Result::fail ("weight data holds a voice LSTM, not a NeuralEq set");

    auto parsed = std::make_unique<NeuralEqWeights>();
    auto& w = *parsed;
    const bool ok = reader.readFloats (&w.input[0][0], gateRows * numInputs) &&
                    reader.readFloats (&w.recurrent[0][0], gateRows * hiddenSize) &&
                    reader.readFloats (w.inputBias, gateRows) && reader.readFloats (w.recurrentBias, gateRows) &&
                    reader.readFloats (&w.output[0][0], numOutputs * hiddenSize) &&
                    reader.readFloats (w.outputBias, numOutputs);
    if (!ok)
        return nonFinite();

    result = w;
    return juce::Result::ok();
}
} // namespace torvane::dsp
