/*
 * Reads a multilingual model's metadata into a plain value and picks the decoder prompt for a
 * language code. Loading starts from the member defaults and overwrites what the file supplies,
 * and some fallbacks depend on fields read earlier, so the order of those reads matters. The
 * prompt lookup then works on the loaded dictionary alone, trying looser spellings of the code
 * until one matches.
 */
#include "engine/asr/streaming/NemotronMultilingualStreamingConfig.hpp"

#include "engine/asr/ASRError.hpp"
#include "engine/asr/streaming/detail/MetadataFields.hpp"

#include <algorithm>
#include <cctype>

namespace velquor {
namespace {

std::string asciiCased(std::string text, bool upper)
{
    // The parameter is unsigned char because toupper and tolower are undefined for negative
    // values, which bytes of UTF-8 text can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(),
        [upper](unsigned char c) { return static_cast<char>(upper ? std::toupper(c) : std::tolower(c)); });
    return text;
}

// All or nothing: one entry whose value is not a whole number discards the whole dictionary, and
// the caller then keeps its default.
std::optional<std::map<std::string, std::int64_t>> promptDictionaryOf(nlohmann::json const& object)
{
    auto const found = object.find("prompt_dictionary");
    if (found == object.end() || !found->is_object()) {
        return std::nullopt;
    }
    std::map<std::string, std::int64_t> prompts;
    for (auto const& [code, value] : found->items()) {
        // metadataInteger reads by key, so the bare value is wrapped in a one-field object to get
        // the same number rules as the top-level fields.
        auto const single = nlohmann::json { { "id", value } };
        auto const id = detail::metadataInteger(single, "id");
        if (!id) {
            return std::nullopt;
        }
        prompts.emplace(code, *id);
    }
    return prompts;
}

} // namespace

NemotronMultilingualStreamingConfig NemotronMultilingualStreamingConfig::from(std::filesystem::path const& metadataFile)
{
    auto const document = detail::readMetadata(metadataFile);
    if (!document.is_object()) {
        throw ASRError::processingFailed("Invalid multilingual metadata.json format");
    }
    auto const integer = [&](char const* key) { return detail::metadataInteger(document, key); };
    NemotronMultilingualStreamingConfig config;
    config.sampleRate = integer("sample_rate").value_or(config.sampleRate);
    config.melFeatures = integer("mel_features").value_or(config.melFeatures);
    config.chunkMelFrames = integer("chunk_mel_frames").value_or(config.chunkMelFrames);
    // Needs chunkMelFrames already loaded: a file with 56 frames and no chunk_ms gives 560.
    config.chunkMs = integer("chunk_ms").value_or(config.chunkMelFrames * 10);
    config.preEncodeCache = integer("pre_encode_cache").value_or(config.preEncodeCache);
    // The constant 9, whatever pre-encode cache the file gives.
    config.totalMelFrames = integer("total_mel_frames").value_or(config.chunkMelFrames + 9);
    // Kept as an optional so the blank index can tell a size from the file from the default: a
    // file with only vocab_size 5000 gets blank 5000.
    auto const vocabSize = integer("vocab_size");
    config.vocabSize = vocabSize.value_or(config.vocabSize);
    config.blankIdx = integer("blank_idx").value_or(vocabSize.value_or(13087));
    config.encoderDim = integer("encoder_dim").value_or(config.encoderDim);
    config.decoderHidden = integer("decoder_hidden").value_or(config.decoderHidden);
    config.decoderLayers = integer("decoder_layers").value_or(config.decoderLayers);
    config.cacheChannelShape
        = detail::metadataIntegers(document, "cache_channel_shape").value_or(config.cacheChannelShape);
    config.cacheTimeShape = detail::metadataIntegers(document, "cache_time_shape").value_or(config.cacheTimeShape);
    config.numPrompts = integer("num_prompts").value_or(config.numPrompts);
    config.defaultPromptId = integer("default_prompt_id").value_or(config.defaultPromptId);
    // The file's dictionary replaces the default rather than merging with it, so an empty object
    // also removes the "auto" entry.
    if (auto prompts = promptDictionaryOf(document)) {
        config.promptDictionary = std::move(*prompts);
    }
    if (auto const tags = detail::metadataIntegers(document, "lang_tag_token_ids")) {
        config.langTagTokenIds = { tags->begin(), tags->end() };
    }
    return config;
}

std::int64_t NemotronMultilingualStreamingConfig::promptId(std::optional<std::string_view> forLanguage) const
{
    if (!forLanguage || forLanguage->empty()) {
        return defaultPromptId;
    }
    auto const known = [&](std::string const& code) -> std::optional<std::int64_t> {
        auto const found = promptDictionary.find(code);
        return found == promptDictionary.end() ? std::nullopt : std::optional(found->second);
    };
    // The code as given comes first, so a dictionary key with an underscore or unusual case still
    // matches exactly.
    std::string code(*forLanguage);
    if (auto const id = known(code)) {
        return *id;
    }
    std::replace(code.begin(), code.end(), '_', '-');
    if (auto const id = known(code)) {
        return *id;
    }
    // The language up to the first "-" after some text (leading ones skipped), the region everything after it.
    auto const start = code.find_first_not_of('-');
    std::vector<std::string> parts;
    if (start != std::string::npos) {
        auto const dash = code.find('-', start);
        parts.push_back(code.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        // A trailing dash adds no region: "en-" has one part and goes straight to the
        // language-only lookup.
        if (dash != std::string::npos && dash + 1 < code.size()) {
            parts.push_back(code.substr(dash + 1));
        }
    }
    if (parts.size() == 2) {
        // "EN_us" has become "EN-us" by now and is looked up as "en-US". Everything after the
        // first dash counts as region, so "zh-Hans-CN" is tried as "zh-HANS-CN" before falling
        // back to "zh".
        if (auto const id = known(asciiCased(parts[0], false) + "-" + asciiCased(parts[1], true))) {
            return *id;
        }
    }
    if (!parts.empty()) {
        if (auto const id = known(asciiCased(parts[0], false))) {
            return *id;
        }
    }
    return defaultPromptId;
}

} // namespace velquor
