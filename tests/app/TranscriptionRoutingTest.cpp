/*
 * Pins how a transcription request is routed and how the words behind that choice are written to
 * and read from JSON. Two parameterized suites draw on tables: one passes a preference and two
 * availability flags to the routing policy, the other parses a JSON text and expects either equal
 * capabilities or an exception. The plain tests fix the raw strings, which match case-sensitively,
 * and the round trip of a capability set. The tests share no state, and a table row runs as a test
 * of its own, named after its first field.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>

#include "diagnostics/ASRRoutingDecision.hpp"
#include "dictation/TranscriptionRoutingPolicy.hpp"

namespace lumora {
namespace {

using Provider = ASRRoutingDecision::Provider;

TEST(RoutingDecisionValueTest, RawValuesMatchExactlyAndBothFieldsCompare)
{
    EXPECT_EQ(asrRoutingProviderFromRaw("localWhisper"), Provider::localWhisper);
    EXPECT_EQ(asrRoutingProviderFromRaw("LocalWhisper"), std::nullopt);
    EXPECT_EQ(rawValue(Provider::cloudStreaming), "cloudStreaming");
    // Same provider, different flag: the values must differ, so equality cannot rest on the
    // provider alone. The outer parentheses keep the commas inside the braces from splitting the
    // macro arguments.
    EXPECT_NE(
        (ASRRoutingDecision { Provider::unavailable, true }), (ASRRoutingDecision { Provider::unavailable, false }));
}

struct PolicyCase {
    // Becomes part of the GoogleTest test name, so it must be unique within its table and hold no
    // spaces or punctuation.
    char const* name;
    TranscriptionProcessingPreference preference;
    bool local;
    bool cloud;
    TranscriptionRoute expected;
};

class RoutingPolicyTest : public testing::TestWithParam<PolicyCase> { };

TEST_P(RoutingPolicyTest, RoutesByPreferenceAndCapabilities)
{
    auto const& row = GetParam();
    EXPECT_EQ(TranscriptionRoutingPolicy::route(row.preference, TranscriptionCapabilities::from(row.local, row.cloud)),
        row.expected);
}

using P = TranscriptionProcessingPreference;
using R = TranscriptionRoute;

// An explicit preference is honoured or refused, never swapped: local with only cloud available
// gives unsupported. Automatic takes local when both are there and turns to cloud when local is
// missing.
INSTANTIATE_TEST_SUITE_P(Table, RoutingPolicyTest,
    testing::Values(PolicyCase { "AutomaticPrefersLocal", P::automatic, true, true, R::local },
        PolicyCase { "AutomaticFallsBackToCloud", P::automatic, false, true, R::cloud },
        PolicyCase { "AutomaticWithNothing", P::automatic, false, false, R::unsupported },
        PolicyCase { "LocalWithLocal", P::local, true, true, R::local },
        PolicyCase { "LocalWithOnlyCloud", P::local, false, true, R::unsupported },
        PolicyCase { "CloudWithCloud", P::cloud, true, true, R::cloud },
        PolicyCase { "CloudWithOnlyLocal", P::cloud, true, false, R::unsupported }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(RoutingVocabularyTest, PreferencesAndRoutesAreCodedAsTheirExactRawValues)
{
    EXPECT_EQ(nlohmann::json(P::automatic), "automatic");
    EXPECT_EQ(nlohmann::json("cloud").get<P>(), P::cloud);
    EXPECT_EQ(nlohmann::json(R::unsupported), "unsupported");
    EXPECT_EQ(nlohmann::json("local").get<R>(), R::local);
    EXPECT_EQ(nlohmann::json(TranscriptionProcessingMode::cloud), "cloud");
    // Decoding a bad value throws, whereas the FromRaw function further down reports the same kind
    // of mismatch by returning nullopt.
    EXPECT_THROW((void)nlohmann::json("Automatic").get<P>(), nlohmann::json::exception);
    EXPECT_THROW((void)nlohmann::json("remote").get<R>(), nlohmann::json::exception);
    EXPECT_EQ(transcriptionRouteFromRaw("Local"), std::nullopt);
}

struct CapabilitiesCase {
    char const* name;
    char const* json;
    // An empty set is still a present value: it means decoding succeeds and yields no modes.
    std::optional<std::set<TranscriptionProcessingMode>> expected; // none: decoding fails
};

class CapabilitiesDecodingTest : public testing::TestWithParam<CapabilitiesCase> { };

TEST_P(CapabilitiesDecodingTest, ReadsOnlyARequiredArrayOfExactRawValues)
{
    auto const& row = GetParam();
    // Parsed outside the throw check, so a row must hold well-formed JSON; only the conversion to
    // capabilities is allowed to fail.
    auto const json = nlohmann::json::parse(row.json);
    if (row.expected) {
        EXPECT_EQ(json.get<TranscriptionCapabilities>(), TranscriptionCapabilities { *row.expected });
    } else {
        EXPECT_THROW((void)json.get<TranscriptionCapabilities>(), nlohmann::json::exception);
    }
}

using Mode = TranscriptionProcessingMode;

// The expected side is a set, so order and repeats vanish: two "local" entries equal one. An empty
// array is valid, but a missing key is not.
INSTANTIATE_TEST_SUITE_P(Table, CapabilitiesDecodingTest,
    testing::Values(
        CapabilitiesCase { "Both", R"({"availableModes":["cloud","local"]})", std::set { Mode::local, Mode::cloud } },
        CapabilitiesCase { "RepeatedCollapses", R"({"availableModes":["local","local"]})", std::set { Mode::local } },
        CapabilitiesCase { "EmptyArrayIsEmptySet", R"({"availableModes":[]})", std::set<Mode> {} },
        CapabilitiesCase {
            "OtherKeysAreNotRead", R"({"availableModes":["cloud"],"extra":1})", std::set { Mode::cloud } },
        CapabilitiesCase { "MissingKeyFails", R"({})", std::nullopt },
        CapabilitiesCase { "CaseMattersInRawValues", R"({"availableModes":["Local"]})", std::nullopt },
        CapabilitiesCase { "NonStringElementFails", R"({"availableModes":[1]})", std::nullopt },
        CapabilitiesCase { "NotAnArrayFails", R"({"availableModes":"local"})", std::nullopt }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(CapabilitiesTest, EncodesItsModesUnderOneKeyAndReadsBack)
{
    auto const capabilities = TranscriptionCapabilities::from(true, false);
    EXPECT_TRUE(capabilities.supports(Mode::local));
    EXPECT_FALSE(capabilities.supports(Mode::cloud));
    nlohmann::json const json = capabilities;
    // Compared as parsed values, not as text, so spacing cannot matter. The mode that is off is
    // simply absent from the array.
    EXPECT_EQ(json, nlohmann::json::parse(R"({"availableModes":["local"]})"));
    EXPECT_EQ(json.get<TranscriptionCapabilities>(), capabilities);
}

} // namespace
} // namespace lumora
