/*
 * Each test opens one of two surfaces registered in SetUp and checks it from both ends: scripts in
 * the page for what the browser shows, the model or the loopback service for what arrived. A test
 * starts the executor itself once any direct setup is done, and from then on reaches the model
 * through onMain or a waiting condition. Both view graphs share one model.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "account/AccountModelFixture.hpp"
#include "library/OnboardingState.hpp"
#include "platform/permissions/PrivacySettingsOpener.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/ServedPages.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "support/OnMain.hpp"
#include "ui/pages/onboarding/PasswordRecoveryView.hpp"
#include "ui/pages/onboarding/PermissionCallout.hpp"

// The recovery screen and a permission callout served over the real model, worked in headless Chromium with real
// input events: the loopback authentication service takes the new password, and a permission answered on another
// thread reaches model and callout.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using permissions::AuthorizationStatus;

class OnboardingPages : public AccountModelTest {
protected:
    void SetUp() override
    {
        // A skip here leaves out the test body, but TearDown still runs. It must therefore cope
        // with a server and an executor that were never started.
        if (!served.chromium())
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        model->onboarding().systemPermissions = system_;
        model->onboarding().privacySettingsOpener = opener_;
        server.addSurface("recovery", "Orvalin", recovery, { 759, 700 });
        server.addSurface("callout", "Orvalin", callout, { 300, 400 });
        server.start();
    }
    void TearDown() override
    {
        // Pages close before the server they talk to, and the executor, which the server was
        // given, stops last.
        served.closeAll();
        server.stop();
        if (executor.isRunning())
            executor.stop();
    }

    std::shared_ptr<permissions::ScriptedSystemPermissions> system_
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    std::shared_ptr<permissions::RecordingPrivacySettingsOpener> opener_
        = std::make_shared<permissions::RecordingPrivacySettingsOpener>();
    // The base fixture keeps ownership. The model must already exist when the members are
    // initialised, and the graphs below need this pointer, so the declaration order matters.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph recovery { ui::View(PasswordRecoveryView {}).environmentObject(shared) };
    ui::ViewGraph callout { ui::View(PermissionCallout { MacPermission::microphone, std::nullopt, true, true })
                                .environment(ui::env::reduceMotion, true)
                                .environmentObject(shared) };
    ui::PageServer server { executor, clock };
    ui::testing::ServedPages served { executor, server, "lumora-onboarding-pages" };
};

TEST_F(OnboardingPages, EightAccentedLettersTypedChangeThePasswordAtTheService)
{
    signInThroughModel();
    // Set directly because the executor is not running yet; after start the model is reached
    // through it.
    model->account().requiresPasswordUpdate = true;
    executor.start();
    auto& page = served.open("recovery", 759, 700);
    constexpr char const* kSave = "document.getElementById('savePassword')";
    EXPECT_EQ(page.evaluate(std::string(kSave) + ".disabled"), true);
    page.clickAt("#newPassword");
    // Seven letters but 14 bytes in UTF-8, so a minimum of eight counted in bytes would wrongly
    // enable the button.
    page.type("éèêëàâî");
    // Waits until the model holds all seven letters. Otherwise the check below could pass merely
    // because the typing had not arrived yet.
    ASSERT_TRUE(served.eventually([&] { return text::graphemeCount(*model->account().replacementPassword) == 7; }));
    EXPECT_EQ(page.evaluate(std::string(kSave) + ".disabled"), true) << "seven letters";
    page.type("ï");
    ASSERT_TRUE(page.waitFor(std::string("!") + kSave + ".disabled"));
    // Fetches the rendered fragment again and looks for the first letters of the password in it.
    EXPECT_EQ(page.evaluate("(async () => (await (await fetch('/fragment' + q)).text()).includes('éèê'))()"), false)
        << "the password reached the page's markup";

    page.clickAt("#savePassword");
    ASSERT_TRUE(served.eventually([&] { return !*model->account().requiresPasswordUpdate; }));
    EXPECT_TRUE(peers.auth.acceptsPassword("ana@orvalin.test", "éèêëàâîï"));
    // The typed password must be gone from the model once the service has accepted it.
    EXPECT_EQ(onMain(executor, [&] { return *model->account().replacementPassword; }), "");
}

TEST_F(OnboardingPages, TheRecoveryScreenFitsOnEitherSideOfItsBreakpoint)
{
    executor.start();
    for (int width : { 759, 760 }) {
        // The surface is resized before the page opens, so the server lays out for the same width
        // as the browser window.
        onMain(executor, [&] { server.resizeSurface("recovery", { static_cast<double>(width), 700 }); });
        auto& page = served.open("recovery", width, 700);
        page.screenshot(served.shot("recovery-" + std::to_string(width)));
        EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << width;
        EXPECT_TRUE(std::filesystem::file_size(served.shot("recovery-" + std::to_string(width))) > 0);
    }
}

TEST_F(OnboardingPages, AMicrophoneAnsweredOnAnotherThreadReachesModelAndCallout)
{
    executor.start();
    auto& page = served.open("callout", 300, 400);
    page.screenshot(served.shot("callout-narrow"));
    EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {});
    // The card clips what overflows it, which the probe cannot see: the sentence wraps within the column instead.
    EXPECT_EQ(page.evaluate("[...document.querySelectorAll('span')].filter(s => s.textContent.startsWith('Cette "
                            "action')).every(s => s.getBoundingClientRect().right <= innerWidth)"),
        true);
    page.clickAt("button[aria-label='Autoriser le micro']");
    // The click only files a request. Nothing is granted until it is answered, and waiting for it
    // here keeps the answer from coming too early.
    ASSERT_TRUE(served.eventually([&] { return system_->pendingRequests() == 1; }));
    // Joined at once, so the answer has been given when the line ends. Its arrival in the model
    // may come later, hence the wait below.
    std::thread([&] { system_->answerRequests(true); }).join();
    ASSERT_TRUE(served.eventually([&] { return *model->onboarding().microphoneGranted; }));
    EXPECT_TRUE(page.waitFor("document.querySelector(\"button[aria-label='Ouvrir les Réglages']\") !== null"));
}

} // namespace
} // namespace lumora::test
