/*
 * Draws the home page and checks what it shows by node id: cover or instrument, hero, folio,
 * callout and spoken labels. The HomeLayout tests call the size rules directly, without a model.
 * Most HomeCard tests set a size and the model's state, build the graph through page(), and then
 * query it with an Inspector, often changing the model in between to see the drawn page follow.
 * The last two use the whole ContentView, so that the page area is measured rather than given.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "account/AccountState.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/Views.hpp"
#include "ui/home/HomeViewFixture.hpp"
#include "ui/pages/home/HomeWorkspace.hpp"
#include "ui/shell/ContentView.hpp"

// The home section's card: cover or instrument by the workspace and the blocker, the hero, the folio with its
// actions, and the card's spoken label.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using Kind = DictationBlocker::Kind;

// The id stays with the entry, which lets a test edit it later through editHistoryEntry.
Transcript homeEntry(Date date, std::string text)
{
    Transcript t;
    t.id = UUID::random();
    t.date = date;
    t.text = std::move(text);
    return t;
}

TEST(HomeLayout, TheCoverNeedsRoomAndMoreOfItBesideAPermissionCallout)
{
    auto const at = [](double w, double h) { return WorkspaceMetrics { w, h, workspaceSizeClass(w, h) }; };
    struct Row {
        char const* name;
        WorkspaceMetrics metrics;
        std::optional<DictationBlocker> blocker;
        bool cover;
        double spare;
    };
    // Room for the cover and spare height are separate answers: 759 by 1400 has 320 to spare but
    // no cover, and 760 by 820 has the cover with nothing to spare. Only the two permission
    // blockers ask for more height: 900 is too low with the microphone missing, and 1010 is
    // enough.
    for (auto const& row : {
             Row { "1280x900, nothing in the way", at(1280, 900), std::nullopt, true, 60 },
             Row { "1280x900, microphone", at(1280, 900), DictationBlocker { Kind::microphone, {} }, false, 0 },
             Row { "1280x900, accessibility", at(1280, 900), DictationBlocker { Kind::accessibility, {} }, false, 0 },
             Row { "1280x900, failed dictation", at(1280, 900), DictationBlocker::failed("x"), true, 60 },
             Row { "1280x900, pending preview", at(1280, 900), DictationBlocker { Kind::selectionCommand, {} }, true,
                 60 },
             Row { "1280x1010, microphone", at(1280, 1010), DictationBlocker { Kind::microphone, {} }, true, 0 },
             Row { "759 wide never", at(759, 1400), std::nullopt, false, 320 },
             Row { "760x819", at(760, 819), std::nullopt, false, 0 },
             Row { "760x820", at(760, 820), std::nullopt, true, 0 },
             Row { "1200 high", at(1280, 1200), std::nullopt, true, 320 },
         }) {
        EXPECT_EQ(HomeWorkspaceContent::showsCover(row.metrics, row.blocker), row.cover) << row.name;
        EXPECT_DOUBLE_EQ(HomeWorkspaceContent::spareHeight(row.metrics, row.blocker), row.spare) << row.name;
    }
    // Both heights are compared as doubles with a small tolerance, since values such as 290.4 have
    // no exact binary form.
    EXPECT_DOUBLE_EQ(HomeWorkspaceContent::illustrationBodyHeight(320), 290.4);
    EXPECT_DOUBLE_EQ(HomeWorkspaceContent::panelMinHeight(320), 284.4);
}

TEST(HomeLayout, AShortWorkspaceUsesTheShortColumnWhileTheOuterPaddingFollowsTheClass)
{
    using M = HomeWorkspaceContent::Measures;
    auto const at = [](double w, double h) { return WorkspaceMetrics { w, h, workspaceSizeClass(w, h) }; };
    // At 659 high the first three values are 16, 22 and 440 under both classes, and only the
    // fourth moves, from 24 to 64. One point higher, the next size of column begins.
    EXPECT_EQ(HomeWorkspaceContent::measures(at(1600, 659)), (M { 16, 22, 440, 24 })) << "short, hence compact";
    EXPECT_EQ(HomeWorkspaceContent::measures(WorkspaceMetrics { 1600, 659, WorkspaceSizeClass::expanded }),
        (M { 16, 22, 440, 64 }))
        << "the short column whatever the class";
    EXPECT_EQ(HomeWorkspaceContent::measures(at(900, 660)), (M { 20, 32, 480, 24 })) << "compact";
    EXPECT_EQ(HomeWorkspaceContent::measures(at(1280, 800)), (M { 24, 32, 520, 52 })) << "regular";
    EXPECT_EQ(HomeWorkspaceContent::measures(at(1600, 900)), (M { 28, 32, 560, 64 })) << "expanded";
}

class HomeCard : public HomeViewFixture {
protected:
    // The graph reads the fixture's window, so size() is called before this in each test.
    std::unique_ptr<ui::ViewGraph> page() { return host(HomeWorkspace {}); }
    static bool has(ui::Inspector& ui, std::string const& id)
    {
        return ui.exists([&](ui::Node const& n) { return n.id == id; });
    }
};

TEST_F(HomeCard, TheCoverOrTheInstrumentThenTheCallout)
{
    // At this size the cover fits only while no permission is missing, so the same window shows
    // both forms of the card.
    size(1280, 900);
    auto graph = page();
    ui::Inspector ui(*graph, windowSize);
    EXPECT_TRUE(has(ui, "home-cover"));
    EXPECT_FALSE(has(ui, "home-controls"));
    EXPECT_FALSE(has(ui, "home-callout-none")) << "no callout without a blocker";

    // The graph and the Inspector stay the same from here on: the change in the model alone has to
    // swap the cover for the instrument and add the callout.
    permissions->setMicrophoneStatus(permissions::AuthorizationStatus::denied);
    model->onboarding().microphoneGranted = false;
    EXPECT_FALSE(has(ui, "home-cover"));
    EXPECT_TRUE(has(ui, "home-controls"));
    EXPECT_TRUE(has(ui, "home-callout-microphone"));
    EXPECT_GT(ui.byId("home-callout-microphone").frame().y, ui.byId("home-folio").frame().y) << "below the folio";
}

TEST_F(HomeCard, AnEmptyHistoryShowsTheEmptyHeroAndNoLastDictation)
{
    // 700 is below the 820 the cover needs, so the card shows the instrument with its folio. The
    // tests below use this size for the same reason.
    size(1000, 700);
    auto graph = page();
    ui::Inspector ui(*graph, windowSize);
    EXPECT_EQ(ui.byId("home-hero-empty").text(), en("home.hero.empty"));
    EXPECT_FALSE(has(ui, "home-last-dictation"));
    EXPECT_EQ(
        ui.byId("home-engine").accessibility().label, en("home.folio.accessibilityLabel", { "Engine", "Parakeet" }));
    EXPECT_EQ(ui.byId("home-card").accessibility().label,
        en("home.cover.accessibilityLabel", { en("home.hero.empty"), en("home.shortcut.comboOnly", { "⌃⌥W" }) }));
}

TEST_F(HomeCard, ABlankLastTextShowsItsDateAndDisablesBothActions)
{
    size(1000, 700);
    auto const now = executor_.clock().now();
    // Dates are counted back from the fixture's own clock, which makes a relative text such as "5
    // minutes" predictable.
    model->library().history = std::vector<Transcript> { homeEntry(now - 5min, "  \n ") };
    // The transcript equals the last text, so it is the blankness and not a mismatch that disables
    // reinsertion. That is why the help is the general hint and not the one about the lost buffer.
    model->dictation().transcript = std::string("  \n ");
    auto graph = page();
    ui::Inspector ui(*graph, windowSize);
    // With no words to show, the date takes the place of the text, and the separate date is left
    // out so that it does not appear twice.
    auto const date = ui.byId("home-last-text").text();
    EXPECT_NE(date.find("5 minutes"), std::string::npos) << date;
    EXPECT_FALSE(has(ui, "home-last-date"));
    EXPECT_FALSE(ui.byId("home-copy-last").enabled());
    EXPECT_FALSE(ui.byId("home-reinsert-last").enabled());
    EXPECT_EQ(ui.byId("home-reinsert-last").help(), en("home.action.reinsertHint"));
}

TEST_F(HomeCard, TheFolioActionsFollowTheTranscript)
{
    size(1000, 700);
    auto const now = executor_.clock().now();
    model->library().history = std::vector<Transcript> { homeEntry(now - 2h, "go forward ten meters") };
    // The trailing space is deliberate: the comparison trims, so reinsertion stays enabled.
    model->dictation().transcript = std::string("go forward ten meters ");
    auto graph = page();
    ui::Inspector ui(*graph, windowSize);
    EXPECT_EQ(ui.byId("home-last-text").text(), "go forward ten meters");
    EXPECT_NE(ui.byId("home-last-date").text().find("2 hours"), std::string::npos);
    EXPECT_TRUE(ui.byId("home-reinsert-last").enabled());
    EXPECT_EQ(ui.byId("home-reinsert-last").accessibility().label, en("home.action.reinsertLast"));

    ui.byId("home-copy-last").press();
    // What is copied is the history's text, without the transcript's trailing space.
    EXPECT_EQ(model->pasteboard().string(), "go forward ten meters");
    EXPECT_EQ(*model->operationMessage, std::string("Dictation copied."));

    model->dictation().transcript = std::string();
    // The node is looked up again after the transcript was emptied, so that its state and texts
    // are those of the new drawing.
    auto const again = ui.byId("home-reinsert-last");
    EXPECT_FALSE(again.enabled());
    EXPECT_EQ(again.help(), en("home.reinsert.bufferGone"));
    EXPECT_EQ(again.accessibility().label, en("home.action.reinsertUnavailable", { en("home.reinsert.bufferGone") }));
    EXPECT_TRUE(ui.byId("home-copy-last").enabled()) << "copying reads the history, not the transcript";
}

TEST_F(HomeCard, TheMicroRowComesAndGoesWithTheWarning)
{
    size(1000, 700);
    auto graph = page();
    ui::Inspector ui(*graph, windowSize);
    EXPECT_FALSE(has(ui, "home-micro"));
    // The tags in the warning must come through as plain characters: the label is expected to hold
    // them unchanged.
    model->dictation().inputSignalWarning = std::string("Signal faible <b>vérifiez</b> le micro");
    EXPECT_EQ(ui.byId("home-micro").accessibility().label,
        en("home.folio.accessibilityLabel", { "Micro", "Signal faible <b>vérifiez</b> le micro" }));
    model->dictation().inputSignalWarning = std::nullopt;
    EXPECT_FALSE(has(ui, "home-micro"));
}

TEST_F(HomeCard, TheHeroIsGroupedInFrenchAndTheLabelReadsPlainDigits)
{
    // Replaces the English stored by the fixture, whose destructor clears the override afterwards.
    LanguageOverrideBox::shared().setStored("fr");
    size(1000, 700);
    std::string words;
    // Each pass adds one word and its space, so the entry has exactly 12345 words, enough to need
    // a group separator.
    for (int i = 0; i < 12345; ++i)
        words += "mot ";
    model->library().history = std::vector<Transcript> { homeEntry(executor_.clock().now() - 1min, words) };
    auto graph = page();
    ui::Inspector ui(*graph, windowSize);
    EXPECT_EQ(ui.byId("home-hero-count").text(), "12\u202F345") << "French groups with a narrow no-break space";
    // The label is optional; an empty string in its place makes the first search below fail with a
    // message instead of reading a missing value.
    auto const label = ui.byId("home-card").accessibility().label.value_or("");
    EXPECT_NE(label.find("12345"), std::string::npos) << label;
    EXPECT_EQ(label.find("12\u202F345"), std::string::npos) << label;
}

// The counts outlive the page that showed them: a page shown again counts what changed while it was away.
TEST_F(HomeCard, APageShownAgainCountsAnEntryEditedWhileItWasAway)
{
    size(1000, 700);
    auto const entry = homeEntry(executor_.clock().now() - 1min, "one two three");
    model->library().history = std::vector<Transcript> { entry };
    {
        // The inner scope destroys the first page before the edit, so no drawn view is there to
        // notice the change.
        auto graph = page();
        EXPECT_EQ(ui::Inspector(*graph, windowSize).byId("home-hero-count").text(), "3");
    }
    // Only the text changes, while id and date stay the same. A count kept by id alone would still
    // say 3.
    ASSERT_TRUE(model->library().editHistoryEntry(entry.id, [](Transcript& t) { t.text = "one two"; }));
    auto graph = page();
    EXPECT_EQ(ui::Inspector(*graph, windowSize).byId("home-hero-count").text(), "2");
}

TEST_F(HomeCard, AFutureEntryAndTwoThousandEntriesStillDraw)
{
    size(1000, 700);
    auto const now = executor_.clock().now();
    // The first entry is dated a day ahead, and the 1999 others go back one hour each, about 83
    // days in all, so most lie outside the current week. How many fall inside depends on the
    // clock, so the hero is only checked for not being empty.
    std::vector<Transcript> history { homeEntry(now + 24h, "tomorrow's words") };
    for (int i = 1; i < 2000; ++i)
        history.push_back(homeEntry(now - std::chrono::hours(i), "a b"));
    model->library().history = history;
    auto graph = page();
    ui::Inspector ui(*graph, windowSize);
    EXPECT_EQ(ui.byId("home-last-text").text(), "tomorrow's words");
    EXPECT_FALSE(ui.byId("home-last-date").text().empty()) << "a date ahead reads as such";
    EXPECT_FALSE(ui.byId("home-hero-count").text().empty());
}

// The window measures its page area and hands it to the page: the cover shows from 760 by 820 of page area, whatever
// size the window opened at. Below 1100 wide the sidebar and its divider take 69 points.
TEST_F(HomeCard, TheWindowsMeasuredPageAreaChoosesTheCover)
{
    // Onboarding done, no session being restored and an account present: the state in which the
    // window is expected to open on the home page.
    model->onboarding().hasCompletedOnboarding = true;
    model->account().isRestoringSession = false;
    model->account().accountEmail = std::string("ana@orvalin.test");
    // HomeHost and size() are left out here; the page gets its metrics from the window's own
    // measuring.
    ui::ViewGraph graph { ui::View(ContentView {})
                              .environmentObject(shared)
                              .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&model->defaults())) };
    // The first size is wide enough for the other sidebar layout and too low for the cover, so the
    // rows start from a page drawn under different conditions.
    graph.update({ 1180, 780 });
    struct Row {
        char const* name;
        ui::Size window;
        bool cover;
    };
    // One graph goes through all the rows, each resizing what the one before left. The pairs sit
    // on either side of a limit: a window 828 wide leaves 759 for the page, and 829 leaves 760.
    for (auto const& row : {
             Row { "759 wide", { 759 + 69, 900 }, false },
             Row { "760 wide", { 760 + 69, 900 }, true },
             Row { "819 high", { 1000 + 69, 819 }, false },
             Row { "820 high", { 1000 + 69, 820 }, true },
             Row { "1200 high, the most spare height", { 1000 + 69, 1200 }, true },
             Row { "back to 659 high", { 1000 + 69, 659 }, false },
         }) {
        graph.update(row.window);
        ui::Inspector ui(graph, row.window);
        EXPECT_EQ(ui.byId("page-home").frame().width, row.window.width - 69) << row.name;
        EXPECT_EQ(has(ui, "home-cover"), row.cover)
            << row.name << " blocker " << model->dictationBlocker().has_value() << " card "
            << ui.byId("home-card").frame().width << "x" << ui.byId("home-card").frame().height << " mic "
            << *model->onboarding().microphoneGranted << " acc " << *model->onboarding().accessibilityGranted;
        EXPECT_EQ(has(ui, "home-controls"), !row.cover) << row.name;
        auto const area = ui.byId("page-home").frame();
        EXPECT_EQ(area.height, row.window.height) << row.name << ": the page area is what the window gives";
        // The limits are only right if the cover really fits at them, so its top and bottom are
        // checked against the page area as well.
        if (row.cover) {
            auto const cover = ui.byId("home-cover").frame();
            EXPECT_GE(cover.y, area.y) << row.name << ": the cover fits its page area";
            EXPECT_LE(cover.y + cover.height, area.y + area.height) << row.name;
        }
    }
}

// A window only wider leaves the card as it was drawn and moves it; a taller one draws it again, as the hero's
// measures and the callout's guide follow the height.
TEST_F(HomeCard, AWindowOnlyWiderKeepsTheCardAsDrawn)
{
    model->onboarding().hasCompletedOnboarding = true;
    model->account().isRestoringSession = false;
    model->account().accountEmail = std::string("ana@orvalin.test");
    // The missing microphone brings up the callout, whose guide is what the height decides below.
    permissions->setMicrophoneStatus(permissions::AuthorizationStatus::denied);
    model->onboarding().microphoneGranted = false;
    ui::ViewGraph graph { ui::View(ContentView {})
                              .environmentObject(shared)
                              .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&model->defaults())) };
    graph.update({ 1300, 600 });
    ui::Inspector before(graph, { 1300, 600 });
    // The address serves only as an identity: the same address after an update means that the hero
    // was not drawn again. It is compared and never dereferenced. The folio's frame is kept for
    // measuring the move.
    auto const* hero = &before.byId("home-hero").node();
    auto const folioFrame = before.byId("home-folio").frame();
    EXPECT_FALSE(has(before, "guide")) << "below 620 points of page area";

    graph.update({ 1301, 600 });
    ui::Inspector wider(graph, { 1301, 600 });
    EXPECT_EQ(&wider.byId("home-hero").node(), hero);
    // One more point of width is shared between both sides, so the card moves by half a point.
    EXPECT_DOUBLE_EQ(wider.byId("home-folio").frame().x, folioFrame.x + 0.5) << "the card stays centred";

    // 700 passes the 620 points the guide needs but not the 820 of the cover, so the hero is still
    // there to be compared.
    graph.update({ 1301, 700 });
    ui::Inspector taller(graph, { 1301, 700 });
    EXPECT_NE(&taller.byId("home-hero").node(), hero);
    EXPECT_TRUE(has(taller, "guide"));
}

} // namespace
} // namespace lumora::test
