/*
 * Assembles the application around one shared model and runs it from launch to shutdown. The
 * constructor builds the page, the scenes and the overlays and hands the model pointers and
 * callbacks into them; the attach methods then add account services or a desktop. launch()
 * registers the windows, connects the signals that open them and starts the server, and the
 * destructor clears hooks in the model before the objects behind them go. A simulated desktop has
 * to be attached before launch() to get its window, and the tap and monitor attachments do nothing
 * until attachDesktop() has run.
 */
#include "app/OrvalinApp.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <vector>

#include "account/AccountServices.hpp"
#include "account/AccountState.hpp"
#include "account/RunServiceConfiguration.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "app/MainWindowBridge.hpp"
#include "app/OrvalinAppDelegate.hpp"
#include "app/OrvalinRootScene.hpp"
#include "audio/CaptureState.hpp"
#include "dictation/DictationRecoveryNotifier.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionDesktop.hpp"
#include "insertion/InsertionState.hpp"
#include "library/KeychainItems.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "overlay/DictationOverlayController.hpp"
#include "overlay/ScratchpadOverlay.hpp"
#include "platform/appkit/DesktopView.hpp"
#include "platform/appkit/PageFilePanels.hpp"
#include "platform/appkit/PanelSurface.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/PasteboardView.hpp"
#include "platform/appkit/Screen.hpp"
#include "platform/appkit/SimulatedDesktop.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/appkit/SystemSound.hpp"
#include "platform/appkit/SystemSoundView.hpp"
#include "platform/audio/NowPlaying.hpp"
#include "platform/audio/NowPlayingView.hpp"
#include "platform/audio/PulseAudioHardware.hpp"
#include "platform/audio/PulseAudioOutput.hpp"
#include "platform/audio/SimulatedAudioOutput.hpp"
#include "platform/calendar/CalendarEventsView.hpp"
#include "platform/calendar/EventKitMeetingCalendar.hpp"
#include "platform/calendar/ScriptedEventStore.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/keychain/KeychainStoreChoice.hpp"
#include "platform/log/Logger.hpp"
#include "platform/notifications/UserNotificationCenter.hpp"
#include "platform/notifications/UserNotificationsView.hpp"
#include "platform/text/DateFormats.hpp"
#include "platform/text/Locale.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/SceneHost.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/ThreadPool.hpp"
#include "system/CommandModeEscapeMonitor.hpp"
#include "system/ExternalApplicationTracker.hpp"
#include "system/FunctionKeyDictationTrigger.hpp"
#include "system/MouseDictationTrigger.hpp"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the shell
// inherits this process's environment.
extern char** environ;

namespace lumora {
namespace {

Logger const& appLog()
{
    // Built on first use. C++ guarantees a single initialisation even when threads race, which
    // matters because openInDefaultBrowser() may log from its reaper's thread.
    static Logger const logger("com.orvalin.desktop", "Application");
    return logger;
}

// Takes its parameters by value because a coroutine keeps them in its own frame, where they
// outlast the caller. It gives no path when the model has gone or has no panels, as after the
// application's destructor has cleared them.
Task<std::optional<std::filesystem::path>> chooseExportLocation(
    std::weak_ptr<LumoraModel> weakModel, ExportSaveRequest request)
{
    // This strong reference lives in the coroutine frame, so the model stays alive while the save
    // panel is open.
    auto model = weakModel.lock();
    if (!model || !model->filePanels()) {
        co_return std::nullopt;
    }
    appkit::SavePanelRequest panel { request.title, { appkit::ContentType::json }, request.proposedFileName, {} };
    co_return co_await model->filePanels()->runSavePanel(std::move(panel));
}

// The account export's save panel: the page's panel, when there is one.
ExportLocationChooser exportChooser(std::weak_ptr<LumoraModel> weakModel)
{
    // The lambda only calls the coroutine and is not one itself: a coroutine lambda would read its
    // captures from a closure that may be gone when it resumes.
    return [weakModel](ExportSaveRequest request) { return chooseExportLocation(weakModel, std::move(request)); };
}

// The locale views format and look texts up in: the session's, when it speaks the interface's language, else that
// language alone (French where the session names none).
std::string interfaceLocale()
{
    auto const language = uiLanguageCode();
    // With the interface in "fr", a session tag "fr_CA" is returned whole and keeps its regional
    // formats, while "en_US" does not match and gives "fr_FR". With the interface in "en" and a
    // French session, the result is plain "en".
    if (auto const tag = text::currentLocaleTag(); tag && text::languageCode(*tag) == language)
        return *tag;
    return language == "fr" ? std::string("fr_FR") : language;
}

// Views look their texts and symbol names up in the application's catalog; a key the catalog lacks stays unnamed.
ui::EnvironmentValues interfaceEnvironment()
{
    ui::EnvironmentValues values;
    values.set(ui::env::locale, interfaceLocale());
    // The shared catalog is asked at each lookup, whereas the locale set above is worked out once,
    // when this function runs.
    values.set(ui::env::catalog, ui::TextCatalog([](std::string const& key, std::string const& locale) {
        auto const& entries = LocalizedCatalogStore::shared().catalog();
        if (!entries.contains(key))
            return std::optional<std::string> {};
        return std::optional<std::string> { LocalizedCatalog::text(key, locale, entries) };
    }));
    return values;
}

// Dictation playback sounds on the PulseAudio server the microphones come from, when one answered.
std::shared_ptr<audio::AudioOutput> dictationPlaybackOutput(AudioPlatform const& platform, Clock& clock)
{
    // The cast also gives null when the platform holds no hardware object, so that case falls
    // through to the simulated output too.
    if (auto pulse = std::dynamic_pointer_cast<audio::PulseAudioHardware const>(platform.hardware)) {
        return std::make_shared<audio::PulseAudioOutput>(pulse->connection());
    }
    return std::make_shared<audio::SimulatedAudioOutput>(clock);
}

// One display until the simulated desktop is given others: the visible frame leaves room for the menu bar.
appkit::Screen simulatedDisplay() { return { 1, "Simulated display", { 0, 0, 1440, 900 }, { 0, 0, 1440, 875 } }; }

} // namespace

// Members are built in the order they depend on each other: the server before the host, which
// receives a null pointer when the page is not served, and the host before the file panels. The
// model is moved into the root scene, so after that it is reached through rootScene_ and the
// parameter is empty.
OrvalinApp::OrvalinApp(MainExecutor& main, std::shared_ptr<LumoraModel> model, NotificationCenter& center,
    OrvalinMetricSubscriber& metrics, Page page, bool runsFromApplicationBundle)
    : main_(main)
    , center_(center)
{
    if (page == Page::served) {
        server_ = std::make_unique<ui::PageServer>(main, main.clock());
    }
    rootScene_ = std::make_unique<OrvalinRootScene>(std::move(model));
    bridge_ = std::make_shared<MainWindowBridge>(center, main, windows_);
    auto const environment = interfaceEnvironment();
    if (server_) {
        server_->setTextCatalog(environment.get(ui::env::catalog), environment.get(ui::env::locale));
    }
    host_ = std::make_unique<ui::SceneHost>(windows_, main, environment, server_.get());
    delegate_ = std::make_unique<OrvalinAppDelegate>(windows_, main, center, metrics);

    // An unset HOME and an empty one are treated alike: both fall back to the current directory.
    auto const* home = std::getenv("HOME");
    panels_ = std::make_unique<appkit::PageFilePanels>(
        *host_, windows_, main, home && *home ? std::filesystem::path(home) : std::filesystem::current_path());
    userNotifications_ = std::make_unique<notifications::UserNotificationCenter>(main);
    // From here on the model receives raw pointers and callbacks into this object. A new one of
    // that kind also needs clearing in the destructor.
    auto& shared = rootScene_->model();
    shared.setFilePanels(panels_.get());
    shared.dictation().recoveryNotifier = DictationRecoveryNotifier::create(
        { *userNotifications_, shared.defaults(), main, runsFromApplicationBundle });
    shared.onboarding().userNotifications = userNotifications_.get();
    shared.onboarding().runsFromApplicationBundle = runsFromApplicationBundle;
    // Captures the notifier as it is now, so this must follow the assignment of recoveryNotifier;
    // replacing that field later would not change this callback.
    shared.account().teamDigestPoster = [notifier = shared.dictation().recoveryNotifier](std::string const& title,
                                            std::string const& body) { notifier->postTeamDigest(title, body); };
    shared.insertion().activateApplication = [this] { windows_.activate(); };
    shared.library().dictationAudioOutput = dictationPlaybackOutput(shared.capture().audioPlatform, main.clock());
    // launch() dereferences this without a check, so it has to be set during construction.
    shared.library().dictationNowPlaying = std::make_shared<audio::NowPlaying>(main);
    attachOverlays();
    attachDestinations();
}

void OrvalinApp::attachDestinations()
{
    // This workspace answers openURL until attachDesktop() puts the desktop's own in its place.
    workspace_ = std::make_unique<appkit::SimulatedWorkspace>(main_);
    // One store serves both the model's calendar source and the calendar window added in launch(),
    // so both work on the same events.
    calendarStore_ = std::make_shared<calendar::ScriptedEventStore>();
    auto& model = rootScene_->model();
    model.dictation().openURL
        = [workspace = workspace_.get()](std::string const& url) { return workspace->openURL(url); };
    model.dictation().destinationCalendarSource
        = std::make_shared<calendar::EventKitMeetingCalendar>(calendarStore_, main_.clock());
}

void OrvalinApp::attachOverlays()
{
    // The screens come first because both overlay controllers and the panel surface are built on
    // them.
    screens_ = std::make_unique<appkit::Screens>(std::vector<appkit::Screen> { simulatedDisplay() });
    // The meter pointer made from this uses shared_ptr's aliasing form: it points at a member
    // inside the model but shares ownership of the whole model.
    auto const model = rootScene_->sharedModel();
    // The meter lives in the model: the overlay keeps the model alive as long as it draws it.
    std::shared_ptr<DictationLevelMeter> meter(model, &model->capture().levelMeter);
    overlay_ = std::make_unique<DictationOverlayController>(
        DictationOverlayController::Services { model->defaults(), *screens_, windows_, main_, std::move(meter) });
    scratchpadPanel_ = std::make_unique<ScratchpadOverlayController>(windows_, *screens_, main_);
    // The callback is handed to the model itself, so a strong capture could leave the model owning
    // itself and never freed.
    std::weak_ptr<LumoraModel> weak = model;
    ScratchpadOverlayController& scratchpad = *scratchpadPanel_;
    model->attachOverlays(overlay_.get(), [weak, &scratchpad] {
        if (auto shown = weak.lock()) {
            scratchpad.show(std::move(shown));
        }
    });
    panelSurface_ = std::make_unique<appkit::PanelSurface>(windows_, *screens_, interfaceEnvironment());
    appkit::PanelSurface& surface = *panelSurface_;
    // A panel reaches the surface when its controller announces it, so both connections are made
    // here, in construction, before launch() can lead to a panel being shown.
    overlayPanelShown_ = overlay_->panelCreated().connect(
        [&surface](appkit::Panel* const& panel) { surface.addPanel("overlayPanel", *panel); });
    scratchpadPanelShown_ = scratchpadPanel_->panelCreated().connect(
        [&surface](appkit::Panel* const& panel) { surface.addPanel("scratchpadPanel", *panel); });
}

// Works from users to providers: hooks in the model are cleared first, then signal connections,
// then the overlays, triggers and panels, and last the host and the server. When adding a member,
// place its reset before that of whatever it refers to.
OrvalinApp::~OrvalinApp()
{
    // The model may outlive the application: it must not reach what goes with it.
    auto& model = rootScene_->model();
    model.setFilePanels(nullptr);
    model.onboarding().userNotifications = nullptr;
    model.account().teamDigestPoster = nullptr;
    model.dictation().recoveryNotifier = nullptr;
    model.insertion().activateApplication = nullptr;
    model.dictation().openURL = nullptr;
    model.dictation().destinationCalendarSource = nullptr;
    detachInsertion();
    // The slot holds a plain reference to the host, as do those of the pasteboard, sounds,
    // playback and notifications connections, so all of them are dropped before host_ is.
    calendarShown_.reset();
    model.detachOverlays();
    overlayPanelShown_.reset();
    scratchpadPanelShown_.reset();
    // The surface leaves the page and lets go of the panels before they go.
    panelSurface_.reset();
    // The model's three pointers are cleared before the objects they point to are destroyed, so
    // nothing that runs during that destruction can follow a dangling one.
    model.applicationTracker = nullptr;
    model.functionKeyTrigger = nullptr;
    model.mouseTrigger = nullptr;
    functionKeyTrigger_.reset();
    mouseTrigger_.reset();
    applicationTracker_.reset();
    scratchpadPanel_.reset();
    overlay_.reset();
    pasteboardShown_.reset();
    // The sounds are the process's: they outlive this page.
    soundsShown_.reset();
    playbackShown_.reset();
    notificationsShown_.reset();
    panels_.reset();
    // The scenes leave the page before the page goes.
    host_.reset();
    if (server_) {
        server_->stop();
    }
}

// A non-null run supplies its own bundle and HTTP configuration; null selects the shipped bundle
// and the defaults.
void OrvalinApp::attachAccountServices(files::ApplicationSupport const& support, RunServiceConfiguration const* run)
{
    try {
        auto shipped = BundleInfo::loadDefault();
        // Only the chosen branch is evaluated, so shipped is moved from only when run is null.
        bundle_ = std::make_unique<BundleInfo>(run ? run->bundle(shipped) : std::move(shipped));
    } catch (std::exception const& error) {
        appLog().error(fmt::format("Account services not attached: {}", error.what()));
        // Returns before the keychain, the pool and the link loader are set up, so a bundle that
        // cannot be loaded costs these features but does not stop the application.
        return;
    }
    auto choice = keychain::KeychainStoreChoice::choose(support.applicationFolder());
    appLog().notice(fmt::format("Keychain: {}", choice.description()));
    keychain_ = std::make_unique<KeychainItems>(choice.backend);
    accountPool_ = std::make_unique<ThreadPool>(2);
    auto& model = rootScene_->model();
    // The browser callback captures the pool by reference, which is why the pool is a member and
    // not a local.
    Executor& pool = *accountPool_;
    // The last two flags depend on run: without one both are true; with one the first is false and
    // the second follows run->aiTransforms.
    model.account().attachAccountServices(std::make_shared<AccountServices>(AccountServices {
        *bundle_,
        *keychain_,
        net::HttpClient::create(run ? run->httpConfiguration() : net::HttpClientConfiguration {}),
        pool,
        [&pool](std::string const& url) { return openInDefaultBrowser(url, pool); },
        exportChooser(rootScene_->sharedModel()),
        run == nullptr,
        run == nullptr || run->aiTransforms,
    }));
    // The history's link titles come over the same pool, with the fetcher's own limits on size and redirects.
    model.library().linkLoad = LinkTitleFetcher::defaultLoad(pool, net::HttpClient::create({}));
}

void OrvalinApp::attachDesktop(appkit::SimulatedDesktop& desktop)
{
    // Kept as a plain pointer and used again by the destructor through detachInsertion(), so the
    // desktop has to outlive this object.
    desktop_ = &desktop;
    attachInsertion(desktop);
    applicationTracker_ = std::make_unique<ExternalApplicationTracker>(desktop.workspace(), main_);
    functionKeyTrigger_ = std::make_unique<FunctionKeyDictationTrigger>(
        desktop.events(), desktop.workspace(), desktop.keyboard(), desktop.trustProvider(), main_);
    mouseTrigger_ = std::make_unique<MouseDictationTrigger>(desktop.events(), main_);
    auto& model = rootScene_->model();
    model.applicationTracker = applicationTracker_.get();
    model.functionKeyTrigger = functionKeyTrigger_.get();
    model.mouseTrigger = mouseTrigger_.get();
    model.dictation().eventMonitors = &desktop.events();
    // Called once the model has the triggers and the event monitors. attachFunctionKeyTaps() and
    // attachEventMonitors() call it again after swapping one of them.
    model.dictation().installDictationTriggers();
    model.applyMouseTriggerSettings(); // the stored settings, at start-up
    appkit::Workspace& workspace = desktop.workspace();
    model.dictation().openURL = [&workspace](std::string const& url) { return workspace.openURL(url); };
}

// Points application tracking and text insertion at the given access, with the caller's keyboard
// layout and notification center in place of this object's own. It leaves desktop_ alone, so it
// does not enable the tap and monitor attachments or add a desktop window.
void OrvalinApp::attachDesktopAccess(
    DesktopAccess access, events::KeyboardLayoutSource const& layout, NotificationCenter& notifications)
{
    auto& model = rootScene_->model();
    applicationTracker_ = std::make_unique<ExternalApplicationTracker>(access.workspace, main_);
    model.applicationTracker = applicationTracker_.get();
    model.insertion().desktop.emplace(access);
    auto inserter = UniversalTextInserter::create(
        { model.pasteboard(), access.workspace, access.accessibility, access.keyboard, layout, main_, notifications });
    model.insertion().insertionDesktop
        = std::make_shared<InsertionDesktop>(InsertionDesktop { access, std::move(inserter) });
}

// Rebuilds the function-key trigger on other event taps while the workspace, keyboard and trust
// provider still come from the attached desktop, hence the early return without one.
void OrvalinApp::attachFunctionKeyTaps(events::EventTaps& taps)
{
    if (!desktop_) {
        return;
    }
    auto& model = rootScene_->model();
    // Cleared first because the assignment below destroys the trigger this pointer refers to.
    model.functionKeyTrigger = nullptr;
    functionKeyTrigger_ = std::make_unique<FunctionKeyDictationTrigger>(
        taps, desktop_->workspace(), desktop_->keyboard(), desktop_->trustProvider(), main_);
    model.functionKeyTrigger = functionKeyTrigger_.get();
    model.onboarding().functionKeyStandIn = FunctionKeyStandIn::rightControl;
    model.dictation().installDictationTriggers();
}

void OrvalinApp::attachEventMonitors(events::EventMonitors& monitors)
{
    if (!desktop_) {
        return;
    }
    auto& model = rootScene_->model();
    // As with the function-key trigger, the pointer is cleared before the old object is destroyed
    // by the assignment.
    model.mouseTrigger = nullptr;
    mouseTrigger_ = std::make_unique<MouseDictationTrigger>(monitors, main_);
    model.mouseTrigger = mouseTrigger_.get();
    model.dictation().eventMonitors = &monitors;
    model.dictation().commandModeEscapeMonitor.reset(); // made on the next command mode, on these monitors
    model.dictation().installDictationTriggers();
    // The mouse trigger is a new object, so the stored settings are applied to it again.
    model.applyMouseTriggerSettings();
}

void OrvalinApp::attachInsertion(appkit::SimulatedDesktop& desktop)
{
    auto& model = rootScene_->model();
    auto& pasteboard = model.pasteboard();
    // A member, because the desktop's keyboard keeps using this layout until detachInsertion()
    // detaches it.
    keyboardLayout_ = std::make_unique<events::SimulatedKeyboardLayouts>();
    // The synthetic Command-V pastes what the model's pasteboard holds.
    desktop.keyboard().attachPasteboard(pasteboard, *keyboardLayout_);
    DesktopAccess const access { desktop.workspace(), desktop.accessibility(), desktop.keyboard() };
    // The inserter is given the same pasteboard that was attached to the keyboard above, so the
    // text it places there is what the synthetic paste finds.
    auto inserter = UniversalTextInserter::create({ pasteboard, desktop.workspace(), desktop.accessibility(),
        desktop.keyboard(), *keyboardLayout_, main_, center_ });
    model.insertion().insertionDesktop
        = std::make_shared<InsertionDesktop>(InsertionDesktop { access, std::move(inserter) });
    model.insertion().desktop.emplace(access);
}

// Undoes attachInsertion() and also clears what attachDesktopAccess() put in the model. Without a
// simulated desktop there is no keyboard to detach.
void OrvalinApp::detachInsertion()
{
    auto& model = rootScene_->model();
    model.insertion().insertionDesktop = nullptr;
    model.insertion().desktop.reset();
    if (desktop_) {
        desktop_->keyboard().detachPasteboard(); // its layout goes with this application
    }
}

void OrvalinApp::launch()
{
    main_.assertCurrent();
    if (launched_) {
        return;
    }
    // Set before the work starts, so a call made from within launch() returns at once instead of
    // adding the windows twice.
    launched_ = true;
    // The scene callbacks capture the delegate and the window registry directly, so they rely on
    // those two objects and not on this pointer.
    OrvalinAppDelegate& delegate = *delegate_;
    appkit::WindowRegistry& windows = windows_;
    rootScene_->install(*host_, bridge_,
        { [&delegate](int retryCount) { delegate.showMainWindow(retryCount); }, [&windows] { windows.terminate(); } });
    // Other applications cannot read this process's pasteboard, nor show its notifications: each comes forward on
    // the page when it changes.
    auto& pasteboard = rootScene_->model().pasteboard();
    // Each panel is added before the matching signal is connected below, so openWindow() is not
    // asked for an identifier the host does not know yet.
    host_->addPanel({ "pasteboard", text::sessionWording("Presse-papiers", "Clipboard"),
        appkit::PasteboardView { &pasteboard }, { 360, 200 }, false, false });
    host_->addPanel({ "notifications", "Notifications",
        notifications::UserNotificationsView { userNotifications_.get() }, { 360, 420 }, false, false });
    host_->addPanel({ "calendar", text::sessionWording("Agenda", "Calendar"),
        calendar::CalendarEventsView { calendarStore_.get(), text::currentTimeZoneId() }, { 360, 320 }, false, false });
    // The page has no loudspeaker of the desktop: a played sound shows as a notice.
    auto& sounds = appkit::SystemSounds::shared();
    host_->addPanel({ "sounds", text::sessionWording("Sons", "Sounds"), appkit::SystemSoundView { &sounds },
        { 240, 100 }, false, false });
    ui::SceneHost& host = *host_;
    // A change brings the window forward only when the pasteboard holds its own text, so a change
    // that leaves it without any opens nothing.
    pasteboardShown_ = pasteboard.changed().connect([&host, &pasteboard] {
        if (pasteboard.holdsOwnText()) {
            host.openWindow("pasteboard");
        }
    });
    calendarShown_ = calendarStore_->changed().connect([&host] { host.openWindow("calendar"); });
    soundsShown_ = sounds.playedSignal().connect([&host](std::string const&) { host.openWindow("sounds"); });
    // Nor does it hear the dictation audio played: the page shows what plays.
    auto& playback = *rootScene_->model().library().dictationNowPlaying;
    host_->addPanel({ "playback", text::sessionWording("Lecture", "Playback"), audio::NowPlayingView { &playback },
        { 280, 140 }, false, false });
    playbackShown_ = playback.shown().connect([&host] { host.openWindow("playback"); });
    notificationsShown_ = userNotifications_->objectChanged().connect([&host] { host.openWindow("notifications"); });
    // Looked at once, here: a desktop attached after launch() gets no window.
    if (desktop_) {
        host_->addPanel({ "desktop", text::sessionWording("Bureau simulé", "Simulated desktop"),
            appkit::DesktopView { desktop_ }, { 640, 560 }, false, false });
        host_->openWindow("desktop");
    }
    // The panel surface is registered before the server starts, so the first request already finds
    // it.
    if (server_) {
        panelSurface_->serve(*server_, "panels", text::sessionWording("Panneaux", "Panels"));
        server_->start();
    }
    // Whether the backend's cloud transcription can serve, before the first dictation is routed.
    rootScene_->model().engines().checkCloudService();
    // Comes last, when the scenes, panels and server are in place for whatever the delegate does
    // on launch.
    delegate_->applicationDidFinishLaunching();
}

// Main thread only, and a second call does nothing. It notifies the delegate and stops the server
// but frees nothing; releasing objects and clearing the model is left to the destructor.
void OrvalinApp::shutDown()
{
    main_.assertCurrent();
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    delegate_->applicationWillTerminate();
    if (server_) {
        server_->stop();
    }
}

// The server is started in launch(), so there is no address to give before that, nor when the page
// is not served.
std::optional<std::string> OrvalinApp::pageAddress() const
{
    if (!server_ || !launched_) {
        return std::nullopt;
    }
    return server_->address();
}

// Available under the same conditions as pageAddress(). The server's token is part of the query
// string, so logging this address logs the token as well.
std::optional<std::string> OrvalinApp::menuPageAddress() const
{
    if (!server_ || !launched_) {
        return std::nullopt;
    }
    return "http://127.0.0.1:" + std::to_string(server_->port()) + "/surface?surface=menubar&token=" + server_->token();
}

bool OrvalinApp::isBrowserAddress(std::string_view url)
{
    auto const colon = url.find(':');
    if (colon == std::string_view::npos || url.substr(colon, 3) != "://" || url.size() <= colon + 3) {
        return false;
    }
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    // A control character or space could be read as a second argument or a new line by the opener's scripts.
    bool const plain = std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; });
    return plain && (scheme == "http" || scheme == "https");
}

// Returns true once the shell has been started, which does not mean that a browser opened: a
// missing xdg-open is found later, on the reaper, and only logged.
bool OrvalinApp::openInDefaultBrowser(std::string const& url, Executor& reaper)
{
    if (!isBrowserAddress(url)) {
        appLog().notice("Refused to open an address that is not http or https");
        return false;
    }
    // The opener is left to run on its own: a browser it starts in the foreground may outlive this process, which
    // must not wait for it to quit. The address is the script's argument, never part of its text.
    std::string shell = "/bin/sh";
    std::string dash = "-c";
    // The shell exits with 127 when xdg-open is missing. Otherwise the trailing & puts it in the
    // background and the shell ends at once, so the wait below is short even if the browser stays
    // open.
    std::string script = "command -v xdg-open >/dev/null || exit 127; xdg-open \"$1\" </dev/null >/dev/null 2>&1 &";
    std::string name = "lumora-open";
    std::string argument = url;
    // After -c and the script, the next argument becomes $0 and the one after it $1, so name has
    // to stand before the address. The strings are local copies because argv needs writable char
    // pointers, and they must stay alive until posix_spawn returns.
    std::vector<char*> argv { shell.data(), dash.data(), script.data(), name.data(), argument.data(), nullptr };
    pid_t child = 0;
    // posix_spawn returns an error number instead of setting errno, and zero means success.
    if (posix_spawn(&child, shell.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        appLog().error("Could not start xdg-open");
        return false;
    }
    // The child has to be waited for or it would remain a zombie. Doing so on the reaper keeps the
    // caller from blocking, and the process id is captured by value because this function will
    // have returned.
    reaper.post([child] {
        int status = 0;
        // WEXITSTATUS has meaning only when WIFEXITED is true, so the order of these checks
        // matters.
        if (waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 127) {
            appLog().error("Could not start xdg-open: it is not installed");
        }
    });
    return true;
}

} // namespace lumora
