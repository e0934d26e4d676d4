/*
 * Checks the rules for values that come from configuration or from the backend: the backend
 * address, the set of allowed hosts, the dates in replies and the Supabase address and key. Both
 * address suites build a bundle that allows a test host and compare the whole optional result, so
 * they cover refusal as well as the exact text that is kept. The two validators differ on ports
 * and on the case of the scheme, and the tables record that difference.
 */
#include "account/BackendURL.hpp"
#include "account/BackendJSONDecoder.hpp"
#include "account/SupabaseConfiguration.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/text/DateFormats.hpp"

#include "AccountTestEnvironment.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using test::bundleAllowing;

struct AddressCase {
    char const* name;
    std::optional<std::string> text;
    std::optional<std::string> expected;
};

class ValidatedBackendURLTest : public ::testing::TestWithParam<AddressCase> { };

TEST_P(ValidatedBackendURLTest, AcceptsOnlyAnAllowedHttpsOrigin)
{
    // The entry is in mixed case on purpose. Hosts written "api.orvalin.test" and
    // "API.Orvalin.test" both match it, so neither the list's case nor the address's case matters.
    auto bundle = bundleAllowing({ "Api.Orvalin.TEST" });
    auto const& param = GetParam();
    // The view points into the parameter's own string, which outlives the call; a missing text
    // stays distinct from an empty one.
    auto text = param.text ? std::optional<std::string_view>(*param.text) : std::nullopt;
    EXPECT_EQ(validatedBackendURL(text, bundle), param.expected);
}

// An accepted address comes back as written apart from the outer blanks: the host keeps its
// capitals, and a final slash is neither added nor removed. Any port is refused, even the default
// 443, and so is a bare "?" or "#" with nothing after it. The "default_host" row passes although
// the bundle doesn't list that host. The suffix row shows that the host is compared whole, not by
// how it begins.
INSTANTIATE_TEST_SUITE_P(Addresses, ValidatedBackendURLTest,
    ::testing::Values(AddressCase { "nothing", std::nullopt, std::nullopt }, AddressCase { "empty", "", std::nullopt },
        AddressCase { "blanks", " \n\t", std::nullopt },
        AddressCase { "trimmed", " \n https://api.orvalin.test/\n", "https://api.orvalin.test/" },
        AddressCase { "no_slash", "https://api.orvalin.test", "https://api.orvalin.test" },
        AddressCase { "host_case_kept", "https://API.Orvalin.test", "https://API.Orvalin.test" },
        AddressCase { "default_host", "https://app.orvalin.com", "https://app.orvalin.com" },
        AddressCase { "http", "http://api.orvalin.test", std::nullopt },
        AddressCase { "scheme_in_capitals", "HTTPS://api.orvalin.test", std::nullopt },
        AddressCase { "port_443", "https://api.orvalin.test:443", std::nullopt },
        AddressCase { "port", "https://api.orvalin.test:8443/", std::nullopt },
        AddressCase { "user", "https://ana@api.orvalin.test", std::nullopt },
        AddressCase { "user_and_password", "https://ana:pw@api.orvalin.test", std::nullopt },
        AddressCase { "path", "https://api.orvalin.test/v1", std::nullopt },
        AddressCase { "two_segments", "https://api.orvalin.test/v1/", std::nullopt },
        AddressCase { "query", "https://api.orvalin.test/?a=1", std::nullopt },
        AddressCase { "empty_query", "https://api.orvalin.test?", std::nullopt },
        AddressCase { "empty_fragment", "https://api.orvalin.test#", std::nullopt },
        AddressCase { "other_host", "https://evil.example", std::nullopt },
        AddressCase { "allowed_host_as_suffix", "https://api.orvalin.test.evil.example", std::nullopt },
        AddressCase { "no_host", "https:///", std::nullopt },
        AddressCase { "not_a_url", "https://api orvalin.test", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(BackendAllowedHostsTest, AListIsRequiredAndEntriesAreLowerCased)
{
    // The bundle's entries are added to the built-in host and do not replace it.
    EXPECT_EQ(backendAllowedHosts(bundleAllowing({ "API.Orvalin.test" })),
        (std::set<std::string> { "app.orvalin.com", "api.orvalin.test" }));
    // A single string instead of a list adds nothing: only the default's host is allowed.
    auto single = bundleAllowing("api.orvalin.test");
    EXPECT_EQ(backendAllowedHosts(single), std::set<std::string> { "app.orvalin.com" });
    // The same address is accepted in the suite above, where the host stands in a list, so the
    // refusal here comes from the form of the bundle's value.
    EXPECT_EQ(validatedBackendURL("https://api.orvalin.test", single), std::nullopt);
}

TEST(BackendDateTest, ReadsInternetDatesWithOrWithoutFractions)
{
    auto expected = *text::parseISO8601("2024-05-01T10:34:56Z");
    EXPECT_EQ(decodeBackendDate("2024-05-01T10:34:56Z"), expected);
    // 12:34:56 at two hours ahead of UTC is 10:34:56 UTC, the same instant as the line above.
    EXPECT_EQ(decodeBackendDate("2024-05-01T12:34:56+02:00"), expected);
    // The fraction must survive: .250 of a second adds 250 milliseconds and is not rounded away.
    EXPECT_EQ(decodeBackendDate("2024-05-01T10:34:56.250Z"), expected + std::chrono::milliseconds(250));

    // FAIL leaves the test at once, so an accepted value can't slip past the checks in the
    // handler. An exception of another type is not caught here and fails the test too.
    try {
        decodeBackendDate("2024-05-01");
        FAIL() << "a bare date was accepted";
    } catch (json::JsonDecodeError const& error) {
        EXPECT_EQ(error.kind(), json::JsonDecodeError::Kind::dataCorrupted);
        EXPECT_EQ(error.description(), "Horodatage ISO8601 illisible : 2024-05-01");
    }
    try {
        // Text that can't be read as a date is corrupted data, but a number is already the wrong
        // JSON type, hence the other kind.
        decodeBackendDate(1714559696);
        FAIL() << "a number was accepted";
    } catch (json::JsonDecodeError const& error) {
        EXPECT_EQ(error.kind(), json::JsonDecodeError::Kind::typeMismatch);
    }
}

struct ConfigurationCase {
    char const* name;
    std::string url;
    std::string key;
    std::optional<SupabaseConfiguration> expected;
};

class SupabaseConfigurationTest : public ::testing::TestWithParam<ConfigurationCase> { };

TEST_P(SupabaseConfigurationTest, ValidatesTheAddressAndKey)
{
    auto bundle = bundleAllowing({ "auth.orvalin.test" });
    auto const& param = GetParam();
    EXPECT_EQ(SupabaseConfiguration::create(param.url, param.key, bundle), param.expected);
}

// Unlike a backend address, this one may carry a port, and a scheme in capitals is accepted and
// returned in lower case. The key is trimmed, so " key\n" becomes "key", and a key of blanks alone
// refuses the whole pair even when the address is good.
INSTANTIATE_TEST_SUITE_P(Pairs, SupabaseConfigurationTest,
    ::testing::Values(ConfigurationCase { "valid", "https://auth.orvalin.test", "key",
                          SupabaseConfiguration { "https://auth.orvalin.test", "key" } },
        ConfigurationCase { "blank_key", "https://auth.orvalin.test", " \n ", std::nullopt },
        ConfigurationCase { "trimmed", "\n https://auth.orvalin.test/ \t", " key\n",
            SupabaseConfiguration { "https://auth.orvalin.test/", "key" } },
        ConfigurationCase { "scheme_in_capitals", "HTTPS://auth.orvalin.test", "key",
            SupabaseConfiguration { "https://auth.orvalin.test", "key" } },
        ConfigurationCase { "port_kept", "https://auth.orvalin.test:8443", "key",
            SupabaseConfiguration { "https://auth.orvalin.test:8443", "key" } },
        ConfigurationCase { "path", "https://auth.orvalin.test/auth", "key", std::nullopt },
        ConfigurationCase { "query", "https://auth.orvalin.test?x", "key", std::nullopt },
        ConfigurationCase { "fragment", "https://auth.orvalin.test#", "key", std::nullopt },
        ConfigurationCase { "user", "https://u:p@auth.orvalin.test", "key", std::nullopt },
        ConfigurationCase { "http", "http://auth.orvalin.test", "key", std::nullopt },
        // Credentials go only to a host a backend address may use.
        ConfigurationCase { "host_not_allowed", "https://auth.evil.example", "key", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
