#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"
#include "system/FocusedApplication.hpp"

namespace lumora {

struct TextDiffSegment;

// The follow-up rating of a history entry.
enum class QualityRating { zeroEdit, edited };

std::string_view rawValue(QualityRating rating);
std::optional<QualityRating> qualityRatingFromRaw(std::string_view raw);
// JSON: the raw value; any other string fails the read.
void to_json(nlohmann::json& json, QualityRating rating);
void from_json(nlohmann::json const& json, QualityRating& rating);

// One dictation history entry. JSON keys are the field names; dates are seconds since 2001.
struct Transcript {
    UUID id;
    Date date;
    std::string text;
    std::optional<std::string> rawText;
    std::optional<std::int64_t> duration; // seconds
    std::optional<FocusedApplication> targetApplication;
    std::optional<std::string> insertionResult;
    std::optional<std::string> language;
    std::optional<std::string> provider;
    std::optional<QualityRating> qualityRating;
    std::optional<bool> isFlagged;
    std::optional<std::string> failureMessage;

    // "recognition_failed" or "failed", compared exactly.
    bool isFailure() const;
    // A non-blank raw text that differs from the text once both are trimmed.
    bool hasEditedRawText() const;
    // The word runs from the raw text to the text; none without a raw text or when both agree once trimmed.
    std::vector<TextDiffSegment> aiEditSegments() const;
    // Words inserted, then words removed, over those runs.
    std::pair<std::int64_t, std::int64_t> aiEditWordCounts() const;

    friend bool operator==(Transcript const&, Transcript const&) = default;
};

void to_json(nlohmann::json& json, Transcript const& transcript);
void from_json(nlohmann::json const& json, Transcript& transcript);

} // namespace lumora
