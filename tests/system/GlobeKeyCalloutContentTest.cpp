#include "system/GlobeKeyCalloutContent.hpp"

#include <gtest/gtest.h>

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace {

using Action = GlobeKeyCalloutContent::Action;

struct CalloutCase {
    char const* name;
    bool granted;
    bool tapRunning;
    FunctionKeyStandIn standIn;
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
    auto const content = globeKeyCalloutContent(c.granted, c.tapRunning, c.standIn);
    EXPECT_EQ(content.summaryKey, c.summaryKey);
    EXPECT_EQ(content.symbolName, c.symbol);
    EXPECT_EQ(content.warning, c.warning);
    EXPECT_EQ(content.details.size(), c.paragraphs);
    EXPECT_EQ(content.action, c.action);
    // This desktop's words: no other system's settings, emoji picker or Globe key.
    for (auto const& paragraph : content.details) {
        // The search compares bytes and case: "macOS" would be caught, "MacOS" would not. The
        // paragraph is printed on failure because a row can have two of them.
        for (char const* foreign : { "macOS", "Réglages Système", "emoji", "🌐" }) {
            EXPECT_EQ(paragraph.find(foreign), std::string::npos) << paragraph;
        }
    }
    if (c.standIn == FunctionKeyStandIn::rightControl) {
        // Only the prefix is tested, because the three right Control rows have different keys:
        // rightControl, rightControlUnavailable and rightControlMissingAccessibility all begin
        // this way.
        EXPECT_TRUE(content.summaryKey.starts_with("globeKey.summary.rightControl")) << "Right Ctrl is named";
    }
}

// The lambda at the end turns a row's name into the test's suffix, so names must be unique and
// hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Table, GlobeKeyCalloutSituations,
    ::testing::Values(CalloutCase { "RightControlRunning", true, true, FunctionKeyStandIn::rightControl,
                          "globeKey.summary.rightControl", "info.circle", false, 2, Action::none },
        CalloutCase { "RightControlNotRunning", true, false, FunctionKeyStandIn::rightControl,
            "globeKey.summary.rightControlUnavailable", "exclamationmark.triangle", true, 1, Action::none },
        CalloutCase { "RightControlNotGranted", false, false, FunctionKeyStandIn::rightControl,
            "globeKey.summary.rightControlMissingAccessibility", "exclamationmark.triangle", true, 1,
            Action::requestAccessibility },
        CalloutCase { "SimulatedFnRunning", true, true, FunctionKeyStandIn::simulatedFunctionKey,
            "globeKey.summary.conflict", "info.circle", false, 1, Action::none },
        CalloutCase { "SimulatedFnNotRunning", true, false, FunctionKeyStandIn::simulatedFunctionKey,
            "globeKey.summary.tapUnavailable", "exclamationmark.triangle", true, 1, Action::none },
        CalloutCase { "SimulatedFnNotGranted", false, false, FunctionKeyStandIn::simulatedFunctionKey,
            "globeKey.summary.missingAccessibility", "exclamationmark.triangle", true, 1,
            Action::requestAccessibility }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(GlobeKeyCallout, InEnglishTheParagraphsAndTheButtonAreEnglish)
{
    LanguageOverrideBox::shared().setStored("en");
    // Not granted while the tap runs is a pair the table leaves out: the missing grant still
    // decides the button and the paragraph.
    auto const missing = globeKeyCalloutContent(false, true, FunctionKeyStandIn::rightControl);
    EXPECT_EQ(missing.buttonTitle, "Allow Accessibility…");
    // Stops the test on a wrong count, since the next check indexes the first paragraph.
    ASSERT_EQ(missing.details.size(), 1u);
    EXPECT_TRUE(missing.details[0].starts_with("The desktop’s accessibility bus (AT-SPI) does not answer"))
        << missing.details[0];
    auto const running = globeKeyCalloutContent(true, true, FunctionKeyStandIn::rightControl);
    ASSERT_EQ(running.details.size(), 2u);
    EXPECT_TRUE(running.details[0].starts_with("This keyboard has no Fn key")) << running.details[0];
    // Clears the override so that tests run later in this process do not inherit English.
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

} // namespace
} // namespace lumora
