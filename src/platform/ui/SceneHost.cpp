/*
 * Ties the windows of a registry to view graphs and, when there is one, to the surfaces of a page
 * server. openWindow() gets a number from the registry first, then host() builds the graph and
 * renders or serves it; the registry's close signal leads to dropWindow(), which takes the surface
 * away and lets the graph go. Page reports come in through applyPageReport(), which updates the
 * graph's environment, then the window's size, then which window is key.
 */
#include "platform/ui/SceneHost.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/appkit/AppKitError.hpp"
#include "platform/ui/AppStorage.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/UiError.hpp"
#include "platform/ui/Views.hpp"

namespace lumora::ui {

namespace {

constexpr char const* kMenuBarSurface = "menubar";
constexpr char const* kCommandsSurface = "commands";

bool plainName(std::string const& name)
{
    // The empty name is refused explicitly because all_of is true for an empty range; the cast is
    // there because isalnum is undefined for negative char values.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    });
}

Size clampedSize(Size size, std::optional<Size> const& minimum)
{
    // Each side is raised on its own: 300 by 900 with a minimum of 400 by 500 gives 400 by 900.
    if (!minimum)
        return size;
    return { std::max(size.width, minimum->width), std::max(size.height, minimum->height) };
}

} // namespace

SceneHost::SceneHost(appkit::WindowRegistry& windows, Executor& main, EnvironmentValues environment, PageServer* server)
    : windows_(windows)
    , main_(main)
    , environment_(std::move(environment))
    , server_(server)
{
    closed_ = windows_.windowClosed().connect([this](appkit::WindowNumber number) { dropWindow(number); });
    activeChanged_ = windows_.activeChanged().connect([this](bool active) {
        if (active)
            didBecomeActive_.emit();
    });
    if (server_) {
        server_->setKeyFallback(
            [this](KeyPress const& key) { return performMenuShortcut(key); }, [this] { return menuShortcuts(); });
        server_->setReportHandler(
            [this](std::string const& surface, PageReport const& report) { applyPageReport(surface, report); });
    }
}

SceneHost::~SceneHost()
{
    // These callbacks capture this, so they are cut off before anything they use goes away. The
    // surfaces follow while their graphs still exist, since addSurface() was given the graphs by
    // reference.
    closed_.reset();
    activeChanged_.reset();
    if (server_) {
        server_->setKeyFallback(nullptr);
        server_->setReportHandler(nullptr);
        for (auto const& [number, hosted] : open_)
            server_->removeSurface(hosted->surface);
        if (menuBar_)
            server_->removeSurface(kMenuBarSurface);
        if (commands_)
            server_->removeSurface(kCommandsSurface);
    }
}

void SceneHost::requireNewIdentifier(std::string const& identifier) const
{
    if (!plainName(identifier))
        throw UiError(UiError::Kind::invalidScene, "identifier \"" + identifier + "\"");
    // Groups and panels share one set of names, so an identifier alone tells which kind it is. The
    // two reserved names are surface names, and a panel's surface is its bare identifier: a panel
    // called "menubar" would clash with the extra.
    if (groups_.count(identifier) || panels_.count(identifier) || identifier == kMenuBarSurface
        || identifier == kCommandsSurface) {
        throw UiError(UiError::Kind::invalidScene, "identifier \"" + identifier + "\" already used");
    }
}

void SceneHost::addWindowGroup(WindowGroup group)
{
    requireNewIdentifier(group.identifier);
    std::string identifier = group.identifier;
    groups_.emplace(identifier, std::move(group));
}

void SceneHost::addPanel(PanelScene panel)
{
    requireNewIdentifier(panel.identifier);
    std::string identifier = panel.identifier;
    panels_.emplace(identifier, std::move(panel));
}

void SceneHost::setMenuBarExtra(MenuBarExtra extra)
{
    // On replacement the old surface goes first: the new one takes the same name, and the old
    // graph is destroyed when menuBar_ is assigned below.
    if (menuBar_ && server_)
        server_->removeSurface(kMenuBarSurface);
    View root = column({ std::move(extra.label), divider(), std::move(extra.menu) }, HAlign::leading, 4).padding(8);
    menuBar_ = host(kMenuBarSurface, kMenuBarSurface, extra.title, std::move(root), { 320, 480 });
}

void SceneHost::setCommands(std::vector<CommandMenu> menus)
{
    if (commands_ && server_)
        server_->removeSurface(kCommandsSurface);
    std::vector<View> bar;
    for (auto& m : menus)
        bar.push_back(menu(std::move(m.title), { std::move(m.items) }));
    commands_ = host(
        kCommandsSurface, kCommandsSurface, "Menus", row(std::move(bar), VAlign::top, 12).padding(8), { 800, 400 });
}

EnvironmentValues SceneHost::environmentForGraphs()
{
    EnvironmentValues env = environment_;
    // Held weakly, so the action can tell that the host is gone before it touches this; a strong
    // copy would keep the flag alive and the test would always pass.
    std::weak_ptr<bool> alive = alive_;
    env.set(env::openWindow, std::function<void(std::string const&)>([this, alive](std::string const& identifier) {
        if (alive.lock())
            openWindow(identifier); // a graph may briefly outlive its host
    }));
    env.set(env::mainExecutor, &main_);
    env.set(env::didBecomeActive, &didBecomeActive_);
    return env;
}

EnvironmentValues SceneHost::reportedEnvironment(PageReport const& report, bool window)
{
    EnvironmentValues env = environmentForGraphs();
    env.set(env::colorScheme, report.scheme);
    env.set(env::reduceMotion, report.reduceMotion);
    if (window) {
        bool const inFront = report.focused && report.visible;
        env.set(env::controlActiveState, inFront ? ControlActiveState::key : ControlActiveState::inactive);
        // Visibility outranks focus: a page reported focused but hidden is in the background, one
        // visible without focus is inactive, and only both together make it active.
        env.set(env::scenePhase,
            !report.visible ? ScenePhase::background
                : inFront   ? ScenePhase::active
                            : ScenePhase::inactive);
    }
    return env;
}

void SceneHost::applyPageReport(std::string const& surface, PageReport const& report)
{
    Hosted* target = nullptr;
    std::optional<appkit::WindowNumber> number;
    for (auto const& [n, h] : open_) {
        if (h->surface == surface) {
            target = h.get();
            number = n;
        }
    }
    if (!target && menuBar_ && menuBar_->surface == surface)
        target = menuBar_.get();
    if (!target && commands_ && commands_->surface == surface)
        target = commands_.get();
    if (!target)
        return;
    // A panel has a number too but is not in groups_, so it takes the scheme and motion setting
    // and keeps its size and key state.
    bool const window = number && groups_.count(target->identifier);
    auto const previous = std::exchange(target->report, report);
    // A new environment renders the whole window again: only a change of what it carries earns one.
    if (!previous || previous->scheme != report.scheme || previous->reduceMotion != report.reduceMotion
        || (window && (previous->focused != report.focused || previous->visible != report.visible))) {
        target->graph->setEnvironment(reportedEnvironment(report, window));
    }
    if (!window)
        return;
    // The clamped viewport is compared, not the raw one: with a minimum width of 400 and a
    // viewport 300 wide, a window already at 400 is not resized again by each report.
    if (clampedSize(report.viewport, target->minimumSize) != target->size)
        resize(*number, report.viewport);
    followFocus(*number, report);
}

void SceneHost::followFocus(appkit::WindowNumber number, PageReport const& report)
{
    // Only the window that is key may deactivate the application. When focus moves from window 3
    // to window 5 and 5 reports first, 5 is already key, so 3's late report changes nothing; in
    // the other order the application is deactivated, then activated again.
    if (report.focused && report.visible) {
        if (windows_.keyWindow() != number)
            windows_.makeKeyAndOrderFront(number);
        windows_.activate();
    } else if (windows_.keyWindow() == number) {
        windows_.deactivate(); // the browser window went behind another application's, or out of sight
    }
}

std::unique_ptr<SceneHost::Hosted> SceneHost::host(
    std::string identifier, std::string surface, std::string const& title, View root, Size size)
{
    auto h = std::make_unique<Hosted>();
    h->identifier = std::move(identifier);
    h->surface = std::move(surface);
    h->size = size;
    h->graph = std::make_shared<ViewGraph>(std::move(root), environmentForGraphs());
    if (server_) {
        server_->addSurface(h->surface, title, *h->graph, size); // renders it
    } else {
        // Subscribed before the first render, so a change signalled while it runs is not missed.
        keepRendered(*h);
        h->graph->update(size);
    }
    return h;
}

// Renders again after each change, as the page server would, so that hooks and subscriptions follow the model.
void SceneHost::keepRendered(Hosted& h)
{
    // Neither the subscription nor the queued task owns the graph, so a pending render does not
    // keep a closed window's graph alive. The shared flag merges changes: three before the next
    // turn post one update.
    std::weak_ptr<ViewGraph> weak = h.graph;
    auto posted = std::make_shared<bool>(false);
    Executor& main = main_;
    h.invalidated = h.graph->invalidated().connect([&main, weak, posted] {
        if (*posted)
            return;
        *posted = true;
        main.post([weak, posted] {
            *posted = false;
            // The flag is already lowered here, so a change made during update() queues another
            // render.
            if (auto graph = weak.lock())
                graph->update();
        });
    });
}

appkit::WindowNumber SceneHost::openWindow(std::string const& identifier)
{
    if (auto panel = panels_.find(identifier); panel != panels_.end()) {
        for (auto const& [number, hosted] : open_) {
            if (hosted->identifier == identifier) {
                windows_.orderFront(number);
                return number;
            }
        }
        PanelScene const& p = panel->second;
        auto number = windows_.open({ p.identifier, p.title, true, p.floating, p.nonActivating });
        try {
            // The right side is evaluated first, so when host() throws, open_ has no entry and the
            // close below finds nothing to drop.
            open_[number] = host(identifier, identifier, p.title, p.content, p.size);
        } catch (...) {
            windows_.close(number);
            throw;
        }
        return number;
    }
    auto group = groups_.find(identifier);
    if (group == groups_.end())
        throw UiError(UiError::Kind::unknownScene, identifier);
    WindowGroup const& g = group->second;
    auto number = windows_.open({ g.identifier, g.title, false, false, false });
    try {
        // The number keeps the surface names of a group's windows apart, such as "notes-7" and
        // "notes-8", which is why the registry is asked before the graph is built.
        auto h = host(identifier, identifier + "-" + std::to_string(number), g.title, g.content,
            clampedSize(g.defaultSize, g.minimumSize));
        h->minimumSize = g.minimumSize;
        open_[number] = std::move(h);
    } catch (...) {
        windows_.close(number);
        throw;
    }
    return number;
}

void SceneHost::dropWindow(appkit::WindowNumber number)
{
    auto it = open_.find(number);
    if (it == open_.end())
        return; // not one of ours, or it failed to open
    // Taken out of the map before the rest, so a lookup of this number made during the steps below
    // already finds it closed.
    auto hosted = std::move(it->second);
    open_.erase(it);
    if (server_)
        server_->removeSurface(hosted->surface);
    hosted->invalidated.reset();
    // The close may come from one of this graph's own actions, still running: let it finish first.
    main_.post([graph = std::move(hosted->graph)] {});
}

SceneHost::Hosted& SceneHost::hosted(appkit::WindowNumber number) const
{
    auto it = open_.find(number);
    if (it == open_.end())
        throw appkit::AppKitError(appkit::AppKitError::Kind::noSuchWindow, std::to_string(number));
    return *it->second;
}

ViewGraph& SceneHost::graph(appkit::WindowNumber number) const { return *hosted(number).graph; }

std::string const& SceneHost::surfaceName(appkit::WindowNumber number) const { return hosted(number).surface; }

Size SceneHost::size(appkit::WindowNumber number) const { return hosted(number).size; }

void SceneHost::resize(appkit::WindowNumber number, Size size)
{
    Hosted& h = hosted(number);
    h.size = clampedSize(size, h.minimumSize);
    if (server_)
        server_->resizeSurface(h.surface, h.size);
    else
        h.graph->update(h.size);
}

bool SceneHost::sendKey(KeyPress const& key)
{
    if (auto keyWindow = windows_.keyWindow(); keyWindow && open_.count(*keyWindow)) {
        Hosted& h = *open_.at(*keyWindow);
        if (Inspector(*h.graph, h.size).sendKey(key))
            return true;
    }
    return performMenuShortcut(key);
}

bool SceneHost::performMenuShortcut(KeyPress const& key)
{
    if (!commands_)
        return false;
    Inspector ui(*commands_->graph, commands_->size);
    // Only the first match is considered: if it is disabled the key counts as unhandled, even when
    // a later button has the same shortcut.
    auto item = ui.first([&](Node const& n) { return n.kind == NodeKind::button && n.shortcut && *n.shortcut == key; });
    if (!item || !item->enabled())
        return false;
    item->press();
    return true;
}

std::vector<KeyPress> SceneHost::menuShortcuts() const
{
    std::vector<KeyPress> shortcuts;
    if (!commands_)
        return shortcuts;
    Inspector ui(*commands_->graph, commands_->size);
    // The filter ensures that the shortcut is set, which the dereference below needs.
    for (auto const& item : ui.all([](Node const& n) { return n.kind == NodeKind::button && n.shortcut; }))
        shortcuts.push_back(*item.node().shortcut);
    return shortcuts;
}

} // namespace lumora::ui
