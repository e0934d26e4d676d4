#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "BundledRuntimeFiles.hpp"
#include "account/RunServiceConfiguration.hpp"
#include "app/CommandLinkChannel.hpp"
#include "app/IntentCommandReceiver.hpp"
#include "app/LumoraModel.hpp"
#include "app/OrvalinApp.hpp"
#include "app/OrvalinAppDelegate.hpp"
#include "app/OrvalinMetricSubscriber.hpp"
#include "app/OrvalinRootScene.hpp"
#include "app/OrvalinStatusIcon.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/QuitSettlement.hpp"
#include "library/LibraryState.hpp"
#include "platform/accessibility/AtspiAccessibility.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/SimulatedDesktop.hpp"
#include "platform/bundle/ApplicationBundle.hpp"
#include "platform/defaults/FileUserDefaults.hpp"
#include "platform/defaults/RunScopedUserDefaults.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/events/StandInFunctionKeyTaps.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/loginitem/PosixProcessLauncher.hpp"
#include "platform/loginitem/XdgAutostartLoginService.hpp"
#include "platform/notifications/NotificationCenter.hpp"
#include "platform/tray/IndicatorStatusIcon.hpp"
#include "platform/x11/X11Clipboard.hpp"
#include "platform/x11/X11DesktopEvents.hpp"
#include "platform/x11/X11KeyboardLayout.hpp"
#include "platform/x11/X11Workspace.hpp"
#include "platform/x11/XTestSyntheticKeyboard.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ThreadPool.hpp"
#include "system/AutomationSettingsModel.hpp"
#include "system/DesktopAccess.hpp"
#include "system/GlobalShortcutManager.hpp"

namespace {

// The link a second start hands to the running instance: show the main window.
constexpr char const* showWindowLink = "lumora://show-window";

// On a desktop the main window opens in the desktop's browser, unless LUMORA_NO_BROWSER says not to (a test that
// drives the page itself, a start over ssh).
bool opensWindowsInBrowser()
{
    auto const set = [](char const* name) {
        char const* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return (set("DISPLAY") || set("WAYLAND_DISPLAY")) && !set("LUMORA_NO_BROWSER");
}

int run(std::optional<std::string> const& link, std::optional<std::filesystem::path> const& serviceFile)
{
    using namespace lumora;
    auto const support = files::ApplicationSupport::fromEnvironment();
    auto const socketPath = CommandLinkChannel::defaultSocketPath(support.applicationConfigFolder());
    if (link) {
        switch (CommandLinkChannel::handOver(socketPath, *link)) {
        case CommandLinkChannel::HandOver::delivered:
            return 0; // the running instance performs it
        case CommandLinkChannel::HandOver::refused:
            std::fprintf(stderr, "Lumora: the instance listening on %s is not yours; the link was not opened\n",
                socketPath.c_str());
            return 1;
        case CommandLinkChannel::HandOver::noInstance:
            break;
        }
    } else {
        // A second start shows the running instance's window instead of failing beside it.
        switch (CommandLinkChannel::handOver(socketPath, showWindowLink)) {
        case CommandLinkChannel::HandOver::delivered:
            std::fprintf(stderr, "Lumora: already running; its window was shown\n");
            return 0;
        case CommandLinkChannel::HandOver::refused:
            std::fprintf(stderr, "Lumora: the instance listening on %s is not yours\n", socketPath.c_str());
            return 1;
        case CommandLinkChannel::HandOver::noInstance:
            break;
        }
    }

    // Everything it reads at run time is in the tree it runs from: a file missing or damaged there stops the start
    // with its name and the command that puts it back, before anything is built.
    ApplicationBundle::current().verify(generated::runtimeFiles);

    // Blocked before any thread starts, so that every thread inherits it and only the wait below takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The services this run speaks to, when whoever started it named them: their settings live for this run only.
    std::optional<RunServiceConfiguration> runServices;
    std::unique_ptr<UserDefaults> defaults
        = FileUserDefaults::load(support.applicationConfigFolder() / "defaults.json");
    if (serviceFile) {
        runServices = RunServiceConfiguration::load(*serviceFile);
        defaults = std::make_unique<RunScopedUserDefaults>(std::move(defaults), runServices->runDefaults());
    }
    MainExecutor executor(SystemClock::shared());
    // The Fn key and the extra mouse buttons live on the simulated desktop, which the page shows and drives. With an
    // X11 display, hot keys, the Fn key's stand-in, the extra mouse buttons, the command mode's Escape key and the
    // clipboard are the display's, and so are the applications, their fields (through AT-SPI) and synthetic keys
    // (through XTest) when all three can be reached; whatever is not stays on the simulated desktop, where hot keys
    // are registered but never pressed.
    appkit::SimulatedDesktop desktop(executor);
    desktop.launchSampleApplications();
    auto& simulatedEvents = desktop.events();
    std::unique_ptr<x11::X11DesktopEvents> x11Events;
    // The pasteboard is the display's clipboard, so that other applications paste what it holds and it holds what
    // they copied.
    std::unique_ptr<x11::X11Clipboard> clipboard;
    std::unique_ptr<x11::X11Workspace> x11Workspace;
    std::unique_ptr<accessibility::AtspiAccessibility> atspi;
    std::unique_ptr<x11::XTestSyntheticKeyboard> xtest;
    // The layouts the person uses, for the keys of the shortcuts and of the paste.
    std::unique_ptr<x11::X11KeyboardLayout> x11Layout;
    // A PC keyboard has no Fn key: Right Ctrl alone stands in for it, watched without taking it from anyone.
    std::unique_ptr<events::StandInFunctionKeyTaps> functionKeyStandIn;
    if (char const* display = std::getenv("DISPLAY"); display && *display) {
        x11Events = x11::X11DesktopEvents::open(executor, display);
        functionKeyStandIn = x11Events ? events::StandInFunctionKeyTaps::install(*x11Events) : nullptr;
        clipboard = x11::X11Clipboard::open(executor, appkit::Pasteboard::general(), display);
        if (clipboard) {
            // Where no clipboard manager saves what Lumora put back on the clipboard, this program keeps it at quit.
            clipboard->keepContentsWith({ "/proc/self/exe", "--keep-clipboard" }, display);
        }
        x11Workspace = x11::X11Workspace::open(executor, display);
        atspi = accessibility::AtspiAccessibility::connect(executor);
        xtest = x11::XTestSyntheticKeyboard::open(display);
        x11Layout = x11::X11KeyboardLayout::open(display);
    }
    events::HotKeyCenter& hotKeys = x11Events ? static_cast<events::HotKeyCenter&>(*x11Events) : simulatedEvents;
    events::SimulatedKeyboardLayouts simulatedLayouts;
    events::KeyboardLayoutSource const& keyboardLayouts
        = x11Layout ? static_cast<events::KeyboardLayoutSource const&>(*x11Layout) : simulatedLayouts;
    GlobalShortcutManager shortcutManager(hotKeys, keyboardLayouts, *defaults, executor);
    if (x11Events) {
        x11Events->setKeyboardLayoutChangeHandler([&shortcutManager] { shortcutManager.keyboardLayoutChanged(); });
    }
    LumoraModel::Services services { *defaults, executor, desktop.trustProvider() };
    services.shortcutManager = &shortcutManager;
    services.audio = AudioPlatform::thisDesktop();
    auto model = OrvalinRootScene::buildModel(std::move(services), support);
    // The settings' shortcut lists and opening at login: the session's autostart entry, shown in the file manager.
    std::error_code noLink;
    auto const executablePath = std::filesystem::read_symlink("/proc/self/exe", noLink);
    model->makeAutomationSettings = [&executor, &defaults, &shortcutManager, &desktop, &x11Workspace, executablePath] {
        loginitem::XdgAutostartLoginService::AddressOpener open
            = [&desktop, &x11Workspace](std::string const& address) {
                  return x11Workspace ? x11Workspace->openURL(address) : desktop.workspace().openURL(address);
              };
        char const* home = std::getenv("HOME");
        return std::make_shared<AutomationSettingsModel>(executor, *defaults, shortcutManager,
            AutomationSettingsModel::LoginItemParts {
                std::make_shared<loginitem::XdgAutostartLoginService>(
                    loginitem::XdgAutostartLoginService::defaultAutostartFolder(), executablePath, std::move(open)),
                LaunchAgentFallback(home ? home : "/", "com.orvalin.desktop", executablePath,
                    std::make_shared<loginitem::PosixProcessLauncher>()) });
    };
    model->library().writeLibraryInBackground(); // settleDictationBeforeQuit flushes it
    auto& center = NotificationCenter::defaultCenter();
    OrvalinApp app(executor, model, center, OrvalinMetricSubscriber::shared(), OrvalinApp::Page::served, true);
    app.attachAccountServices(support, runServices ? &*runServices : nullptr);
    app.attachDesktop(desktop);
    if (functionKeyStandIn) {
        app.attachFunctionKeyTaps(*functionKeyStandIn);
    }
    if (x11Events) {
        app.attachEventMonitors(*x11Events);
        // The keys that started a dictation can no longer stop it: it ends here, its text kept, and the application
        // goes on without the display, its X parts answering as a desktop without one.
        x11Events->setDisplayLostHandler([&model] {
            std::fprintf(stderr, "Lumora: the connection to the X display was lost\n");
            if (*model->dictation().isRecording) {
                model->dictation().stopDictation();
            }
        });
    }
    if (x11Workspace && atspi && xtest) {
        app.attachDesktopAccess({ *x11Workspace, *atspi, *xtest }, keyboardLayouts, center);
    }
    IntentCommandReceiver intents(center, executor, *model);
    auto& scene = app.rootScene();
    if (link) {
        scene.openURL(*link);
    }
    bool const browser = opensWindowsInBrowser();
    ThreadPool opener(1); // reaps the browser openers
    std::optional<std::string> pageAddress;
    auto const showMainWindow = [&] {
        app.delegate().applicationShouldHandleReopen(false);
        if (browser && pageAddress) {
            OrvalinApp::openInDefaultBrowser(*pageAddress, opener);
        }
    };
    // A dictation pressed for before anyone has signed in shows the window that signs in.
    model->dictation().showSignIn = showMainWindow;
    auto channel = CommandLinkChannel::listen(
        socketPath, executor, SystemClock::shared(), [&scene, &showMainWindow](std::string const& url) {
            if (url == showWindowLink) {
                showMainWindow();
            } else {
                scene.openURL(url);
            }
        });
    if (!channel) {
        std::fprintf(stderr, "Lumora: another instance is running or %s is unavailable\n", socketPath.c_str());
        return 1;
    }

    // The menu-bar extra's icon in the desktop's tray, made by a helper process of this program.
    std::unique_ptr<tray::IndicatorStatusIcon> statusIcon;
    std::unique_ptr<OrvalinStatusIcon> statusIconMenu;
    if (x11Events && !executablePath.empty()) {
        statusIcon = tray::IndicatorStatusIcon::start(executor, { executablePath.string(), "--status-icon" });
    }
    if (statusIcon) {
        statusIconMenu = std::make_unique<OrvalinStatusIcon>(*model, *statusIcon, showMainWindow, [&] {
            if (auto const menu = app.menuPageAddress(); browser && menu) {
                OrvalinApp::openInDefaultBrowser(*menu, opener);
            }
        });
    }

    // "Quitter Orvalin" ends the process the way a stop signal does.
    auto quit = app.terminationRequested().connect([] { kill(getpid(), SIGTERM); });
    app.launch();
    pageAddress = app.pageAddress();
    if (pageAddress) {
        std::printf("%s\n", pageAddress->c_str());
        std::fflush(stdout);
    }
    if (browser && pageAddress && !OrvalinApp::openInDefaultBrowser(*pageAddress, opener)) {
        std::fprintf(stderr, "Lumora: the browser could not be started; open the address above\n");
    }
    executor.start();
    int signal = 0;
    sigwait(&stopSignals, &signal); // the loop runs on its own thread until a stop signal or the quit item
    settleDictationBeforeQuit(executor, *model); // the dictation under way goes to the history first
    // What feeds the loop stops first, on the loop: nothing may wait for a loop that has ended.
    std::promise<void> inputsStopped;
    executor.post([&] {
        channel.reset();
        app.shutDown();
        inputsStopped.set_value();
    });
    inputsStopped.get_future().wait();
    executor.stop();
    model->dictation().showSignIn = nullptr; // it holds this function's locals
    statusIconMenu.reset();
    statusIcon.reset();
    if (clipboard) {
        clipboard->handOver(); // after the termination put the user's contents back
    }
    quit.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Also before the hand-over to a running instance, which writes to a socket the other side may close.
    std::signal(SIGPIPE, SIG_IGN);
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Lumora %s\n", LUMORA_VERSION);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--keep-clipboard") == 0) {
        return lumora::x11::X11Clipboard::keepContents(std::cin, std::cout, argv[2]);
    }
    if (argc == 2 && std::strcmp(argv[1], "--status-icon") == 0) {
        return lumora::tray::IndicatorStatusIcon::serve();
    }
    std::optional<std::filesystem::path> serviceFile;
    if (argc >= 2 && std::strcmp(argv[1], "--account-service") == 0) {
        if (argc != 3) {
            std::fprintf(stderr, "usage: lumora --account-service FILE\n");
            return 2;
        }
        serviceFile = argv[2];
    }
    std::optional<std::string> link;
    if (argc >= 2 && std::strcmp(argv[1], "open-url") == 0) {
        if (argc != 3) {
            std::fprintf(stderr, "usage: lumora open-url URL\n");
            return 2;
        }
        link = argv[2];
        if (!lumora::CommandLinkChannel::fitsSizeLimit(*link)) {
            std::fprintf(stderr, "Lumora: the link is longer than %zu bytes; it was not opened\n",
                lumora::CommandLinkChannel::maximumLinkBytes);
            return 2;
        }
    }
    try {
        return run(link, serviceFile);
    } catch (std::exception const& error) {
        std::fprintf(stderr, "Lumora: %s\n", error.what());
        return 1;
    }
}
