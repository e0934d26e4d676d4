#include "system/GlobeKeyCallout.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/LocalizedCatalog.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "dictation/DictationState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/GlobeKeyCalloutContent.hpp"
#include "ui/shell/DesignColor.hpp"

namespace lumora {
namespace {

std::string frenchText(std::string const& key)
{
    return LocalizedCatalog::text(key, "fr", LocalizedCatalogStore::shared().catalog());
}

ui::EnvironmentValues calloutEnvironment()
{
    ui::EnvironmentValues values;
    // Ignores its second argument and looks keys up in French, exactly as frenchText does for the
    // expected values, so both sides come from the same catalog.
    values.set(ui::env::catalog, ui::TextCatalog([](std::string const& key, std::string const&) {
        return std::optional<std::string>(frenchText(key));
    }));
    values.set(ui::env::colorScheme, ui::ColorScheme::dark);
    return values;
}

// The callout over a model whose two booleans the tests set, in the dark appearance and French.
class GlobeKeyCalloutView : public ::testing::Test {
protected:
    GlobeKeyCalloutView()
    {
        // Replaces the real opener: the URL is only recorded, and true tells the caller that
        // opening succeeded.
        model->dictation().openURL = [this](std::string const& url) {
            opened.push_back(url);
            return true;
        };
    }
    void situation(bool granted, bool tapRunning)
    {
        model->onboarding().accessibilityGranted = granted;
        model->onboarding().functionKeyAvailable = tapRunning;
    }
    // Expands the section, copies the paragraph texts and collapses it again. The section must be
    // collapsed on entry, or the first press would close it and the list would come back empty.
    std::vector<std::string> details()
    {
        page.byId("globe-key-details").press(); // expands
        std::vector<std::string> paragraphs;
        // The final hyphen in the prefix matters: it keeps out the toggle itself, whose id is
        // "globe-key-details".
        for (auto const& node : page.all([](ui::Node const& n) { return n.id.starts_with("globe-key-detail-"); })) {
            paragraphs.push_back(node.text());
        }
        // Restores the collapsed state, so the helper can be called again and the page looks as it
        // did before.
        page.byId("globe-key-details").press();
        return paragraphs;
    }

    // Declaration order is construction order here: the executor needs the clock, the model needs
    // the defaults and the executor, the graph needs the model and the inspector needs the graph.
    ManualClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    std::shared_ptr<LumoraModel> model
        = std::make_shared<LumoraModel>(LumoraModel::Services { defaults, main, [] { return false; } }, nullptr,
            nullptr, LocalUsageStore(defaults), nullptr);
    std::vector<std::string> opened;
    ui::ViewGraph graph { ui::View(GlobeKeyCallout {}).environmentObject(model), calloutEnvironment() };
    ui::Inspector page { graph, { 360, 300 } };
};

TEST_F(GlobeKeyCalloutView, OnAnX11DisplayItNamesRightControlAndOffersNoOtherSystemsSettings)
{
    situation(true, true);
    model->onboarding().functionKeyStandIn = FunctionKeyStandIn::rightControl;
    auto const summary = page.byId("globe-key-summary");
    EXPECT_EQ(summary.node().symbol, "info.circle");
    EXPECT_EQ(summary.text(), frenchText("globeKey.summary.rightControl"));
    // The dark variant is expected because calloutEnvironment sets the dark colour scheme.
    EXPECT_EQ(summary.foreground(), std::optional<ui::Paint>(DesignSystem::secondaryText.dark));
    EXPECT_FALSE(page.byId("globe-key-details").isOn()) << "collapsed at first";
    auto const paragraphs = details();
    ASSERT_EQ(paragraphs.size(), 2U);
    EXPECT_TRUE(paragraphs[0].starts_with("Ce clavier n’a pas de touche Fn : la touche Ctrl de droite"))
        << paragraphs[0];
    EXPECT_TRUE(page.all([](ui::Node const& n) { return n.id == "globe-key-action"; }).empty())
        << "nothing to open on this desktop";
    EXPECT_TRUE(opened.empty());
}

TEST_F(GlobeKeyCalloutView, GrantedWithoutTheTapWarnsInTheAlertColour)
{
    situation(true, false);
    model->onboarding().functionKeyStandIn = FunctionKeyStandIn::rightControl;
    auto const summary = page.byId("globe-key-summary");
    EXPECT_EQ(summary.node().symbol, "exclamationmark.triangle");
    EXPECT_EQ(summary.text(), frenchText("globeKey.summary.rightControlUnavailable"));
    // Written out as numbers, so a change of the warning colour in the view has to be repeated
    // here.
    EXPECT_EQ(summary.foreground(), std::optional<ui::Paint>(ui::Color::rgb(1.0, 0.43, 0.38)));
    EXPECT_EQ(details().size(), 1U);
}

TEST_F(GlobeKeyCalloutView, WithoutAccessibilityTheButtonAsksForItAndTheCalloutFollowsTheModel)
{
    situation(false, false);
    EXPECT_EQ(page.byId("globe-key-summary").text(), frenchText("globeKey.summary.missingAccessibility"));
    EXPECT_EQ(details().size(), 1U);
    auto const button = page.byId("globe-key-action");
    EXPECT_EQ(button.text(), "Autoriser l’Accessibilité…");
    EXPECT_EQ(button.accessibility().hint, "Demande l’accès à l’accessibilité du bureau.");

    button.press(); // this desktop grants it at once
    EXPECT_TRUE(*model->onboarding().accessibilityGranted);
    // The press changed only the grant. With the tap still down the state went from (false, false)
    // to (true, false), so the callout now reports the tap; the next assignment makes it (true,
    // true).
    EXPECT_EQ(page.byId("globe-key-summary").text(), frenchText("globeKey.summary.tapUnavailable"));
    model->onboarding().functionKeyAvailable = true;
    EXPECT_EQ(page.byId("globe-key-summary").text(), frenchText("globeKey.summary.conflict"));
    EXPECT_TRUE(opened.empty());
}

} // namespace
} // namespace lumora
