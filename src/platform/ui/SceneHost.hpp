#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/WindowRegistry.hpp"
#include "platform/ui/Key.hpp"
#include "platform/ui/PageReport.hpp"
#include "platform/ui/Scene.hpp"
#include "platform/ui/Signal.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/Executor.hpp"

namespace lumora::ui {

class PageServer;

// Runs the application's scenes: opens windows of its window groups and panels (each with its own view graph,
// registered in the window registry and, with a page server, served as a surface named "<identifier>-<number>"
// or the panel's identifier), keeps the menu-bar extra ("menubar") and the menu commands ("commands"), and
// routes keys: the key window's views first, then the menu commands' shortcuts. Main thread only.
//
// Every graph gets `environment` plus `env::openWindow` (opens a scene by identifier), `env::mainExecutor` and
// `env::didBecomeActive`. What a page reports about the browser window showing a surface is that surface's window:
// a window of a group takes the viewport as its size (never below its minimum; the page scrolls), every surface
// draws in the browser's scheme and motion setting, and a window's page focused and visible makes it the key
// window of an active application (scene phase active); unfocused it is inactive, hidden in the background.
// Closing a window through the registry (or closeWindow) removes its surface at once; its graph, and with it its
// views' state and tasks, goes at the next turn of `main`, so a window may close itself from one of its buttons.
class SceneHost {
public:
    SceneHost(appkit::WindowRegistry& windows, Executor& main, EnvironmentValues environment = {},
        PageServer* server = nullptr);
    ~SceneHost();
    SceneHost(SceneHost const&) = delete;
    SceneHost& operator=(SceneHost const&) = delete;

    // Throw UiError(invalidScene) for an identifier that is empty, already used or not a plain name.
    void addWindowGroup(WindowGroup group);
    void addPanel(PanelScene panel);
    void setMenuBarExtra(MenuBarExtra extra);
    void setCommands(std::vector<CommandMenu> menus);

    // A window group opens a new window at its default size, key and in front; a panel opens once and is
    // ordered to the front when already open. Throws UiError(unknownScene).
    appkit::WindowNumber openWindow(std::string const& identifier);
    void closeWindow(appkit::WindowNumber number) { windows_.close(number); }

    // Windows the host opened and that are still open; unknown numbers throw AppKitError(noSuchWindow).
    ViewGraph& graph(appkit::WindowNumber number) const;
    std::string const& surfaceName(appkit::WindowNumber number) const;
    Size size(appkit::WindowNumber number) const;
    // Resizes a window of a group, never below the group's minimum size.
    void resize(appkit::WindowNumber number, Size size);

    ViewGraph* menuBarExtraGraph() const { return menuBar_ ? menuBar_->graph.get() : nullptr; }
    ViewGraph* commandsGraph() const { return commands_ ? commands_->graph.get() : nullptr; }

    // A key as a person types it: to the key window's views, then to the menu commands. Whether it was handled.
    bool sendKey(KeyPress const& key);
    // Presses the menu command with this shortcut; false when there is none or it is disabled.
    bool performMenuShortcut(KeyPress const& key);
    // The shortcuts of the menu commands, enabled or not.
    std::vector<KeyPress> menuShortcuts() const;

    // A page's report about the browser window showing `surface` (the page server passes them on); unknown
    // surfaces are ignored.
    void applyPageReport(std::string const& surface, PageReport const& report);
    // Emitted each time the application becomes active.
    Signal<>& didBecomeActive() { return didBecomeActive_; }

private:
    struct Hosted {
        std::string identifier;
        std::string surface;
        std::shared_ptr<ViewGraph> graph;
        Size size;
        std::optional<Size> minimumSize;
        Connection invalidated; // without a page server the host keeps the graph rendered itself
        std::optional<PageReport> report; // the last one its page sent
    };

    void requireNewIdentifier(std::string const& identifier) const;
    EnvironmentValues environmentForGraphs();
    std::unique_ptr<Hosted> host(
        std::string identifier, std::string surface, std::string const& title, View root, Size size);
    void keepRendered(Hosted& hosted);
    void dropWindow(appkit::WindowNumber number);
    Hosted& hosted(appkit::WindowNumber number) const;
    EnvironmentValues reportedEnvironment(PageReport const& report, bool window);
    void followFocus(appkit::WindowNumber number, PageReport const& report);

    appkit::WindowRegistry& windows_;
    Executor& main_;
    EnvironmentValues environment_;
    PageServer* server_;
    std::map<std::string, WindowGroup> groups_;
    std::map<std::string, PanelScene> panels_;
    std::map<appkit::WindowNumber, std::unique_ptr<Hosted>> open_;
    std::unique_ptr<Hosted> menuBar_;
    std::unique_ptr<Hosted> commands_;
    Connection closed_;
    Connection activeChanged_;
    Signal<> didBecomeActive_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // graphs' open-window actions check it
};

} // namespace lumora::ui
