#pragma once

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "account/AccountModelFixture.hpp"
#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "library/OnboardingState.hpp"
#include "overlay/ScratchpadOverlay.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/appkit/Screen.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/SceneHost.hpp"
#include "platform/ui/ServedPages.hpp"
#include "runtime/SyncWait.hpp"
#include "support/OnMain.hpp"
#include "ui/shell/ContentView.hpp"

namespace lumora::test {

// The served main window of an onboarded, signed-in model whose library is a document on disk, whose pasteboard and
// system permissions are the fixture's and whose floating scratchpad panel is the real one; the backend is the
// loopback peer, which accepts the session's token. A derived fixture gives the model its own services and state
// through `services()` and `prepare()`.
class ServedMainWindow : public AccountModelTest {
protected:
    void SetUp() override
    {
        if (!served.chromium())
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        makeModel(services(),
            std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(libraryFolder.path() / "Lumora")));
        shared = std::shared_ptr<LumoraModel>(model.get(), [](LumoraModel*) {});
        model->library().loadLibrary();
        model->onboarding().systemPermissions = system;
        model->onboarding().hasCompletedOnboarding = true;
        model->account().isRestoringSession = false;
        // The backend knows the sessions the authentication service hands out, as the product's does.
        peers.backend.checkTokensWith(
            [this](std::string const& token) { return peers.auth.emailOfAccessToken(token); }, nullptr);
        signInThroughModel();
        model->attachOverlays(nullptr, [this] { scratchpadPanel.show(shared); });
        prepare();
        if (HasFatalFailure())
            return;
        host.addWindowGroup({ "main", "Orvalin",
            ui::View(ContentView {})
                .environmentObject(shared)
                .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&peers.defaults)),
            { 1180, 780 }, ui::Size { 700, 560 } });
        window = host.openWindow("main");
        windows.deactivate();
        server.start();
        executor.start();
    }
    // What the model is given: a fixture with its own hot keys gives them here.
    virtual LumoraModel::Services services()
    {
        return LumoraModel::Services { peers.defaults, executor, [] { return false; }, AudioPlatform::standard(),
            &pasteboard };
    }
    // The model's state before the window first shows it, with the main executor not yet running.
    virtual void prepare() { }
    void TearDown() override
    {
        served.closeAll();
        server.stop();
        // What the page started (an activation's account refresh, a transform) ends on the running executor: an
        // answer still on its way would otherwise resume a task on an executor and a model already gone.
        syncWait(executor, model->account().accountTasksIdle());
        syncWait(executor, model->insertion().transformTasksIdle());
        if (executor.isRunning())
            executor.stop();
        // Before the derived fixture's members the model may hold (hot keys, a desktop).
        model.reset();
    }
    ui::testing::BrowserPage& open(int width, int height)
    {
        return served.open("main-" + std::to_string(window), width, height);
    }
    // Waits for the window to take the page's viewport.
    bool sized(int width, int height)
    {
        return served.eventually([&] {
            return host.size(window) == ui::Size { static_cast<double>(width), static_cast<double>(height) };
        });
    }
    ui::Inspector inspect() { return ui::Inspector(host.graph(window), host.size(window)); }
    nlohmann::json savedLibrary() const
    {
        std::ifstream file(libraryFolder.path() / "Lumora" / "library.json");
        return nlohmann::json::parse(file);
    }
    static std::string byId(std::string const& id) { return "[data-id*='#" + id + "']"; }

    TemporaryFolder libraryFolder { "lumora-served-library" };
    appkit::Pasteboard pasteboard;
    std::shared_ptr<permissions::ScriptedSystemPermissions> system
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    std::shared_ptr<LumoraModel> shared;
    appkit::WindowRegistry windows;
    appkit::Screens screens { std::vector<appkit::Screen> {
        appkit::Screen { 1, "Écran", { 0, 0, 1440, 900 }, { 0, 25, 1440, 875 } } } };
    ScratchpadOverlayController scratchpadPanel { windows, screens, executor };
    ui::PageServer server { executor, clock };
    ui::SceneHost host { windows, executor, {}, &server };
    appkit::WindowNumber window = 0;
    ui::testing::ServedPages served { executor, server, "lumora-served-main-window" };
};

} // namespace lumora::test
