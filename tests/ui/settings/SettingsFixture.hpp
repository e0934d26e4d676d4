#pragma once

#include <memory>
#include <string>
#include <vector>

#include "account/AccountModelFixture.hpp"
#include "platform/audio/InMemoryAudioHardware.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/loginitem/ScriptedLoginService.hpp"
#include "platform/loginitem/ScriptedProcessLauncher.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "support/TemporaryFolder.hpp"
#include "system/AutomationSettingsModel.hpp"
#include "system/GlobalShortcutManager.hpp"

namespace lumora::test {

// A model over microphones the test lists, whose settings views make their automation objects over the simulated
// desktop's hot keys and a scripted login service; `show` puts a view in a graph with the model in its environment.
class SettingsModelTest : public AccountModelTest {
protected:
    SettingsModelTest()
    {
        // The same model over microphones the test lists.
        LumoraModel::Services services { peers.defaults, executor, [] { return false; } };
        services.audio.hardware = hardware;
        services.audio.screens = hardware;
        model = std::make_unique<LumoraModel>(
            std::move(services), nullptr, nullptr, LocalUsageStore(peers.defaults), nullptr);
        shared = std::shared_ptr<LumoraModel>(model.get(), [](LumoraModel*) {});
        model->makeAutomationSettings = [this] {
            auto made = std::make_shared<AutomationSettingsModel>(executor, peers.defaults, manager,
                AutomationSettingsModel::LoginItemParts { login,
                    LaunchAgentFallback(home.path(), "com.orvalin.desktop", "/opt/Orvalin/Orvalin",
                        std::make_shared<loginitem::ScriptedProcessLauncher>()) });
            automations.push_back(made);
            return made;
        };
    }

    ui::Inspector& show(ui::View view, ui::Size size = { 1000, 1400 })
    {
        graph = std::make_unique<ui::ViewGraph>(view.environmentObject(shared));
        graph->update(size);
        inspector = std::make_unique<ui::Inspector>(*graph, size);
        return *inspector;
    }
    // The ids of the nodes whose id starts with `prefix`, in tree order.
    std::vector<std::string> idsStartingWith(std::string const& prefix)
    {
        std::vector<std::string> ids;
        for (auto const& found : inspector->all([&](ui::Node const& n) { return n.id.starts_with(prefix); }))
            ids.push_back(found.node().id);
        return ids;
    }

    std::shared_ptr<audio::InMemoryAudioHardware> hardware = std::make_shared<audio::InMemoryAudioHardware>();
    std::shared_ptr<LumoraModel> shared;
    events::SimulatedDesktopEvents desktop { executor };
    events::SimulatedKeyboardLayouts layouts;
    GlobalShortcutManager manager { desktop, layouts, peers.defaults, executor };
    std::shared_ptr<loginitem::ScriptedLoginService> login = std::make_shared<loginitem::ScriptedLoginService>();
    TemporaryFolder home { "lumora-settings-home" };
    std::vector<std::weak_ptr<AutomationSettingsModel>> automations;
    std::unique_ptr<ui::ViewGraph> graph;
    std::unique_ptr<ui::Inspector> inspector;
};

} // namespace lumora::test
