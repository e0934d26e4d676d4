/*
 * Converts feed entries to and from JSON and decides which entry links may be opened. Reading
 * rejects unusable dates and unparseable addresses but accepts a parseable address of another
 * scheme; openableURL applies the https rule separately.
 */
#include "account/Announcement.hpp"

#include "account/detail/URLParts.hpp"
#include "platform/json/JsonFields.hpp"

#include <chrono>
#include <cmath>

namespace lumora {
std::optional<std::string> Announcement::openableURL() const
{
    if (!url) {
        return std::nullopt;
    }
    auto parts = detail::URLParts::parse(*url);
    // The scheme is lowercased before the comparison, so "HTTPS" passes like "https"; a missing or
    // empty host gives nothing.
    if (!parts || !parts->scheme || detail::asciiLowercased(*parts->scheme) != "https" || !parts->host
        || parts->host->empty()) {
        return std::nullopt;
    }
    return url;
}

void from_json(nlohmann::json const& json, Announcement& announcement)
{
    announcement.id = json::requiredField<std::string>(json, "id");
    announcement.title = json::requiredField<std::string>(json, "title");
    announcement.body = json::requiredField<std::string>(json, "body");
    auto const seconds = json::requiredField<double>(json, "date");
    // Checked before the cast, so no NaN, infinity or value beyond 1e12 seconds either way reaches
    // the date; exactly 1e12 still passes.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e12) {
        throw json::JsonDecodeError::dataCorrupted("date hors limites");
    }
    announcement.date = Date {} + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
    announcement.url = json::optionalField<std::string>(json, "url");
    // An empty string is refused by its own test, whatever the parser makes of it; an unset
    // address skips the check.
    if (announcement.url && (!detail::URLParts::parse(*announcement.url) || announcement.url->empty())) {
        throw json::JsonDecodeError::dataCorrupted("url illisible");
    }
}

void to_json(nlohmann::json& json, Announcement const& announcement)
{
    json = { { "id", announcement.id }, { "title", announcement.title }, { "body", announcement.body },
        { "date", std::chrono::duration<double>(announcement.date.time_since_epoch()).count() } };
    if (announcement.url) {
        json["url"] = *announcement.url;
    }
}

} // namespace lumora
