#pragma once

#include <memory>
#include <string>
#include <utility>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "dictation/EngineState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/OnboardingState.hpp"
#include "platform/permissions/ScriptedSystemPermissions.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/shell/WorkspaceMeasurementModifier.hpp"

namespace lumora::test {

// What the window tells the home page: its measured workspace and the system's reduce-motion setting.
class HomeWindow : public ui::Observable {
public:
    ui::Published<WorkspaceMetrics> metrics { *this, kInitialWorkspaceMetrics };
    ui::Published<bool> reduceMotion { *this, false };
};

// The window's values are read in body(), not when the host is built, so each evaluation passes on
// the current ones. The defaults go in as a plain pointer into the model, which therefore has to
// outlive the graph.
struct HomeHost {
    std::shared_ptr<LumoraModel> model;
    std::shared_ptr<HomeWindow> window;
    ui::View content;

    ui::View body() const
    {
        return content.environment(env::workspaceMetrics, *window->metrics)
            .environment(ui::env::reduceMotion, *window->reduceMotion)
            .environment(ui::env::userDefaults, &model->defaults())
            .environmentObject(model);
    }
};

// A loaded model in English whose microphone, Accessibility and local engine are all there, so that nothing blocks
// until a test takes one away; the views are drawn in a window of the size a test gives.
class HomeViewFixture : public LibraryModelFixture {
protected:
    HomeViewFixture()
    {
        LanguageOverrideBox::shared().setStored("en");
        trustProvider_ = [this] { return trusted; };
        model = loadedModel();
        // The scripted system and the model's own flags are set to agree; a test that takes the
        // microphone away changes both.
        permissions->setMicrophoneStatus(permissions::AuthorizationStatus::authorized);
        permissions->setSpeechRecognitionStatus(permissions::AuthorizationStatus::authorized);
        model->onboarding().systemPermissions = permissions;
        model->onboarding().microphoneGranted = true;
        model->onboarding().accessibilityGranted = true;
        model->engines().localParakeetAvailable = true;
    }
    ~HomeViewFixture() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    void size(double width, double height)
    {
        // Two records of one size: the metrics decide what the page shows, and windowSize is what
        // tests hand to the Inspector for layout. Setting one alone would make them disagree.
        window->metrics = WorkspaceMetrics { width, height, workspaceSizeClass(width, height) };
        windowSize = { width, height };
    }
    std::unique_ptr<ui::ViewGraph> host(ui::View content)
    {
        return std::make_unique<ui::ViewGraph>(HomeHost { shared, window, std::move(content) });
    }
    static std::string en(std::string const& key, std::vector<std::string> const& arguments = {})
    {
        return localizedText(key, "en", arguments);
    }

    bool trusted = true;
    std::shared_ptr<permissions::ScriptedSystemPermissions> permissions
        = std::make_shared<permissions::ScriptedSystemPermissions>();
    std::unique_ptr<LumoraModel> model;
    // Empty until SetUp() has run, so host() must not be called from a constructor.
    std::shared_ptr<LumoraModel> shared { std::shared_ptr<LumoraModel> {}, nullptr };
    std::shared_ptr<HomeWindow> window = std::make_shared<HomeWindow>();
    ui::Size windowSize { 1280, 900 };

    void SetUp() override
    {
        // The unique_ptr remains the sole owner; the deleter does nothing, as a second owner would
        // delete the model twice. A derived fixture with its own SetUp() has to call this one.
        shared = std::shared_ptr<LumoraModel>(model.get(), [](LumoraModel*) {});
    }
};

} // namespace lumora::test
