/*
 * Formats dates for display with an ICU formatter built once, either from a pair of styles or from
 * a skeleton. Both factories resolve the time zone, build the formatter, hand it the zone and
 * store it in the state that format reads later. Requests that ICU cannot meet throw while the
 * formatter is being created.
 */
#include "platform/text/LocalizedDateFormatter.hpp"

#include <utility>

#include <unicode/datefmt.h>

#include "platform/text/TextError.hpp"
#include "platform/text/detail/Icu.hpp"
#include "platform/text/detail/TimeZones.hpp"

namespace lumora::text {

namespace {

icu::DateFormat::EStyle icuStyle(DateStyle style)
{
    switch (style) {
    case DateStyle::none:
        return icu::DateFormat::kNone;
    case DateStyle::shortStyle:
        return icu::DateFormat::kShort;
    case DateStyle::mediumStyle:
        return icu::DateFormat::kMedium;
    case DateStyle::longStyle:
        return icu::DateFormat::kLong;
    case DateStyle::fullStyle:
        return icu::DateFormat::kFull;
    }
    // Reached only by a value outside the enumerators, which is treated as not shown.
    return icu::DateFormat::kNone;
}

} // namespace

// Defined here so that the header needs no ICU types.
struct LocalizedDateFormatter::State {
    std::unique_ptr<icu::DateFormat> formatter; // null when both styles are none
};

LocalizedDateFormatter LocalizedDateFormatter::create(
    std::string_view localeId, DateStyle dateStyle, DateStyle timeStyle, std::string_view timeZoneId)
{
    // Resolved before the styles are looked at, so an unknown zone throws even when both styles
    // are none.
    auto zone = detail::makeTimeZone(timeZoneId);
    auto state = std::make_unique<State>();
    if (dateStyle != DateStyle::none || timeStyle != DateStyle::none) {
        state->formatter.reset(icu::DateFormat::createDateTimeInstance(
            icuStyle(dateStyle), icuStyle(timeStyle), detail::makeLocale(localeId)));
        // This ICU factory takes no status and reports failure by a null pointer.
        if (!state->formatter) {
            throw TextError(TextError::Kind::icuFailure, "format de date localisé", std::string(localeId));
        }
        // The formatter takes ownership of the zone, hence the release.
        state->formatter->adoptTimeZone(zone.release());
    }
    return LocalizedDateFormatter(std::move(state));
}

LocalizedDateFormatter LocalizedDateFormatter::createFromSkeleton(
    std::string_view localeId, std::string_view skeleton, std::string_view timeZoneId)
{
    auto zone = detail::makeTimeZone(timeZoneId);
    auto state = std::make_unique<State>();
    UErrorCode status = U_ZERO_ERROR;
    // The skeleton's length is passed along because a view need not end in a null.
    state->formatter.reset(icu::DateFormat::createInstanceForSkeleton(
        icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<std::int32_t>(skeleton.size()))),
        detail::makeLocale(localeId), status));
    if (U_FAILURE(status) || !state->formatter) {
        // The error carries the skeleton here, where create gives the locale.
        throw TextError(TextError::Kind::icuFailure, "format de date localisé", std::string(skeleton));
    }
    state->formatter->adoptTimeZone(zone.release());
    return LocalizedDateFormatter(std::move(state));
}

LocalizedDateFormatter::LocalizedDateFormatter(std::unique_ptr<State> state)
    : state_(std::move(state))
{
}

// The moves and the destructor are defaulted here because unique_ptr must see the complete State
// to delete it. A formatter that was moved from has no state: it may be assigned to or destroyed,
// but format would dereference null.
LocalizedDateFormatter::LocalizedDateFormatter(LocalizedDateFormatter&&) noexcept = default;
LocalizedDateFormatter& LocalizedDateFormatter::operator=(LocalizedDateFormatter&&) noexcept = default;
LocalizedDateFormatter::~LocalizedDateFormatter() = default;

std::string LocalizedDateFormatter::format(Date date) const
{
    if (!state_->formatter) {
        return {};
    }
    icu::UnicodeString result;
    state_->formatter->format(detail::toUDate(date), result);
    return detail::toUtf8(result);
}

} // namespace lumora::text
