#include "system/GlobeKeyCalloutContent.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

using Action = GlobeKeyCalloutContent::Action;

struct CalloutCase {
    char const* name;
    bool granted;
    bool tapRunning;
    char const* summaryKey;
    char const* symbol;
    bool warning;
    std::size_t paragraphs;
    Action action;
};

class GlobeKeyCalloutSituations : public ::testing::TestWithParam<CalloutCase> { };

TEST_P(GlobeKeyCalloutSituations, Situation)
{
    auto const& c = GetParam();
    auto const content = globeKeyCalloutContent(c.granted, c.tapRunning);
    EXPECT_EQ(content.summaryKey, c.summaryKey);
    EXPECT_EQ(content.symbolName, c.symbol);
    EXPECT_EQ(content.warning, c.warning);
    EXPECT_EQ(content.details.size(), c.paragraphs);
    EXPECT_EQ(content.action, c.action);
}

INSTANTIATE_TEST_SUITE_P(Table, GlobeKeyCalloutSituations,
    ::testing::Values(CalloutCase { "GrantedAndRunning", true, true, "globeKey.summary.conflict", "info.circle", false,
                          2, Action::openKeyboardSettings },
        CalloutCase { "GrantedNotRunning", true, false, "globeKey.summary.tapUnavailable", "exclamationmark.triangle",
            true, 2, Action::openKeyboardSettings },
        CalloutCase { "NotGranted", false, false, "globeKey.summary.missingAccessibility", "exclamationmark.triangle",
            true, 1, Action::requestAccessibility }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora
