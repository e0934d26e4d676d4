/*
 * Checks how the session decoder reads two JSON shapes, the camelCase one kept in the keychain and
 * the snake_case reply of the sign-in service, into one SupabaseSession. A table of valid inputs
 * runs through one parameterized test. The plain tests cover input that must throw, the round trip
 * through the encoder, and reading from an in-memory keychain, where a decoding error becomes "no
 * session" instead of an exception.
 */
#include "account/SupabaseSession.hpp"
#include "platform/json/JsonDecodeError.hpp"

#include "AccountTestEnvironment.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

// The name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
struct SessionCase {
    char const* name;
    char const* json;
    SupabaseSession expected;
};

class SupabaseSessionDecodingTest : public ::testing::TestWithParam<SessionCase> { };

TEST_P(SupabaseSessionDecodingTest, ReadsEitherForm)
{
    EXPECT_EQ(decodeSupabaseSession(GetParam().json), GetParam().expected);
}

// An email that is null, absent or of the wrong type leaves the email empty and does not fail the
// decoding; only the tokens are required. When both forms are complete, as in "both_forms", the
// stored one wins: "a" and "r" are read, not "b" and "s".
INSTANTIATE_TEST_SUITE_P(Forms, SupabaseSessionDecodingTest,
    ::testing::Values(SessionCase { "stored", R"({"accessToken":"a","refreshToken":"r","email":"ana@x.fr"})",
                          { "a", "r", "ana@x.fr" } },
        SessionCase { "stored_null_email", R"({"accessToken":"a","refreshToken":"r","email":null})", { "a", "r", {} } },
        SessionCase { "stored_no_email", R"({"accessToken":"a","refreshToken":"r"})", { "a", "r", {} } },
        SessionCase { "stored_odd_email", R"({"accessToken":"a","refreshToken":"r","email":4})", { "a", "r", {} } },
        SessionCase { "reply", R"({"access_token":"a","token_type":"bearer","expires_in":3600,"refresh_token":"r",
                                 "user":{"id":"u","email":"ana@x.fr"}})",
            { "a", "r", "ana@x.fr" } },
        SessionCase { "reply_without_user", R"({"access_token":"a","refresh_token":"r"})", { "a", "r", {} } },
        SessionCase {
            "reply_user_string", R"({"access_token":"a","refresh_token":"r","user":"ana"})", { "a", "r", {} } },
        SessionCase {
            "reply_email_number", R"({"access_token":"a","refresh_token":"r","user":{"email":1}})", { "a", "r", {} } },
        SessionCase { "both_forms", R"({"accessToken":"a","refreshToken":"r","access_token":"b","refresh_token":"s"})",
            { "a", "r", {} } }),
    [](auto const& info) { return std::string(info.param.name); });

// One key from each form is not a session. With accessToken but no refreshToken the decoder falls
// back to the reply form as a whole, so the error names access_token as the missing key.
TEST(SupabaseSessionTest, MixedFormsFailOnTheMissingReplyToken)
{
    try {
        decodeSupabaseSession(R"({"accessToken":"a","refresh_token":"r"})");
        FAIL() << "mixed forms were accepted";
    } catch (json::JsonDecodeError const& error) {
        EXPECT_EQ(error.kind(), json::JsonDecodeError::Kind::keyNotFound);
        EXPECT_NE(std::string(error.what()).find("access_token"), std::string::npos) << error.what();
    }
    // Valid JSON that is not an object and text that is not JSON at all must raise the same error
    // type, so callers need a single catch.
    EXPECT_THROW(decodeSupabaseSession("[]"), json::JsonDecodeError);
    EXPECT_THROW(decodeSupabaseSession(""), json::JsonDecodeError);
}

TEST(SupabaseSessionTest, EncodesTheStoredFormAndReadsItBack)
{
    for (auto const& session : { SupabaseSession { "a", "r", "ana@x.fr" }, SupabaseSession { "a", "r", {} } }) {
        nlohmann::json encoded = session;
        // The email key is written even when the session has no email, so the stored form has
        // three keys either way.
        EXPECT_EQ(encoded.size(), 3u);
        EXPECT_TRUE(encoded.contains("accessToken") && encoded.contains("refreshToken") && encoded.contains("email"));
        EXPECT_EQ(decodeSupabaseSession(encoded.dump()), session);
    }
}

TEST(SupabaseSessionTest, AStoredItemThatDoesNotDecodeReadsAsNoSessionAndStays)
{
    test::InMemoryKeychain keychain;
    EXPECT_EQ(readStoredSession(keychain), std::nullopt);
    keychain.saveKeychainValue("{not json", sessionKeychainAccount);
    EXPECT_EQ(readStoredSession(keychain), std::nullopt);
    // Reading must not delete what it cannot decode.
    EXPECT_TRUE(keychain.contains(sessionKeychainAccount));
    keychain.saveKeychainValue(R"({"accessToken":"a","refreshToken":"r"})", sessionKeychainAccount);
    EXPECT_EQ(readStoredSession(keychain), (SupabaseSession { "a", "r", {} }));
}

} // namespace
} // namespace lumora
