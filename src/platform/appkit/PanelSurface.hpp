#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/Panel.hpp"
#include "platform/appkit/Screen.hpp"
#include "platform/appkit/WindowRegistry.hpp"
#include "platform/ui/Geometry.hpp"
#include "platform/ui/Signal.hpp"
#include "platform/ui/ViewGraph.hpp"

namespace lumora::ui {
class PageServer;
}

namespace lumora::appkit {

// Shows panels as a person sees them on the simulated desktop: one surface covering every screen, top-down with
// (0, 0) at the top-left corner of their union, where each panel ordered in and visible sits at its frame, drawn
// at its alpha, the registry's front panel over those behind. A titled panel gets a title bar with a close
// button. A person hovers and clicks the panels' views, and drags a panel by its background when it is movable
// by it, else by its title bar: the panel moves as the user moves it, within its screen.
// Main thread only. The panels must stay until removed or until the surface goes.
class PanelSurface {
public:
    static constexpr double titleBarHeight = 28;

    PanelSurface(WindowRegistry& windows, Screens& screens, ui::EnvironmentValues environment = {});
    ~PanelSurface();
    PanelSurface(PanelSurface const&) = delete;
    PanelSurface& operator=(PanelSurface const&) = delete;

    // `identifier` is the panel's view identity on the surface; throws UiError(invalidScene) when already used.
    void addPanel(std::string identifier, Panel& panel);
    void removePanel(std::string const& identifier);

    // Served on `server` as `name` (see PageServer::addSurface) until the surface goes.
    void serve(ui::PageServer& server, std::string const& name, std::string title);

    ui::ViewGraph& graph() { return *graph_; }
    // The union of the screens' frames, in the desktop's unflipped coordinates.
    ui::Rect screensBounds() const;
    ui::Size size() const;
    // Where a frame of the desktop shows on the surface.
    ui::Rect placement(ui::Rect const& desktopFrame) const;

private:
    struct Hosted {
        std::string identifier;
        Panel* panel = nullptr;
        ui::Connection changed;
        ui::Point dragStart; // the panel's origin when the current drag began
    };
    struct Root;

    ui::View body();
    ui::View panelView(Hosted const& hosted);
    ui::View titleBar(Hosted const& hosted);
    // The visible panels, the back one first.
    std::vector<Hosted const*> stacked() const;
    void drag(std::string const& identifier, ui::DragGesture const& gesture);
    void screensChanged();

    WindowRegistry& windows_;
    Screens& screens_;
    std::vector<std::unique_ptr<Hosted>> panels_;
    ui::PageServer* server_ = nullptr;
    std::string name_;
    ui::Connection screensObserver_;
    ui::Connection orderObserver_;
    // Last, so that it goes first: its views call back into this surface.
    std::unique_ptr<ui::ViewGraph> graph_;
};

} // namespace lumora::appkit
