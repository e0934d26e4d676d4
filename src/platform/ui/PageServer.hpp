#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/ui/Geometry.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Key.hpp"
#include "platform/ui/PageReport.hpp"
#include "platform/ui/PageServerLimits.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Executor.hpp"

namespace httplib {
class Server;
}

namespace lumora {
class Clock;
}

namespace lumora::ui {

namespace detail {
class LoopbackHttpServer;
struct MainCalls;
} // namespace detail

// Serves rendered surfaces (windows, panels, the menu-bar extra, menu commands) as live pages on 127.0.0.1.
//
// Every request needs the per-launch token (query `token`), a Host of 127.0.0.1:PORT or localhost:PORT and, when the
// browser sends one, an Origin of http://127.0.0.1:PORT or http://localhost:PORT; anything else gets 403. Views are
// only touched on `main`: request threads post there and wait, until the server stops (then they answer 503). A
// change of a surface is pushed to open pages as a server-sent event, and the page fetches the new fragment. The
// limits on clients are in PageServerLimits.
//
// Pages patch themselves with the DOM-morphing library that the build places in `libraryFolder`. Each
// change is a new version of the surface; a page asks for the patches since the version it shows (only the subtrees
// that changed, see HtmlPatcher) and gets the whole fragment when it is new or too far behind. Each page served gets
// its own number, and each text input it sends carries a sequence number of that page; an answer names the last one
// of the asking page that it shows, so a page drops answers older than what the person has typed since, and takes
// any other as the truth, also for the field being edited when another tab changed it.
class PageServer {
public:
    // Connection deadlines are measured on `clock`.
    PageServer(Executor& main, Clock& clock, PageServerLimits limits = {},
        std::filesystem::path libraryFolder = defaultLibraryFolder(),
        std::filesystem::path pageFolder = defaultPageFolder());
    ~PageServer();
    PageServer(PageServer const&) = delete;
    PageServer& operator=(PageServer const&) = delete;

    // Main thread, before or after start(). `name` is a plain identifier ([A-Za-z0-9._-]) not in use; the graph
    // must stay until the surface is removed or the server stops.
    void addSurface(std::string const& name, std::string title, ViewGraph& graph, Size size);
    // Main thread. Pages of the surface stop receiving changes and its requests get 404; the graph may go once
    // this returns. Unknown names are ignored.
    void removeSurface(std::string const& name);
    bool hasSurface(std::string const& name) const;
    // Main thread. The new size applies from the next render.
    void resizeSurface(std::string const& name, Size size);
    // Main thread. The name the pages of surface `name` know the node of `identity` by, as their events name it;
    // nothing for an unknown surface.
    std::optional<std::string> nodeName(std::string const& name, std::string const& identity);

    // Main thread. Keys that a surface's own views leave unhandled go here (the menu commands' shortcuts);
    // `boundChords` lists the chords it takes, which pages take from the browser (pages loaded from then on).
    void setKeyFallback(
        std::function<bool(KeyPress const&)> fallback, std::function<std::vector<KeyPress>()> boundChords = nullptr)
    {
        keyFallback_ = std::move(fallback);
        boundChords_ = std::move(boundChords);
    }

    // Main thread. Each well-formed report a page of a surface posts goes here, with the surface's name; a report
    // that is not (see pageReportFrom) gets 400 and reaches nobody.
    void setReportHandler(std::function<void(std::string const& surface, PageReport const& report)> handler)
    {
        reportHandler_ = std::move(handler);
    }

    // Main thread. The catalog and locale of the texts the page shows about itself (a lost application, refused
    // typing); without one the page shows their keys.
    void setTextCatalog(TextCatalog catalog, std::string locale)
    {
        catalog_ = std::move(catalog);
        locale_ = std::move(locale);
    }

    // The page libraries beside the running executable (ApplicationBundle), where the build places them.
    static std::filesystem::path defaultLibraryFolder();
    // The page's own script and style sheet (resources/page), placed beside the page libraries.
    static std::filesystem::path defaultPageFolder();

    // Loads the page's library, script and style, binds a random loopback port and serves on owned threads. Throws
    // UiError(serverStart), also when one of those files is missing.
    void start();
    void stop();

    int port() const { return port_.load(); }
    std::string const& token() const { return token_; }
    // "http://127.0.0.1:PORT/?token=...", the line the application prints on standard output.
    std::string address() const;

private:
    struct Surface;
    void registerRoutes();
    void refresh(Surface& surface); // main thread
    // Main thread, the surface's mutex held: keeps the input numbers of the most recent pages only.
    static void forgetOldPages(Surface& surface);
    // The patches that bring page `connection` from version `since` to the current one; nothing when it needs the
    // whole fragment. The surface's mutex is held.
    static std::optional<std::string> patchesSince(
        Surface& surface, std::string const& since, std::optional<std::uint64_t> connection);
    std::shared_ptr<Surface> surface(std::string const& name) const;
    bool handleEvent(Surface& surface, nlohmann::json const& body); // main thread
    bool allowed(std::string const& host, std::string const& origin, std::string const& token) const;
    bool tokenMatches(std::string_view token) const;
    PageSettings pageSettings() const; // main thread
    // A file the page needs, whole; throws UiError(serverStart) when it is missing or empty.
    static std::string readPageFile(std::filesystem::path const& path);

    Executor& main_;
    Clock& clock_;
    PageServerLimits limits_;
    std::filesystem::path libraryFolder_;
    std::filesystem::path pageFolder_;
    std::string library_; // the morphing library's script, read by start()
    std::string symbolDefinitions_; // the icons the pages' glyphs refer to, read by start()
    std::string script_; // the page script, read by start()
    std::string style_; // the page's style sheet, read by start()
    std::string token_;
    std::atomic<int> port_ { 0 }; // request threads read it while start() finishes
    std::shared_ptr<detail::MainCalls> calls_; // shared with the work that request threads post to `main_`
    std::unique_ptr<httplib::Server> routes_;
    std::unique_ptr<detail::LoopbackHttpServer> transport_;
    mutable std::mutex surfacesMutex_; // guards: surfaces_ (request threads look surfaces up)
    std::map<std::string, std::shared_ptr<Surface>> surfaces_;
    std::function<bool(KeyPress const&)> keyFallback_; // main thread
    std::function<std::vector<KeyPress>()> boundChords_; // main thread
    std::function<void(std::string const&, PageReport const&)> reportHandler_; // main thread
    TextCatalog catalog_; // main thread
    std::string locale_; // main thread
    std::atomic<bool> stopping_ { false };
};

} // namespace lumora::ui
