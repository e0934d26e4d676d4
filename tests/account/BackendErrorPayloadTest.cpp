/*
 * Table-driven checks of what an error reply from the backend is turned into. A parameterized
 * suite feeds raw bodies to BackendErrorPayload::decode, which separates a message from a code.
 * The plain tests then give a status and a body to isEmailNotConfirmedResponse and to
 * AccountDataClient::failureMessage, which yield a yes or no and a sentence for the user.
 */
#include "account/BackendErrorPayload.hpp"
#include "account/AccountDataClient.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

struct PayloadCase {
    char const* name;
    std::string body;
    // No value means the body is not a JSON object at all. An object with nothing usable in it
    // gives a payload whose two fields are both empty, which is a different result.
    std::optional<BackendErrorPayload> expected;
};

class BackendErrorPayloadTest : public ::testing::TestWithParam<PayloadCase> { };

TEST_P(BackendErrorPayloadTest, ReadsTheMessageFromErrorAndTheCodeThatWins)
{
    EXPECT_EQ(BackendErrorPayload::decode(GetParam().body), GetParam().expected);
}

// A string code inside the error object wins over the top-level one; a missing, null or numeric
// inner code lets the top-level code through, so 5 inside and "top" outside give "top". The
// message comes from error alone and keeps its blanks. Case names become test names, so they must
// be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Bodies, BackendErrorPayloadTest,
    ::testing::Values(PayloadCase { "object", R"({"error":{"code":"c","message":"m"},"code":"top"})",
                          BackendErrorPayload { "m", "c" } },
        PayloadCase {
            "object_without_code", R"({"error":{"message":"m"},"code":"top"})", BackendErrorPayload { "m", "top" } },
        PayloadCase { "object_nulls", R"({"error":{"code":null,"message":null},"code":"top"})",
            BackendErrorPayload { std::nullopt, "top" } },
        PayloadCase { "object_numeric_code", R"({"error":{"code":5,"message":"m"},"code":"top"})",
            BackendErrorPayload { std::nullopt, "top" } },
        PayloadCase { "string", R"({"error":"m","code":"top"})", BackendErrorPayload { "m", "top" } },
        PayloadCase { "blank_string", "{\"error\":\" \\n \"}", BackendErrorPayload { " \n ", std::nullopt } },
        PayloadCase { "error_number", R"({"error":3,"code":"top"})", BackendErrorPayload { std::nullopt, "top" } },
        PayloadCase { "error_array", R"({"error":["m"]})", BackendErrorPayload {} },
        PayloadCase { "top_level_message_ignored", R"({"message":"m"})", BackendErrorPayload {} },
        PayloadCase { "top_code_number", R"({"error":"m","code":403})", BackendErrorPayload { "m", std::nullopt } },
        PayloadCase { "empty", "", std::nullopt },
        PayloadCase { "html", "<html><body>Bad gateway</body></html>", std::nullopt },
        PayloadCase { "array", "[]", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(EmailNotConfirmedResponseTest, OnlyStatus403WithTheExactCode)
{
    struct Case {
        std::optional<int> status;
        char const* body;
        bool expected;
    };
    // In the fourth row the inner code "other" hides a matching top-level code, so the answer is
    // false. The code is compared as it stands, without trimming or case folding.
    Case const cases[] = {
        { 403, R"({"error":{"code":"email_not_confirmed"}})", true },
        { 403, R"({"code":"email_not_confirmed"})", true },
        { 403, R"({"error":{"message":"m"},"code":"email_not_confirmed"})", true },
        { 403, R"({"error":{"code":"other"},"code":"email_not_confirmed"})", false },
        { 403, R"({"code":"EMAIL_NOT_CONFIRMED"})", false },
        { 403, R"({"code":" email_not_confirmed "})", false },
        { 400, R"({"code":"email_not_confirmed"})", false },
        { 401, R"({"code":"email_not_confirmed"})", false },
        { std::nullopt, R"({"code":"email_not_confirmed"})", false },
        { 403, "not json", false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(isEmailNotConfirmedResponse(c.status, c.body), c.expected) << c.body;
    }
}

TEST(AccountDataFailureMessageTest, TrimmedMessageElseTheStatusText)
{
    // Blanks and the line break around the text are cut here, whereas decode returns them
    // untouched.
    EXPECT_EQ(AccountDataClient::failureMessage(500, R"({"error":"  Quota dépassé \n"})"), "Quota dépassé");
    // Four ways to have no message: no body, no JSON, text outside error, and text that is blank
    // once trimmed.
    for (auto const* body : { "", "<html></html>", R"({"message":"top level"})", R"({"error":"  \n"})" }) {
        EXPECT_EQ(AccountDataClient::failureMessage(500, body), "La demande a échoué (HTTP 500).") << body;
    }
}

} // namespace
} // namespace lumora
