/*
 * Drives the real window through a page server and a headless browser, and checks both ends: what
 * the page shows and what the model holds. The fixture puts the window together on the account
 * model, starts the server and then the executor, and skips when there is no Chromium. Clicks and
 * keys go in through the page and take effect later, so each step waits for the page or the model
 * before the next one. Once the executor runs, the tests reach the model through onMain or inside
 * served.eventually, not directly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "account/AccountModelFixture.hpp"
#include "account/AccountState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/SceneHost.hpp"
#include "platform/ui/ServedPages.hpp"
#include "platform/ui/Views.hpp"
#include "support/OnMain.hpp"
#include "ui/shell/ContentView.hpp"

// The served main window of a fresh model, worked in headless Chromium with real clicks and keys: the first-run
// flow, then the full-screen sign-in at the loopback authentication service, then the workspace.

namespace lumora::test {
namespace {

// Once the page shows the control, brings it into view as a person scrolls to it, and clicks it.
void clickInView(ui::testing::BrowserPage& page, std::string const& selector)
{
    // Dumping the selector as JSON gives a quoted and escaped string that is also a valid
    // JavaScript literal, so quotes inside a selector cannot end it early.
    auto const found = "lumora.node(" + nlohmann::json(selector).dump() + ")";
    // A failed ASSERT returns from this helper only. The calling test goes on to its next line, so
    // callers check the effect of the click themselves.
    ASSERT_TRUE(page.waitFor(found + " !== null")) << selector;
    page.evaluate(found + ".scrollIntoView({block: 'center'})");
    page.clickAt(selector);
}

class FirstRunPage : public AccountModelTest {
protected:
    void SetUp() override
    {
        if (!served.chromium())
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        model->onboarding().systemPermissions = system;
        model->account().isRestoringSession = false;
        host.addWindowGroup({ "main", "Orvalin",
            ui::View(ContentView {})
                .environmentObject(shared)
                .environment(ui::env::reduceMotion, true)
                .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&peers.defaults)),
            { 1180, 800 }, ui::Size { 700, 560 } });
        window = host.openWindow("main");
        server.start();
        executor.start();
    }
    // Runs after a skipped SetUp too, when the executor was never started, hence the isRunning
    // check. Pages close first and the executor stops last, because the server and the pages are
    // built on it.
    void TearDown() override
    {
        served.closeAll();
        server.stop();
        if (executor.isRunning())
            executor.stop();
    }
    // Opens the window's page and returns once the host has taken the browser's size and the page
    // has settled, so that callers measure the final layout. The checks are EXPECT because ASSERT
    // needs a function returning void. Callers drop the reference once they call served.closeAll.
    ui::testing::BrowserPage& open(int width, int height)
    {
        auto& page = served.open("main-" + std::to_string(window), width, height);
        EXPECT_TRUE(served.eventually([&] {
            return host.size(window) == ui::Size { static_cast<double>(width), static_cast<double>(height) };
        }));
        EXPECT_TRUE(page.settle()) << "the page is laid out for its size";
        return page;
    }
    // Matches the id anywhere inside data-id, so a longer id that begins with the same text would
    // match as well.
    static std::string button(std::string const& id) { return "[data-id*='#" + id + "']"; }
    OnboardingStep step()
    {
        return onMain(executor, [&] { return *model->onboarding().onboardingStep; });
    }
    void checkLayout(ui::testing::BrowserPage& page, std::string const& name)
    {
        // The picture is taken before the check, so a failing layout still leaves one under the
        // same name.
        page.screenshot(served.shot(name));
        EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << name;
    }

    std::shared_ptr<permissions::ScriptedSystemPermissions> system
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    // The window's environment takes a shared pointer while the fixture's model keeps its own
    // owner. The empty deleter stops this second handle from deleting the model too.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    appkit::WindowRegistry windows;
    // Order matters from here on: the host takes the address of the server, and the served pages
    // use both server and executor. Members are destroyed in reverse, so each goes before what it
    // refers to.
    ui::PageServer server { executor, clock };
    ui::SceneHost host { windows, executor, {}, &server };
    appkit::WindowNumber window = 0;
    ui::testing::ServedPages served { executor, server, "lumora-first-run" };
};

TEST_F(FirstRunPage, SkippingTheAccountAndFinishingLeadsToTheSignInWhereTypedKeysSignIn)
{
    peers.auth.addUser("ana@orvalin.test", "motdepasse");
    auto& page = open(1180, 800);
    ASSERT_TRUE(page.waitFor("lumora.node(\"[data-id*='#onboarding-primary']\") !== null"));
    // Each click once the page shows the step it is for, as a person reads the counter before going on.
    auto const showsStep = [&](int number) {
        // With no counter on the page the empty object yields undefined, which matches no text, so
        // the wait goes on instead of failing on null.
        return page.waitFor("(lumora.node(\"[data-node$='#onboarding-counter']\") || {}).textContent === '"
            + std::to_string(number) + "/6'");
    };
    int number = 1;
    // Each entry is the step reached by the click, while number is the counter shown before it.
    // The first pass waits for 1/6 and expects account; the fifth waits for 5/6 and expects
    // cloudOption, which leaves 6/6 for the last click.
    for (auto const expected : { OnboardingStep::account, OnboardingStep::permissions, OnboardingStep::localModel,
             OnboardingStep::firstDictation, OnboardingStep::cloudOption }) {
        ASSERT_TRUE(showsStep(number++)) << rawValue(expected);
        clickInView(page, button("onboarding-primary"));
        ASSERT_TRUE(served.eventually([&] { return *model->onboarding().onboardingStep == expected; }))
            << rawValue(expected);
    }
    ASSERT_TRUE(showsStep(6));
    clickInView(page, button("onboarding-primary"));
    ASSERT_TRUE(served.eventually([&] { return *model->onboarding().hasCompletedOnboarding; }));

    ASSERT_TRUE(page.waitFor("document.getElementById('sign-in-email') !== null"));
    clickInView(page, "#sign-in-email");
    page.type("ana@orvalin.test");
    ASSERT_TRUE(served.eventually([&] { return *model->account().signInEmail == "ana@orvalin.test"; }));
    clickInView(page, "#sign-in-password");
    page.type("motdepasse");
    ASSERT_TRUE(served.eventually([&] { return *model->account().accountPassword == "motdepasse"; }));
    page.pressKey("Enter", 13, 0, "\r");
    ASSERT_TRUE(served.eventually([&] { return model->account().accountEmail->has_value(); }));
    EXPECT_EQ(onMain(executor, [&] { return **model->account().accountEmail; }), "ana@orvalin.test");
    EXPECT_TRUE(page.waitFor("lumora.node(\"[data-node*='HomeWorkspace']\") !== null")) << "the workspace";
}

TEST_F(FirstRunPage, AnUnconfirmedAddressShowsTheCardAndAWorkingResend)
{
    peers.auth.addUser("ana@orvalin.test", "motdepasse", false);
    onMain(executor, [&] { model->onboarding().completeOnboarding(); });
    auto& page = open(1180, 800);
    ASSERT_TRUE(page.waitFor("document.getElementById('sign-in-email') !== null"));
    clickInView(page, "#sign-in-email");
    page.type("ana@orvalin.test");
    page.pressKey("Enter", 13, 0, "\r");
    // Keys go to whichever field has the focus, so typing before it has moved would add the
    // password to the address.
    ASSERT_TRUE(page.waitFor("document.activeElement.id === 'sign-in-password'")) << "Return moved the focus on";
    page.type("motdepasse");
    ASSERT_TRUE(served.eventually([&] { return *model->account().accountPassword == "motdepasse"; }))
        << "the password went to its field";
    clickInView(page, button("sign-in-submit"));
    ASSERT_TRUE(served.eventually([&] { return *model->account().awaitingEmailConfirmation; }));
    clickInView(page, button("sign-in-resend"));
    ASSERT_TRUE(served.eventually([&] {
        auto const& message = *model->account().authMessage;
        return message && message->starts_with("Nouvel e-mail de confirmation envoyé à ana@orvalin.test");
    }));
    EXPECT_TRUE(page.waitFor("document.body.innerText.includes('Nouvel e-mail de confirmation')"));
    // The answer is already on the page, so the request has arrived by now; a second one from the
    // same click would make the count 2.
    EXPECT_EQ(requestsTo(peers.auth, "/auth/v1/resend").size(), 1u);

    // Had the page taken the message as markup, innerText would read only the word between the
    // tags, and this wait would fail.
    onMain(executor, [&] { model->account().authMessage = std::string("<b>gras</b>"); });
    EXPECT_TRUE(page.waitFor("document.body.innerText.includes('<b>gras</b>')")) << "markup shows as text";
}

TEST_F(FirstRunPage, TheSignInScreenHoldsItsLayoutOnEitherSideOfItsBounds)
{
    onMain(executor, [&] { model->onboarding().completeOnboarding(); });
    struct Case {
        char const* name;
        int width, height;
    };
    // The sizes sit one unit apart around each bound: 1119 and 1120 wide, 739 and 740 high, 1239
    // and 1240 wide. An off-by-one in a layout condition thus shows in one of the pair.
    for (auto const& c : { Case { "sign-in-1119x740", 1119, 740 }, Case { "sign-in-1120x739", 1120, 739 },
             Case { "sign-in-1120x740", 1120, 740 }, Case { "sign-in-1239x800", 1239, 800 },
             Case { "sign-in-1240x800", 1240, 800 } }) {
        auto& page = open(c.width, c.height);
        ASSERT_TRUE(page.waitFor("document.getElementById('sign-in-email') !== null")) << c.name;
        checkLayout(page, c.name);
        served.closeAll();
    }
}

// The browser draws the form's full-width rows across the form, where the layout put them.
TEST_F(FirstRunPage, TheSignInFormsRowsTakeTheFormsWidthInTheBrowser)
{
    onMain(executor, [&] { model->onboarding().completeOnboarding(); });
    auto& page = open(1180, 800);
    ASSERT_TRUE(page.waitFor("document.getElementById('sign-in-email') !== null"));
    for (auto const& [id, selector] : { std::pair { "sign-in-sso", "[data-node$='/#sign-in-sso']" },
             std::pair { "sign-in-tab-create", "[data-node$='/#sign-in-tab-create']" } }) {
        // The inspector lays the graph out at the window's current size, which open has matched to
        // the browser's, so both frames describe the same layout. It runs on the executor because
        // it reads the live graph.
        auto const laid = onMain(
            executor, [&, id = id] { return ui::Inspector(host.graph(window), host.size(window)).byId(id).frame(); });
        auto const drawn = page.evaluate("(() => { const r = lumora.node(" + nlohmann::json(selector).dump()
            + ").getBoundingClientRect(); return [r.left, r.width]; })()");
        ASSERT_TRUE(drawn.is_array()) << id;
        EXPECT_NEAR(drawn[0].get<double>(), laid.x, 2) << id;
        EXPECT_NEAR(drawn[1].get<double>(), laid.width, 2) << id;
    }
    // The single sign-on label sits in the middle of its full-width face, as the submit button's does.
    auto const offCentre = page.evaluate(
        "(() => { const b = lumora.node(\"[data-node$='/#sign-in-sso']\").getBoundingClientRect();"
        " const t = [...lumora.nodes('span')].find(s => !s.children.length && "
        "s.textContent.startsWith('Continuer avec le SSO'))"
        ".parentElement.getBoundingClientRect(); return (t.left + t.right) / 2 - (b.left + b.right) / 2; })()");
    ASSERT_TRUE(offCentre.is_number());
    EXPECT_NEAR(offCentre.get<double>(), 0, 2);
}

TEST_F(FirstRunPage, TheFlowHoldsItsLayoutOnEitherSideOfItsBounds)
{
    struct Case {
        char const* name;
        int width, height;
    };
    for (auto const& c : { Case { "onboarding-1119x760", 1119, 760 }, Case { "onboarding-1120x759", 1120, 759 },
             Case { "onboarding-1120x760", 1120, 760 } }) {
        for (auto const step : { OnboardingStep::promise, OnboardingStep::account }) {
            // Set before the page opens, so that its first layout is already that of this step.
            // The page is closed on each pass, giving six separate ones for three sizes and two
            // steps.
            onMain(executor, [&] { model->onboarding().onboardingStep = step; });
            auto& page = open(c.width, c.height);
            ASSERT_TRUE(page.waitFor("lumora.node(\"[data-id*='#onboarding-primary']\") !== null")) << c.name;
            checkLayout(page, std::string(c.name) + "-" + std::string(rawValue(step)));
            served.closeAll();
        }
    }
}

} // namespace
} // namespace lumora::test
