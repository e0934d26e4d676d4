/*
 * Converts the audio retention setting to its stored string, its expiry window, its settings label
 * and JSON. The stored string is the one form that is read back, by searching the header's list of
 * values, so an enumerator missing from that list could be written but not read.
 */
#include "audio/DictationAudioRetention.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "platform/json/JsonDecodeError.hpp"

#include <nlohmann/json.hpp>

namespace lumora {

std::string_view rawValue(DictationAudioRetention retention)
{
    switch (retention) {
    case DictationAudioRetention::never:
        return "never";
    case DictationAudioRetention::twentyFourHours:
        return "twentyFourHours";
    case DictationAudioRetention::sevenDays:
        return "sevenDays";
    case DictationAudioRetention::thirtyDays:
        return "thirtyDays";
    case DictationAudioRetention::forever:
        return "forever";
    }
    // A value outside the enumerators ends here and is written as "never".
    return "never";
}

std::optional<DictationAudioRetention> dictationAudioRetention(std::string_view raw)
{
    for (auto const retention : allDictationAudioRetentions) {
        if (rawValue(retention) == raw) {
            return retention;
        }
    }
    return std::nullopt;
}

std::optional<std::chrono::seconds> retentionWindow(DictationAudioRetention retention)
{
    switch (retention) {
    case DictationAudioRetention::twentyFourHours:
        // This is 24 × 3,600 seconds; the longer windows are 7 and 30 times as much, 604,800 and
        // 2,592,000.
        return std::chrono::seconds(86'400);
    case DictationAudioRetention::sevenDays:
        return std::chrono::seconds(604'800);
    case DictationAudioRetention::thirtyDays:
        return std::chrono::seconds(2'592'000);
    case DictationAudioRetention::never:
    case DictationAudioRetention::forever:
        // These two opposite settings both give nothing, so a caller must check the enumerator to
        // tell them apart.
        return std::nullopt;
    }
    return std::nullopt;
}

std::string title(DictationAudioRetention retention)
{
    switch (retention) {
    case DictationAudioRetention::never:
        return localizedText("settings.dictationAudio.never", uiLanguageCode());
    case DictationAudioRetention::twentyFourHours:
        return localizedText("settings.dictationAudio.twentyFourHours", uiLanguageCode());
    case DictationAudioRetention::sevenDays:
        return localizedText("settings.dictationAudio.sevenDays", uiLanguageCode());
    case DictationAudioRetention::thirtyDays:
        return localizedText("settings.dictationAudio.thirtyDays", uiLanguageCode());
    case DictationAudioRetention::forever:
        return localizedText("settings.dictationAudio.forever", uiLanguageCode());
    }
    return {};
}

void to_json(nlohmann::json& json, DictationAudioRetention retention) { json = std::string(rawValue(retention)); }

void from_json(nlohmann::json const& json, DictationAudioRetention& retention)
{
    // Checked first so that a number or null is reported as this project's decode error, not as
    // the JSON library's own type exception.
    if (!json.is_string()) {
        throw json::JsonDecodeError::typeMismatch("String", json);
    }
    auto const raw = json.get<std::string>();
    auto const decoded = dictationAudioRetention(raw);
    // There is no fallback: "sevendays" is refused because the match is exact, and `retention`
    // keeps its former value since it is assigned last.
    if (!decoded) {
        throw json::JsonDecodeError::dataCorrupted(
            "Cannot initialize DictationAudioRetention from invalid String value " + raw);
    }
    retention = *decoded;
}

} // namespace lumora
