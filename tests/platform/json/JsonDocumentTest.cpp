/*
 * Checks the step between raw bytes and a Json value in both directions, then the conversion of
 * key names. Parsing has to refuse damaged, too deep or unrepresentable input with one error kind
 * and a description that locates or names the problem without quoting the input. Serializing has
 * to give valid UTF-8 even from ill-formed text. The key tests convert between camel case and
 * snake case, which are not exact inverses.
 */
#include "platform/json/JsonDocument.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json/JsonDecodeError.hpp"
#include "platform/json/SnakeCaseKeys.hpp"

namespace lumora::json {
namespace {

// Builds arrays inside arrays: a depth of 2 gives [[]].
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonDocument, ParsesWellFormedBytes)
{
    EXPECT_EQ(parseJson(R"({"a":[1,"é"]})"), (Json { { "a", { 1, "é" } } }));
    // A leading UTF-8 byte order mark is skipped.
    EXPECT_EQ(parseJson("\xEF\xBB\xBF{}"), Json::object());
    // Brackets inside a string do not count towards the depth limit.
    EXPECT_EQ(parseJson(R"("[{ not nesting")"), Json("[{ not nesting"));
    // The limit is inclusive: this depth parses, and one level more is refused in the next test.
    EXPECT_NO_THROW(parseJson(nested(maximumJsonDepth)));
}

TEST(JsonDocument, DamagedBytesGiveDataCorruptedWithTheOffset)
{
    struct Case {
        char const* name;
        // Held as std::string with an explicit length where needed, since building it from a bare
        // literal would stop at the first NUL.
        std::string bytes;
        std::string inDescription;
    };
    // Offsets count bytes from zero. In {"a": the input ends after 5 bytes, so the error is at 5;
    // in {} x the stray letter is at 3. For ill-formed UTF-8 the offset is that of the sequence's
    // first byte: 0xC3 at 6, not the 0x28 that breaks it.
    std::vector<Case> const cases {
        { "empty", "", "syntaxe" },
        { "truncated", R"({"a":)", "octet 5" },
        { "trailing content", R"({} x)", "octet 3" },
        { "NUL after the value", std::string("{\"a\":1}\0{\"b\":", 12), "octet nul à l'octet 7" },
        { "NUL alone after the value", std::string("[]\0", 3), "octet nul à l'octet 2" },
        { "NUL inside a string", std::string("[\"a\0b\"]", 7), "octet nul à l'octet 3" },
        { "ill-formed UTF-8 in a string", "{\"a\":\"\xC3\x28\"}", "UTF-8 invalide à l'octet 6" },
        { "overlong encoding", "[\"\xC0\xAF\"]", "UTF-8 invalide à l'octet 2" },
        { "encoded surrogate", "\"\xED\xA0\x80\"", "UTF-8 invalide" },
        { "too deep", nested(maximumJsonDepth + 1), "imbrication" },
        { "number too large for a double", R"({"ignored":[1e400]})", "nombre hors des limites" },
        { "negative number too large for a double", "-1e400", "nombre hors des limites" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)parseJson(c.bytes);
            ADD_FAILURE() << "expected JsonDecodeError";
        } catch (JsonDecodeError const& error) {
            EXPECT_EQ(error.kind(), JsonDecodeError::Kind::dataCorrupted);
            EXPECT_NE(error.description().find(c.inDescription), std::string::npos) << error.description();
        }
    }
}

TEST(JsonDocument, ErrorsDoNotQuoteTheInput)
{
    try {
        (void)parseJson(R"({"access_token":"s3cr3t-value" oops})");
        FAIL() << "expected JsonDecodeError";
    } catch (JsonDecodeError const& error) {
        // The stray word follows the secret directly, so a message quoting the text around the
        // failure would leak it into logs.
        EXPECT_EQ(std::string(error.what()).find("s3cr3t"), std::string::npos) << error.what();
    }
}

TEST(JsonDocument, SerializesIllFormedTextSafely)
{
    // The lone 0xFF becomes U+FFFD, written as EF BF BD, instead of making serialization throw.
    EXPECT_EQ(serializeJson(Json { { "s", "a\xFF" } }), "{\"s\":\"a\xEF\xBF\xBD\"}");
    EXPECT_EQ(serializeJson(Json { { "url", "https://x/é" } }), R"({"url":"https://x/é"})");
    EXPECT_EQ(serializeJson(Json { { "a", 1 } }, 2), "{\n  \"a\": 1\n}");
}

TEST(SnakeCaseKeys, ConvertsBothWays)
{
    struct Case {
        char const* camel;
        char const* snake;
    };
    // A run of capitals counts as one word, and its last capital starts the next word if a
    // lowercase letter follows: myURLValue splits into my, URL, Value. Digits stay with the word
    // before them.
    std::vector<Case> const cases {
        { "createdAt", "created_at" },
        { "workspaceID", "workspace_id" },
        { "myURLValue", "my_url_value" },
        { "URLValue", "url_value" },
        { "sha256Digest", "sha256_digest" },
        { "periodDays", "period_days" },
        { "id", "id" },
        { "_privateKey_", "_private_key_" },
        { "", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.camel);
        EXPECT_EQ(snakeCaseKey(c.camel), c.snake);
    }
    struct Back {
        char const* snake;
        char const* camel;
    };
    // The way back cannot restore acronyms: workspaceID becomes workspace_id, which returns as
    // workspaceId. Underscores at either end are kept, while a doubled one inside counts as a
    // single separator.
    std::vector<Back> const back {
        { "created_at", "createdAt" },
        { "workspace_id", "workspaceId" },
        { "my_URL_value", "myUrlValue" },
        { "a__b", "aB" },
        { "_leading_and_trailing__", "_leadingAndTrailing__" },
        { "already", "already" },
        { "__", "__" },
    };
    for (auto const& c : back) {
        SCOPED_TRACE(c.snake);
        EXPECT_EQ(camelCaseKey(c.snake), c.camel);
    }
}

} // namespace
} // namespace lumora::json
