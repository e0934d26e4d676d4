#include "platform/ui/PageServer.hpp"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "platform/bundle/ApplicationBundle.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/SymbolIcons.hpp"
#include "platform/ui/UiError.hpp"
#include "platform/ui/detail/LoopbackHttpServer.hpp"
#include "platform/ui/detail/TypedTextMerge.hpp"

namespace lumora::ui {

// Request threads wait here for work they posted to the main executor.
struct detail::MainCalls {
    std::mutex mutex; // guards: stopped and the outcome of every call
    std::condition_variable changed;
    bool stopped = false;
};

struct PageServer::Surface {
    // The changes from one version to the next, for pages that show the one before.
    struct Patch {
        // A field's value that page `typedBy` typed and shows: the markup leaves it out, the other pages get it.
        struct Typed {
            std::string identity;
            std::string value;
            std::uint64_t typedBy = 0;
            std::string name; // the field's name on the pages
        };
        std::uint64_t version;
        std::string markup;
        std::vector<Typed> typed;
        std::vector<std::string> fieldsWritten; // the fields the markup writes with their value

        // What it costs the kept patches' budget.
        std::size_t bytes() const
        {
            std::size_t total = markup.size();
            for (auto const& field : typed)
                total += field.value.size();
            return total;
        }
    };

    std::string name;
    std::string title;
    ViewGraph* graph = nullptr;
    Size size;
    Connection invalidated;
    HtmlPatcher patcher; // main thread only
    std::mutex mutex; // guards: patches, patchBytes, version, inputSeqs, closed
    std::condition_variable changed;
    std::deque<Patch> patches; // consecutive versions up to `version`
    std::size_t patchBytes = 0;
    std::uint64_t version = 0;
    // By page connection: the last text input of that page that version `version` shows, as the page numbered it.
    std::map<std::uint64_t, std::uint64_t> inputSeqs;
    bool closed = false;
    bool refreshPosted = false; // main thread only
    bool removed = false; // main thread only: the graph may be gone
    std::uint64_t lastConnection = 0; // main thread only: the number of the last page served
    std::map<std::uint64_t, std::uint64_t> appliedSeqs; // main thread only: published with the next render
    std::map<std::string, std::uint64_t> typedBy; // main thread only: the page that typed each field's value since
};

namespace {

// The version pinned in scripts/page-libraries.lock, which the build places in the library folder.
constexpr char const* kMorphLibrary = "morphdom-2.7.8.js";
constexpr char const* kIconSprite = "lucide-static-1.87.0.svg";

// Patches kept for pages that fall behind; a page further behind gets the whole fragment.
constexpr std::size_t kKeptPatches = 64;
constexpr std::size_t kKeptPatchBytes = 4 << 20;
// Input numbers kept for the most recent pages of a surface. A page forgotten since gets no number with its
// fragments and takes them as they come: all it sent before was applied long ago.
constexpr std::size_t kKeptConnections = 1024;

std::string randomToken()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw UiError(UiError::Kind::serverStart, "no randomness for the page token");
    static char const* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

bool validName(std::string const& name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    });
}

// Runs `work` on the main executor and waits for its result on this request thread. Nothing when the page stops
// first or the loop drops the work unrun: a request must never outwait a loop that has ended. Work `first` goes
// before what the loop already has waiting.
template <class F>
auto onMain(Executor& main, std::shared_ptr<detail::MainCalls> const& calls, F work, bool first = false)
    -> std::optional<decltype(work())>
{
    using R = decltype(work());
    struct Outcome {
        std::optional<R> value;
        std::exception_ptr error;
        bool done = false;
    };
    // Ends the wait however the posted work ends, including being destroyed unrun.
    struct Completion {
        std::shared_ptr<detail::MainCalls> calls;
        std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
        ~Completion()
        {
            {
                std::lock_guard lock(calls->mutex);
                outcome->done = true;
            }
            calls->changed.notify_all();
        }
    };
    auto completion = std::make_shared<Completion>();
    completion->calls = calls;
    auto outcome = completion->outcome;
    std::function<void()> run = [completion, work = std::move(work)]() mutable {
        {
            std::lock_guard lock(completion->calls->mutex);
            if (completion->calls->stopped)
                return; // the server and its surfaces may be gone
        }
        try {
            R value = work();
            std::lock_guard lock(completion->calls->mutex);
            completion->outcome->value = std::move(value);
        } catch (...) {
            std::lock_guard lock(completion->calls->mutex);
            completion->outcome->error = std::current_exception();
        }
    };
    if (first)
        main.postFirst(std::move(run));
    else
        main.post(std::move(run));
    completion.reset();
    std::unique_lock lock(calls->mutex);
    calls->changed.wait(lock, [&] { return outcome->done || calls->stopped; });
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    return outcome->done ? std::move(outcome->value) : std::nullopt;
}

// Whether every field the page sends has the type it is read with: a malformed event is refused, never thrown on.
bool wellFormedEvent(nlohmann::json const& body)
{
    if (!body.is_object() || !body.contains("act") || !body["act"].is_string())
        return false;
    for (char const* field : { "id", "key", "value", "base", "phase" }) {
        if (body.contains(field) && !body[field].is_string())
            return false;
    }
    for (char const* field : { "command", "shift", "option", "meta", "control", "inside", "down" }) {
        if (body.contains(field) && !body[field].is_boolean())
            return false;
    }
    for (char const* field : { "seq", "page" }) {
        if (body.contains(field) && !body[field].is_number_unsigned())
            return false;
    }
    for (char const* field : { "dx", "dy" }) {
        if (body.contains(field) && !body[field].is_number())
            return false;
    }
    if (body.contains("code") && (!body["code"].is_number_unsigned() || body["code"].get<std::uint64_t>() > 0xFFFF))
        return false;
    return true;
}

std::optional<DragGesture::Phase> dragPhase(std::string const& name)
{
    if (name == "began")
        return DragGesture::Phase::began;
    if (name == "changed")
        return DragGesture::Phase::changed;
    if (name == "ended")
        return DragGesture::Phase::ended;
    return std::nullopt;
}

detail::RequestKind requestKindOf(std::string const& target)
{
    auto path = target.substr(0, target.find('?'));
    if (path == "/events")
        return detail::RequestKind::stream;
    if (path == "/surface" || path == "/event" || path == "/report" || path == "/identities")
        return detail::RequestKind::page;
    return detail::RequestKind::other;
}

// The raw value of the query's `token` parameter; the token is plain hexadecimal, so no decoding can make it match.
std::string_view tokenOf(std::string_view target)
{
    auto const question = target.find('?');
    if (question == std::string_view::npos)
        return {};
    auto query = target.substr(question + 1);
    while (!query.empty()) {
        auto const amp = query.find('&');
        auto const pair = query.substr(0, amp);
        if (pair.substr(0, 6) == "token=")
            return pair.substr(6);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return {};
}

// A whole decimal number, as a page writes its version and connection in a query.
std::optional<std::uint64_t> numberOf(std::string const& text)
{
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

KeyPress keyFrom(nlohmann::json const& body)
{
    KeyPress key;
    key.key = body.value("key", "");
    key.modifiers.command = body.value("command", false);
    key.modifiers.shift = body.value("shift", false);
    key.modifiers.option = body.value("option", false);
    // Control held with Command (Meta) is ⌃⌘; Control alone stands for Command.
    key.modifiers.control = body.value("meta", false) && body.value("control", false);
    if (body.contains("code")) {
        PhysicalKey physical;
        physical.keyCode = body["code"].get<std::uint16_t>();
        physical.held = { body.value("meta", false), body.value("shift", false), body.value("option", false),
            body.value("control", false) };
        key.physical = physical;
    }
    return key;
}

} // namespace

PageServer::PageServer(Executor& main, Clock& clock, PageServerLimits limits, std::filesystem::path libraryFolder,
    std::filesystem::path pageFolder)
    : main_(main)
    , clock_(clock)
    , limits_(limits)
    , libraryFolder_(std::move(libraryFolder))
    , pageFolder_(std::move(pageFolder))
    , token_(randomToken())
    , calls_(std::make_shared<detail::MainCalls>())
{
}

PageServer::~PageServer() { stop(); }

std::filesystem::path PageServer::defaultLibraryFolder()
{
    return ApplicationBundle::current().resourceFolder() / "page-libraries";
}

std::filesystem::path PageServer::defaultPageFolder() { return ApplicationBundle::current().resourceFolder() / "page"; }

std::string PageServer::address() const
{
    return "http://127.0.0.1:" + std::to_string(port_.load()) + "/?token=" + token_;
}

void PageServer::addSurface(std::string const& name, std::string title, ViewGraph& graph, Size size)
{
    if (!validName(name))
        throw UiError(UiError::Kind::serverStart, "surface name " + name);
    if (hasSurface(name))
        throw UiError(UiError::Kind::serverStart, "surface " + name + " already served");
    auto s = std::make_shared<Surface>();
    s->name = name;
    s->title = std::move(title);
    s->graph = &graph;
    s->size = size;
    std::weak_ptr<Surface> weak = s;
    s->invalidated = graph.invalidated().connect([this, weak] {
        auto live = weak.lock();
        if (!live || live->refreshPosted || live->removed)
            return;
        live->refreshPosted = true;
        main_.post([this, weak] {
            // An event may have refreshed the surface since: one render and layout per change.
            if (auto again = weak.lock(); again && !again->removed && again->refreshPosted)
                refresh(*again);
        });
    });
    refresh(*s);
    std::lock_guard lock(surfacesMutex_);
    surfaces_[name] = std::move(s);
}

void PageServer::removeSurface(std::string const& name)
{
    std::shared_ptr<Surface> s;
    {
        std::lock_guard lock(surfacesMutex_);
        auto it = surfaces_.find(name);
        if (it == surfaces_.end())
            return;
        s = std::move(it->second);
        surfaces_.erase(it);
    }
    s->removed = true;
    s->invalidated.reset();
    {
        std::lock_guard lock(s->mutex);
        s->closed = true;
    }
    s->changed.notify_all();
}

bool PageServer::hasSurface(std::string const& name) const { return surface(name) != nullptr; }

void PageServer::resizeSurface(std::string const& name, Size size)
{
    if (auto s = surface(name)) {
        s->size = size;
        refresh(*s);
    }
}

std::optional<std::string> PageServer::nodeName(std::string const& name, std::string const& identity)
{
    auto s = surface(name);
    if (!s)
        return std::nullopt;
    return s->patcher.ids().of(identity);
}

std::shared_ptr<PageServer::Surface> PageServer::surface(std::string const& name) const
{
    std::lock_guard lock(surfacesMutex_);
    auto it = surfaces_.find(name);
    return it == surfaces_.end() ? nullptr : it->second;
}

void PageServer::forgetOldPages(Surface& s)
{
    // The oldest pages go first, never one whose input the next version shows.
    for (auto it = s.inputSeqs.begin(); s.inputSeqs.size() > kKeptConnections && it != s.inputSeqs.end();)
        it = s.appliedSeqs.count(it->first) ? std::next(it) : s.inputSeqs.erase(it);
}

void PageServer::refresh(Surface& s)
{
    s.refreshPosted = false;
    s.graph->update(s.size);
    auto update = s.patcher.update(s.graph->root());
    std::vector<Surface::Patch::Typed> typed;
    for (auto& field : update.reportedValues) {
        auto const page = s.typedBy[field.identity];
        auto name = s.patcher.ids().of(field.identity);
        typed.push_back({ std::move(field.identity), std::move(field.value), page, std::move(name) });
    }
    s.typedBy.clear();
    {
        std::lock_guard lock(s.mutex);
        // A new input number alone is news too: the page may have dropped the previous fragment as stale.
        if (!update.full && update.targets.empty() && typed.empty() && s.appliedSeqs.empty())
            return;
        for (auto const& [connection, seq] : s.appliedSeqs) {
            auto& shown = s.inputSeqs[connection];
            shown = std::max(shown, seq);
        }
        forgetOldPages(s);
        s.appliedSeqs.clear();
        ++s.version;
        if (update.full) {
            s.patches.clear();
            s.patchBytes = 0;
        } else {
            s.patches.push_back(
                { s.version, std::move(update.markup), std::move(typed), std::move(update.fieldsWritten) });
            s.patchBytes += s.patches.back().bytes();
            while (s.patches.size() > kKeptPatches || s.patchBytes > kKeptPatchBytes) {
                s.patchBytes -= s.patches.front().bytes();
                s.patches.pop_front();
            }
        }
    }
    s.changed.notify_all();
}

std::optional<std::string> PageServer::patchesSince(
    Surface& s, std::string const& since, std::optional<std::uint64_t> connection)
{
    std::uint64_t shown = 0;
    auto [end, error] = std::from_chars(since.data(), since.data() + since.size(), shown);
    if (since.empty() || error != std::errc() || end != since.data() + since.size() || shown > s.version)
        return std::nullopt;
    if (shown < s.version && (s.patches.empty() || s.patches.front().version > shown + 1))
        return std::nullopt;
    std::string markup;
    std::vector<std::string const*> written; // the fields the answer's patches write
    for (auto const& patch : s.patches) {
        if (patch.version <= shown)
            continue;
        markup += patch.markup;
        for (auto const& field : patch.fieldsWritten)
            written.push_back(&field);
        for (auto const& field : patch.typed) {
            // The page that typed the value shows it, unless an older patch of the answer writes the field as it
            // was before.
            if (connection == field.typedBy
                && std::none_of(written.begin(), written.end(), [&](auto const* w) { return *w == field.identity; }))
                continue;
            markup += "<template data-value=\"";
            markup += field.name;
            markup += "\">";
            appendEscapedHtml(markup, field.value);
            markup += "</template>";
        }
    }
    return markup;
}

bool PageServer::allowed(std::string const& host, std::string const& origin, std::string const& token) const
{
    const std::string port = std::to_string(port_.load());
    bool hostOk = host == "127.0.0.1:" + port || host == "localhost:" + port;
    bool originOk = origin.empty() || origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
    return hostOk && originOk && tokenMatches(token);
}

bool PageServer::tokenMatches(std::string_view token) const
{
    return token.size() == token_.size() && CRYPTO_memcmp(token.data(), token_.data(), token.size()) == 0;
}

PageSettings PageServer::pageSettings() const
{
    auto text = [this](std::string const& key) {
        auto found = catalog_ ? catalog_(key, locale_) : std::nullopt;
        return found.value_or(key);
    };
    PageSettings settings;
    if (boundChords_)
        settings.boundChords = boundChords_();
    settings.connectionLost = text("page.connection.lost");
    settings.inputRefused = text("page.input.refused");
    settings.symbolDefinitions = symbolDefinitions_;
    settings.script = script_;
    settings.style = style_;
    return settings;
}

std::string PageServer::readPageFile(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || text.str().empty())
        throw UiError(UiError::Kind::serverStart,
            "page file " + path.string() + " missing (restore it with: " + ApplicationBundle::current().restoreCommand()
                + ")");
    return text.str();
}

namespace {

// The page's script and style go inside its document: text that would end their element there is refused.
std::string inlined(std::string text, std::string_view element, std::filesystem::path const& path)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("</" + std::string(element)) != std::string::npos)
        throw UiError(UiError::Kind::serverStart, "page file " + path.string() + " holds </" + std::string(element));
    return text;
}

} // namespace

void PageServer::start()
{
    library_ = readPageFile(libraryFolder_ / kMorphLibrary);
    symbolDefinitions_ = symbolDefinitions(readPageFile(libraryFolder_ / kIconSprite));
    script_ = inlined(readPageFile(pageFolder_ / "page.js"), "script", pageFolder_ / "page.js");
    style_ = inlined(readPageFile(pageFolder_ / "page.css"), "style", pageFolder_ / "page.css");
    routes_ = std::make_unique<httplib::Server>();
    registerRoutes();
    transport_ = std::make_unique<detail::LoopbackHttpServer>(*routes_, clock_, limits_, requestKindOf,
        [this](std::string const& target) { return tokenMatches(tokenOf(target)); });
    if (!transport_->start())
        throw UiError(UiError::Kind::serverStart, "could not bind 127.0.0.1");
    port_ = transport_->port();
}

void PageServer::stop()
{
    if (!transport_)
        return;
    stopping_ = true;
    {
        std::lock_guard lock(calls_->mutex);
        calls_->stopped = true;
    }
    calls_->changed.notify_all();
    {
        std::lock_guard lock(surfacesMutex_);
        for (auto& [name, s] : surfaces_)
            s->changed.notify_all();
    }
    transport_->stop();
    transport_.reset();
    routes_.reset();
}

void PageServer::registerRoutes()
{
    auto& srv = *routes_;
    // A handler's exception is an internal fault: its text stays out of the answer.
    srv.set_exception_handler([](httplib::Request const&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("internal error", "text/plain");
    });
    srv.set_pre_routing_handler([this](httplib::Request const& req, httplib::Response& res) {
        if (allowed(req.get_header_value("Host"), req.get_header_value("Origin"), req.get_param_value("token"))) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        res.status = 403;
        res.set_content("forbidden", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    });
    srv.Get("/", [this](httplib::Request const&, httplib::Response& res) {
        std::string list
            = "<!doctype html><meta charset=\"utf-8\"><title>Lumora</title><link rel=\"icon\" href=\"data:,\"><ul>";
        std::lock_guard lock(surfacesMutex_);
        for (auto& [name, s] : surfaces_) {
            list += "<li><a href=\"/surface?surface=" + escapeHtml(name) + "&amp;token=" + token_ + "\">"
                + escapeHtml(s->title) + "</a></li>";
        }
        // Windows open and close while the list shows (the main window a moment after start-up): it follows them.
        list += "</ul><script>setInterval(async () => { try { const r = await fetch(location.href);"
                " const now = new DOMParser().parseFromString(await r.text(), 'text/html').querySelector('ul');"
                " const shown = document.querySelector('ul');"
                " if (r.ok && now && shown && now.outerHTML !== shown.outerHTML) shown.replaceWith(now); }"
                " catch (e) {} }, 1000);</script>";
        res.set_header("Cache-Control", "no-store");
        res.set_content(list, "text/html; charset=utf-8");
    });
    srv.Get("/surface", [this](httplib::Request const& req, httplib::Response& res) {
        auto s = surface(req.get_param_value("surface"));
        std::optional<std::string> page;
        if (s) {
            auto rendered = onMain(main_, calls_, [this, s]() -> std::optional<std::string> {
                if (s->removed)
                    return std::nullopt;
                refresh(*s);
                // Each page numbers its own inputs: a new page has none yet, which every version shows.
                auto settings = pageSettings();
                settings.connection = ++s->lastConnection;
                std::uint64_t version = 0;
                {
                    std::lock_guard lock(s->mutex);
                    version = s->version;
                    s->inputSeqs[settings.connection] = 0;
                    forgetOldPages(*s);
                }
                return renderPage(*s->patcher.last(), s->patcher.ids(), s->title, s->name, token_, version, settings);
            });
            if (!rendered) {
                res.status = 503;
                return;
            }
            page = std::move(*rendered);
        }
        if (!page) {
            res.status = 404;
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(*page, "text/html; charset=utf-8");
    });
    srv.Get("/fragment", [this](httplib::Request const& req, httplib::Response& res) {
        auto s = surface(req.get_param_value("surface"));
        if (!s) {
            res.status = 404;
            return;
        }
        res.set_header("Cache-Control", "no-store");
        auto const connection = numberOf(req.get_param_value("page"));
        // The last input of the asking page that the answer shows; none for a page this surface does not know.
        auto inputSeqOf = [&](Surface const& locked) -> std::optional<std::uint64_t> {
            auto it = connection ? locked.inputSeqs.find(*connection) : locked.inputSeqs.end();
            return it == locked.inputSeqs.end() ? std::nullopt : std::optional(it->second);
        };
        auto setInputSeq = [&](std::optional<std::uint64_t> seq) {
            if (seq)
                res.set_header("X-Input-Seq", std::to_string(*seq));
        };
        {
            std::lock_guard lock(s->mutex);
            if (auto patches = patchesSince(*s, req.get_param_value("since"), connection)) {
                res.set_header("X-Patch", "1");
                res.set_header("X-Version", std::to_string(s->version));
                setInputSeq(inputSeqOf(*s));
                res.set_content(std::move(*patches), "text/html; charset=utf-8");
                return;
            }
        }
        // The page is new or too far behind: the whole fragment, as the last refresh left the tree.
        struct Full {
            std::string html;
            std::uint64_t version = 0;
            std::optional<std::uint64_t> inputSeq;
        };
        auto full = onMain(main_, calls_, [s, &inputSeqOf]() -> std::optional<Full> {
            if (s->removed || !s->patcher.last())
                return std::nullopt;
            Full f { renderHtml(*s->patcher.last(), s->patcher.ids()), 0, std::nullopt };
            std::lock_guard lock(s->mutex);
            f.version = s->version;
            f.inputSeq = inputSeqOf(*s);
            return f;
        });
        if (!full || !*full) {
            res.status = full ? 404 : 503;
            return;
        }
        res.set_header("X-Version", std::to_string((*full)->version));
        setInputSeq((*full)->inputSeq);
        res.set_content(std::move((*full)->html), "text/html; charset=utf-8");
    });
    // What the names on a surface's pages stand for, from the `after`th name given on: for a tool that finds a node
    // of the page by its identity, as the tests of the started program do.
    srv.Get("/identities", [this](httplib::Request const& req, httplib::Response& res) {
        auto s = surface(req.get_param_value("surface"));
        if (!s) {
            res.status = 404;
            return;
        }
        auto const after = numberOf(req.get_param_value("after")).value_or(0);
        auto answer = onMain(main_, calls_, [s, after]() -> std::optional<std::string> {
            if (s->removed)
                return std::nullopt;
            auto names = nlohmann::json::object();
            for (auto& named : s->patcher.ids().namedAfter(after))
                names[named.name] = std::move(named.identity);
            return nlohmann::json { { "given", s->patcher.ids().given() }, { "names", std::move(names) } }.dump(
                -1, ' ', false, nlohmann::json::error_handler_t::replace);
        });
        if (!answer || !*answer) {
            res.status = answer ? 404 : 503;
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(std::move(**answer), "application/json");
    });
    srv.Get("/morph.js", [this](httplib::Request const&, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_content(library_, "text/javascript; charset=utf-8");
    });
    srv.Get("/events", [this](httplib::Request const& req, httplib::Response& res) {
        auto s = surface(req.get_param_value("surface"));
        if (!s) {
            res.status = 404;
            return;
        }
        auto seen = std::make_shared<std::uint64_t>(0);
        {
            std::lock_guard lock(s->mutex);
            *seen = s->version;
            // A change between the page's render and this stream is news to the page: it is told at once.
            auto const since = req.get_param_value("since");
            std::uint64_t shown = 0;
            auto [end, error] = std::from_chars(since.data(), since.data() + since.size(), shown);
            if (!since.empty() && error == std::errc() && end == since.data() + since.size() && shown < *seen)
                *seen = shown;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider("text/event-stream", [this, s, seen](std::size_t, httplib::DataSink& sink) {
            std::unique_lock lock(s->mutex);
            s->changed.wait_for(
                lock, std::chrono::milliseconds(500), [&] { return stopping_ || s->closed || s->version != *seen; });
            if (stopping_ || s->closed)
                return false; // a closed window's page stops listening
            std::string message
                = s->version != *seen ? "data: " + std::to_string(s->version) + "\n\n" : ": keep-alive\n\n";
            *seen = s->version;
            lock.unlock();
            return sink.write(message.data(), message.size());
        });
    });
    srv.Post("/event", [this](httplib::Request const& req, httplib::Response& res) {
        auto s = surface(req.get_param_value("surface"));
        auto body = nlohmann::json::parse(req.body, nullptr, false);
        if (!s || body.is_discarded() || !wellFormedEvent(body)) {
            res.status = 400;
            return;
        }
        // A scroll is answered before the work waiting: the rows it brings into view are wanted now.
        bool const scroll = body["act"] == "scroll";
        auto handled = onMain(
            main_, calls_, [this, s, body] { return !s->removed && handleEvent(*s, body); }, scroll);
        res.status = !handled ? 503 : *handled ? 204 : 409;
    });
    srv.Post("/report", [this](httplib::Request const& req, httplib::Response& res) {
        auto const name = req.get_param_value("surface");
        auto s = surface(name);
        auto report = pageReportFrom(nlohmann::json::parse(req.body, nullptr, false));
        if (!s || !report) {
            res.status = s ? 400 : 404;
            return;
        }
        auto taken = onMain(main_, calls_, [this, s, name, report = *report] {
            if (s->removed)
                return false;
            if (reportHandler_)
                reportHandler_(name, report);
            return true;
        });
        res.status = !taken ? 503 : *taken ? 204 : 404;
    });
}

bool PageServer::handleEvent(Surface& s, nlohmann::json const& body)
{
    Inspector ui(*s.graph, s.size);
    std::string act = body.value("act", "");
    // Applied or refused, the page's numbered input (text, a focus move) has its answer: its next fragment may show
    // the field as it stands.
    if (body.contains("seq")) {
        auto& applied = s.appliedSeqs[body.value("page", std::uint64_t { 0 })];
        applied = std::max(applied, body["seq"].get<std::uint64_t>());
    }
    bool handled = true;
    try {
        if (act == "key") {
            KeyPress key = keyFrom(body);
            if (!ui.sendKey(key) && keyFallback_)
                keyFallback_(key);
        } else {
            // The page names nodes by their names on this surface; a name whose node has gone names nothing.
            auto const identity = s.patcher.ids().identityOf(body.value("id", ""));
            // The pointer leaving a node that is gone leaves nothing to tell.
            if (!identity && act == "hover" && !body.value("inside", false))
                return true;
            if (!identity)
                throw UiError(UiError::Kind::nodeNotFound, "node " + body.value("id", ""));
            NodeRef target(ui, *identity);
            if (act == "press" || act == "toggle")
                target.press();
            else if (act == "text") {
                auto value = body.value("value", "");
                // An edit of the text the page saw applies to the field's text as it is now, which another page may
                // have changed since: no key of either is lost. A secure field's text is never shown, so there is
                // no text of it to merge with: the page's own value stands.
                auto const merged = body.contains("base") && target.node().kind != NodeKind::secureField
                    ? detail::mergeTypedText(body["base"].get<std::string>(), value, target.node().textValue.get())
                    : value;
                target.type(merged);
                // The page shows what it typed: while the model keeps it so, its patches need not write it back.
                // Merged with another page's text, the field is written to every page.
                if (merged == value) {
                    s.patcher.reported(*identity, std::move(value));
                    s.typedBy[*identity] = body.value("page", std::uint64_t { 0 });
                }
            } else if (act == "select")
                target.select(body.value("value", ""));
            else if (act == "focus")
                target.focus();
            else if (act == "blur")
                target.blur();
            else if (act == "scroll")
                target.scrollTo({ body.value("x", 0.0), body.value("y", 0.0) });
            else if (act == "hover")
                target.hover(body.value("inside", false));
            else if (act == "hold")
                target.hold(body.value("down", false));
            else if (act == "drag") {
                auto const phase = dragPhase(body.value("phase", ""));
                handled = phase.has_value();
                if (phase)
                    target.drag({ *phase, { body.value("dx", 0.0), body.value("dy", 0.0) } });
            } else
                handled = false;
        }
    } catch (UiError const&) {
        handled = false; // a stale page may name a node that is gone, or a disabled one
    }
    // The action may have closed this very surface (a window's own close button).
    if (!s.removed)
        refresh(s);
    return handled;
}

} // namespace lumora::ui
