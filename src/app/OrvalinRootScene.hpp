#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/LumoraModel.hpp"
#include "app/OrvalinMenuCommands.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

class MainWindowBridge;
class UpdateController;
namespace files {
class ApplicationSupport;
}
namespace ui {
class SceneHost;
}

// The root scene: owns the one model and the update controller for the life of the process, and declares the main
// window "main", the menu commands and the menu-bar extra. Main thread only.
class OrvalinRootScene {
public:
    static constexpr char const* mainWindowIdentifier = "main";

    // Builds the model over the standard library, meeting, usage and dictation-audio stores of `support`; a store
    // that cannot be set up is given as absent, without a message.
    static std::shared_ptr<LumoraModel> buildModel(
        LumoraModel::Services services, files::ApplicationSupport const& support);

    explicit OrvalinRootScene(std::shared_ptr<LumoraModel> model);
    OrvalinRootScene(OrvalinRootScene const&) = delete;
    OrvalinRootScene& operator=(OrvalinRootScene const&) = delete;

    LumoraModel& model() const { return *model_; }
    std::shared_ptr<LumoraModel> const& sharedModel() const { return model_; }
    UpdateController& updates() const { return *updates_; }

    // Adds the main window group, the menu commands and the menu-bar extra (whose label answers `bridge`).
    void install(ui::SceneHost& host, std::shared_ptr<MainWindowBridge> bridge, OrvalinMenuCommands::Actions actions);

    // The main window's content: the main window's root view with the model in the environment, and the
    // start-up sequence run as a task each time the content appears.
    ui::View mainWindowContent() const;

    // The open-URL handler: the model's URL handler takes the link once the start-up sequence has run for the first
    // time (a sign-in link needs the settings it loads), and at once after that.
    void openURL(std::string url);

private:
    // Links that came before the first start-up sequence. Main thread.
    struct PendingLinks {
        bool prepared = false;
        std::vector<std::string> urls;
    };
    static Task<void> runStartupSequence(std::shared_ptr<LumoraModel> model, std::shared_ptr<PendingLinks> links);

    std::shared_ptr<LumoraModel> model_;
    std::shared_ptr<PendingLinks> links_ = std::make_shared<PendingLinks>();
    std::shared_ptr<UpdateController> updates_;
};

} // namespace lumora
