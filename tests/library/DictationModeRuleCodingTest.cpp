/*
 * Checks how a dictation mode rule is read from and written to JSON. A trigger is an object in
 * which exactly one known case key must appear. Failures are checked by kind and path, so an error
 * must point to the member that caused it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "library/DictationModeRule.hpp"
#include "platform/json/JsonDecodeError.hpp"

namespace lumora::test {
namespace {

// The JSON is the trigger's value alone; the test wraps it in a complete rule.
struct TriggerCase {
    std::string name;
    std::string json;
    std::optional<DictationModeTrigger> expected; // nothing: fails with the key-count message
};

class TriggerDecodingTest : public testing::TestWithParam<TriggerCase> { };

TEST_P(TriggerDecodingTest, ReadsExactlyOneCaseKey)
{
    auto const& c = GetParam();
    auto const document
        = nlohmann::json::parse(R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","name":"n","trigger":)" + c.json + "}");
    if (c.expected) {
        EXPECT_EQ(document.get<DictationModeRule>().trigger, *c.expected);
        // Leaves before the error branch, which is meant only for cases without an expected
        // trigger.
        return;
    }
    try {
        (void)document.get<DictationModeRule>();
        // Reached only if decoding did not throw. It records the failure and returns, so the
        // handler below does not hide it.
        FAIL() << "decoded";
    } catch (json::JsonDecodeError const& error) {
        EXPECT_EQ(error.kind(), json::JsonDecodeError::Kind::typeMismatch);
        EXPECT_EQ(error.expectedType(), "DictationModeTrigger");
        EXPECT_EQ(error.description(), "Invalid number of keys found, expected one.");
        EXPECT_EQ(error.path(), "trigger");
    }
}

// Only known keys are counted: fallback beside note counts as one, fallback beside application as
// two, and site alone as zero. Zero and two fail with the same message. Values are kept as
// written, so the blanks around com.A and the final dot of the host survive decoding.
INSTANTIATE_TEST_SUITE_P(Triggers, TriggerDecodingTest,
    testing::Values(TriggerCase { "application", R"({"application":{"bundleIdentifier":" com.A "}})",
                        DictationModeTrigger { DictationModeTrigger::Application { " com.A " } } },
        TriggerCase { "host", R"({"browserURLHost":{"_0":"Docs.Example.fr."}})",
            DictationModeTrigger { DictationModeTrigger::BrowserURLHost { "Docs.Example.fr." } } },
        TriggerCase { "fallbackWithAnotherKey", R"({"fallback":{"x":1},"note":"kept aside"})",
            DictationModeTrigger { DictationModeTrigger::Fallback {} } },
        TriggerCase { "bothCaseKeys", R"({"fallback":{},"application":{"bundleIdentifier":"a"}})", std::nullopt },
        TriggerCase { "emptyObject", R"({})", std::nullopt },
        TriggerCase { "onlyUnknownKeys", R"({"site":{"_0":"a"}})", std::nullopt }),
    [](auto const& info) { return info.param.name; });

TEST(DictationModeRuleCodingTest, MinimalRuleWritesThreeKeysAndReadsBackEqual)
{
    // The empty braces for the trigger mean the fallback, as the JSON check below shows.
    DictationModeRule const rule { UUID::random(), "", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt };
    nlohmann::json const json = rule;
    std::vector<std::string> keys;
    for (auto const& item : json.items()) {
        keys.push_back(item.key());
    }
    // Unset options are left out instead of being written as null, while the empty name is still
    // written. The json type iterates its keys in sorted order, so the list can be compared
    // directly.
    EXPECT_EQ(keys, (std::vector<std::string> { "id", "name", "trigger" }));
    EXPECT_EQ(json.at("trigger"), nlohmann::json::parse(R"({"fallback":{}})"));
    EXPECT_EQ(json.get<DictationModeRule>(), rule);
}

TEST(DictationModeRuleCodingTest, UnknownStyleReadsClearAndUnknownFieldKindFails)
{
    auto document = nlohmann::json::parse(
        R"({"id":"3F2504E0-4F89-11D3-9A0C-0305E82C3301","name":"n","trigger":{"fallback":{}},"writingStyle":"Pirate"})");
    // An unknown style falls back to clear, so the rule still loads. An unknown field kind has no
    // such fallback and makes the whole rule fail.
    EXPECT_EQ(document.get<DictationModeRule>().writingStyle, WritingStyle::clear);
    // The document still holds the unknown style, which was just accepted, so the error can only
    // come from this member.
    document["fieldKind"] = "comboBox";
    try {
        (void)document.get<DictationModeRule>();
        FAIL() << "decoded";
    } catch (json::JsonDecodeError const& error) {
        // The value has the right JSON type but names no known kind, hence corrupted data and not
        // a type mismatch as for triggers.
        EXPECT_EQ(error.kind(), json::JsonDecodeError::Kind::dataCorrupted);
        EXPECT_EQ(error.path(), "fieldKind");
    }
}

} // namespace
} // namespace lumora::test
