/*
 * Reads tuning values from the process environment, falling back to a built-in default when a
 * variable is unset or does not parse as a whole. The typed readers share one lookup and differ
 * only in how strictly they parse. The size tiers at the end depend on the argument alone.
 */
#include "engine/vocabulary/ContextBiasingConstants.hpp"

#include "engine/foundation/TokenIds.hpp"

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <optional>
#include <string>
#include <string_view>

namespace velquor {
namespace {

// Keeps unset apart from set-but-empty. The view points into the environment itself, so it must be
// used before that variable changes.
std::optional<std::string_view> environmentValue(char const* name)
{
    char const* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string_view(value);
}

// Integers follow the rule of token-id keys: a sign, digits, nothing else, within 64 bits.
std::int64_t integerFrom(char const* name, std::int64_t fallback)
{
    auto const value = environmentValue(name);
    if (!value) {
        return fallback;
    }
    return tokenIdOf(*value).value_or(fallback);
}

float floatFrom(char const* name, float fallback)
{
    auto const value = environmentValue(name);
    // `strtof_l` would skip leading blanks by itself, so they are refused here. An empty value
    // needs the same early exit: parsing would stop at its end, pass the check below and return 0
    // instead of the fallback.
    if (!value || value->empty() || std::string_view(" \t\n\v\f\r").find(value->front()) != std::string_view::npos) {
        return fallback;
    }
    // The C locale, whatever the process has set: a French locale would read "1,5" and refuse "1.5".
    static locale_t const cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale == static_cast<locale_t>(nullptr)) {
        return fallback;
    }
    std::string const text(*value);
    char* end = nullptr;
    float const parsed = strtof_l(text.c_str(), &end, cLocale);
    // Parsing must consume the whole text: "1.5x" stops at the x and gives the fallback.
    if (end != text.c_str() + text.size()) {
        return fallback;
    }
    return parsed;
}

bool booleanFrom(char const* name, bool fallback)
{
    auto const value = environmentValue(name);
    if (!value) {
        return fallback;
    }
    std::string lower(*value);
    // Only ASCII letters are folded, so the result does not depend on the process locale.
    for (auto& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (lower == "1" || lower == "true" || lower == "yes" || lower == "on") {
        return true;
    }
    if (lower == "0" || lower == "false" || lower == "no" || lower == "off") {
        return false;
    }
    return fallback;
}

} // namespace

std::int64_t ContextBiasingConstants::defaultShortTermCbwTaperPivot()
{
    return integerFrom("MIRLO_CBW_TAPER_PIVOT", 1);
}

float ContextBiasingConstants::defaultShortTermCbwTaperExponent() { return floatFrom("MIRLO_CBW_TAPER_EXP", 2.0f); }

float ContextBiasingConstants::defaultSpotterRescueMinSimilarity() { return floatFrom("MIRLO_SPOTTER_MIN_SIM", 0.0f); }

float ContextBiasingConstants::defaultSpotterRescueMultiWordMinSimilarity()
{
    return floatFrom("MIRLO_SPOTTER_MIN_SIM_MULTI", 0.0f);
}

bool ContextBiasingConstants::defaultSpotterRescueEnabled() { return booleanFrom("MIRLO_SPOTTER_RESCUE", true); }

VocabSizeConfig ContextBiasingConstants::rescorerConfig(std::int64_t vocabSize)
{
    constexpr float weight = 4.5f;
    // The larger threshold is tested first, since 101 exceeds both. The comparisons are strict, so
    // 10 and 100 stay in the lower tier.
    if (vocabSize > extraLargeVocabThreshold) {
        return { 0.60f, weight };
    }
    if (vocabSize > largeVocabThreshold) {
        return { 0.55f, weight };
    }
    return { 0.50f, weight };
}

} // namespace velquor
