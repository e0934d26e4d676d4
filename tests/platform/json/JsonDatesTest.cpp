/*
 * Checks how dates cross the JSON boundary: reading ISO 8601 strings and seconds counted from a
 * reference date, the errors for unreadable values, and writing dates back. Decoding is tried on a
 * bare value and on a field of an object, where absent and null matter too. Most expectations
 * build on one shared instant, so reading and writing are held to the same moment.
 */
#include "platform/json/JsonDates.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json/JsonDocument.hpp"

namespace lumora::json {
namespace {

using namespace std::chrono_literals;

Date const mayFirst = Date(1714566896s); // 2024-05-01T12:34:56Z

TEST(JsonDates, IsoStringsInEitherPrecisionAndAnyOffsetDecode)
{
    struct Case {
        char const* text;
        Date expected;
    };
    std::vector<Case> const cases {
        { "2024-05-01T12:34:56.789Z", mayFirst + 789ms },
        { "2024-05-01T12:34:56Z", mayFirst },
        { "2024-05-01T14:34:56+02:00", mayFirst },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // Both encodings must read each text, so the choice between them shows only when writing:
        // iso8601 still keeps .789 here. With an offset, 14:34:56+02:00 means 12:34:56Z.
        EXPECT_EQ(requiredDate(Json { { "at", c.text } }, "at", DateEncoding::iso8601), c.expected);
        EXPECT_EQ(decodeDate(Json(c.text), DateEncoding::iso8601WithFractionalSeconds), c.expected);
    }
}

TEST(JsonDates, UnreadableIsoDateNamesTheString)
{
    try {
        (void)requiredDate(Json { { "created_at", "2024-05-01" } }, "created_at", DateEncoding::iso8601);
        FAIL() << "expected JsonDecodeError";
    } catch (JsonDecodeError const& error) {
        EXPECT_EQ(error.kind(), JsonDecodeError::Kind::dataCorrupted);
        EXPECT_EQ(error.description(), "Horodatage ISO8601 illisible : 2024-05-01");
        EXPECT_EQ(error.path(), "created_at");
    }
    try {
        (void)requiredDate(Json { { "created_at", 1714566896 } }, "created_at", DateEncoding::iso8601);
        FAIL() << "expected JsonDecodeError";
    } catch (JsonDecodeError const& error) {
        EXPECT_EQ(error.kind(), JsonDecodeError::Kind::typeMismatch);
    }
}

TEST(JsonDates, FieldFormsFollowTheAbsentAndNullRules)
{
    Json const object { { "null", nullptr }, { "at", 0 } };
    EXPECT_EQ(optionalDate(object, "absent", DateEncoding::referenceSeconds), std::nullopt);
    EXPECT_EQ(optionalDate(object, "null", DateEncoding::referenceSeconds), std::nullopt);
    // Zero is the reference date itself, 2001-01-01T00:00:00Z, which lies 978307200 seconds after
    // the Unix epoch.
    EXPECT_EQ(optionalDate(object, "at", DateEncoding::referenceSeconds), Date(978307200s));
    EXPECT_THROW(requiredDate(object, "null", DateEncoding::referenceSeconds), JsonDecodeError);
    EXPECT_THROW(requiredDate(object, "absent", DateEncoding::referenceSeconds), JsonDecodeError);
}

TEST(JsonDates, EncodingsWriteWhatDecodingReads)
{
    auto const date = mayFirst + 789ms;
    EXPECT_EQ(encodeDate(date, DateEncoding::iso8601), "2024-05-01T12:34:56Z");
    EXPECT_EQ(encodeDate(date, DateEncoding::iso8601WithFractionalSeconds), "2024-05-01T12:34:56.789Z");
    // 1714566896.789 - 978307200 = 736259696.789.
    EXPECT_DOUBLE_EQ(encodeDate(date, DateEncoding::referenceSeconds).get<double>(), 736259696.789);

    // Plain iso8601 is left out because it drops the 789 ms when writing and could not return the
    // same date.
    for (auto const encoding : { DateEncoding::referenceSeconds, DateEncoding::iso8601WithFractionalSeconds }) {
        auto const bytes = serializeJson(Json { { "at", encodeDate(date, encoding) } });
        auto const decoded = requiredDate(parseJson(bytes), "at", encoding);
        // Near 7.4e8 a double steps by about 0.12 µs, so the seconds form comes back close but not
        // always equal.
        EXPECT_LT(std::chrono::abs(decoded - date), 1us) << bytes;
    }
}

} // namespace
} // namespace lumora::json
