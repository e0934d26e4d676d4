/*
 * Assembles the model from its stores, then declares the window, menus and menu-bar extra on a
 * scene host. The constructor takes a finished model, such as buildModel returns, and install
 * hands out views that share it. Each appearance of the main window content runs the start-up
 * sequence. That sequence and openURL share PendingLinks: links queue there until the model is
 * prepared, then go straight to the model.
 */
#include "app/OrvalinRootScene.hpp"

#include <exception>
#include <utility>

#include "app/MainWindowBridge.hpp"
#include "app/MainWindowBridgeLabel.hpp"
#include "audio/DictationAudioStore.hpp"
#include "dictation/DictationState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "meetings/MeetingStore.hpp"
#include "platform/appkit/StatusBar.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/SceneHost.hpp"
#include "platform/ui/TaskModifier.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/MainExecutor.hpp"
#include "system/UpdateController.hpp"
#include "text/DeveloperContextSnapshot.hpp"
#include "ui/shell/ContentView.hpp"

namespace lumora {
namespace {

// Follows the model's recording state; the label itself keeps the value it was built with. The status bar's items
// (a meeting's recording sign) sit beside it.
struct MenuBarLabel {
    std::shared_ptr<LumoraModel> model;
    std::shared_ptr<MainWindowBridge> bridge;

    ui::View body() const
    {
        return ui::row({ MainWindowBridgeLabel { *model->dictation().isRecording, bridge },
            appkit::StatusBarItemsView { &appkit::StatusBar::system() } });
    }
};

} // namespace

std::shared_ptr<LumoraModel> OrvalinRootScene::buildModel(
    LumoraModel::Services services, files::ApplicationSupport const& support)
{
    std::shared_ptr<LocalLibraryStore> libraryStore;
    try {
        libraryStore = std::make_shared<LocalLibraryStore>(LocalLibraryStore::standard(support));
    } catch (std::exception const&) {
        // The model works without it; it reports its own failures.
    }
    std::shared_ptr<MeetingStore> meetingStore;
    try {
        meetingStore = std::make_shared<MeetingStore>(MeetingStore::create(support));
    } catch (std::exception const&) {
    }
    // Has to come before services is moved into the model below, since it reads services.defaults.
    LocalUsageStore usageStore(services.defaults);
    std::shared_ptr<DictationAudioStore> dictationAudioStore;
    try {
        dictationAudioStore = DictationAudioStore::create(support);
    } catch (std::exception const&) {
    }
    auto model = std::make_shared<LumoraModel>(std::move(services), std::move(libraryStore), std::move(meetingStore),
        std::move(usageStore), std::move(dictationAudioStore));
    model->dictation().developerContextFile = DeveloperContextSnapshot::currentFile(support);
    return model;
}

// Members are initialised in declaration order, model_ before updates_, so the executor is read
// from model_; the parameter has been moved from by then and is null.
OrvalinRootScene::OrvalinRootScene(std::shared_ptr<LumoraModel> model)
    : model_(std::move(model))
    , updates_(UpdateController::standard(model_->mainExecutor()))
{
}

Task<void> OrvalinRootScene::runStartupSequence(std::shared_ptr<LumoraModel> model, std::shared_ptr<PendingLinks> links)
{
    model->prepare();
    // Set before the loop, so a link that openURL receives while another is being handled goes
    // straight to the model and is not left behind in the emptied queue.
    links->prepared = true;
    // The exchange empties the shared list first, so links already taken are not handled again
    // when the content reappears and the sequence reruns.
    for (auto urls = std::exchange(links->urls, {}); auto const& url : urls) {
        model->handleIncomingURL(url);
    }
    co_return;
}

ui::View OrvalinRootScene::mainWindowContent() const
{
    auto& executor = model_->mainExecutor();
    ui::View content
        = ui::View(ContentView {}).environmentObject(model_).environment(ui::env::userDefaults, &model_->defaults());
    // The sequence is static and takes its shared pointers by value, so a running task keeps the
    // model and the links alive without needing the scene.
    return ui::task(content, executor, [model = model_, links = links_] { return runStartupSequence(model, links); });
}

void OrvalinRootScene::openURL(std::string url)
{
    model_->mainExecutor().assertCurrent();
    if (links_->prepared) {
        model_->handleIncomingURL(url);
    } else {
        links_->urls.push_back(std::move(url));
    }
}

void OrvalinRootScene::install(
    ui::SceneHost& host, std::shared_ptr<MainWindowBridge> bridge, OrvalinMenuCommands::Actions actions)
{
    host.addWindowGroup({ mainWindowIdentifier, "Orvalin", mainWindowContent(), { 1180, 780 }, ui::Size { 700, 560 } });
    OrvalinMenuCommands commands(model_, updates_, std::move(actions));
    host.setCommands(commands.mainMenu());
    host.setMenuBarExtra({ "Orvalin", MenuBarLabel { model_, std::move(bridge) }, commands.menuBarContent() });
}

} // namespace lumora
