#include "account/PKCECodeVerifier.hpp"
#include "account/SupabaseAuthClient.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

struct DomainCase {
    char const* name;
    std::string email;
    std::optional<std::string> expected;
};

class SSODomainTest : public ::testing::TestWithParam<DomainCase> { };

TEST_P(SSODomainTest, TakesTheDomainOfAWellFormedAddress)
{
    EXPECT_EQ(SupabaseAuthClient::ssoDomain(GetParam().email), GetParam().expected);
}

std::string const label63(63, 'a');
std::string const label64(64, 'a');
// 4 labels of 63 and one of 1, with dots: 4 * 64 + 1 = 257 > 253; three of 63 plus a label of 61 makes 253.
std::string const domain253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
std::string const domain254 = label63 + "." + label63 + "." + label63 + "." + std::string(62, 'b');

INSTANTIATE_TEST_SUITE_P(Addresses, SSODomainTest,
    ::testing::Values(DomainCase { "capitals_and_blanks", " \n ANA@Orvalin.FR \t", "orvalin.fr" },
        DomainCase { "two_at", "ana@b@orvalin.fr", std::nullopt },
        DomainCase { "empty_local", "@orvalin.fr", std::nullopt },
        DomainCase { "nothing_after_at", "ana@", std::nullopt }, DomainCase { "no_at", "ana.orvalin.fr", std::nullopt },
        DomainCase { "no_dot", "ana@localhost", std::nullopt },
        DomainCase { "leading_dot", "ana@.orvalin.fr", std::nullopt },
        DomainCase { "trailing_dot", "ana@orvalin.fr.", std::nullopt },
        DomainCase { "double_dot", "ana@orvalin..fr", "orvalin..fr" },
        DomainCase { "length_253", "ana@" + domain253, domain253 },
        DomainCase { "length_254", "ana@" + domain254, std::nullopt },
        DomainCase { "label_63", "ana@" + label63 + ".fr", label63 + ".fr" },
        DomainCase { "label_64", "ana@" + label64 + ".fr", std::nullopt },
        DomainCase { "label_leading_hyphen", "ana@-orvalin.fr", std::nullopt },
        DomainCase { "label_trailing_hyphen", "ana@orvalin-.fr", std::nullopt },
        DomainCase { "inner_hyphen", "ana@mon-orvalin.fr", "mon-orvalin.fr" },
        DomainCase { "underscore", "ana@mon_orvalin.fr", std::nullopt },
        DomainCase { "accented", "ana@société.fr", "société.fr" },
        DomainCase { "decomposed_accent", "ana@socie\xCC\x81te\xCC\x81.fr", "socie\xCC\x81te\xCC\x81.fr" },
        DomainCase { "digits_only", "ana@123.45", "123.45" }),
    [](auto const& info) { return std::string(info.param.name); });

struct LinkCase {
    char const* name;
    std::string url;
    std::optional<std::string> expected;
};

class AuthorizationCodeTest : public ::testing::TestWithParam<LinkCase> { };

TEST_P(AuthorizationCodeTest, ReadsTheCodeOfTheCallbackLinkOnly)
{
    EXPECT_EQ(SupabaseAuthClient::authorizationCode(GetParam().url), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Links, AuthorizationCodeTest,
    ::testing::Values(LinkCase { "code", "lumora://auth/callback?code=abc123", "abc123" },
        LinkCase { "escaped", "lumora://auth/callback?type=recovery&code=a%2Bb%20c", "a+b c" },
        LinkCase { "first_of_two", "lumora://auth/callback?code=first&code=second", "first" },
        LinkCase { "empty_value", "lumora://auth/callback?code=", std::nullopt },
        LinkCase { "empty_first", "lumora://auth/callback?code=&code=second", std::nullopt },
        LinkCase { "no_value", "lumora://auth/callback?code", std::nullopt },
        LinkCase { "no_query", "lumora://auth/callback", std::nullopt },
        LinkCase { "no_code", "lumora://auth/callback?type=recovery", std::nullopt },
        LinkCase { "fragment", "lumora://auth/callback?code=abc#x", std::nullopt },
        LinkCase { "code_in_fragment", "lumora://auth/callback#code=abc", std::nullopt },
        LinkCase { "other_scheme", "orvalin://auth/callback?code=abc", std::nullopt },
        LinkCase { "scheme_capitals", "LUMORA://auth/callback?code=abc", std::nullopt },
        LinkCase { "host_capitals", "lumora://AUTH/callback?code=abc", std::nullopt },
        LinkCase { "other_host", "lumora://invite/callback?code=abc", std::nullopt },
        LinkCase { "other_path", "lumora://auth/callback/?code=abc", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(PKCECodeVerifierTest, FreshVerifiersAndTheirS256Challenge)
{
    auto first = PKCECodeVerifier::make();
    auto second = PKCECodeVerifier::make();
    EXPECT_EQ(first.size(), 43u); // 32 bytes in base64url without padding
    EXPECT_NE(first, second);
    EXPECT_EQ(
        first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
    // The example pair of RFC 7636, appendix B.
    EXPECT_EQ(PKCECodeVerifier::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
        "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

} // namespace
} // namespace lumora
