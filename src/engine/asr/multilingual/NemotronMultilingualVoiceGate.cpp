/*
 * Measures how loud a chunk is and lets the first quiet chunks of a run through before skipping
 * the rest. Its two numbers come from environment variables, are parsed strictly with a fallback
 * for unusable text, and sit in one mutex-guarded cache shared by later calls. A gate holds its
 * own copy of the settings plus a run counter, so replacing the cached settings reaches only gates
 * built from them afterwards.
 */
#include "engine/asr/multilingual/NemotronMultilingualVoiceGate.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace velquor {
namespace {

std::optional<std::string> gateSetting(char const* name)
{
    auto const* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::mutex settingsMutex;
std::optional<NemotronMultilingualVoiceGate::Settings> cachedSettings;

} // namespace

float NemotronMultilingualVoiceGate::parseThreshold(std::optional<std::string> const& value)
{
    if (!value || value->empty() || std::isspace(static_cast<unsigned char>(value->front())) != 0) {
        return 0;
    }
    // Decimal forms only: hexadecimal literals, "inf" and "nan" are no threshold a person writes.
    auto const* begin = value->data();
    auto const* end = begin + value->size();
    // std::from_chars takes no leading plus, so it is stepped over here; "+-0.5" then fails the
    // digit-or-point test below.
    if (*begin == '+') {
        ++begin;
    }
    if (begin == end || (std::isdigit(static_cast<unsigned char>(*begin)) == 0 && *begin != '.')) {
        return 0;
    }
    float parsed = 0;
    auto const [stop, error] = std::from_chars(begin, end, parsed, std::chars_format::general);
    // "0.01x" parses as 0.01 but stops at the x, so it gives 0 like "1", which the open range
    // shuts out.
    if (error != std::errc {} || stop != end || !(parsed > 0 && parsed < 1)) {
        return 0;
    }
    return parsed;
}

std::int64_t NemotronMultilingualVoiceGate::parseHangover(std::optional<std::string> const& value)
{
    if (!value || value->empty()) {
        return 2;
    }
    auto const* begin = value->data();
    auto const* end = begin + value->size();
    if (*begin == '+') {
        ++begin;
        if (begin != end && *begin == '-') {
            return 2;
        }
    }
    std::int64_t parsed = 0;
    auto const [stop, error] = std::from_chars(begin, end, parsed);
    // "+3" gives 3, while "0", "-4", "2.5" and an overflowing number give 2.
    return error == std::errc {} && stop == end && parsed > 0 ? parsed : 2;
}

NemotronMultilingualVoiceGate::Settings NemotronMultilingualVoiceGate::processSettings()
{
    // Held across the environment read, so concurrent first callers settle on one value.
    std::lock_guard lock(settingsMutex);
    if (!cachedSettings) {
        cachedSettings = Settings { parseThreshold(gateSetting("VELQUOR_VAD_RMS_THRESHOLD")),
            parseHangover(gateSetting("VELQUOR_VAD_HANGOVER_CHUNKS")) };
    }
    return *cachedSettings;
}

void NemotronMultilingualVoiceGate::setProcessSettingsForTesting(std::optional<Settings> settings)
{
    std::lock_guard lock(settingsMutex);
    cachedSettings = settings;
}

bool NemotronMultilingualVoiceGate::isQuiet(std::span<float const> samples, float threshold)
{
    if (samples.empty()) {
        return true;
    }
    double sum = 0;
    for (auto const sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    auto const rms = static_cast<float>(std::sqrt(sum / static_cast<double>(samples.size())));
    return rms < threshold;
}

bool NemotronMultilingualVoiceGate::skips(std::span<float const> samples)
{
    if (!(settings_.threshold > 0)) {
        return false;
    }
    if (!isQuiet(samples, settings_.threshold)) {
        consecutiveLow_ = 0;
        return false;
    }
    // With hangoverChunks 2, quiet, quiet, loud, quiet answers false, true, false, false.
    ++consecutiveLow_;
    return consecutiveLow_ >= settings_.hangoverChunks;
}

} // namespace velquor
