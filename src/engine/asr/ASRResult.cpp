/*
 * Derives figures and rescored copies from a transcription result and converts results and token
 * timings to and from JSON. Nested lists and metrics are converted by nlohmann::json through the
 * to_json and from_json functions of their own types. Both readers build a local value and assign
 * it last, so a failed read leaves the target unchanged.
 */
#include "engine/asr/ASRResult.hpp"

#include "engine/asr/detail/JsonNumbers.hpp"

#include <nlohmann/json.hpp>

namespace velquor {
namespace {

// The caller has to name Value, as it appears only in the return type. Absence is forgiven but a
// wrong type is not: a number under "ctcAppliedTerms" makes get throw.
template <typename Value>
std::optional<Value> optionalField(nlohmann::json const& json, char const* key)
{
    auto const found = json.find(key);
    if (found == json.end() || found->is_null()) {
        return std::nullopt;
    }
    return found->get<Value>();
}

} // namespace

// Ten seconds of audio processed in two give 5. With a processing time of zero, a positive
// duration gives infinity and a zero duration NaN.
float ASRResult::rtfx() const { return static_cast<float>(duration) / static_cast<float>(processingTime); }

ASRResult ASRResult::withRescoring(std::string newText, std::optional<std::vector<std::string>> detected,
    std::optional<std::vector<std::string>> applied) const
{
    // Confidence, times and metrics carry over with the copy. The term lists are replaced even by
    // nullopt, so passing none clears earlier ones.
    ASRResult copy = *this;
    copy.text = std::move(newText);
    copy.ctcDetectedTerms = std::move(detected);
    copy.ctcAppliedTerms = std::move(applied);
    return copy;
}

void to_json(nlohmann::json& json, TokenTiming const& timing)
{
    json = nlohmann::json { { "token", timing.token }, { "tokenId", timing.tokenId }, { "startTime", timing.startTime },
        { "endTime", timing.endTime }, { "confidence", detail::jsonNumber(timing.confidence) } };
}

void from_json(nlohmann::json const& json, TokenTiming& timing)
{
    TokenTiming read;
    read.token = json.at("token").get<std::string>();
    read.tokenId = detail::requiredNumber<std::int64_t>(json, "tokenId");
    read.startTime = detail::requiredNumber<double>(json, "startTime");
    read.endTime = detail::requiredNumber<double>(json, "endTime");
    read.confidence = detail::requiredNumber<float>(json, "confidence");
    timing = std::move(read);
}

void to_json(nlohmann::json& json, ASRResult const& result)
{
    json = nlohmann::json { { "text", result.text }, { "confidence", detail::jsonNumber(result.confidence) },
        { "duration", result.duration }, { "processingTime", result.processingTime } };
    if (result.tokenTimings) {
        // A present but empty list is written as [], which keeps it distinct from an absent one
        // when read back.
        json["tokenTimings"] = *result.tokenTimings;
    }
    if (result.performanceMetrics) {
        json["performanceMetrics"] = *result.performanceMetrics;
    }
    if (result.ctcDetectedTerms) {
        json["ctcDetectedTerms"] = *result.ctcDetectedTerms;
    }
    if (result.ctcAppliedTerms) {
        json["ctcAppliedTerms"] = *result.ctcAppliedTerms;
    }
}

void from_json(nlohmann::json const& json, ASRResult& result)
{
    ASRResult read;
    read.text = json.at("text").get<std::string>();
    read.confidence = detail::requiredNumber<float>(json, "confidence");
    read.duration = detail::requiredNumber<double>(json, "duration");
    read.processingTime = detail::requiredNumber<double>(json, "processingTime");
    // Each element goes through the TokenTiming reader, so one malformed token rejects the whole
    // result.
    read.tokenTimings = optionalField<std::vector<TokenTiming>>(json, "tokenTimings");
    read.performanceMetrics = optionalField<ASRPerformanceMetrics>(json, "performanceMetrics");
    read.ctcDetectedTerms = optionalField<std::vector<std::string>>(json, "ctcDetectedTerms");
    read.ctcAppliedTerms = optionalField<std::vector<std::string>>(json, "ctcAppliedTerms");
    result = std::move(read);
}

} // namespace velquor
