/*
 * Posts a failure notification for a history entry, clicks its recover button in a real browser,
 * and checks that the entry's id reaches the model's handler, that its text lands on the
 * pasteboard and that the button goes away. The click enters through the page server and comes out
 * at the notifier's action handler, which the fixture wraps to report the id through a promise.
 * The test's own access to the model and pasteboard goes through onMain(), so the main executor
 * must be running first.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/LumoraModel.hpp"
#include "dictation/DictationRecoveryNotifier.hpp"
#include "dictation/DictationState.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/notifications/UserNotificationCenter.hpp"
#include "platform/notifications/UserNotificationsView.hpp"
#include "platform/ui/ChromiumPipe.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"

// A failed dictation's notification on the served page, whose button is clicked in headless Chromium.

namespace lumora {
namespace {

using namespace std::chrono_literals;

class RecoveryNotificationPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto chromium = ui::testing::findChromium();
        if (!chromium)
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        defaults.set(enabledKey(NotificationCategory::dictationFailure), true);
        defaults.set(enabledKey(NotificationCategory::crashRecovery), true);
        server.addSurface("notifications", "Notifications", graph, { 480, 360 });
        server.start();
        main.start();
        test::onMain(main, [this] {
            center.setAuthorizationStatus(notifications::AuthorizationStatus::authorized);
            LumoraModel::Services services { defaults, main, [] { return false; } };
            services.pasteboard = &pasteboard;
            model = std::make_unique<LumoraModel>(services, nullptr, nullptr, LocalUsageStore(defaults), nullptr);
            // The fixture's notifier has to be in place before the actions are installed, because
            // the handler wrapped below is read back from that same notifier.
            model->dictation().recoveryNotifier = notifier;
            model->dictation().installNotificationActions();
            // Sees what reaches the model's own handler, then lets it act.
            auto handler = notifier->actionHandler;
            // The old handler is captured by value, since this assignment overwrites it. The
            // promise is filled before the model acts, so a ready future does not yet mean that
            // the text is on the pasteboard. It can be filled only once: a second action would
            // throw.
            notifier->actionHandler
                = [this, handler](DictationRecoveryNotifier::Action action, std::optional<UUID> id) {
                      reached.set_value(id);
                      handler(action, id);
                  };
            return 0;
        });
        page = std::make_unique<ui::testing::BrowserPage>(*chromium, profile.path().string(),
            "http://127.0.0.1:" + std::to_string(server.port())
                + "/surface?surface=notifications&token=" + server.token());
        ASSERT_TRUE(page->ready());
    }

    // The order matters: the page closes before its server stops, and the model is destroyed on
    // the main executor, which therefore stops last. After a skip there is no model, and the
    // executor was never started.
    void TearDown() override
    {
        page.reset();
        server.stop();
        if (model) {
            test::onMain(main, [this] {
                model.reset();
                return 0;
            });
        }
        main.stop();
    }

    // A real mouse click in the middle of the page's button showing `label`.
    void clickButton(std::string const& label)
    {
        // The label is pasted into a single-quoted script string, so it must not contain an
        // apostrophe. The first button containing it is taken; if there is none, the script fails,
        // no array comes back and the assertion names the label.
        auto at = page->evaluate("(() => { const b = [...document.querySelectorAll('button')].find(e => "
                                 "e.textContent.includes('"
            + label + "')); const r = b.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()");
        ASSERT_TRUE(at.is_array()) << label;
        // Both events go to the same point, as a press without its release is no click.
        for (char const* type : { "mousePressed", "mouseReleased" }) {
            page->browser().call("Input.dispatchMouseEvent",
                { { "type", type }, { "x", at[0] }, { "y", at[1] }, { "button", "left" }, { "clickCount", 1 } },
                page->session());
        }
    }

    ManualClock clock;
    // Members are destroyed in reverse order, so the clock and this executor outlive the center,
    // notifier and server that are built on them.
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    appkit::Pasteboard pasteboard;
    notifications::UserNotificationCenter center { main };
    std::shared_ptr<DictationRecoveryNotifier> notifier
        = DictationRecoveryNotifier::create({ center, defaults, main, true });
    ui::ViewGraph graph { notifications::UserNotificationsView { &center } };
    ui::PageServer server { main, clock };
    test::TemporaryFolder profile;
    std::unique_ptr<ui::testing::BrowserPage> page;
    std::unique_ptr<LumoraModel> model;
    std::promise<std::optional<UUID>> reached;
};

TEST_F(RecoveryNotificationPage, TheRecoverButtonBringsTheEntryBackThroughTheModel)
{
    Transcript failed;
    failed.id = UUID::random();
    failed.text = "Texte de la dictée interrompue";
    failed.insertionResult = "failed";
    test::onMain(main, [&] {
        // The entry must be in the history under the id the notification carries, as that id is
        // all the click hands back.
        model->library().history = std::vector { failed };
        notifier->postDictationFailure("Le micro a été débranché.", failed.id, true);
        return 0;
    });
    ASSERT_TRUE(page->waitFor(
        "[...document.querySelectorAll('button')].some(b => b.textContent.includes('Récupérer le texte'))"));

    clickButton("Récupérer le texte");
    auto answer = reached.get_future();
    // The wait is bounded because get() alone would block forever if the click never arrived.
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(answer.get(), std::optional(failed.id));
    // Read through the main executor, so that a handler still running there finishes first.
    EXPECT_EQ(test::onMain(main, [&] { return pasteboard.string(); }), std::optional(failed.text));
    EXPECT_TRUE(page->waitFor(
        "![...document.querySelectorAll('button')].some(b => b.textContent.includes('Récupérer le texte'))"));
}

} // namespace
} // namespace lumora
