/*
 * Cleans the text of terms and aliases and converts the vocabulary document between JSON and its
 * config struct. `sanitizeTermText` first removes blanks other than the plain space if the text
 * holds a control or format character, then tests what is left and collects warnings without
 * changing it further. The JSON functions hand each term to the term type's own serializer and
 * leave defaults to the loader, so an absent value stays absent in both directions.
 */
#include "engine/vocabulary/CustomVocabularyContext.hpp"

#include "platform/json/JsonFields.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "platform/text/TextFolding.hpp"

namespace velquor {
namespace {

bool isLineBreak(char32_t scalar)
{
    return (scalar >= U'\n' && scalar <= U'\r') || scalar == U'\u0085' || scalar == U'\u2028' || scalar == U'\u2029';
}

// A character breaking a line or holding white space goes, unless it is the plain space.
std::string withoutControlCharacters(std::string_view text)
{
    std::string kept;
    lumora::text::CharacterView const characters(text);
    // The walk goes by user-perceived character, so CR LF is judged once, by its first scalar.
    // Removed characters leave no space behind: "a\tb" becomes "ab".
    for (std::size_t i = 0; i < characters.count(); ++i) {
        auto const character = characters[i];
        auto const first = lumora::text::unicodeScalars(character).front();
        bool const blank = isLineBreak(first) || lumora::text::isWhiteSpaceScalar(first);
        if (!blank || character == " ") {
            kept += character;
        }
    }
    return kept;
}

bool isUsualScalar(char32_t scalar)
{
    return lumora::text::isLetterOrMarkScalar(scalar) || lumora::text::isSpaceSeparatorScalar(scalar) || scalar == U'\t'
        || scalar == U'-' || scalar == U'\'';
}

} // namespace

CustomVocabularyContext::SanitizedText CustomVocabularyContext::sanitizeTermText(std::string_view text)
{
    SanitizedText result { std::string(text), {} };
    auto scalars = lumora::text::unicodeScalars(text);
    // Captures `scalars` by reference, so tests made after it is reassigned below see the cleaned
    // text.
    auto const any = [&](auto&& test) {
        for (auto const scalar : scalars) {
            if (test(scalar)) {
                return true;
            }
        }
        return false;
    };
    if (any(lumora::text::isControlOrFormatScalar)) {
        result.warnings.emplace_back("contains control characters");
        result.text = withoutControlCharacters(text);
        // Decoded again so that the digit and unusual-character tests do not report characters
        // already removed.
        scalars = lumora::text::unicodeScalars(result.text);
    }
    // Compared with the NFC form so that a mere difference in composition does not count as a
    // diacritic. "Café" folds to "Cafe", differs and raises the warning.
    if (lumora::text::foldDiacritics(result.text) != lumora::text::nfc(result.text)) {
        result.warnings.emplace_back("contains diacritics - consider adding ASCII alias");
    }
    if (any(lumora::text::isDecimalDigitScalar)) {
        result.warnings.emplace_back("contains numbers");
    }
    // Digits are not among the usual scalars, so "GPT4" raises this warning as well as the one for
    // numbers.
    if (any([](char32_t scalar) { return !isUsualScalar(scalar); })) {
        result.warnings.emplace_back("contains unusual characters");
    }
    return result;
}

} // namespace velquor

namespace nlohmann {

velquor::CustomVocabularyConfig adl_serializer<velquor::CustomVocabularyConfig>::from_json(json const& json)
{
    using lumora::json::optionalField;
    if (!json.is_object()) {
        throw lumora::json::JsonDecodeError::typeMismatch("objet", json);
    }
    // The values fill the struct by position. Four neighbours share the type optional float, so a
    // swapped pair would compile and silently exchange thresholds.
    return { lumora::json::requiredField<std::vector<velquor::CustomVocabularyTerm>>(json, "terms"),
        optionalField<float>(json, "alpha"), optionalField<float>(json, "minCtcScore"),
        optionalField<float>(json, "minSimilarity"), optionalField<float>(json, "minCombinedConfidence"),
        optionalField<std::int64_t>(json, "minTermLength") };
}

void adl_serializer<velquor::CustomVocabularyConfig>::to_json(
    ordered_json& json, velquor::CustomVocabularyConfig const& config)
{
    json = ordered_json::object();
    auto const write = [&](char const* key, auto const& value) {
        if (value) {
            json[key] = *value;
        }
    };
    write("alpha", config.alpha);
    // Written even when there are no terms, because decoding requires the key.
    json["terms"] = ordered_json::array();
    for (auto const& term : config.terms) {
        json["terms"].push_back(term);
    }
    write("minCtcScore", config.minCtcScore);
    write("minSimilarity", config.minSimilarity);
    write("minCombinedConfidence", config.minCombinedConfidence);
    write("minTermLength", config.minTermLength);
}

} // namespace nlohmann
