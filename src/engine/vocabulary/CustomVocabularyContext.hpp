#pragma once

#include "engine/vocabulary/ContextBiasingConstants.hpp"
#include "engine/vocabulary/CtcModels.hpp"
#include "engine/vocabulary/CustomVocabularyTerm.hpp"

#include "runtime/Task.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velquor {

// A loaded custom vocabulary: its terms in file order and the thresholds its users read. A plain value; the loaders
// keep no state and may run from any thread.
struct CustomVocabularyContext {
    std::vector<CustomVocabularyTerm> terms;
    float alpha = ContextBiasingConstants::defaultAlpha;
    float minCtcScore = ContextBiasingConstants::defaultMinVocabCtcScore;
    float minSimilarity = ContextBiasingConstants::defaultMinSimilarity;
    float minCombinedConfidence = ContextBiasingConstants::defaultMinCombinedConfidence;
    std::int64_t minTermLength = 3; // characters

    // A term or alias text cleaned of control characters, with the warnings it raised, in order.
    struct SanitizedText {
        std::string text;
        std::vector<std::string> warnings;
    };

    // Reads the JSON form. Throws lumora::files::FileError when the file cannot be read and
    // lumora::json::JsonDecodeError (naming the key) when it is no vocabulary document. Warnings are logged.
    static CustomVocabularyContext load(std::filesystem::path const& file);
    // Reads the simple text form: one term a line, "text: alias, alias", "#" comments. Throws
    // lumora::files::FileError, and lumora::text::TextError (invalidUtf8) when the file is not UTF-8.
    static CustomVocabularyContext loadFromSimpleFormat(std::filesystem::path const& file);
    // The JSON form when the first byte after a byte-order mark and blanks is "{", else the simple form.
    static CustomVocabularyContext loadDetectingFormat(std::filesystem::path const& file);

    struct LoadedWithCtcTokens;
    // Makes sure the variant's CTC models are on disk and loaded, loads the vocabulary in whichever form `path` has,
    // and gives every term the CTC tokenizer's ids of its text (ids the file gave are dropped; a term without ids is
    // left out). Each step's error ends the call unchanged.
    static lumora::Task<LoadedWithCtcTokens> loadWithCtcTokens(
        std::string path, CtcModelVariant ctcVariant, BundleHub hub = BundleHub::standard());

    // Control and format characters removed (a white-space character kept only when it is a plain space); the text
    // is otherwise unchanged and only described by the warnings.
    static SanitizedText sanitizeTermText(std::string_view text);
};

struct CustomVocabularyContext::LoadedWithCtcTokens {
    CustomVocabularyContext vocab;
    CtcModels models;
};

// The JSON document: "terms" and the optional vocabulary-wide values.
struct CustomVocabularyConfig {
    std::vector<CustomVocabularyTerm> terms;
    std::optional<float> alpha;
    std::optional<float> minCtcScore;
    std::optional<float> minSimilarity;
    std::optional<float> minCombinedConfidence;
    std::optional<std::int64_t> minTermLength;
};

} // namespace velquor

namespace nlohmann {

// "terms" is required and the document must be an object; encoding writes the values present in field order.
template <>
struct adl_serializer<velquor::CustomVocabularyConfig> {
    static velquor::CustomVocabularyConfig from_json(json const& json);
    static void to_json(ordered_json& json, velquor::CustomVocabularyConfig const& config);
};

} // namespace nlohmann
