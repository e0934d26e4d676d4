/*
 * Works out which model outputs carry the layer caches, positions, flow results and Mimi decoder
 * state, going by output shapes and names. The layer side groups outputs by shape, sorts the
 * caches and positions, then checks their counts. The Mimi side pairs a known state input with the
 * output of the same name, or else with the next unused one of its shape. Descriptions that do not
 * fit throw a DiscoveryError. The sorts matter because list position ties a name to its layer or
 * state.
 */
#include "engine/tts/pocket/PocketTtsModelKeys.hpp"

#include "platform/text/Characters.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace velquor {
namespace {

using Shape = std::vector<std::int64_t>;

// Discovery compares whole shapes for equality: a cache output that differs in one dimension is
// not counted, and the layer count check can then fail.
Shape const kvCacheShape { 2, 1, 512, 16, 64 };
Shape const positionShape { 1 };
Shape const hiddenStateShape { 1, 1, 1024 };
Shape const eosShape { 1, 1, 1 };
Shape const audioShape { 1, 1, 1920 };

std::string bracketedShape(Shape const& shape)
{
    std::string text = "[";
    for (std::size_t index = 0; index < shape.size(); ++index) {
        text += (index == 0 ? "" : ", ") + std::to_string(shape[index]);
    }
    return text + "]";
}

// An optional sign, then ASCII digits only, within 64 bits.
std::optional<std::int64_t> signedDecimal(std::string_view text)
{
    bool negative = false;
    // The sign is taken off by hand because from_chars accepts no leading '+', and no '-' for an
    // unsigned type. Only one is removed: "+-5" leaves "-5", which fails the digit test.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // Read the magnitude unsigned so that the most negative value parses.
    std::uint64_t magnitude = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc {} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    constexpr auto limit = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > limit + 1) {
            return std::nullopt;
        }
        // limit + 1 is 2^63, the magnitude of the minimum. It does not fit in int64_t as a
        // positive number, so the minimum is returned directly instead of by negation.
        return magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
    }
    if (magnitude > limit) {
        return std::nullopt;
    }
    return std::int64_t(magnitude);
}

// Ascending by key, a missing key counting as the largest; ties by the names' bytes.
template <typename Key>
void sortByKey(std::vector<std::string>& names, Key key)
{
    // The name breaks ties, so the order does not depend on how the model lists its outputs.
    // Without a key, "b10" comes before "b9", since names compare as bytes.
    auto const rank = [&](std::string const& name) {
        return std::pair(key(name).value_or(std::numeric_limits<std::int64_t>::max()), std::string_view(name));
    };
    std::sort(names.begin(), names.end(), [&](auto const& a, auto const& b) { return rank(a) < rank(b); });
}

void sortByTrailingNumber(std::vector<std::string>& names)
{
    sortByKey(names, [](std::string const& name) { return PocketTtsLayerKeys::trailingNumber(name); });
}

} // namespace

PocketTtsLayerKeys::DiscoveryError PocketTtsLayerKeys::DiscoveryError::shapeMismatch(
    std::string const& label, std::int64_t expected, std::int64_t found)
{
    return { Kind::shapeMismatch,
        "PocketTTS layer-key discovery on " + label + ": expected " + std::to_string(expected)
            + " cache outputs, found " + std::to_string(found) };
}

PocketTtsLayerKeys::DiscoveryError PocketTtsLayerKeys::DiscoveryError::positionMismatch(
    std::string const& label, std::int64_t caches, std::int64_t positions)
{
    return { Kind::positionMismatch,
        "PocketTTS layer-key discovery on " + label + ": " + std::to_string(caches) + " cache outputs but "
            + std::to_string(positions) + " position outputs" };
}

PocketTtsLayerKeys::DiscoveryError PocketTtsLayerKeys::DiscoveryError::missingFlowLMOutputs(
    std::string const& label, bool transformer, bool eos)
{
    return { Kind::missingFlowLMOutputs,
        "PocketTTS " + label + " missing flowlm outputs (transformer=" + (transformer ? "true" : "false")
            + ", eos=" + (eos ? "true" : "false") + ")" };
}

PocketTtsLayerKeys PocketTtsLayerKeys::standard(std::int64_t layers, bool withFlowLMOutputs)
{
    PocketTtsLayerKeys keys;
    // Must be engaged before the push_back below, and stays engaged for zero layers. discover()
    // leaves vCacheKeys unset, so its presence tells the two results apart.
    keys.vCacheKeys.emplace();
    for (std::int64_t layer = 0; layer < layers; ++layer) {
        auto const index = std::to_string(layer);
        keys.cacheKeys.push_back("new_k_cache" + index);
        keys.vCacheKeys->push_back("new_v_cache" + index);
        keys.positionKeys.push_back("new_position" + index);
    }
    if (withFlowLMOutputs) {
        keys.transformerOut = "transformer_out";
        keys.eosLogit = "is_eos";
    }
    return keys;
}

std::optional<std::int64_t> PocketTtsLayerKeys::cacheLayerIndex(std::string_view name)
{
    constexpr std::string_view prefix = "new_cache_";
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    auto const rest = name.substr(prefix.size());
    auto const underscore = rest.find('_');
    // The number must be closed by an underscore: "new_cache_3" has no key, while "new_cache_3_x"
    // has one.
    if (underscore == std::string_view::npos) {
        return std::nullopt;
    }
    auto const number = signedDecimal(rest.substr(0, underscore));
    // The most negative number cannot be lowered by one: such a name has no key and sorts last.
    if (!number || *number == std::numeric_limits<std::int64_t>::min()) {
        return std::nullopt;
    }
    // Odd numbers step through the layers: 1 gives 0, 3 gives 1, 5 gives 2. A positive even number
    // shares the layer of the odd one before it, so 4 also gives 1.
    return (*number - 1) / 2;
}

std::optional<std::int64_t> PocketTtsLayerKeys::trailingNumber(std::string_view name)
{
    lumora::text::CharacterView const characters(name);
    auto start = characters.count();
    // Steps back over whole characters, so a multi-byte numeral is not cut apart. "new_position12"
    // yields 12; in "x-7" the run stops at the minus, so the result is 7.
    while (start > 0 && lumora::text::isNumber(characters[start - 1])) {
        --start;
    }
    if (start == characters.count()) {
        return std::nullopt;
    }
    std::string run;
    for (auto index = start; index < characters.count(); ++index) {
        run += characters[index];
    }
    // A run holding another script's digits or other numerals is no number here.
    return signedDecimal(run);
}

PocketTtsLayerKeys PocketTtsLayerKeys::discover(lumora::coreml::MLModel const& model, std::int64_t expectedLayers,
    bool requiresFlowLMOutputs, std::string const& label)
{
    return discover(model.modelDescription(), expectedLayers, requiresFlowLMOutputs, label);
}

PocketTtsLayerKeys PocketTtsLayerKeys::discover(lumora::coreml::MLModelDescription const& description,
    std::int64_t expectedLayers, bool requiresFlowLMOutputs, std::string const& label)
{
    std::vector<std::string> caches;
    std::vector<std::string> positions;
    std::optional<std::string> hidden;
    std::optional<std::string> eos;
    // Outputs of other shapes are ignored. If several have the hidden-state or eos shape, the last
    // one listed wins.
    for (auto const& output : description.outputs) {
        if (output.shape == kvCacheShape) {
            caches.push_back(output.name);
        } else if (output.shape == positionShape) {
            positions.push_back(output.name);
        } else if (output.shape == hiddenStateShape) {
            hidden = output.name;
        } else if (output.shape == eosShape) {
            eos = output.name;
        }
    }
    // Callers pair the two lists by index, hence the numeric sorts: "new_cache_11_x" (layer 5)
    // follows "new_cache_9_x" (layer 4), where byte order would reverse them.
    sortByKey(caches, [](std::string const& name) { return cacheLayerIndex(name); });
    sortByTrailingNumber(positions);
    if (std::int64_t(caches.size()) != expectedLayers) {
        throw DiscoveryError::shapeMismatch(label, expectedLayers, std::int64_t(caches.size()));
    }
    // The cache count equals expectedLayers by now, so this also compares the two lists with each
    // other.
    if (std::int64_t(positions.size()) != expectedLayers) {
        throw DiscoveryError::positionMismatch(label, std::int64_t(caches.size()), std::int64_t(positions.size()));
    }
    PocketTtsLayerKeys keys { std::move(caches), std::nullopt, std::move(positions), std::nullopt, std::nullopt };
    if (requiresFlowLMOutputs) {
        if (!hidden || !eos) {
            throw DiscoveryError::missingFlowLMOutputs(label, hidden.has_value(), eos.has_value());
        }
        keys.transformerOut = std::move(hidden);
        keys.eosLogit = std::move(eos);
    }
    return keys;
}

PocketTtsMimiKeys::DiscoveryError PocketTtsMimiKeys::DiscoveryError::unmatchedStateInput(
    std::string const& name, std::vector<std::int64_t> const& shape)
{
    return { Kind::unmatchedStateInput,
        "PocketTTS Mimi decoder: no output of shape " + bracketedShape(shape) + " for state input '" + name + "'" };
}

PocketTtsMimiKeys::DiscoveryError PocketTtsMimiKeys::DiscoveryError::missingAudioOutput()
{
    return { Kind::missingAudioOutput, "PocketTTS Mimi decoder is missing a [1, 1, 1920] audio output" };
}

std::vector<std::string_view> const& PocketTtsMimiKeys::stateNames()
{
    // The order carries meaning: discover() hands out same-shaped outputs in this sequence, so
    // moving a name can bind it to another state's output. The views point at string literals and
    // stay valid.
    static std::vector<std::string_view> const names { "upsample_partial", "attn0_cache", "attn0_offset", "attn1_cache",
        "attn1_offset", "conv0_prev", "conv0_first", "convtr0_partial", "res0_conv0_prev", "res0_conv0_first",
        "res0_conv1_prev", "res0_conv1_first", "convtr1_partial", "res1_conv0_prev", "res1_conv0_first",
        "res1_conv1_prev", "res1_conv1_first", "convtr2_partial", "res2_conv0_prev", "res2_conv0_first",
        "res2_conv1_prev", "res2_conv1_first", "conv_final_prev", "conv_final_first" };
    return names;
}

PocketTtsMimiKeys PocketTtsMimiKeys::discover(lumora::coreml::MLModel const& model)
{
    return discover(model.modelDescription());
}

PocketTtsMimiKeys PocketTtsMimiKeys::discover(lumora::coreml::MLModelDescription const& description)
{
    // The first output of this shape is taken as the audio, and its name is kept out of the state
    // candidates below.
    auto const audio = std::find_if(description.outputs.begin(), description.outputs.end(),
        [](auto const& output) { return output.shape == audioShape; });
    if (audio == description.outputs.end()) {
        throw DiscoveryError::missingAudioOutput();
    }
    PocketTtsMimiKeys keys;
    keys.audioOutput = audio->name;
    for (auto const& input : description.inputs) {
        // Every input other than the latent is taken as state. One that stateNames() does not list
        // keeps its shape here but gets no mapping.
        if (input.name != "latent") {
            keys.stateShapes[input.name] = input.shape;
        }
    }
    std::vector<std::string> sameName;
    std::map<Shape, std::vector<std::string>> byShape;
    for (auto const& output : description.outputs) {
        if (output.name == keys.audioOutput) {
            continue;
        }
        // Outputs named like a state input are set aside, so that shape matching cannot give them
        // to another input.
        if (keys.stateShapes.contains(output.name)) {
            sameName.push_back(output.name);
        } else {
            byShape[output.shape].push_back(output.name);
        }
    }
    for (auto& [shape, names] : byShape) {
        sortByTrailingNumber(names);
    }
    for (auto const name : stateNames()) {
        auto const state = keys.stateShapes.find(std::string(name));
        if (state == keys.stateShapes.end()) {
            continue;
        }
        // A matching name is enough; the shapes are not compared.
        if (std::find(sameName.begin(), sameName.end(), name) != sameName.end()) {
            keys.stateMapping.emplace_back(name, name);
            continue;
        }
        auto const candidates = byShape.find(state->second);
        // A list whose outputs are used up stays in the map, so finding the shape does not yet
        // mean that an output is left.
        if (candidates == byShape.end() || candidates->second.empty()) {
            throw DiscoveryError::unmatchedStateInput(state->first, state->second);
        }
        keys.stateMapping.emplace_back(name, candidates->second.front());
        // Each output serves one input. If attn0_offset and attn1_offset are both {1} and the
        // outputs are var_9 and var_10, the first takes var_9 and leaves var_10 for the second.
        candidates->second.erase(candidates->second.begin());
    }
    return keys;
}

} // namespace velquor
