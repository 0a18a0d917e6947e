// A small LV2 host of its own on Debian's lilv: it loads the built bundle as LV2 hosts do,
// speaks to the plug-in only through its ports and atom messages, and links nothing of the
// plug-in. It checks what a host learns by asking (patch:Get), the description's scale points,
// and that a bounce does not depend on what the instance did before it (after a host's
// deactivate/activate, or after a rest).
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{
constexpr const char* pluginUri = "https://bellwick.example/plugins/torvane-demo";
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr size_t atomCapacity = 65536;

class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const auto [it, added] = ids.emplace (uri, (LV2_URID) (ids.size() + 1));
        if (added)
            names.push_back (uri);
        return it->second;
    }

    const char* unmap (LV2_URID id) const { return id >= 1 && id <= names.size() ? names[id - 1].c_str() : nullptr; }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> names;
};

struct Parameter
{
    std::string uri, id;
    float defaultValue, minimum, maximum;
};

// The lilv world with the built bundle, read once for all tests.
struct Bundle
{
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    std::vector<Parameter> parameters;

    Bundle()
    {
        const std::string folder = std::string (TORVANE_LV2_BUNDLE) + "/";
        LilvNode* bundleUri = lilv_new_file_uri (world, nullptr, folder.c_str());
        lilv_world_load_bundle (world, bundleUri);
        lilv_node_free (bundleUri);

        LilvNode* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        if (plugin == nullptr)
            return;
        // The parameters are described in dsp.ttl, which lilv reads only on demand.
        lilv_world_load_resource (world, uri);

        LilvNode* writable = lilv_new_uri (world, LV2_PATCH__writable);
        LilvNodes* properties = lilv_world_find_nodes (world, uri, writable, nullptr);
        LILV_FOREACH (nodes, i, properties)
        {
            const LilvNode* property = lilv_nodes_get (properties, i);
            const std::string propertyUri = lilv_node_as_uri (property);
            parameters.push_back ({ propertyUri, propertyUri.substr (propertyUri.rfind (':') + 1),
                                    number (property, LV2_CORE__default), number (property, LV2_CORE__minimum),
                                    number (property, LV2_CORE__maximum) });
        }
        lilv_nodes_free (properties);
        lilv_node_free (writable);
        lilv_node_free (uri);
    }

    ~Bundle() { lilv_world_free (world); }

    float number (const LilvNode* subject, const char* predicateUri) const
    {
        LilvNode* predicate = lilv_new_uri (world, predicateUri);
        LilvNode* value = lilv_world_get (world, subject, predicate, nullptr);
        const float result = value != nullptr ? lilv_node_as_float (value) : NAN;
        lilv_node_free (value);
        lilv_node_free (predicate);
        return result;
    }

    // Label and value of each scale point of a parameter, in value order.
    std::vector<std::pair<std::string, float>> scalePoints (const std::string& parameterUri) const
    {
        LilvNode* subject = lilv_new_uri (world, parameterUri.c_str());
        LilvNode* scalePoint = lilv_new_uri (world, LV2_CORE__scalePoint);
        LilvNode* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
        LilvNodes* points = lilv_world_find_nodes (world, subject, scalePoint, nullptr);
        std::vector<std::pair<std::string, float>> result;
        LILV_FOREACH (nodes, i, points)
        {
            const LilvNode* point = lilv_nodes_get (points, i);
            LilvNode* text = lilv_world_get (world, point, label, nullptr);
            result.emplace_back (text != nullptr ? lilv_node_as_string (text) : "", number (point, "http://www.w3.org/1999/02/22-rdf-syntax-ns#value"));
            lilv_node_free (text);
        }
        lilv_nodes_free (points);
        lilv_node_free (label);
        lilv_node_free (scalePoint);
        lilv_node_free (subject);
        std::sort (result.begin(), result.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });
        return result;
    }

    static Bundle& get()
    {
        static Bundle bundle;
        return bundle;
    }
};

// One plug-in instance with its ports connected to buffers of this host.
class Instance
{
public:
    using Message = std::pair<std::string, float>; // property id, plain value; NAN value asks (patch:Get)

    Instance()
    {
        auto& bundle = Bundle::get();
        maxBlock = blockSize;
        sequenceSize = (int32_t) atomCapacity;
        const LV2_URID intType = urids.map (LV2_ATOM__Int);
        options = { { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
                    { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        featureList = { { LV2_URID__map, &urids.mapFeature },
                        { LV2_URID__unmap, &urids.unmapFeature },
                        { LV2_OPTIONS__options, options.data() },
                        { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        for (auto& f : featureList)
            features.push_back (&f);
        features.push_back (nullptr);

        instance = lilv_plugin_instantiate (bundle.plugin, sampleRate, features.data());
        if (instance == nullptr)
            return;

        lv2_atom_forge_init (&forge, &urids.mapFeature);
        for (auto& channel : input)
            channel.assign (blockSize, 0.0f);
        for (auto& channel : output)
            channel.assign (blockSize, 0.0f);
        connect ("audio_in_1", input[0].data());
        connect ("audio_in_2", input[1].data());
        connect ("audio_out_1", output[0].data());
        connect ("audio_out_2", output[1].data());
        connect ("in", atomIn.data());
        connect ("out", atomOut.data());
        connect ("latency", &latency);
        connect ("freeWheeling", &freeWheeling);
        connect ("enabled", &enabled);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            if (active)
                lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool valid() const { return instance != nullptr; }
    void activate() { lilv_instance_activate (instance); active = true; }
    void deactivate() { lilv_instance_deactivate (instance); active = false; }

    // One block: the messages, then the audio; returns the patch:Set replies, id -> value.
    std::vector<Message> run (const std::vector<Message>& messages, const float* left = nullptr, const float* right = nullptr,
                              int numSamples = blockSize, float* outLeft = nullptr, float* outRight = nullptr)
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIn.data()), atomCapacity);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [id, value] : messages)
        {
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame object;
            const bool asks = std::isnan (value);
            lv2_atom_forge_object (&forge, &object, 0, urids.map (asks ? LV2_PATCH__Get : LV2_PATCH__Set));
            if (!id.empty())
            {
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
                lv2_atom_forge_urid (&forge, urids.map ((std::string (pluginUri) + ":" + id).c_str()));
            }
            if (!asks)
            {
                lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
                lv2_atom_forge_float (&forge, value);
            }
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        out->atom.type = urids.map (LV2_ATOM__Chunk);
        out->atom.size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));

        for (int c = 0; c < 2; ++c)
        {
            const float* source = c == 0 ? left : right;
            std::fill (input[(size_t) c].begin(), input[(size_t) c].end(), 0.0f);
            if (source != nullptr)
                std::copy (source, source + numSamples, input[(size_t) c].begin());
        }
        lilv_instance_run (instance, (uint32_t) numSamples);
        if (outLeft != nullptr)
            std::copy (output[0].begin(), output[0].begin() + numSamples, outLeft);
        if (outRight != nullptr)
            std::copy (output[1].begin(), output[1].begin() + numSamples, outRight);

        std::vector<Message> replies;
        if (out->atom.type != urids.map (LV2_ATOM__Sequence))
            return replies;
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            if (event->body.type != urids.map (LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != urids.map (LV2_PATCH__Set))
                continue;
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get (object, urids.map (LV2_PATCH__property), &property, urids.map (LV2_PATCH__value), &value, 0);
            if (property == nullptr || value == nullptr || property->type != urids.map (LV2_ATOM__URID)
                || value->type != urids.map (LV2_ATOM__Float))
            {
                replies.emplace_back ("(malformed)", NAN);
                continue;
            }
            const std::string uri = urids.unmap (reinterpret_cast<const LV2_Atom_URID*> (property)->body);
            replies.emplace_back (uri.substr (uri.rfind (':') + 1), reinterpret_cast<const LV2_Atom_Float*> (value)->body);
        }
        return replies;
    }

    // Plays a stereo signal through in host blocks; returns both output channels one after the other.
    std::vector<float> render (const std::vector<float>& signal)
    {
        const int length = (int) signal.size();
        std::vector<float> result ((size_t) length * 2);
        for (int start = 0; start < length; start += blockSize)
        {
            const int n = std::min (blockSize, length - start);
            run ({}, signal.data() + start, signal.data() + start, n, result.data() + start, result.data() + length + start);
        }
        return result;
    }

    void idle (double seconds)
    {
        for (int done = 0; done < (int) (seconds * sampleRate); done += blockSize)
            run ({});
    }

private:
    void connect (const char* symbol, void* data)
    {
        auto& bundle = Bundle::get();
        LilvNode* name = lilv_new_string (bundle.world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol (bundle.plugin, name);
        lilv_node_free (name);
        ASSERT_NE (port, nullptr) << symbol;
        lilv_instance_connect_port (instance, lilv_port_get_index (bundle.plugin, port), data);
    }

    UridMap urids;
    int32_t maxBlock = blockSize, minBlock = 1, sequenceSize = 0;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;
    LilvInstance* instance = nullptr;
    bool active = false;
    LV2_Atom_Forge forge {};
    std::vector<float> input[2], output[2];
    std::vector<uint64_t> atomIn = std::vector<uint64_t> (atomCapacity / 8), atomOut = std::vector<uint64_t> (atomCapacity / 8);
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
};

std::map<std::string, float> asMap (const std::vector<Instance::Message>& replies)
{
    std::map<std::string, float> result;
    for (const auto& [id, value] : replies)
    {
        EXPECT_EQ (result.count (id), 0u) << id << " answered twice";
        result[id] = value;
    }
    return result;
}

const float ask = NAN;
} // namespace

TEST (Lv2Instance, BundleListsThirteenParameters)
{
    auto& bundle = Bundle::get();
    ASSERT_NE (bundle.plugin, nullptr) << "no " << pluginUri << " in " << TORVANE_LV2_BUNDLE;
    EXPECT_EQ (bundle.parameters.size(), 13u);
}

// Choices carry their plain values, the ones patch:Set sends and the range declares.
TEST (Lv2Instance, ScalePointsSitAtThePlainValues)
{
    const std::map<std::string, std::vector<std::pair<std::string, float>>> cases {
        { "Sound", { { "Warp", 0 }, { "Fuzz", 1 }, { "Mouse", 2 }, { "Wooly", 3 }, { "Saw", 4 }, { "Bassy", 5 } } },
        { "OnOff", { { "Off", 0 }, { "On", 1 } } },
        { "Amp", { { "Off", 0 }, { "On", 1 } } },
    };
    for (const auto& [id, expected] : cases)
        EXPECT_EQ (Bundle::get().scalePoints (std::string (pluginUri) + ":" + id), expected) << id;
    EXPECT_TRUE (Bundle::get().scalePoints (std::string (pluginUri) + ":Drive").empty());
}

TEST (Lv2Instance, AnswersPatchGetWithTheCurrentValueOfEveryParameter)
{
    auto& bundle = Bundle::get();
    ASSERT_NE (bundle.plugin, nullptr);
    ASSERT_EQ (bundle.parameters.size(), 13u);
    Instance plugin;
    ASSERT_TRUE (plugin.valid());
    plugin.activate();

    // Nothing is sent unasked while nothing changes inside.
    EXPECT_TRUE (plugin.run ({}).empty());

    auto answer = asMap (plugin.run ({ { "", ask } }));
    ASSERT_EQ (answer.size(), bundle.parameters.size());
    for (const auto& p : bundle.parameters)
        EXPECT_EQ (answer[p.id], p.defaultValue) << p.id;

    // Values the host set are what it is told later; its own sets are not echoed back.
    const std::map<std::string, float> changed { { "Mix", 32.0f }, { "Sound", 1.0f }, { "OnOff", 0.0f }, { "Drive", -7.5f } };
    std::vector<Instance::Message> sets (changed.begin(), changed.end());
    EXPECT_TRUE (plugin.run (sets).empty());
    answer = asMap (plugin.run ({ { "", ask } }));
    ASSERT_EQ (answer.size(), bundle.parameters.size());
    for (const auto& p : bundle.parameters)
        EXPECT_EQ (answer[p.id], changed.count (p.id) ? changed.at (p.id) : p.defaultValue) << p.id;

    // Asking for one property answers that one.
    const std::vector<Instance::Message> one { { "Mix", 32.0f } };
    EXPECT_EQ (plugin.run ({ { "Mix", ask } }), one);
    // A property the plug-in does not have gets no answer, and breaks nothing.
    EXPECT_TRUE (plugin.run ({ { "NoSuchThing", ask } }).empty());
    EXPECT_EQ (asMap (plugin.run ({ { "", ask } })).size(), bundle.parameters.size());

    // The answer is what the plug-in made of a value, not the host's value echoed: out of range
    // is clamped, a choice lands on an item, a switch on off or on.
    const std::vector<std::tuple<std::string, float, float>> kept {
        { "Mix", 150.0f, 100.0f }, { "Drive", -40.0f, -10.0f }, { "Sound", 2.4f, 2.0f }, { "Amp", 0.7f, 1.0f },
    };
    for (const auto& [id, sent, held] : kept)
    {
        plugin.run ({ { id, sent } });
        const std::vector<Instance::Message> reply { { id, held } };
        EXPECT_EQ (plugin.run ({ { id, ask } }), reply) << id << " set to " << sent;
    }
}

namespace
{
// A plucked riff: decaying harmonic notes, about -18 dBFS RMS, deterministic.
std::vector<float> pluckedRiff (double seconds, double firstNote)
{
    const double notes[] { firstNote, firstNote * 4 / 3, firstNote * 3 / 2, firstNote * 9 / 8 };
    std::vector<float> signal ((size_t) (seconds * sampleRate));
    const int noteLength = (int) (0.25 * sampleRate);
    for (size_t i = 0; i < signal.size(); ++i)
    {
        const double f = notes[(i / (size_t) noteLength) % 4];
        const double t = (double) (i % (size_t) noteLength) / sampleRate;
        double v = 0;
        for (int h = 1; h <= 8; ++h)
            v += std::sin (2 * M_PI * f * h * t) / h;
        signal[i] = (float) (0.25 * v * std::exp (-t / 0.12));
    }
    return signal;
}

double peakDifferenceDb (const std::vector<float>& a, const std::vector<float>& b)
{
    double peak = 0;
    for (size_t i = 0; i < a.size(); ++i)
        peak = std::max (peak, (double) std::abs (a[i] - b[i]));
    return peak > 0 ? 20 * std::log10 (peak) : -INFINITY;
}

double rmsDb (const std::vector<float>& signal)
{
    double sum = 0;
    for (const auto x : signal)
        sum += (double) x * x;
    return 10 * std::log10 (sum / (double) signal.size());
}
} // namespace

// A host starts an instance afresh by deactivating and activating it (before a bounce, after a
// relocation), and the chain puts its stages back to rest once it has sat a second in silence.
// Either way nothing the instance played before may show in the next bounce. The settings are
// held for a second first: a re-prepare lets effects that are still fading in carry on.
// Fat's drift is the exception: its random source runs on through every prepare, so a bounce
// with Fat up takes another path through the same wander, at the same level.
TEST (Lv2Instance, BounceIgnoresWhatTheInstanceDidBefore)
{
    ASSERT_NE (Bundle::get().plugin, nullptr);
    struct Case
    {
        std::string name;
        std::vector<Instance::Message> sets;
        bool drifts;
    };
    const std::vector<Case> cases {
        { "defaults", {}, false },
        { "every effect but Fat", { { "Drive", 30.0f }, { "Up", 60.0f }, { "Down", 60.0f }, { "Body", -6.0f },
                                    { "Gate", 20.0f }, { "Amp", 1.0f }, { "Sound", 1.0f }, { "Tone", 20.0f } }, false },
        { "Warp", { { "Sound", 0.0f }, { "Drive", 20.0f }, { "Wah", 80.0f } }, false },
        { "Fat", { { "Fat", 70.0f }, { "Sound", 2.0f } }, true },
    };
    const auto riff = pluckedRiff (2.0, 82.41);
    const auto otherRiff = pluckedRiff (1.5, 110.0);

    for (const auto& [name, sets, drifts] : cases)
    {
        SCOPED_TRACE (name);
        Instance plugin;
        ASSERT_TRUE (plugin.valid());
        plugin.activate();
        plugin.run (sets);
        plugin.idle (1.0);
        plugin.deactivate();
        plugin.activate();
        const auto reference = plugin.render (riff);
        ASSERT_GT (rmsDb (reference), -40.0) << "the bounce is silent";

        std::vector<std::pair<std::string, std::vector<float>>> bounces;
        // Other material, then idle time long enough for the chain to rest, without a flush.
        plugin.render (otherRiff);
        plugin.idle (3.0);
        bounces.emplace_back ("after idle time, without a flush", plugin.render (riff));
        // Other material straight before a flush.
        plugin.render (otherRiff);
        plugin.deactivate();
        plugin.activate();
        bounces.emplace_back ("after other material and a flush", plugin.render (riff));
        // Another instance that came to the same settings by another way.
        Instance other;
        ASSERT_TRUE (other.valid());
        other.activate();
        other.render (otherRiff);
        other.run (sets);
        other.render (otherRiff);
        other.deactivate();
        other.activate();
        bounces.emplace_back ("of another instance", other.render (riff));

        for (const auto& [what, bounce] : bounces)
        {
            if (drifts)
            {
                EXPECT_NEAR (rmsDb (bounce), rmsDb (reference), 0.1) << "bounce " << what;
                std::printf ("[%s] bounce %s: %.1f dBFS peak difference, RMS %.3f dB against %.3f dB\n", name.c_str(),
                             what.c_str(), peakDifferenceDb (reference, bounce), rmsDb (bounce), rmsDb (reference));
            }
            else
            {
                EXPECT_EQ (peakDifferenceDb (reference, bounce), -INFINITY) << "bounce " << what;
            }
        }
    }
}
