/*
 * Converts between Date and JSON, either as a number of seconds or as ISO 8601 text. The field
 * readers look the key up with findField, settle absence and null themselves, then run decodeDate
 * inside atKey so that its errors carry the key in their path.
 */
#include "platform/json/JsonDates.hpp"

#include <string>

namespace lumora::json {

Date decodeDate(Json const& value, DateEncoding encoding)
{
    if (encoding == DateEncoding::referenceSeconds) {
        if (!value.is_number()) {
            throw JsonDecodeError::typeMismatch("nombre", value);
        }
        auto const date = text::dateFromReferenceSeconds(value.get<double>());
        if (!date) {
            throw JsonDecodeError::dataCorrupted("Date hors limites : " + value.dump());
        }
        return *date;
    }
    // Both ISO encodings are read alike; the fractional variant matters only when writing.
    if (!value.is_string()) {
        throw JsonDecodeError::typeMismatch("chaîne", value);
    }
    auto const& written = value.get_ref<std::string const&>();
    auto const date = text::parseISO8601(written);
    if (!date) {
        throw JsonDecodeError::dataCorrupted("Horodatage ISO8601 illisible : " + written);
    }
    return *date;
}

Json encodeDate(Date date, DateEncoding encoding)
{
    switch (encoding) {
    case DateEncoding::referenceSeconds:
        return text::secondsSinceReferenceDate(date);
    case DateEncoding::iso8601:
        return text::formatISO8601(date, false);
    case DateEncoding::iso8601WithFractionalSeconds:
        return text::formatISO8601(date, true);
    }
    return nullptr;
}

Date requiredDate(Json const& object, std::string_view key, DateEncoding encoding)
{
    auto const* value = detail::findField(object, key);
    // Thrown outside atKey because keyNotFound already puts the key in the path; inside, it would
    // appear twice, as in "createdAt.createdAt".
    if (value == nullptr) {
        throw JsonDecodeError::keyNotFound(key);
    }
    return detail::atKey(key, [&] {
        // valueNotFound sets no path of its own, so the null check sits inside atKey.
        if (value->is_null()) {
            throw JsonDecodeError::valueNotFound("date");
        }
        return decodeDate(*value, encoding);
    });
}

std::optional<Date> optionalDate(Json const& object, std::string_view key, DateEncoding encoding)
{
    auto const* value = detail::findField(object, key);
    if (value == nullptr || value->is_null()) {
        return std::nullopt;
    }
    return detail::atKey(key, [&] { return decodeDate(*value, encoding); });
}

} // namespace lumora::json
