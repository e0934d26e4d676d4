/*
 * Converts transcripts and their quality ratings to and from JSON, and derives from a transcript
 * whether it failed and how its final text differs from the raw one. Raw text that is missing,
 * blank or equal to the final text once both are trimmed counts as no edit. Otherwise WordDiff
 * yields the segments, and the word counts are taken from those segments.
 */
#include "app/Transcript.hpp"

#include "platform/json/JsonDates.hpp"
#include "platform/text/TextFolding.hpp"
#include "text/WordDiff.hpp"

namespace lumora {

using json::DateEncoding;

std::string_view rawValue(QualityRating rating) { return rating == QualityRating::zeroEdit ? "zeroEdit" : "edited"; }

std::optional<QualityRating> qualityRatingFromRaw(std::string_view raw)
{
    if (raw == "zeroEdit") {
        return QualityRating::zeroEdit;
    }
    if (raw == "edited") {
        return QualityRating::edited;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, QualityRating rating) { json = std::string(rawValue(rating)); }

void from_json(nlohmann::json const& json, QualityRating& rating)
{
    auto const raw = json::decodeValue<std::string>(json);
    auto const value = qualityRatingFromRaw(raw);
    // An unknown string fails the read and leaves rating as it was.
    if (!value) {
        throw json::JsonDecodeError::dataCorrupted("Évaluation inconnue : " + raw);
    }
    rating = *value;
}

// An absent insertionResult equals neither string, so such a transcript does not count as failed.
bool Transcript::isFailure() const { return insertionResult == "recognition_failed" || insertionResult == "failed"; }

bool Transcript::hasEditedRawText() const
{
    if (!rawText) {
        return false;
    }
    // With rawText " Bonjour\n" and text "Bonjour", both sides trim to "Bonjour" and the answer is
    // false; "euh Bonjour" against "Bonjour" gives true.
    auto const raw = text::trimmingWhitespaceAndNewlines(*rawText);
    return !raw.empty() && raw != text::trimmingWhitespaceAndNewlines(text);
}

std::vector<TextDiffSegment> Transcript::aiEditSegments() const
{
    if (!rawText) {
        return {};
    }
    auto const raw = text::trimmingWhitespaceAndNewlines(*rawText);
    // The negated test of hasEditedRawText. The two have to stay in step, or a transcript could be
    // reported as edited and yet have no segments.
    if (raw.empty() || raw == text::trimmingWhitespaceAndNewlines(text)) {
        return {};
    }
    // The diff gets both texts untrimmed; trimming serves the comparison above.
    return WordDiff::segments(*rawText, text);
}

std::pair<std::int64_t, std::int64_t> Transcript::aiEditWordCounts() const
{
    // Runs the diff anew on each call, as nothing is cached; without an edit the counts are taken
    // from an empty list.
    return WordDiff::changedWordCounts(aiEditSegments());
}

void to_json(nlohmann::json& json, Transcript const& transcript)
{
    json = nlohmann::json::object();
    json["id"] = transcript.id;
    json["date"] = json::encodeDate(transcript.date, DateEncoding::referenceSeconds);
    json["text"] = transcript.text;
    json::encodeIfPresent(json, "rawText", transcript.rawText);
    json::encodeIfPresent(json, "duration", transcript.duration);
    json::encodeIfPresent(json, "targetApplication", transcript.targetApplication);
    json::encodeIfPresent(json, "insertionResult", transcript.insertionResult);
    json::encodeIfPresent(json, "language", transcript.language);
    json::encodeIfPresent(json, "provider", transcript.provider);
    json::encodeIfPresent(json, "qualityRating", transcript.qualityRating);
    json::encodeIfPresent(json, "isFlagged", transcript.isFlagged);
    json::encodeIfPresent(json, "failureMessage", transcript.failureMessage);
}

void from_json(nlohmann::json const& json, Transcript& transcript)
{
    transcript.id = json::requiredField<UUID>(json, "id");
    transcript.date = json::requiredDate(json, "date", DateEncoding::referenceSeconds);
    transcript.text = json::requiredField<std::string>(json, "text");
    // Optional from here on, so data stored without these keys still loads; making one of them
    // required would refuse it.
    transcript.rawText = json::optionalField<std::string>(json, "rawText");
    transcript.duration = json::optionalField<std::int64_t>(json, "duration");
    transcript.targetApplication = json::optionalField<FocusedApplication>(json, "targetApplication");
    transcript.insertionResult = json::optionalField<std::string>(json, "insertionResult");
    transcript.language = json::optionalField<std::string>(json, "language");
    transcript.provider = json::optionalField<std::string>(json, "provider");
    transcript.qualityRating = json::optionalField<QualityRating>(json, "qualityRating");
    transcript.isFlagged = json::optionalField<bool>(json, "isFlagged");
    transcript.failureMessage = json::optionalField<std::string>(json, "failureMessage");
}

} // namespace lumora
