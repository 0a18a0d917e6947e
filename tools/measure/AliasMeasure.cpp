// Prints how much of the plug-in's output is aliasing: a 2489 Hz sine at -6 dBFS goes
// through the signal chain (every voice, Drive 0/20/36/50, 44.1/48/96 kHz), and the
// energy between 20 Hz and 20 kHz that is not at a harmonic of 2489 Hz is given relative
// to the harmonics, in dB (lower is cleaner). With --stages it also measures the stages
// that can run alone: the Warp waveshaper, the amp stage and each neural model fed the
// plain sine at the gain and conditioning its voice gives it.
//
//   torvane-alias [--plain] [--stages] [--rates 44100,48000,96000] [--drives 0,20,36,50]
//
// --plain turns the anti-aliasing off, which is the plug-in as it was before it.
#include "dsp/amp/AmpStage.h"
#include "dsp/warp/Grain.h"
#include "dsp/SignalChain.h"
#include "dsp/voice/VoiceCurves.h"
#include "dsp/voice/VoiceTables.h"
#include "dsp/voice/VoiceLibrary.h"
#include "dsp/voices/VoiceModel.h"
#include "processor/Parameters.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace torvane;

namespace
{
// Eight harmonics fit below the 20 kHz limit, the eighth at 19912 Hz; the ninth, at 22401 Hz, lies
// outside the measured band.
constexpr double testFrequency = 2489.0;
constexpr float testAmplitude = 0.50118723f; // -6 dBFS
constexpr int blockSize = 512;
constexpr double settleSeconds = 1.5; // the feature voices' model rate settles 1.4 s after the onset
const char* const voiceNames[6] = {"Warp", "Fuzz", "Mouse", "Wooly", "Saw", "Bassy"};

// A power of two, as the FFT needs, doubled at higher rates to keep the bins about equally wide:
// 48000 / 32768 and 96000 / 65536 both give 1.46 Hz.
int analysisLength (double rate)
{
    return rate < 60000.0 ? 32768 : 65536;
}

// The settling time comes first and the analysed part last. At 44.1 kHz that is 66150 + 32768 =
// 98918 samples.
int totalLength (double rate)
{
    return (int) (settleSeconds * rate) + analysisLength (rate);
}

// The phase is computed from the index in double precision and not accumulated, so no rounding
// drift adds energy beside the harmonics.
std::vector<float> testSine (double rate)
{
    std::vector<float> x ((size_t) totalLength (rate));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = testAmplitude * (float) std::sin (2.0 * M_PI * testFrequency * (double) i / rate);
    return x;
}

// Non-harmonic energy over harmonic energy, 20 Hz to 20 kHz, of the signal's last part.
double aliasingDb (const std::vector<float>& signal, double rate)
{
    // The signal must be at least this long, because the window is taken backwards from its end.
    // What comes before is settling and does not count.
    const auto size = analysisLength (rate);
    // The FFT is sized by its exponent: 32768 samples give order 15.
    const auto order = (int) std::lround (std::log2 (size));
    // JUCE's real transform works in place and needs room for twice the FFT size; only the first
    // half is filled here.
    std::vector<float> data ((size_t) (2 * size), 0.0f);
    const auto* x = signal.data() + signal.size() - (size_t) size;
    for (int i = 0; i < size; ++i)
    {
        // 4-term Blackman-Harris: side lobes below -92 dB.
        const auto p = 2.0 * M_PI * i / size;
        const auto w = 0.35875 - 0.48829 * std::cos (p) + 0.14128 * std::cos (2 * p) - 0.01168 * std::cos (3 * p);
        data[(size_t) i] = (float) (w * x[i]);
    }
    // Replaces the samples with bin magnitudes, which is why they are squared below to get power.
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());

    const auto binWidth = rate / size;
    // About 8 Hz on either side at 44.1 kHz. The window spreads a pure tone over several bins, and
    // with a narrower guard the edges of the harmonics themselves would count as aliasing.
    const auto guard = 6.0 * binWidth; // the window's main lobe and a little more
    double harmonic = 0.0, other = 0.0;
    for (int k = 1; k <= size / 2; ++k)
    {
        const auto f = k * binWidth;
        if (f < 20.0 || f > 20000.0)
            continue;
        const auto power = (double) data[(size_t) k] * data[(size_t) k];
        // The nearest harmonic's number. At 5000 Hz that is 2, whose 4978 Hz lies 22 Hz away, so
        // the bin counts as other energy; a bin at 4980 Hz would count as harmonic.
        const auto h = std::round (f / testFrequency);
        // Below about 1244 Hz the number rounds to 0. Without the first test, a bin close to 0 Hz
        // could pass as a harmonic when the guard reaches that far.
        if (h >= 1.0 && std::abs (f - h * testFrequency) <= guard)
            harmonic += power;
        else
            other += power;
    }
    // Powers, so 10 * log10: other energy at a ten-thousandth of the harmonic energy gives -40 dB.
    // The tiny terms prevent a division by zero and the logarithm of zero; complete silence comes
    // out as 0 dB.
    return 10.0 * std::log10 ((other + 1e-30) / (harmonic + 1e-30));
}

// Runs a stereo (identical channels) processor over the test sine in host blocks.
std::vector<float> render (double rate, const std::function<void (juce::dsp::AudioBlock<float>)>& process)
{
    const auto input = testSine (rate);
    juce::AudioBuffer<float> buffer (2, (int) input.size());
    for (int ch = 0; ch < 2; ++ch)
        buffer.copyFrom (ch, 0, input.data(), (int) input.size());
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // The last block is usually shorter: 98918 samples make 193 blocks of 512 and one of 102.
        const auto length = std::min (blockSize, buffer.getNumSamples() - start);
        // The sub-block points into the buffer, so process must write its output over its input.
        process (juce::dsp::AudioBlock<float> (buffer).getSubBlock ((size_t) start, (size_t) length));
    }
    // The left channel is enough, since both channels were fed the same samples.
    return {buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples()};
}

// Builds a new chain for each figure, so no filter, model or smoothing state carries over from the
// previous table cell.
double chainFigure (double rate, int sound, float drive, bool antiAliasing)
{
    const auto range = driveRange();
    dsp::SignalChain chain (range);
    // Starts at 1 because sound 0, Warp, is a waveshaper without weights.
    for (int voice = 1; voice <= 5; ++voice)
        chain.setVoiceWeights (voice, dsp::VoiceLibrary::embedded().weightsFor (voice));
    // Chosen before prepare, as in the other stages that take the setting.
    chain.setAntiAliasing (antiAliasing);
    chain.prepare (rate, blockSize, 0.0f);

    dsp::ChainParameters params;
    params.sound = (float) sound;
    params.drive = drive;
    // The chain takes Drive both in its own units and normalised to 0 to 1, and the two must
    // describe the same setting.
    params.driveNormalised = range.convertTo0to1 (drive);
    params.mix = 100.0f;

    const auto out = render (rate,
                             [&] (juce::dsp::AudioBlock<float> block)
                             {
                                 // Wraps the block's channel pointers without copying, so what the
                                 // chain writes lands in the buffer that render returns.
                                 float* channels[2] = {block.getChannelPointer (0), block.getChannelPointer (1)};
                                 juce::AudioBuffer<float> view (channels, 2, (int) block.getNumSamples());
                                 chain.process (view, params);
                             });
    return aliasingDb (out, rate);
}

// The Warp waveshaper without the rest of the chain, so its figure can be set against the whole
// plug-in's Warp row.
double waveshaperFigure (double rate, float drive, bool antiAliasing)
{
    dsp::Grain<float> grain;
    grain.setAntiAliasing (antiAliasing);
    grain.prepare ({rate, (juce::uint32) blockSize, 2});
    const auto out = render (rate,
                             [&] (juce::dsp::AudioBlock<float> block)
                             {
                                 grain.setDrive (drive);
                                 grain.process (block);
                             });
    return aliasingDb (out, rate);
}

// Takes no anti-aliasing flag, so unlike the waveshaper and curve figures it is computed the same
// way with --plain.
double ampFigure (double rate)
{
    dsp::AmpStage amp;
    amp.prepare (rate, blockSize);
    // True for the first block only. The lambda captures it by reference, so clearing it after
    // that block holds for the later ones.
    bool first = true;
    const auto out = render (rate,
                             [&] (juce::dsp::AudioBlock<float> block)
                             {
                                 amp.process (block, true, first);
                                 first = false;
                             });
    return aliasingDb (out, rate);
}

// What the voice engine settles on for a voice and drive, with the test sine going in.
struct VoiceSetup
{
    // A copy, because the engine it was read from ends with voiceSetup.
    dsp::VoiceEngine::Settings settings;
    dsp::VoicePreCurve pre;
    dsp::VoicePostCurve post;
};

// Runs a whole voice engine over the test sine and throws the audio away; only the settings it
// ends on matter. The stages can then be measured alone under the conditions they meet inside the
// engine.
VoiceSetup voiceSetup (double rate, int voice, float drive)
{
    const auto range = driveRange();
    dsp::VoiceEngine engine;
    engine.setWeights (voice, dsp::VoiceLibrary::embedded().weightsFor (voice));
    engine.prepare (rate);
    const auto d = range.convertTo0to1 (drive);
    render (rate, [&] (juce::dsp::AudioBlock<float> block) { engine.process (block, voice, d, drive, 0.5f, 0.0f); });

    const auto& s = engine.getSettings();
    // A feature voice gets a saturation level of 1; the other voices take theirs from the table.
    const auto feature = dsp::voicetables::isFeatureVoice (voice);
    return {s,
            {s.extraGain, s.boostGain, s.extra > 0.0f, s.boost > 0.0f},
            {s.satDrive, s.extraGainHalf, feature ? 1.0f : dsp::voicetables::saturationLevel (voice), s.extra > 0.0f,
             s.boost > 0.0f}};
}

// One of the voice engine's static curves alone on a sine of the given amplitude.
template <typename Curve>
std::vector<float> curveOutput (double rate, const Curve& curve, float amplitude, bool antiAliasing)
{
    // The sine comes at the fixed test amplitude, so dividing by that amplitude makes the
    // requested one its exact peak.
    auto x = testSine (rate);
    for (auto& v : x)
        v *= amplitude / testAmplitude;
    dsp::OversampledCurve shaper;
    shaper.prepare (rate, antiAliasing);
    shaper.process (curve, x.data(), (int) x.size(), 0);
    return x;
}

// The voice's model alone at the voice's drive conditioning and model rate, on the given
// input (replaced by the output).
double modelFigure (double rate, int voice, const VoiceSetup& setup, std::vector<float>& signal)
{
    // A new model for each figure, so it starts without state from an earlier voice or drive. It
    // runs in blocks of blockSize at the settled model rate from the setup.
    const auto weights = dsp::VoiceLibrary::embedded().weightsFor (voice);
    dsp::VoiceModel model;
    model.prepare (rate);
    model.reset (weights.model, weights.eq);
    model.setConditioning (setup.settings.l);
    for (size_t start = 0; start < signal.size(); start += blockSize)
        model.process (signal.data() + start, (int) std::min ((size_t) blockSize, signal.size() - start),
                       setup.settings.modelRate);
    return aliasingDb (signal, rate);
}

// Looks only at the stretch that aliasingDb analyses, so a louder transient while the model
// settles does not raise the level given to the next curve.
float peakOfTail (const std::vector<float>& x, double rate)
{
    float peak = 0.0f;
    for (size_t i = x.size() - (size_t) analysisLength (rate); i < x.size(); ++i)
        peak = std::max (peak, std::abs (x[i]));
    return peak;
}

// Splits at commas and keeps the order given, which becomes the order of the tables or of their
// columns: "0,20" gives two Drive columns.
std::vector<double> parseList (const char* text)
{
    std::vector<double> values;
    for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
        values.push_back (item.getDoubleValue());
    return values;
}

// Prints a Markdown heading and its rule. For drives 0 and 20 these are "| Sound | Drive 0 | Drive
// 20 |" and "|---|---|---|", so a row below needs one cell more than there are drives.
void printHeader (const char* first, const std::vector<double>& drives)
{
    std::printf ("| %s |", first);
    for (auto d : drives)
        std::printf (" Drive %g |", d);
    std::printf ("\n|---|");
    for (size_t i = 0; i < drives.size(); ++i)
        std::printf ("---|");
    std::printf ("\n");
}
} // namespace

int main (int argc, char** argv)
{
    bool antiAliasing = true, stages = false;
    std::vector<double> rates{44100.0, 48000.0, 96000.0}, drives{0.0, 20.0, 36.0, 50.0};
    // An option that takes a list consumes the next argument through ++i. If it stands last
    // without one, it falls through to the usage text and exit code 2.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--plain") == 0)
            antiAliasing = false;
        else if (std::strcmp (argv[i], "--stages") == 0)
            stages = true;
        else if (std::strcmp (argv[i], "--rates") == 0 && i + 1 < argc)
            rates = parseList (argv[++i]);
        else if (std::strcmp (argv[i], "--drives") == 0 && i + 1 < argc)
            drives = parseList (argv[++i]);
        else
        {
            std::fprintf (stderr, "usage: %s [--plain] [--stages] [--rates r1,r2,..] [--drives d1,d2,..]\n", argv[0]);
            return 2;
        }
    }

    std::printf ("Aliasing of a %g Hz sine at -6 dBFS, dB below the harmonics (%s)\n\n", testFrequency,
                 antiAliasing ? "anti-aliasing on" : "anti-aliasing off");
    for (auto rate : rates)
    {
        std::printf ("%g kHz, whole plug-in (Mix 100, other controls at their defaults)\n\n", rate / 1000.0);
        printHeader ("Sound", drives);
        // The same number selects the sound in the chain and its name in voiceNames, so the two
        // orders must agree.
        for (int sound = 0; sound < 6; ++sound)
        {
            std::printf ("| %s |", voiceNames[sound]);
            for (auto d : drives)
                std::printf (" %.1f |", chainFigure (rate, sound, (float) d, antiAliasing));
            std::printf ("\n");
            // A row takes one full render per drive, so flushing lets finished rows appear while
            // the next is computed, also when the output goes to a pipe.
            std::fflush (stdout);
        }
        std::printf ("\n");

        if (!stages)
            continue;

        std::printf ("%g kHz, stages alone\n\n", rate / 1000.0);
        printHeader ("Stage", drives);
        std::printf ("| Warp waveshaper |");
        for (auto d : drives)
            std::printf (" %.1f |", waveshaperFigure (rate, (float) d, antiAliasing));
        std::printf ("\n");
        for (int voice = 1; voice <= 5; ++voice)
        {
            // One list per printed row, filled a drive at a time. Whichever path a drive takes, it
            // must add exactly one cell to each list, or the columns no longer line up.
            std::vector<std::string> cells[4];
            for (auto d : drives)
            {
                const auto setup = voiceSetup (rate, voice, (float) d);
                const auto number = [] (double v) { return juce::String (v, 1).toStdString(); };
                // When the curve before the model is inactive, only the model on the plain sine is
                // measured; the other three rows get a dash.
                const auto active = setup.pre.isActive();
                const auto inputLevel = testAmplitude * setup.settings.inGain;

                // The sine is raised by the voice's input gain, so the model meets the same level
                // that the curve gets through inputLevel below.
                auto plain = testSine (rate);
                for (auto& v : plain)
                    v *= setup.settings.inGain;
                cells[1].push_back (number (modelFigure (rate, voice, setup, plain)));
                if (!active)
                {
                    for (auto r : {0, 2, 3})
                        cells[r].push_back ("–");
                    continue;
                }

                auto shaped = curveOutput (rate, setup.pre, inputLevel, antiAliasing);
                // Measured before the next line because modelFigure overwrites shaped with the
                // model's output. The last cell relies on that: it takes its level from shaped
                // afterwards.
                cells[0].push_back (number (aliasingDb (shaped, rate)));
                cells[2].push_back (number (modelFigure (rate, voice, setup, shaped)));
                // The curve after the model, on a sine as loud as the model's output.
                cells[3].push_back (number (
                    aliasingDb (curveOutput (rate, setup.post, peakOfTail (shaped, rate), antiAliasing), rate)));
            }
            const char* rows[4] = {"curve before the model", "model alone on the sine", "model on the curve's output",
                                   "curve after the model"};
            // Printed only after the drives are done, since the figures were worked out by column
            // and the table is written by row.
            for (int r = 0; r < 4; ++r)
            {
                std::printf ("| %s %s |", voiceNames[voice], rows[r]);
                for (const auto& cell : cells[r])
                    std::printf (" %s |", cell.c_str());
                std::printf ("\n");
            }
            std::fflush (stdout);
        }
        // The amp stage does not depend on Drive, so its figure is measured once, in the first
        // column, and the remaining columns stay blank: three of them with the default four
        // drives.
        std::printf ("| Amp stage (no Drive) | %.1f |", ampFigure (rate));
        for (size_t i = 1; i < drives.size(); ++i)
            std::printf (" |");
        std::printf ("\n\n");
    }
    return 0;
}
