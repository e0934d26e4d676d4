#include "account/SupabaseAuthError.hpp"

#include <gtest/gtest.h>

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace {

std::string catalog(std::string_view key) { return std::string("[").append(key).append("]"); }

struct DescriptionCase {
    char const* name;
    SupabaseAuthError error;
    std::string expected;
};

class SupabaseAuthErrorDescriptionTest : public ::testing::TestWithParam<DescriptionCase> { };

TEST_P(SupabaseAuthErrorDescriptionTest, GivesTheCatalogsTextOrTheServersOwn)
{
    EXPECT_EQ(GetParam().error.errorDescription(catalog, "fr-FR"), GetParam().expected);
}

std::string const unconfirmed = "[error.account.emailNotConfirmed]";
std::string const rateLimited = "[error.account.emailRateLimited]";

INSTANTIATE_TEST_SUITE_P(Table, SupabaseAuthErrorDescriptionTest,
    ::testing::Values(
        DescriptionCase { "notConfigured", SupabaseAuthError::notConfigured(), "[error.account.notConfigured]" },
        DescriptionCase { "invalidCallback", SupabaseAuthError::invalidCallback(), "[error.account.invalidCallback]" },
        DescriptionCase {
            "invalidSSODomain", SupabaseAuthError::invalidSSODomain(), "[error.account.invalidSSODomain]" },
        DescriptionCase {
            "s400_unconfirmed_capitals", SupabaseAuthError::server(400, "EMAIL NOT CONFIRMED"), unconfirmed },
        DescriptionCase {
            "s400_unconfirmed_code", SupabaseAuthError::server(400, "x email_not_confirmed"), unconfirmed },
        // The unconfirmed test comes before the credentials test.
        DescriptionCase { "s400_both", SupabaseAuthError::server(400, "invalid login credentials; email not confirmed"),
            unconfirmed },
        DescriptionCase { "s400_credentials", SupabaseAuthError::server(400, "Invalid Login Credentials"),
            "[error.account.invalidCredentials]" },
        DescriptionCase {
            "s400_other", SupabaseAuthError::server(400, "Mot de passe trop court"), "Mot de passe trop court" },
        DescriptionCase {
            "s400_none", SupabaseAuthError::server(400, std::nullopt), "[error.account.invalidCredentials]" },
        DescriptionCase { "s400_empty", SupabaseAuthError::server(400, ""), "" },
        DescriptionCase {
            "s422_message", SupabaseAuthError::server(422, "User already registered"), "User already registered" },
        DescriptionCase {
            "s422_none", SupabaseAuthError::server(422, std::nullopt), "[error.account.alreadyRegistered]" },
        DescriptionCase { "s429_email", SupabaseAuthError::server(429, "Email Rate Limit exceeded"), rateLimited },
        DescriptionCase {
            "s429_other", SupabaseAuthError::server(429, "slow down"), "[error.account.tooManyAttempts]" },
        DescriptionCase {
            "s429_none", SupabaseAuthError::server(429, std::nullopt), "[error.account.tooManyAttempts]" },
        DescriptionCase { "s500_message", SupabaseAuthError::server(500, "Database error"), "Database error" },
        DescriptionCase {
            "s500_none", SupabaseAuthError::server(500, std::nullopt), "[error.account.httpFailed] (HTTP 500)." },
        DescriptionCase {
            "not_http", SupabaseAuthError::server(0, std::nullopt), "[error.account.httpFailed] (HTTP 0)." }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(SupabaseAuthErrorTest, EmailNotConfirmedOnlyForStatus400)
{
    EXPECT_TRUE(SupabaseAuthError::server(400, "Email Not Confirmed").isEmailNotConfirmed());
    EXPECT_TRUE(SupabaseAuthError::server(400, "EMAIL_NOT_CONFIRMED").isEmailNotConfirmed());
    EXPECT_FALSE(SupabaseAuthError::server(401, "email not confirmed").isEmailNotConfirmed());
    EXPECT_FALSE(SupabaseAuthError::server(400, std::nullopt).isEmailNotConfirmed());
    EXPECT_FALSE(SupabaseAuthError::invalidCallback().isEmailNotConfirmed());
}

TEST(SupabaseAuthErrorTest, WhatGivesTheDescriptionWithUnresolvedCatalogKeys)
{
    EXPECT_STREQ(SupabaseAuthError::server(503, std::nullopt).what(), "error.account.httpFailed (HTTP 503).");
    EXPECT_STREQ(SupabaseAuthError::server(422, std::nullopt).what(), "error.account.alreadyRegistered");
}

TEST(SupabaseAuthErrorTest, TheFailedStatusIsToldInEachLanguage)
{
    auto const in = [](std::string language) {
        return [language](std::string_view key) { return localizedText(key, language); };
    };
    EXPECT_EQ(SupabaseAuthError::server(503, std::nullopt).errorDescription(in("fr"), "fr-FR"),
        "La connexion a échoué (HTTP 503).");
    EXPECT_EQ(SupabaseAuthError::server(503, std::nullopt).errorDescription(in("en"), "en-US"),
        "Signing in failed (HTTP 503).");
    EXPECT_EQ(SupabaseAuthError::server(400, "Email not confirmed").errorDescription(in("en"), "en-US"),
        "Your e-mail address is not confirmed yet. Open the confirmation link you received by e-mail, then try again.");
}

} // namespace
} // namespace lumora
