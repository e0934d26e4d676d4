#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/EngineState.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/ui/Inspector.hpp"
#include "support/OnMain.hpp"
#include "ui/shell/Section.hpp"
#include "ui/shell/ServedMainWindow.hpp"

// A new account's first look at home in the served main window, worked in headless Chromium with real clicks: the
// demo cover with its empty panel, the microphone callout the newcomer answers, the mock window's tabs, then the
// first dictation in the recent list and the week's bars, and its copy item.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

class HomeCoverServed : public ServedMainWindow {
protected:
    HomeCoverServed()
    {
        LanguageOverrideBox::shared().setStored("fr");
        clock.setNow(Date {} + std::chrono::seconds(1'800'000'000));
    }
    ~HomeCoverServed() override { LanguageOverrideBox::shared().setStored(std::nullopt); }
    // Signed in and onboarded with nothing dictated; Accessibility is granted and the engine is there, the
    // microphone not yet asked for.
    void prepare() override
    {
        model->onboarding().accessibilityGranted = true;
        model->engines().localParakeetAvailable = true;
        model->onboarding().microphoneGranted = false;
        model->selectSection(Section::home);
    }
    static std::string fr(std::string const& key) { return localizedText(key, "fr"); }
    static std::string hasText(std::string const& text)
    {
        return "document.body.innerText.includes(" + nlohmann::json(text).dump() + ")";
    }
    static std::string element(std::string const& id)
    {
        return "lumora.node(" + nlohmann::json("[data-node*='#" + id + "']").dump() + ")";
    }
    // The mock window's body as the page names it for assistive technology.
    static std::string surfaceLabelIs(std::string const& app)
    {
        auto label = fr("home.cover.demo.surfaceLabel");
        label.replace(label.find("{app}"), 5, app);
        return "[...lumora.nodes(\"[data-node*='#home-cover-surface'][aria-label]\")].some(e => "
               "e.getAttribute('aria-label') === "
            + nlohmann::json(label).dump() + ")";
    }
    std::optional<std::string> viewLabel(std::string const& id)
    {
        return onMain(executor, [&] {
            auto ui = inspect();
            auto found = ui.first([&](ui::Node const& n) { return n.id == id; });
            return found ? found->accessibility().label : std::nullopt;
        });
    }
    void checkLayout(ui::testing::BrowserPage& page, std::string const& name)
    {
        ASSERT_TRUE(page.settle()) << name;
        page.screenshot(served.shot(name));
        EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << name;
    }
};

TEST_F(HomeCoverServed, ANewAccountWorksThroughTheCover)
{
    auto& page = open(1600, 1100);
    ASSERT_TRUE(sized(1600, 1100));
    ASSERT_TRUE(page.waitFor(hasText(fr("home.cover.caption")))) << "the cover shows";
    EXPECT_TRUE(page.waitFor(hasText(fr("home.cover.recent.empty"))));
    EXPECT_TRUE(page.waitFor(surfaceLabelIs("Mail")));
    auto const days = onMain(executor, [&] {
        auto ui = inspect();
        std::vector<std::string> labels;
        for (auto const& day : ui.all([](ui::Node const& n) { return n.id.starts_with("home-cover-day-"); }))
            labels.push_back(day.accessibility().label.value_or(""));
        return labels;
    });
    ASSERT_EQ(days.size(), 7u) << "the week's bars, all at zero";
    for (auto const& day : days)
        EXPECT_TRUE(day.ends_with(" : 0 mots")) << day;
    checkLayout(page, "home-cover-newcomer");

    // The microphone callout closes the card until the newcomer allows it; the answer comes on another thread.
    auto const allow = "[aria-label='" + fr("permission.action.allowMicrophone") + "']";
    ASSERT_TRUE(page.waitFor("lumora.node(\"" + allow + "\") !== null"));
    page.clickAt(allow);
    ASSERT_TRUE(served.eventually([&] { return system->pendingRequests() == 1u; }));
    system->answerRequests(true);
    ASSERT_TRUE(served.eventually([&] { return *model->onboarding().microphoneGranted; }));
    EXPECT_TRUE(page.waitFor(element("home-callout-microphone") + " === null")) << "the callout is gone";
    EXPECT_TRUE(page.waitFor(hasText(fr("home.cover.caption")))) << "the cover stays";

    // Each tab shows its application in the mock window, the page and the view agreeing.
    struct Tab {
        char const* app;
        char const* shownOnlyThere;
    };
    for (auto const& tab :
        { Tab { "Notes", "home.cover.demo.notes.date" }, Tab { "Slack", "home.cover.demo.slack.channel" },
            Tab { "Safari", "home.cover.demo.safari.url" }, Tab { "Mail", "home.cover.demo.subjectLabel" } }) {
        page.clickAt(std::string("[data-id*='#home-cover-tab-") + tab.app + "']");
        ASSERT_TRUE(page.waitFor(hasText(fr(tab.shownOnlyThere)))) << tab.app;
        EXPECT_TRUE(page.waitFor(surfaceLabelIs(tab.app))) << tab.app << "'s body is named for assistive technology";
        auto const label = viewLabel("home-cover-surface");
        ASSERT_TRUE(label.has_value()) << tab.app;
        EXPECT_NE(label->find(tab.app), std::string::npos) << *label;
        EXPECT_TRUE(page.waitFor("lumora.nodes(\"[data-id*='#home-cover-tab-'][aria-selected]\").length "
                                 "=== 1 && lumora.node(\"[data-id*='#home-cover-tab-"
            + std::string(tab.app) + "']\").hasAttribute('aria-selected')"))
            << tab.app << " is the one selected tab";
        if (std::string(tab.app) == "Slack")
            checkLayout(page, "home-cover-slack");
    }

    // The first dictation ends: the recent list and today's bar show it.
    Transcript first;
    first.id = UUID::random();
    first.date = clock.now() - 1min;
    first.text = "go forward ten meters";
    onMain(executor, [&] { model->library().history = std::vector<Transcript> { first }; });
    auto const row = "home-cover-recent-" + first.id.uuidString();
    ASSERT_TRUE(page.waitFor(element(row) + " !== null")) << "the row of the first dictation";
    EXPECT_TRUE(page.waitFor(hasText("go forward ten meters")));
    EXPECT_TRUE(page.waitFor("!" + hasText(fr("home.cover.recent.empty"))));
    auto const counted = onMain(executor, [&] {
        auto ui = inspect();
        int withWords = 0;
        for (auto const& day : ui.all([](ui::Node const& n) { return n.id.starts_with("home-cover-day-"); }))
            withWords += day.accessibility().label.value_or("").ends_with(" : 4 mots");
        return withWords;
    });
    EXPECT_EQ(counted, 1) << "today's bar counts the four words";
    checkLayout(page, "home-cover-first-dictation");

    // The row's "…" menu holds the copy item.
    std::string const menu = "(" + element(row) + ".querySelector('details'))";
    page.clickOn(menu + ".querySelector('summary')", "the row's menu");
    ASSERT_TRUE(page.waitFor(menu + ".open"));
    page.clickOn("[..." + menu + ".querySelectorAll('button')].find(b => b.textContent.trim() === '"
            + fr("action.button.copy") + "')",
        "the copy item");
    EXPECT_TRUE(served.eventually([&] { return pasteboard.string() == std::optional<std::string>(first.text); }));
    EXPECT_TRUE(
        served.eventually([&] { return *model->operationMessage == std::optional<std::string>("Dictée copiée."); }));
}

} // namespace
} // namespace lumora::test
