/*
 * Builds a single settings group in a view graph, puts a search query in its environment, and
 * reads the outcome back through an inspector: the texts present, the frames, the accessibility
 * traits and the match count that travels up to the root as a preference. The fixture makes a new
 * graph for each query, so no case inherits the state of the one before. The last test keeps one
 * graph alive and changes its environment, because it compares nodes before and after a keystroke.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/components/SettingsSearch.hpp"
#include "ui/pages/settings/SettingsGroup.hpp"

// A settings group under the search: shown or hidden by its title and subtitle only, and counted when shown.

namespace lumora::test {
namespace {

bool hasTrait(ui::Node const& node, std::string const& trait)
{
    auto const& traits = node.accessibility.traits;
    return std::find(traits.begin(), traits.end(), trait) != traits.end();
}

class GroupUnderQuery : public testing::Test {
protected:
    // The override is shared beyond this fixture, so the destructor clears it; otherwise later
    // tests would run in French.
    GroupUnderQuery() { LanguageOverrideBox::shared().setStored("fr"); }
    ~GroupUnderQuery() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    // The group under `query`, the match count the root saw, and an inspector on it.
    ui::Inspector& show(SettingsGroup group, std::string const& query)
    {
        // Reset before the graph is built: the callback writes only when a total is reported, so
        // an old count would otherwise pass for this query's. A reference returned by an earlier
        // call ends here too, as the inspector is replaced.
        count = -1;
        graph = std::make_unique<ui::ViewGraph>(
            ui::column({ ui::View(std::move(group)).id("group") })
                .environment(settingsSearchQuery, query)
                .onPreferenceChange<int>(SettingsSearchMatchCountKey, [this](int const& total) { count = total; }));
        graph->update({ 600, 400 });
        inspector = std::make_unique<ui::Inspector>(*graph, ui::Size { 600, 400 });
        return *inspector;
    }
    static SettingsGroup micro(std::optional<std::string> subtitle = std::nullopt)
    {
        SettingsGroup group;
        group.title = "Micro";
        group.subtitle = std::move(subtitle);
        // The row holds "Sélection", which the title lacks, so a query for that word tells whether
        // rows are searched.
        group.content = { ui::text("Sélection du microphone").id("row") };
        return group;
    }
    bool shows() { return inspector->hasText("Sélection du microphone"); }

    int count = -1; // -1: no change reported (the default, 0)
    // Declared before the inspector that reads it, so it is destroyed after it.
    std::unique_ptr<ui::ViewGraph> graph;
    std::unique_ptr<ui::Inspector> inspector;
};

TEST_F(GroupUnderQuery, ShowsAndCountsByTitleAndSubtitleOnly)
{
    struct Case {
        char const* name;
        std::optional<std::string> subtitle;
        std::string query;
        bool shown;
        int count; // -1: the default 0, never reported
    };
    for (auto const& c : {
             // Blank queries act as the empty one: shown, but no count reported. Otherwise case
             // and outer spaces are ignored while accents matter: " MIC " finds "Micro",
             // "preferences" misses "Préférences". Control characters stay in the query, so "mi"
             // followed by two of them no longer matches.
             Case { "empty query", std::nullopt, "", true, -1 },
             Case { "blank query", std::nullopt, "   \n", true, -1 },
             Case { "lower case", std::nullopt, "micro", true, 1 },
             Case { "capitals padded with spaces", std::nullopt, " MIC ", true, 1 },
             Case { "in the subtitle", "Entrée audio", "audio", true, 1 },
             Case { "only in a row inside", std::nullopt, "sélection", false, -1 },
             Case { "é against e", "Préférences", "preferences", false, -1 },
             Case { "é against É", "Préférences", "PRÉFÉ", true, 1 },
             Case { "control characters", std::nullopt, std::string("mi\x01\x7f"), false, -1 },
             Case { "ten thousand characters", std::nullopt, std::string(10'000, 'm'), false, -1 },
         }) {
        show(micro(c.subtitle), c.query);
        EXPECT_EQ(shows(), c.shown) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        // Missing text alone would not reveal an empty gap left in the page.
        if (!c.shown) {
            EXPECT_EQ(inspector->byId("group").frame().height, 0) << c.name << ": takes no room";
        }
    }
}

TEST_F(GroupUnderQuery, TheHeaderLineAndTheCardPadding)
{
    SettingsGroup bare;
    bare.content = { ui::text("Contenu").id("content") };
    auto& ui = show(bare, "");
    EXPECT_FALSE(ui.exists([](ui::Node const& n) { return hasTrait(n, "header"); }))
        << "no title, subtitle or action: no header line";

    for (double spacing : { 0.0, 12.0 }) {
        SettingsGroup group;
        group.title = "Préférences générales";
        group.action = ui::button("Réinitialiser", [] {}).id("action");
        group.spacing = spacing;
        group.content = { ui::text("Contenu").id("content") };
        auto& shown = show(group, "");
        // The label keeps the title as written, so the lookup uses that spelling although the
        // drawn text is in capitals.
        auto const heading = shown.byLabel("Préférences générales");
        EXPECT_EQ(heading.text(), "PRÉFÉRENCES GÉNÉRALES") << "shown in capitals, accents kept";
        EXPECT_TRUE(hasTrait(heading.node(), "header"));
        auto const content = shown.byId("content").frame();
        auto const card = shown.byId("group").frame();
        // Distance from the content's bottom to the card's: 4 with spacing 0, 12 with spacing 12.
        double const inset = spacing == 0 ? 4 : 12;
        EXPECT_NEAR(card.y + card.height - (content.y + content.height), inset, 1e-9) << spacing;
        auto const action = shown.byId("action").frame();
        EXPECT_NEAR(action.x + action.width, card.x + card.width, 0.5) << "the action at the trailing end";
        EXPECT_GE(action.x - (heading.frame().x + heading.frame().width), 12);
    }
}

// A keystroke runs the match again, but a group still shown keeps the nodes of its card, so the page is not sent them.
TEST_F(GroupUnderQuery, AnotherQueryThatStillMatchesKeepsTheCardAndOneThatDoesNotHidesIt)
{
    auto const withQuery = [](std::string query) {
        ui::EnvironmentValues environment;
        environment.set(settingsSearchQuery, std::move(query));
        return environment;
    };
    // The first query must match, so that there is a row whose address can be taken.
    ui::ViewGraph graph { ui::column({ ui::View(micro()).id("group") }), withQuery("mi") };
    ui::Inspector ui { graph, { 600, 400 } };
    auto const* shown = &ui.byId("row").node();

    graph.setEnvironment(withQuery("mic"));
    // The same address means the node was kept, not rebuilt with equal content.
    EXPECT_EQ(&ui.byId("row").node(), shown);

    graph.setEnvironment(withQuery("zz"));
    EXPECT_FALSE(ui.hasText("Sélection du microphone"));
    // After a hide, only the row's return is checked, not its address.
    graph.setEnvironment(withQuery(" MIC "));
    EXPECT_TRUE(ui.hasText("Sélection du microphone"));
}

} // namespace
} // namespace lumora::test
