#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/appkit/WindowRegistry.hpp"

namespace lumora {

class DictationOverlayController;
class Executor;
class ExternalApplicationTracker;
class FunctionKeyDictationTrigger;
class LumoraModel;
class MainExecutor;
class MainWindowBridge;
class MouseDictationTrigger;
class NotificationCenter;
class OrvalinAppDelegate;
class OrvalinMetricSubscriber;
class OrvalinRootScene;
class ScratchpadOverlayController;
class ThreadPool;
struct DesktopAccess;
class KeychainItems;
class BundleInfo;
struct RunServiceConfiguration;
namespace files {
class ApplicationSupport;
}
namespace ui {
class PageServer;
class SceneHost;
} // namespace ui
namespace appkit {
class PageFilePanels;
class PanelSurface;
class Screens;
class SimulatedWorkspace;
class SimulatedDesktop;
} // namespace appkit
namespace calendar {
class ScriptedEventStore;
}
namespace events {
class EventMonitors;
class EventTaps;
class KeyboardLayoutSource;
class SimulatedKeyboardLayouts;
} // namespace events
namespace notifications {
class UserNotificationCenter;
}

// The running application: the window registry, the delegate, the root scene with its model, the scene host and,
// when served, the local page that shows the windows, the menu-bar extra and the menu commands. Closing the page
// or the main window leaves it running; the quit item asks the registry to terminate, and whoever owns the loop
// listens to `terminationRequested()`. Main thread only; build it on the thread that drives `main`.
class OrvalinApp {
public:
    enum class Page { served, none };

    // `runsFromApplicationBundle`: this process is the `lumora` application itself, which alone posts user
    // notifications.
    OrvalinApp(MainExecutor& main, std::shared_ptr<LumoraModel> model, NotificationCenter& center,
        OrvalinMetricSubscriber& metrics, Page page = Page::served, bool runsFromApplicationBundle = false);
    ~OrvalinApp();
    OrvalinApp(OrvalinApp const&) = delete;
    OrvalinApp& operator=(OrvalinApp const&) = delete;

    // Connects the model's account work to the keychain (Secret Service or the owner-only file, named once in the
    // log), the bundle, the network and the desktop's browser. Without a bundle the account work stays detached and
    // the reason is logged. With `run`, the bundle's allowed hosts and the network are those it gives for this run.
    // Call before launch().
    void attachAccountServices(files::ApplicationSupport const& support, RunServiceConfiguration const* run = nullptr);
    // Makes the tracker of the application dictation goes to, the Fn trigger and the mouse trigger on `desktop`
    // (which must outlive this), gives them to the model, applies the mouse settings, and shows the desktop on the
    // page at launch. The model's insertions and command previews reach the desktop's fields, and its synthetic
    // Command-V pastes the model's pasteboard. Without it the model has no desktop. Call before launch().
    void attachDesktop(appkit::SimulatedDesktop& desktop);
    // On a real desktop, after attachDesktop(): the tracker of the application dictation goes to follows
    // `access.workspace`, and the capture of the focused field and the insertion reach other applications through
    // `access`; the simulated desktop keeps the triggers and its page. `access`, `layout` and `notifications` must
    // outlive the model.
    void attachDesktopAccess(
        DesktopAccess access, events::KeyboardLayoutSource const& layout, NotificationCenter& notifications);
    // After attachDesktop(): the Fn trigger listens to `taps` (which must outlive this) in place of the simulated
    // desktop's, as on a keyboard without an Fn key whose stand-in is a modifier alone.
    void attachFunctionKeyTaps(events::EventTaps& taps);
    // After attachDesktop(): the mouse trigger and the command mode's Escape key are watched through `monitors`
    // (which must outlive this) in place of the simulated desktop's, so presses anywhere on the display reach them.
    void attachEventMonitors(events::EventMonitors& monitors);

    // Declares the scenes, starts the page (throws UiError(serverStart) when it cannot) and runs the delegate's
    // launch sequence. Once.
    void launch();
    // The delegate's termination step; then the page stops. Idempotent.
    void shutDown();

    // "http://127.0.0.1:PORT/?token=..." once launched with a page.
    std::optional<std::string> pageAddress() const;
    // The menu-bar extra's own page ("menubar"), as the page list links to it; none before the launch.
    std::optional<std::string> menuPageAddress() const;

    appkit::WindowRegistry& windows() { return windows_; }
    ui::SceneHost& scenes() { return *host_; }
    OrvalinAppDelegate& delegate() { return *delegate_; }
    OrvalinRootScene& rootScene() { return *rootScene_; }
    ui::Signal<>& terminationRequested() { return windows_.terminationRequested(); }
    notifications::UserNotificationCenter& userNotifications() { return *userNotifications_; }
    // The simulated desktop's screens, the dictation overlay and the floating scratchpad panel.
    appkit::Screens& screens() { return *screens_; }
    DictationOverlayController& overlay() { return *overlay_; }
    ScratchpadOverlayController& scratchpadPanel() { return *scratchpadPanel_; }
    // Where the model's destinations go: the simulated desktop opens "mailto:" drafts, the calendar keeps the events
    // created and shows them on the page.
    appkit::SimulatedWorkspace& workspace() { return *workspace_; }
    calendar::ScriptedEventStore& calendarStore() { return *calendarStore_; }
    // Both panels as the simulated screens show them, served as the surface "panels".
    appkit::PanelSurface& panelSurface() { return *panelSurface_; }
    // Null until attachDesktop().
    ExternalApplicationTracker* applicationTracker() { return applicationTracker_.get(); }
    FunctionKeyDictationTrigger* functionKeyTrigger() { return functionKeyTrigger_.get(); }
    MouseDictationTrigger* mouseTrigger() { return mouseTrigger_.get(); }

    // Only http and https addresses are handed to the desktop's browser.
    static bool isBrowserAddress(std::string_view url);
    // Runs `xdg-open` with the address as its one argument, left to run on its own (the address is never part of
    // the script's text); the starter is reaped on `reaper`. Whether it was started.
    static bool openInDefaultBrowser(std::string const& url, Executor& reaper);

private:
    void attachOverlays();
    void attachDestinations();
    void attachInsertion(appkit::SimulatedDesktop& desktop);
    void detachInsertion();

    MainExecutor& main_;
    NotificationCenter& center_;
    appkit::WindowRegistry windows_;
    // Declared before the account pool: a keychain read still blocked at exit ends before the keychain goes.
    std::unique_ptr<BundleInfo> bundle_;
    std::unique_ptr<KeychainItems> keychain_;
    // Account work: declared before the model's owner so that it outlives the model.
    std::unique_ptr<ThreadPool> accountPool_;
    std::unique_ptr<ui::PageServer> server_;
    std::unique_ptr<OrvalinRootScene> rootScene_;
    std::shared_ptr<MainWindowBridge> bridge_;
    std::unique_ptr<ui::SceneHost> host_;
    std::unique_ptr<OrvalinAppDelegate> delegate_;
    // Shown on the page: the open and save panels, what was last copied, and the notifications.
    std::unique_ptr<appkit::PageFilePanels> panels_;
    std::unique_ptr<notifications::UserNotificationCenter> userNotifications_;
    std::unique_ptr<appkit::Screens> screens_;
    std::unique_ptr<DictationOverlayController> overlay_;
    std::unique_ptr<ScratchpadOverlayController> scratchpadPanel_;
    std::unique_ptr<appkit::SimulatedWorkspace> workspace_;
    std::shared_ptr<calendar::ScriptedEventStore> calendarStore_;
    std::unique_ptr<appkit::PanelSurface> panelSurface_;
    ui::Connection overlayPanelShown_;
    ui::Connection scratchpadPanelShown_;
    appkit::SimulatedDesktop* desktop_ = nullptr;
    // The simulated desktop's keyboard layout, through which the inserter finds the key for "v".
    std::unique_ptr<events::SimulatedKeyboardLayouts> keyboardLayout_;
    std::unique_ptr<ExternalApplicationTracker> applicationTracker_;
    std::unique_ptr<FunctionKeyDictationTrigger> functionKeyTrigger_;
    std::unique_ptr<MouseDictationTrigger> mouseTrigger_;
    ui::Connection pasteboardShown_;
    ui::Connection soundsShown_;
    ui::Connection playbackShown_;
    ui::Connection calendarShown_;
    ui::Connection notificationsShown_;
    bool launched_ = false;
    bool shutDown_ = false;
};

} // namespace lumora
