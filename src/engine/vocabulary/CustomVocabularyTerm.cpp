/*
 * Builds vocabulary terms and converts them to and from JSON. Decoding goes through the
 * constructor, which bounds the minimum similarity and derives the lower-cased text, so a term
 * from a file obeys the same rules as one made in code. Encoding reads the stored values back and
 * leaves out the absent ones.
 */
#include "engine/vocabulary/CustomVocabularyTerm.hpp"

#include "platform/json/JsonFields.hpp"
#include "platform/text/TextFolding.hpp"

#include <cmath>

namespace velquor {
namespace {

std::optional<float> clamped(std::optional<float> value)
{
    if (!value) {
        return std::nullopt;
    }
    // NaN needs its own test: comparisons with it are false, so it would otherwise reach the last
    // line and be returned unchanged.
    if (std::isnan(*value) || *value < 0.0f) {
        return 0.0f;
    }
    return *value > 1.0f ? 1.0f : *value;
}

} // namespace

// The lower-cased text is made from the member `text_`, not from the parameter, which has been
// moved from by then. This relies on `text_` being declared before `textLowercased_`, since
// members are initialised in declaration order.
CustomVocabularyTerm::CustomVocabularyTerm(std::string text, std::optional<float> weight,
    std::optional<std::vector<std::string>> aliases, std::optional<std::vector<std::int64_t>> tokenIds,
    std::optional<std::vector<std::int64_t>> ctcTokenIds, std::optional<float> minSimilarity)
    : text_(std::move(text))
    , weight_(weight)
    , aliases_(std::move(aliases))
    , tokenIds_(std::move(tokenIds))
    , ctcTokenIds_(std::move(ctcTokenIds))
    , minSimilarity_(clamped(minSimilarity))
    , textLowercased_(lumora::text::lowercased(text_))
{
}

} // namespace velquor

namespace nlohmann {

velquor::CustomVocabularyTerm adl_serializer<velquor::CustomVocabularyTerm>::from_json(json const& json)
{
    using lumora::json::optionalField;
    using lumora::json::requiredField;
    if (!json.is_object()) {
        throw lumora::json::JsonDecodeError::typeMismatch("objet", json);
    }
    // `tokenIds` and `ctcTokenIds` have the same type and are told apart only by position, so
    // their order must match the constructor.
    return velquor::CustomVocabularyTerm(requiredField<std::string>(json, "text"), optionalField<float>(json, "weight"),
        optionalField<std::vector<std::string>>(json, "aliases"),
        optionalField<std::vector<std::int64_t>>(json, "tokenIds"),
        optionalField<std::vector<std::int64_t>>(json, "ctcTokenIds"), optionalField<float>(json, "minSimilarity"));
}

void adl_serializer<velquor::CustomVocabularyTerm>::to_json(
    ordered_json& json, velquor::CustomVocabularyTerm const& term)
{
    json = ordered_json::object();
    json["text"] = term.text();
    if (term.weight()) {
        json["weight"] = *term.weight();
    }
    if (term.aliases()) {
        json["aliases"] = *term.aliases();
    }
    if (term.tokenIds()) {
        json["tokenIds"] = *term.tokenIds();
    }
    if (term.ctcTokenIds()) {
        json["ctcTokenIds"] = *term.ctcTokenIds();
    }
    // This is the clamped value, so a document that gave 1.7 is written back with 1.
    if (term.minSimilarity()) {
        json["minSimilarity"] = *term.minSimilarity();
    }
}

} // namespace nlohmann
