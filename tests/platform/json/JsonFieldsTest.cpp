/*
 * Checks how typed values are read from Json fields, and that each failure is a JsonDecodeError
 * carrying a kind, a path and, for some kinds, the expected type. Small types with their own
 * from_json stand for real documents: decoding a Library reads its list, which decodes each Entry,
 * which reads its fields, and an error picks up its path across those levels. Later tests take the
 * field helpers, the primitive types, maps and sets one at a time, down to from_json functions
 * that call nlohmann directly.
 */
#include "platform/json/JsonFields.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json/JsonDates.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/text/UUID.hpp"

namespace lumora::json {
namespace {

using Kind = JsonDecodeError::Kind;

// A small document in the shape of the library's: a list of entries with each kind of field.
struct Entry {
    UUID id;
    std::string text;
    std::optional<std::string> note;
    bool starred = false;
    int uses = 0;
    Date createdAt;
};

// Each helper sets its own rule for bad input. The required ones throw on absent and null,
// optionalField turns both into nullopt, and fieldOr turns both into the default but still throws
// on a wrong type. Only tolerantFieldOr also accepts a wrong type, so a text in "uses" reads as 0
// where a text in "starred" fails the whole document.
void from_json(Json const& json, Entry& entry)
{
    entry.id = requiredField<UUID>(json, "id");
    entry.text = requiredField<std::string>(json, "text");
    entry.note = optionalField<std::string>(json, "note");
    entry.starred = fieldOr(json, "starred", false);
    entry.uses = tolerantFieldOr(json, "uses", 0);
    entry.createdAt = requiredDate(json, "createdAt", DateEncoding::referenceSeconds);
}

struct Library {
    std::vector<Entry> history;
};

void from_json(Json const& json, Library& library)
{
    library.history = requiredField<std::vector<Entry>>(json, "history");
}

// Holds just the required fields, so decoding it unchanged also exercises the defaults of the
// other three.
Json validEntry()
{
    return Json { { "id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F" }, { "text", "Bonjour" }, { "createdAt", 1.5 } };
}

TEST(JsonFields, DecodesAWholeDocument)
{
    auto entry = validEntry();
    entry["note"] = "n";
    entry["starred"] = true;
    entry["uses"] = 3;
    // nlohmann reads a braced list of pairs that start with a string as an object, and other lists
    // as arrays. The outer braces therefore give an object, and the two entries an array.
    auto const library = decodeValue<Library>(Json { { "history", { validEntry(), entry } } });
    ASSERT_EQ(library.history.size(), 2u);
    EXPECT_EQ(library.history[0].note, std::nullopt);
    EXPECT_FALSE(library.history[0].starred);
    EXPECT_EQ(library.history[1].note, "n");
    EXPECT_TRUE(library.history[1].starred);
    EXPECT_EQ(library.history[1].uses, 3);
    EXPECT_EQ(library.history[1].createdAt, text::dateFromReferenceSeconds(1.5));
}

// Starts from a valid document each time and spoils one field of the second entry. The valid entry
// in front makes the expected index 1, so a path that ignored the position would not match.
TEST(JsonFields, ErrorsNameTheKindThePathAndTheExpectedType)
{
    struct Case {
        char const* name;
        char const* key;
        Json value; // replaces the second entry's field; discarded removes it
        Kind kind;
        std::string path;
        std::string expected;
    };
    // An absent key and a null are told apart: keyNotFound has no expected type, while
    // valueNotFound names one. A value of the right JSON type with unusable content, such as a
    // short UUID or a date of 1e300 seconds, is dataCorrupted and names no type either.
    std::vector<Case> const cases {
        { "missing required", "text", Json(Json::value_t::discarded), Kind::keyNotFound, "history[1].text", "" },
        { "null required", "text", nullptr, Kind::valueNotFound, "history[1].text", "chaîne" },
        { "wrong type", "text", 5, Kind::typeMismatch, "history[1].text", "chaîne" },
        { "optional of the wrong type", "note", Json::array(), Kind::typeMismatch, "history[1].note", "chaîne" },
        { "strict default of the wrong type", "starred", "yes", Kind::typeMismatch, "history[1].starred", "booléen" },
        { "malformed identifier", "id", "E621E1F8", Kind::dataCorrupted, "history[1].id", "" },
        { "null identifier", "id", nullptr, Kind::valueNotFound, "history[1].id", "UUID" },
        { "date of the wrong type", "createdAt", "2024-05-01T00:00:00Z", Kind::typeMismatch, "history[1].createdAt",
            "nombre" },
        { "date out of range", "createdAt", 1e300, Kind::dataCorrupted, "history[1].createdAt", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = validEntry();
        // The discarded marker is needed because null is itself one of the values under test.
        if (c.value.is_discarded()) {
            entry.erase(c.key);
        } else {
            entry[c.key] = c.value;
        }
        try {
            (void)decodeValue<Library>(Json { { "history", { validEntry(), entry } } });
            ADD_FAILURE() << "expected JsonDecodeError";
        } catch (JsonDecodeError const& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.path(), c.path);
            EXPECT_EQ(error.expectedType(), c.expected);
            // The path must be in what() as well, so that a log of the message alone still locates
            // the field.
            EXPECT_NE(std::string(error.what()).find(c.path), std::string::npos) << error.what();
        }
    }
}

TEST(JsonFields, ContainersOfTheWrongShape)
{
    struct Case {
        char const* name;
        Json document;
        std::string path;
        std::string expected;
    };
    // With no field entered yet, a wrong document gives an empty path. A wrong element is reported
    // at its index, without a field name after it.
    std::vector<Case> const cases {
        { "document is no object", Json::array(), "", "objet" },
        { "list is no array", Json { { "history", "x" } }, "history", "tableau" },
        { "element is no object", Json { { "history", { validEntry(), 5 } } }, "history[1]", "objet" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)decodeValue<Library>(c.document);
            ADD_FAILURE() << "expected JsonDecodeError";
        } catch (JsonDecodeError const& error) {
            EXPECT_EQ(error.kind(), Kind::typeMismatch);
            EXPECT_EQ(error.path(), c.path);
            EXPECT_EQ(error.expectedType(), c.expected);
        }
    }
}

TEST(JsonFields, AbsentNullAndWrongTypeForEachFieldForm)
{
    Json const object { { "null", nullptr }, { "wrong", "text" }, { "good", 7 } };
    EXPECT_EQ(optionalField<int>(object, "absent"), std::nullopt);
    EXPECT_EQ(optionalField<int>(object, "null"), std::nullopt);
    EXPECT_EQ(optionalField<int>(object, "good"), 7);
    EXPECT_THROW(optionalField<int>(object, "wrong"), JsonDecodeError);

    EXPECT_EQ(fieldOr(object, "absent", 1), 1);
    EXPECT_EQ(fieldOr(object, "null", 1), 1);
    EXPECT_EQ(fieldOr(object, "good", 1), 7);
    EXPECT_THROW(fieldOr(object, "wrong", 1), JsonDecodeError);

    EXPECT_EQ(tolerantFieldOr(object, "absent", 1), 1);
    EXPECT_EQ(tolerantFieldOr(object, "null", 1), 1);
    EXPECT_EQ(tolerantFieldOr(object, "wrong", 1), 1);
    EXPECT_EQ(tolerantFieldOr(object, "good", 1), 7);
    // One bad element gives up the whole list: [1, "two"] yields the default [9], not [1].
    EXPECT_EQ(
        tolerantFieldOr(Json { { "list", { 1, "two" } } }, "list", std::vector<int> { 9 }), std::vector<int> { 9 });
    // Tolerance covers the field's value, not its container: reading a key from something that is
    // no object still throws.
    EXPECT_THROW(tolerantFieldOr(Json::array(), "good", 1), JsonDecodeError);

    // A type that can hold null takes it even through requiredField, where a null string or UUID
    // gives valueNotFound.
    EXPECT_EQ(requiredField<std::optional<int>>(object, "null"), std::nullopt);
}

// A number converts only if the target type can hold it: 3.0 reads as 3, while 3.5 is refused.
// nlohmann's own get<int>() would cut 3.5 to 3 and turn true into 1.
TEST(JsonFields, PrimitivesAreReadStrictly)
{
    EXPECT_EQ(decodeValue<int>(Json(3.0)), 3);
    EXPECT_EQ(decodeValue<std::int64_t>(Json(-1)), -1);
    // The largest 64-bit unsigned value, 2^64 - 1. A detour through double would round it up to
    // 2^64.
    EXPECT_EQ(decodeValue<std::uint64_t>(Json(18446744073709551615ULL)), 18446744073709551615ULL);
    EXPECT_EQ(decodeValue<double>(Json(2)), 2.0);
    EXPECT_EQ(decodeValue<float>(Json(0.5)), 0.5f);

    struct Case {
        char const* name;
        // Wrapping each call in a function lets one table hold decodes to different types.
        std::function<void()> decode;
        Kind kind;
    };
    // The wrong JSON type is typeMismatch, and a number the target cannot hold is dataCorrupted:
    // 300 is above 255, and 1e300 is above the float maximum of about 3.4e38. A bare null is a
    // typeMismatch here, unlike a null field read by requiredField, which is valueNotFound.
    std::vector<Case> const cases {
        { "boolean as integer", [] { decodeValue<int>(Json(true)); }, Kind::typeMismatch },
        { "boolean as double", [] { decodeValue<double>(Json(false)); }, Kind::typeMismatch },
        { "number as boolean", [] { decodeValue<bool>(Json(1)); }, Kind::typeMismatch },
        { "string as integer", [] { decodeValue<int>(Json("3")); }, Kind::typeMismatch },
        { "null as string", [] { decodeValue<std::string>(Json(nullptr)); }, Kind::typeMismatch },
        { "fraction as integer", [] { decodeValue<int>(Json(3.5)); }, Kind::dataCorrupted },
        { "too large for uint8_t", [] { decodeValue<std::uint8_t>(Json(300)); }, Kind::dataCorrupted },
        { "negative as unsigned", [] { decodeValue<std::uint32_t>(Json(-1)); }, Kind::dataCorrupted },
        { "huge float as int64", [] { decodeValue<std::int64_t>(Json(1e30)); }, Kind::dataCorrupted },
        { "too large for float", [] { decodeValue<float>(Json(1e300)); }, Kind::dataCorrupted },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.decode();
            ADD_FAILURE() << "expected JsonDecodeError";
        } catch (JsonDecodeError const& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
    }
}

TEST(JsonFields, MapsAndSetsCarryTheirPath)
{
    // Duplicates in the array collapse without an error.
    EXPECT_EQ((decodeValue<std::set<std::string>>(Json { "b", "a", "b" })), (std::set<std::string> { "a", "b" }));
    try {
        (void)requiredField<std::map<std::string, std::vector<int>>>(
            Json { { "aliases", { { "ok", { 1 } }, { "bad", { 1, 2, "3" } } } } }, "aliases");
        FAIL() << "expected JsonDecodeError";
    } catch (JsonDecodeError const& error) {
        // Map keys join the path with a dot and list positions in brackets, so the text "3" at
        // position 2 under "bad" is named exactly.
        EXPECT_EQ(error.path(), "aliases.bad[2]");
    }
}

// A type whose from_json uses nlohmann directly still fails with our error.
struct Legacy {
    int value = 0;
};
void from_json(Json const& json, Legacy& legacy) { legacy.value = json.at("value").get<int>(); }

// Three ways for nlohmann to throw inside from_json: at() on a missing key, get<int>() on a text,
// and at() on a number that is no object. Callers can then catch a single error type whatever a
// from_json does inside.
TEST(JsonFields, NlohmannExceptionsNeverEscape)
{
    EXPECT_THROW(decodeValue<Legacy>(Json::object()), JsonDecodeError);
    EXPECT_THROW(decodeValue<Legacy>(Json { { "value", "x" } }), JsonDecodeError);
    EXPECT_THROW(requiredField<Legacy>(Json { { "legacy", 1 } }, "legacy"), JsonDecodeError);
}

TEST(JsonFields, EncodeIfPresentOmitsNothing)
{
    Json object = Json::object();
    // An empty optional leaves the key out altogether instead of writing null, as the comparison
    // below shows.
    encodeIfPresent(object, "absent", std::optional<int> {});
    encodeIfPresent(object, "present", std::optional<std::string> { "x" });
    EXPECT_EQ(object, (Json { { "present", "x" } }));
}

} // namespace
} // namespace lumora::json
