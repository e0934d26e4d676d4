/*
 * Draws the simulated desktop as one view tree: a fill for each screen, a strip for its menu bar,
 * then the visible panels from back to front. Changes to a panel, the key window or the screens
 * invalidate the graph, and body() then reads the live screens and panels again instead of keeping
 * a copy of their state. Desktop frames pass through placement(), which flips them into the
 * surface's top-down coordinates, and reach the layout as a list parallel to the children. Drags
 * travel the other way: a gesture names its panel by identifier, and drag() turns the page's
 * movement back into desktop coordinates.
 */
#include "platform/appkit/PanelSurface.hpp"

#include <algorithm>

#include "platform/ui/Layout.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/UiError.hpp"
#include "platform/ui/Views.hpp"

namespace lumora::appkit {
namespace {

// Puts each child at its own rectangle of a canvas of fixed size, as windows sit on a desktop.
class DesktopPlacementLayout final : public ui::Layout {
public:
    // Frames match children by index, so whoever builds the two lists must push to both together.
    DesktopPlacementLayout(ui::Size canvas, std::vector<ui::Rect> frames)
        : canvas_(canvas)
        , frames_(std::move(frames))
    {
    }

    // The canvas keeps its size whatever is proposed, because the frames are already computed for
    // it.
    ui::Size sizeThatFits(ui::Proposal const&, ui::LayoutSubviews) const override { return canvas_; }

    std::vector<ui::Placement> placeChildren(
        ui::Rect const&, ui::Proposal const&, ui::LayoutSubviews children) const override
    {
        std::vector<ui::Placement> placements;
        // Stops at the shorter list, so a child without a frame gets no placement and the frames
        // are never read past their end.
        for (std::size_t i = 0; i < children.size() && i < frames_.size(); ++i) {
            auto const& f = frames_[i];
            placements.push_back({ { f.x, f.y }, ui::Proposal::exactly({ f.width, f.height }) });
        }
        return placements;
    }

private:
    ui::Size canvas_;
    std::vector<ui::Rect> frames_;
};

ui::Color const desktopFill = ui::Color::rgb(0.35, 0.42, 0.5);
ui::Color const menuBarFill = ui::Color::rgb(0.92, 0.92, 0.93);
ui::Color const titleBarFill = ui::Color::rgb(0.9, 0.9, 0.9);

} // namespace

// The root view holds only a pointer, so each evaluation reads the surface as it is now. The
// surface owns the graph, which keeps the pointer valid for as long as the graph lives.
struct PanelSurface::Root {
    PanelSurface* surface; // the views' actions move and close its panels
    ui::View body() const { return surface->body(); }
};

// The graph receives `this` while the surface is still being constructed. As graph_ is declared
// last, the panels, screens and registry that body() reads already exist by then.
PanelSurface::PanelSurface(WindowRegistry& windows, Screens& screens, ui::EnvironmentValues environment)
    : windows_(windows)
    , screens_(screens)
    , graph_(std::make_unique<ui::ViewGraph>(Root { this }, std::move(environment)))
{
    screensObserver_ = screens_.screenParametersChanged().connect([this] { screensChanged(); });
    // Panels outside the surface can change the order of those on it.
    orderObserver_ = windows_.keyWindowChanged().connect([this](auto const&) { graph_->invalidate(); });
}

// This body runs before the members are destroyed, so the server gives up the surface while the
// graph it was handed still exists.
PanelSurface::~PanelSurface()
{
    if (server_) {
        server_->removeSurface(name_);
    }
}

// An empty or repeated identifier throws before anything is changed. Identifiers must be unique
// because removal, drags and view identity all go by them.
void PanelSurface::addPanel(std::string identifier, Panel& panel)
{
    bool const used = std::any_of(
        panels_.begin(), panels_.end(), [&](auto const& hosted) { return hosted->identifier == identifier; });
    if (identifier.empty() || used) {
        throw ui::UiError(ui::UiError::Kind::invalidScene, "panel " + identifier);
    }
    auto hosted = std::make_unique<Hosted>();
    hosted->identifier = std::move(identifier);
    hosted->panel = &panel;
    // The connection is kept in the entry, so removing the panel drops its subscription with it.
    hosted->changed = panel.changed().connect([this] { graph_->invalidate(); });
    panels_.push_back(std::move(hosted));
    graph_->invalidate();
}

// An unknown identifier removes nothing. The caller may destroy the panel once this returns, as no
// entry points to it any more.
void PanelSurface::removePanel(std::string const& identifier)
{
    std::erase_if(panels_, [&](auto const& hosted) { return hosted->identifier == identifier; });
    graph_->invalidate();
}

void PanelSurface::serve(ui::PageServer& server, std::string const& name, std::string title)
{
    server.addSurface(name, std::move(title), *graph_, size());
    // Remembered only after addSurface has returned: if it throws, the destructor has no surface
    // to remove.
    server_ = &server;
    name_ = name;
}

// For screens { 0, 0, 1440, 900 } and { -1920, 0, 1920, 1080 } the union is { -1920, 0, 3360, 1080
// }. Its origin can be negative, which is why placement() subtracts it.
ui::Rect PanelSurface::screensBounds() const
{
    auto const& all = screens_.screens();
    if (all.empty()) {
        return {};
    }
    // Starts from a real screen instead of zero, which would stretch the union to the desktop's
    // origin even when no screen touches it.
    double minX = all.front().frame.x, minY = all.front().frame.y;
    double maxX = all.front().frame.maxX(), maxY = all.front().frame.maxY();
    for (auto const& screen : all) {
        minX = std::min(minX, screen.frame.x);
        minY = std::min(minY, screen.frame.y);
        maxX = std::max(maxX, screen.frame.maxX());
        maxY = std::max(maxY, screen.frame.maxY());
    }
    return { minX, minY, maxX - minX, maxY - minY };
}

ui::Size PanelSurface::size() const
{
    auto const bounds = screensBounds();
    return { bounds.width, bounds.height };
}

// The top edge in the desktop becomes the distance down from the union's top. With bounds { -1920,
// 0, 3360, 1080 }, the frame { 100, 200, 300, 400 } has maxY 600 and lands at x 100 + 1920 = 2020,
// y 1080 - 600 = 480, its size unchanged.
ui::Rect PanelSurface::placement(ui::Rect const& desktopFrame) const
{
    auto const bounds = screensBounds();
    return { desktopFrame.x - bounds.x, bounds.maxY() - desktopFrame.maxY(), desktopFrame.width, desktopFrame.height };
}

// Depth is the index in the registry's front-to-back list, and sorting by falling depth puts the
// back panel first. A panel the registry does not list gets the list's size as its depth, so it
// goes behind the others: with the order A, B and an unlisted C, the depths 0, 1, 2 give C, B, A.
std::vector<PanelSurface::Hosted const*> PanelSurface::stacked() const
{
    auto const order = windows_.windows(); // front to back
    auto const depth = [&order](Panel const& panel) {
        auto const found = std::find_if(
            order.begin(), order.end(), [&](WindowInfo const& info) { return info.number == panel.windowNumber(); });
        return found - order.begin();
    };
    std::vector<Hosted const*> shown;
    for (auto const& hosted : panels_) {
        if (hosted->panel->isVisible()) {
            shown.push_back(hosted.get());
        }
    }
    // Stable, so panels of equal depth keep the order in which they were added.
    std::stable_sort(shown.begin(), shown.end(),
        [&](Hosted const* a, Hosted const* b) { return depth(*a->panel) > depth(*b->panel); });
    return shown;
}

// Later children lie over earlier ones, so the screens must come before the panels. Each child
// pushed needs its frame pushed in the same step.
ui::View PanelSurface::body()
{
    std::vector<ui::View> children;
    std::vector<ui::Rect> frames;
    for (auto const& screen : screens_.screens()) {
        auto const name = screen.displayNumber ? std::to_string(*screen.displayNumber) : screen.localizedName;
        children.push_back(ui::color(desktopFill).accessibilityLabel(screen.localizedName).id("screen-" + name));
        frames.push_back(placement(screen.frame));
        // The strip above the visible frame: the menu bar.
        ui::Rect const menuBar { screen.frame.x, screen.visibleFrame.maxY(), screen.frame.width,
            screen.frame.maxY() - screen.visibleFrame.maxY() };
        // A screen whose visible frame reaches its top gets no strip. With a frame up to 900 and a
        // visible frame up to 875, the strip starts at 875 and is 25 high; space kept free at the
        // bottom plays no part.
        if (menuBar.height > 0) {
            children.push_back(ui::color(menuBarFill).id("menubar-" + name));
            frames.push_back(placement(menuBar));
        }
    }
    for (auto const* hosted : stacked()) {
        children.push_back(panelView(*hosted));
        frames.push_back(placement(hosted->panel->frame()));
    }
    return ui::customLayout(std::make_shared<DesktopPlacementLayout>(size(), std::move(frames)), std::move(children));
}

ui::View PanelSurface::panelView(Hosted const& hosted)
{
    Panel const& panel = *hosted.panel;
    auto const frame = panel.frame();
    // The panel is a container of its own, so that its options never land on the content's root view.
    ui::View view;
    if ((panel.styleMask() & windowStyle::titled) != 0) {
        // Unbounded maximums let the content take all the room left under the title bar.
        ui::Frame rest;
        rest.maxWidth = ui::kInfinity;
        rest.maxHeight = ui::kInfinity;
        view = ui::column({ titleBar(hosted), panel.contentView().frame(rest) }, ui::HAlign::leading, 0)
                   .background(titleBarFill)
                   .clip(ui::Shape::rounded(10, true));
    } else {
        view = ui::column({ panel.contentView() }, ui::HAlign::leading, 0);
    }
    // Holds the whole panel, title bar included, to the size of its desktop frame, with the
    // content kept at the top-left corner.
    view = view.frame(frame.width, frame.height, ui::Alignment::topLeading());
    if (panel.movableByWindowBackground) {
        // The handler keeps a copy of the identifier, not the entry, so a gesture that outlasts
        // the panel's removal finds nothing and is ignored.
        view = view.onDrag([this, id = hosted.identifier](ui::DragGesture const& g) { drag(id, g); });
    }
    return view.opacity(panel.alphaValue()).id(hosted.identifier);
}

// The close button holds the panel's pointer directly, so the panel must stay alive while this
// view can still be clicked.
ui::View PanelSurface::titleBar(Hosted const& hosted)
{
    Panel* panel = hosted.panel;
    auto const close
        = ui::button(ui::symbol("xmark"), [panel] { panel->close(); }).buttonStyle(ui::ButtonStyle::plain).id("close");
    ui::Frame wide;
    wide.maxWidth = ui::kInfinity;
    return ui::row({ close, ui::text(panel->title).font(ui::Font::system(13, ui::FontWeight::semibold)).lineLimit(1),
                       ui::spacer() },
        ui::VAlign::center, 8)
        .padding(ui::EdgeInsets::horizontal(10))
        .frame(std::nullopt, titleBarHeight)
        .frame(wide)
        .onDrag([this, id = hosted.identifier](ui::DragGesture const& g) { drag(id, g); })
        .id("titleBar");
}

// The translation counts from the start of the drag, so it is added to the origin saved then;
// adding it to the current frame would count earlier steps again. From (100, 500), a translation
// of (30, 20) asks for (130, 480).
void PanelSurface::drag(std::string const& identifier, ui::DragGesture const& gesture)
{
    auto const found = std::find_if(
        panels_.begin(), panels_.end(), [&](auto const& hosted) { return hosted->identifier == identifier; });
    if (found == panels_.end()) {
        return;
    }
    auto& hosted = **found;
    auto const frame = hosted.panel->frame();
    if (gesture.phase == ui::DragGesture::Phase::began) {
        hosted.dragStart = { frame.x, frame.y };
    }
    // The page measures downwards, the desktop upwards.
    hosted.panel->userMove({ hosted.dragStart.x + gesture.translation.x, hosted.dragStart.y - gesture.translation.y });
}

// The union may have changed size or origin, so a served surface is resized and every placement is
// computed again.
void PanelSurface::screensChanged()
{
    if (server_) {
        server_->resizeSurface(name_, size());
    }
    graph_->invalidate();
}

} // namespace lumora::appkit
