#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velquor {

// One term of a custom vocabulary: its written form, an optional weight, other forms and token ids. A plain value;
// `minSimilarity` is always within [0, 1] and `textLowercased` always follows `text`.
class CustomVocabularyTerm {
public:
    // `minSimilarity` is clamped into [0, 1] (NaN gives 0); the weight is kept as given.
    explicit CustomVocabularyTerm(std::string text, std::optional<float> weight = std::nullopt,
        std::optional<std::vector<std::string>> aliases = std::nullopt,
        std::optional<std::vector<std::int64_t>> tokenIds = std::nullopt,
        std::optional<std::vector<std::int64_t>> ctcTokenIds = std::nullopt,
        std::optional<float> minSimilarity = std::nullopt);

    std::string const& text() const { return text_; }
    std::optional<float> const& weight() const { return weight_; }
    std::optional<std::vector<std::string>> const& aliases() const { return aliases_; }
    std::optional<std::vector<std::int64_t>> const& tokenIds() const { return tokenIds_; }
    std::optional<std::vector<std::int64_t>> const& ctcTokenIds() const { return ctcTokenIds_; }
    std::optional<float> const& minSimilarity() const { return minSimilarity_; }
    // `text` lower-cased without locale rules.
    std::string const& textLowercased() const { return textLowercased_; }

    bool operator==(CustomVocabularyTerm const&) const = default;

private:
    std::string text_;
    std::optional<float> weight_;
    std::optional<std::vector<std::string>> aliases_;
    std::optional<std::vector<std::int64_t>> tokenIds_;
    std::optional<std::vector<std::int64_t>> ctcTokenIds_;
    std::optional<float> minSimilarity_;
    std::string textLowercased_;
};

} // namespace velquor

namespace nlohmann {

// Decoding requires "text", counts null as absent and fails on a value of the wrong type, throwing
// lumora::json::JsonDecodeError naming the key; terms are built through their constructor, so the invariants hold.
// Encoding writes "text" and each value present, in field order, never a null.
template <>
struct adl_serializer<velquor::CustomVocabularyTerm> {
    static velquor::CustomVocabularyTerm from_json(json const& json);
    static void to_json(ordered_json& json, velquor::CustomVocabularyTerm const& term);
};

} // namespace nlohmann
