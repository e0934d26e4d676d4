/*
 * Follows the main window from launch to shutdown at three levels: the delegate with its bridge
 * and label, the whole application without a page, and the built program as a child process. In
 * the first two, time moves when a test advances the main executor, and queued work runs then or
 * in runUntilIdle. The delegate raises an open main window or posts a notification; the bridge
 * carried by the menu-bar label answers by opening one on the main executor. The process tests
 * work with pipes, signals and exit statuses instead, and their waits are real.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "account/AccountState.hpp"
#include "app/ApplicationTestParts.hpp"
#include "app/LumoraModel.hpp"
#include "app/MainWindowBridge.hpp"
#include "app/MainWindowBridgeLabel.hpp"
#include "app/OrvalinApp.hpp"
#include "app/OrvalinAppDelegate.hpp"
#include "app/OrvalinMetricSubscriber.hpp"
#include "app/OrvalinRootScene.hpp"
#include "dictation/DictationSound.hpp"
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/diagnostics/ScriptedDiagnosticPayloadSource.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "platform/notifications/UserNotificationCenter.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/SceneHost.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora {
namespace {

using namespace std::chrono_literals;
using appkit::WindowRegistry;
using appkit::WindowStyle;

// The delegate and the menu-bar label over a real window registry, scene host and notification centre, driven
// by the manual clock.
class RaiseChain : public testing::Test {
protected:
    // Declares the "main" window group without opening a window, and counts the posts of the open
    // request. A request that finds a window to raise does not post, so the counter tells the two
    // paths of the delegate apart.
    RaiseChain()
    {
        host.addWindowGroup({ "main", "Orvalin", ui::text("contenu"), { 1180, 780 }, ui::Size { 700, 560 } });
        notices = center.addObserver(
            OrvalinAppDelegate::openMainWindowNotification(), [this](Notification const&) { ++notifications; });
    }

    // Kept out of the constructor so that a test can also run with nobody listening. The label
    // carries the bridge, and that pair is what turns a posted request into an open window.
    void withLabel() { host.setMenuBarExtra({ "Orvalin", MainWindowBridgeLabel { false, bridge }, ui::emptyView() }); }

    // Returns copies of the window records, so a test calls it again after a step that may open or
    // close a window.
    std::vector<appkit::WindowInfo> mainWindows() const
    {
        std::vector<appkit::WindowInfo> found;
        for (auto const& window : windows.windows()) {
            if (window.style.identifier == "main") {
                found.push_back(window);
            }
        }
        return found;
    }

    // The order of these members matters: main is built on clock, host on windows and main, and
    // bridge and delegate on several of the members above them. Moving one above what it takes
    // would hand it an object that is not built yet.
    ManualClock clock;
    MainExecutor main { clock };
    WindowRegistry windows;
    NotificationCenter center;
    diagnostics::ScriptedDiagnosticPayloadSource payloads;
    OrvalinMetricSubscriber metrics { payloads };
    ui::SceneHost host { windows, main };
    std::shared_ptr<MainWindowBridge> bridge = std::make_shared<MainWindowBridge>(center, main, windows);
    OrvalinAppDelegate delegate { windows, main, center, metrics };
    NotificationCenter::Token notices;
    int notifications = 0;
};

TEST(OpenMainWindowNotification, SharesTheIntentNotificationPrefix)
{
    EXPECT_EQ(OrvalinAppDelegate::openMainWindowNotification(), "com.orvalin.desktop.open-main-window");
}

TEST_F(RaiseChain, LaunchOpensTheWindowThroughTheLabelThenStops)
{
    withLabel();
    // The signal disposition belongs to the whole test process. It is saved, then set to the
    // default so that the SIG_IGN read after launch must come from the delegate, and put back
    // afterwards for the other tests.
    struct sigaction previous { };
    sigaction(SIGPIPE, nullptr, &previous);
    signal(SIGPIPE, SIG_DFL);

    delegate.applicationDidFinishLaunching();
    struct sigaction now { };
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_TRUE(metrics.isObserving());

    // One millisecond short of the first attempt at 200 ms: launching alone neither posts nor
    // opens.
    main.advance(199ms);
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(windows.windows().empty());

    main.advance(1ms); // first attempt: nothing to raise, the label opens "main"
    EXPECT_EQ(notifications, 1);
    ASSERT_EQ(mainWindows().size(), 1u);
    EXPECT_EQ(windows.keyWindow(), mainWindows().front().number);
    EXPECT_TRUE(windows.isActive());

    main.advance(100ms); // second attempt finds it and ends the chain
    // Two more seconds go past 1.4 s, the time of the last attempt a chain can make, so nothing of
    // it is left to run.
    main.advance(2s);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(mainWindows().size(), 1u);

    delegate.applicationWillTerminate();
    EXPECT_FALSE(metrics.isObserving());
}

TEST_F(RaiseChain, AnExistingWindowIsRestoredAndRaisedAtOnce)
{
    // Puts everything in the way of a visible window: both windows miniaturised, the accessory
    // policy set and the application hidden. The main window is opened first because the raise
    // takes the first one in list order.
    auto const mainWindow = host.openWindow("main");
    auto const other = windows.open(WindowStyle { "other", "Autre" });
    windows.miniaturize(mainWindow);
    windows.miniaturize(other);
    windows.setActivationPolicy(appkit::ActivationPolicy::accessory);
    windows.hide();

    // The checks follow without advancing the executor, which shows that a reopen with a window
    // present does its work inside the call. The two seconds further down show that it leaves no
    // delayed post behind.
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_EQ(notifications, 0);
    EXPECT_FALSE(windows.window(mainWindow).miniaturized) << "the first in window-list order is taken";
    EXPECT_TRUE(windows.window(other).miniaturized);
    EXPECT_EQ(windows.keyWindow(), mainWindow);
    EXPECT_EQ(windows.activationPolicy(), appkit::ActivationPolicy::regular);
    EXPECT_FALSE(windows.isHidden());
    EXPECT_TRUE(windows.isActive());
    main.advance(2s);
    EXPECT_EQ(notifications, 0);
}

TEST_F(RaiseChain, NeverFoundPostsAtEveryAttemptAndEndsAfterTheLast)
{
    // No label: nobody answers the notification.
    delegate.applicationDidFinishLaunching();
    // Attempts come 100 ms apart from 0.2 s, so 1.35 s covers twelve of them, the twelfth at 1.3
    // s. The next 50 ms reach the thirteenth at 1.4 s, and ten more seconds add none.
    main.advance(1350ms); // attempts at 0.2 s, 0.3 s ... 1.3 s
    EXPECT_EQ(notifications, 12);
    main.advance(50ms);
    EXPECT_EQ(notifications, 13);
    main.advance(10s);
    EXPECT_EQ(notifications, 13);
    // The application is still brought forward with the regular policy although no window was
    // found.
    EXPECT_TRUE(windows.isActive());
    EXPECT_EQ(windows.activationPolicy(), appkit::ActivationPolicy::regular);
}

TEST_F(RaiseChain, PanelsAreSkipped)
{
    // Two panels that differ in their last style flag, so that neither variant is mistaken for a
    // main window.
    auto const overlay = windows.open(WindowStyle { "overlay", "Dictée", true, true, true });
    auto const keyPanel = windows.open(WindowStyle { "scratchpad", "Bloc-notes", true, true, false });
    delegate.showMainWindow(0);
    EXPECT_EQ(notifications, 1) << "panels are no main window";

    auto const mainWindow = host.openWindow("main");
    // Makes the panel the key window first, so that the key window found afterwards must be the
    // result of the raise. The count stays at 1 because this time there was a window to raise.
    windows.makeKeyAndOrderFront(keyPanel);
    delegate.showMainWindow(0);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(windows.keyWindow(), mainWindow);
    EXPECT_TRUE(windows.isOpen(overlay));
}

TEST_F(RaiseChain, SeveralMissesInARowOpenOneWindow)
{
    withLabel();
    delegate.applicationDidFinishLaunching();
    // Both calls post straight away, but the bridge opens on the main executor, which has not run
    // yet. Both therefore miss and the count reaches 2; the bridge must then turn two pending
    // requests into one window.
    delegate.showMainWindow(0); // a menu item and a Dock click before the loop turns
    delegate.applicationShouldHandleReopen(false);
    main.advance(200ms);
    EXPECT_EQ(notifications, 2) << "the launch attempt finds the window the first request opened";
    EXPECT_EQ(mainWindows().size(), 1u);

    // A request that arrives while the window exists raises it, miniaturised or not.
    auto const window = mainWindows().front().number;
    windows.miniaturize(window);
    // Posts without going through the delegate, so the raise seen here is the bridge's own. It has
    // to look for an existing window before it opens one, or this would make a second.
    center.post({ OrvalinAppDelegate::openMainWindowNotification(), std::nullopt });
    main.runUntilIdle();
    ASSERT_EQ(mainWindows().size(), 1u);
    EXPECT_FALSE(windows.window(window).miniaturized);
    EXPECT_EQ(windows.keyWindow(), window);
}

TEST_F(RaiseChain, RequestsPostedFromAnotherThreadOpenOnTheMainThread)
{
    withLabel();
    // The join guarantees that all three posts are done before the next check. Finding no window
    // then shows that the posting thread only queued the work, and runUntilIdle performs it here,
    // once for the three requests.
    std::thread([&] {
        for (int i = 0; i < 3; ++i) {
            center.post({ OrvalinAppDelegate::openMainWindowNotification(), std::nullopt });
        }
    }).join();
    EXPECT_TRUE(windows.windows().empty());
    main.runUntilIdle();
    EXPECT_EQ(mainWindows().size(), 1u);
}

TEST(MainWindowBridgeLabelView, ShowsTheRecordingState)
{
    // The label accepts a null bridge, which is enough for drawing it.
    ui::ViewGraph idle(MainWindowBridgeLabel { false, nullptr });
    ui::Inspector idleLabel(idle);
    EXPECT_EQ(idleLabel.byId("menubar-label").accessibility().label, "Orvalin, prêt à dicter");
    EXPECT_TRUE(idleLabel.hasText("Orvalin"));

    ui::ViewGraph recording(MainWindowBridgeLabel { true, nullptr });
    ui::Inspector recordingLabel(recording);
    EXPECT_EQ(recordingLabel.byId("menubar-label").accessibility().label, "Orvalin, dictée en cours");
    EXPECT_TRUE(recordingLabel.hasText("Orvalin, dictée en cours"));
}

// The whole application without its page: scenes, delegate and model over a temporary home.
class RunningApplication : public testing::Test, protected test::ApplicationTestParts {
protected:
    // The model comes first because the application is built around it. Page::none leaves out the
    // page server, which is why launch gives no page address. The names not declared in this class
    // come from ApplicationTestParts, whose members are ready before this body runs.
    RunningApplication()
    {
        model = OrvalinRootScene::buildModel(
            { defaults, main, [] { return false; }, AudioPlatform::standard(), &pasteboard, nullptr },
            applicationSupport());
        app = std::make_unique<OrvalinApp>(main, model, center, metrics, OrvalinApp::Page::none, true);
    }

    // Empty while no main window is open. The number is looked up again after a reopen instead of
    // reusing the one from the closed window.
    std::optional<appkit::WindowNumber> mainWindow() { return test::windowIdentified(*app, "main"); }

    // Declared before app so that it is destroyed after it: the application is torn down while its
    // model still exists.
    std::shared_ptr<LumoraModel> model;
    std::unique_ptr<OrvalinApp> app;
};

TEST_F(RunningApplication, LaunchShowsTheFirstRunScreenAndRunsTheStartUpEachTimeTheWindowAppears)
{
    app->launch();
    EXPECT_FALSE(app->pageAddress().has_value());
    main.advance(200ms);
    auto const first = mainWindow();
    ASSERT_TRUE(first.has_value());
    ui::Inspector content(app->scenes().graph(*first));
    EXPECT_TRUE(content.hasText("Bienvenue dans Orvalin")) << "the first run comes first";
    main.advance(2s); // the launch chain ends
    // The first appearance loads the start-up data and leaves no refresh task. The reopened window
    // below does get one, which is how the test tells the second pass from the first.
    EXPECT_TRUE(model->startupDataLoaded);
    EXPECT_FALSE(model->startupRefreshTask.has_value());

    // Closing leaves the process and the menu-bar extra; reopening runs the start-up again (the refresh part).
    app->windows().close(*first);
    main.runUntilIdle();
    EXPECT_FALSE(mainWindow().has_value());
    ui::Inspector menuBar(*app->scenes().menuBarExtraGraph());
    // The menu item posts or raises through the same route as the delegate, so the executor must
    // run before the new window can be found.
    menuBar.byId("show-window").press();
    main.runUntilIdle();
    ASSERT_TRUE(mainWindow().has_value());
    EXPECT_TRUE(model->startupRefreshTask.has_value());

    int quits = 0;
    // Quitting is announced through a signal, and the test calls shutDown itself afterwards. The
    // connection is held in a local so that it covers the press below.
    auto quit = app->terminationRequested().connect([&] { ++quits; });
    menuBar.byId("quit").press();
    EXPECT_EQ(quits, 1);
    app->shutDown();
    EXPECT_FALSE(metrics.isObserving());
}

TEST_F(RunningApplication, TheMeetingRecordingSignShowsBesideTheMenuBarExtra)
{
    app->launch();
    main.advance(200ms);
    auto const& recorder = model->meetingRecorder();
    // The recorder may be absent, so this stops the test before the dereference on the next line.
    ASSERT_TRUE(recorder);
    auto& indicator = *recorder->parts().indicator;
    ui::Inspector menuBar(*app->scenes().menuBarExtraGraph());
    EXPECT_FALSE(menuBar.hasText("● REC"));
    indicator.show(MeetingSource::microphoneAndSystemAudio, "Point hebdo");
    // The sign reaches the menu bar through the executor. The same inspector is asked again
    // afterwards, as it reads the live graph and not a snapshot.
    main.runUntilIdle();
    EXPECT_TRUE(indicator.isVisible());
    EXPECT_EQ(menuBar.byText("● REC").help(), "Orvalin enregistre « Point hebdo » (Micro et audio système).");
    indicator.hide();
    main.runUntilIdle();
    EXPECT_FALSE(menuBar.hasText("● REC"));
    app->shutDown();
}

TEST_F(RunningApplication, CopiesPanelsAndNotificationsGoThroughThePage)
{
    app->launch();
    main.advance(200ms);
    // Looks the window up afresh at each call, since these windows appear on first use: a copy
    // opens "pasteboard", a sound "sounds" and a notification "notifications".
    auto windowOf = [&](std::string const& identifier) { return test::windowIdentified(*app, identifier); };
    EXPECT_FALSE(windowOf("pasteboard").has_value());
    model->dictation().transcript = std::string("Bonjour à tous");
    model->insertion().copyTranscriptToPasteboard();
    main.runUntilIdle();
    auto const copied = windowOf("pasteboard");
    ASSERT_TRUE(copied.has_value());
    EXPECT_TRUE(ui::Inspector(app->scenes().graph(*copied)).hasText("Bonjour à tous"));

    EXPECT_FALSE(windowOf("sounds").has_value());
    playDictationSound(DictationSoundCue::start, true);
    main.runUntilIdle();
    auto const sounded = windowOf("sounds");
    ASSERT_TRUE(sounded.has_value());
    EXPECT_TRUE(ui::Inspector(app->scenes().graph(*sounded)).hasText("♪ Tink"));

    EXPECT_NE(model->filePanels(), nullptr);
    ASSERT_TRUE(model->account().teamDigestPoster);
    // Answers the permission request without a user, so the digest posted below is allowed to
    // show.
    app->userNotifications().setAutomaticAnswer(true);
    app->userNotifications().requestAuthorization({ true, true }, [](bool) {});
    main.runUntilIdle();
    model->account().teamDigestPoster("Votre équipe cette semaine", "1 200 mots dictés");
    // The post waits for the centre's settings, answered in order on its own thread: once a later request is
    // answered, the digest has been handed to the main executor.
    std::promise<void> answered;
    // The promise is captured by reference and must outlive the callback; waiting for its future
    // right away ensures that. The wait is on another thread, so the executor has to run once more
    // before the window exists.
    app->userNotifications().getNotificationSettings([&answered](auto) { answered.set_value(); });
    answered.get_future().wait();
    main.runUntilIdle();
    auto const shown = windowOf("notifications");
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(ui::Inspector(app->scenes().graph(*shown)).hasText("Votre équipe cette semaine"));

    // The model outlives the application here: it keeps nothing that went with it.
    app.reset();
    // Destroying the application must clear both hooks, or the model would keep calls into an
    // object that is gone.
    EXPECT_EQ(model->filePanels(), nullptr);
    EXPECT_FALSE(model->account().teamDigestPoster);
}

TEST(BrowserAddresses, OnlyHttpAndHttpsReachTheBrowser)
{
    // A port and a path are accepted, and the scheme is compared without regard to case.
    for (auto const* url : { "https://orvalin.app/login", "http://127.0.0.1:8080/x", "HTTPS://Example.com" }) {
        EXPECT_TRUE(OrvalinApp::isBrowserAddress(url)) << url;
    }
    // Besides other schemes, these cover an address with no host, text with no scheme, a space or
    // a line break after a valid address, and the empty string.
    for (auto const* url : { "file:///etc/passwd", "javascript:alert(1)", "lumora://auth/callback", "https://",
             "--help", "https://a.example/ --new-window", "https://a.example/\nx", "" }) {
        EXPECT_FALSE(OrvalinApp::isBrowserAddress(url)) << url;
    }
}

// The built `lumora` sits in the build tree's src folder, beside this test binary's folder.
std::filesystem::path applicationBinary()
{
    // Starts from the running binary and not the working directory: build/tests/runner goes up to
    // build/tests, then to build, and gives build/src/lumora.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "lumora";
}

TEST(LumoraProcess, PrintsItsPageAddressAndEndsOnRequest)
{
    auto const binary = applicationBinary();
    // Skips when the target is not built, so the other tests can run without it.
    if (!std::filesystem::exists(binary)) {
        GTEST_SKIP() << "build the lumora target first: " << binary;
    }
    test::TemporaryFolder home;
    // The temporary home must not hide the page libraries that bootstrap installed in the real cache.
    std::string const cache = ui::PageServer::defaultLibraryFolder().parent_path().parent_path().string();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // The child redirects its output and environment and then becomes the application. Its setenv
    // calls change the child's copy alone, so the test process keeps its own HOME.
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS"); // the file keychain in the temporary home, never the desktop's
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit ends the child without running the exit handlers or
        // flushing the buffers it copied from the test process, and 127 cannot be taken for a
        // clean end.
        _exit(127);
    }
    // The parent must give up its write end, or reading would not see the end of the stream when
    // the child dies early.
    close(out[1]);
    // The stream now owns out[0], so fclose closes the descriptor too and it must not be closed
    // separately.
    FILE* output = fdopen(out[0], "r");
    ASSERT_NE(output, nullptr);
    // Bounded waits: a process that hangs fails the test instead of stalling the run.
    pollfd ready { out[0], POLLIN, 0 };
    char line[512] = {};
    bool const gotLine = poll(&ready, 1, 60'000) == 1 && std::fgets(line, sizeof line, output) != nullptr;
    // Sent whether or not a line arrived. The result is kept in gotLine and asserted after the
    // child has been collected, so that a failed assertion leaves no process running.
    kill(child, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    // With WNOHANG, waitpid returns 0 while the child runs. 600 rounds of 100 ms make the
    // one-minute limit.
    for (int waited = 0; waited < 600 && ended == 0; ++waited) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0) {
            std::this_thread::sleep_for(100ms);
        }
    }
    // After the kill the child is still collected, but ended stays 0, so the assertion below
    // reports the timeout.
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    std::fclose(output);
    ASSERT_EQ(ended, child) << "did not end within a minute of SIGTERM";

    ASSERT_TRUE(gotLine);
    std::string const address(line);
    EXPECT_TRUE(address.starts_with("http://127.0.0.1:")) << address;
    EXPECT_NE(address.find("token="), std::string::npos) << address;
    // Tells a handled SIGTERM from the default action, which would end the process by the signal
    // and leave no exit status.
    EXPECT_TRUE(WIFEXITED(status)) << "ended by a signal instead of shutting down";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A link over the size limit is refused before anything is built: no folder, no page, no instance.
TEST(LumoraProcess, RefusesAnOversizeLinkBeforeBuildingAnything)
{
    auto const binary = applicationBinary();
    if (!std::filesystem::exists(binary)) {
        GTEST_SKIP() << "build the lumora target first: " << binary;
    }
    test::TemporaryFolder home;
    // The prefix has 17 characters, so the link is 5017 bytes long, over the limit of 4096 named
    // in the message.
    std::string const link = "lumora://dictate?" + std::string(5000, 'x');
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(err[1], STDERR_FILENO);
        close(err[0]);
        close(err[1]);
        // The data, config and run folders are named but not created here, so finding data or run
        // afterwards means that the child made it.
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home.path() / "run").c_str(), 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        execl(binary.c_str(), binary.c_str(), "open-url", link.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Without this close the loop below would never see the end of the stream, as the test itself
    // would still hold a write end.
    close(err[1]);
    // Reads until the process closes its standard error by ending; a process that keeps running fails the test.
    std::string message;
    bool ended = false;
    for (;;) {
        pollfd ready { err[0], POLLIN, 0 };
        // The minute applies to each wait and not to the whole loop. A closed pipe also makes poll
        // return 1, and the read that follows then gives 0.
        if (poll(&ready, 1, 60'000) != 1) {
            break;
        }
        char buffer[512];
        auto const count = read(err[0], buffer, sizeof buffer);
        if (count <= 0) {
            ended = true;
            break;
        }
        message.append(buffer, static_cast<std::size_t>(count));
    }
    close(err[0]);
    // A child that is still running must be killed first, or the blocking waitpid below would not
    // return.
    if (!ended) {
        kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(ended) << "still running a minute after an oversize link";
    ASSERT_TRUE(WIFEXITED(status));
    // Status 2 also separates the refusal from the 127 of a failed execl.
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(message.find("longer than 4096 bytes"), std::string::npos) << message;
    EXPECT_FALSE(std::filesystem::exists(home.path() / "data")) << "something was built";
    EXPECT_FALSE(std::filesystem::exists(home.path() / "run")) << "a command socket was made";
}

} // namespace
} // namespace lumora
