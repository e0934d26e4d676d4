/*
 * Reads dates and seconds from meeting JSON and throws a decode error for what it cannot accept.
 * The required date reader reports a missing key and a null separately; the optional one turns
 * both into nullopt, but still throws for a value of the wrong type or form. Value checks run
 * inside atKey with the key being read.
 */
#include "meetings/detail/MeetingJson.hpp"

#include "platform/text/DateFormats.hpp"

#include <cmath>
#include <string>

namespace lumora::detail {

Date decodeMeetingDate(json::Json const& value)
{
    if (!value.is_string()) {
        throw json::JsonDecodeError::typeMismatch("chaîne", value);
    }
    auto const& written = value.get_ref<std::string const&>();
    // The writer never puts a fraction of a second: one there means another writer, whose dates we do not guess.
    auto const date = written.find('.') == std::string::npos ? text::parseISO8601(written) : std::nullopt;
    // Reached by a fraction and by text the parser refuses: "2024-05-01T10:00:00.5Z" fails for its
    // dot without being parsed.
    if (!date) {
        throw json::JsonDecodeError::dataCorrupted("Horodatage ISO8601 illisible : " + written);
    }
    return *date;
}

Date requiredMeetingDate(json::Json const& object, std::string_view key)
{
    auto const* value = json::detail::findField(object, key);
    if (value == nullptr) {
        throw json::JsonDecodeError::keyNotFound(key);
    }
    return json::detail::atKey(key, [&] {
        // Tested here because decodeMeetingDate would report null as a type mismatch.
        if (value->is_null()) {
            throw json::JsonDecodeError::valueNotFound("date");
        }
        return decodeMeetingDate(*value);
    });
}

std::optional<Date> optionalMeetingDate(json::Json const& object, std::string_view key)
{
    auto const* value = json::detail::findField(object, key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    return json::detail::atKey(key, [&] { return decodeMeetingDate(*value); });
}

namespace {

double finiteSeconds(double seconds)
{
    if (!std::isfinite(seconds)) {
        throw json::JsonDecodeError::dataCorrupted("Nombre hors limites");
    }
    return seconds;
}

} // namespace

double requiredSeconds(json::Json const& object, std::string_view key)
{
    auto const seconds = json::requiredField<double>(object, key);
    // The field is read before this check, so a missing key is reported by requiredField and never
    // reaches it.
    return json::detail::atKey(key, [&] { return finiteSeconds(seconds); });
}

std::optional<double> optionalSeconds(json::Json const& object, std::string_view key)
{
    auto const seconds = json::optionalField<double>(object, key);
    if (!seconds) {
        return std::nullopt;
    }
    return json::detail::atKey(key, [&] { return finiteSeconds(*seconds); });
}

} // namespace lumora::detail
