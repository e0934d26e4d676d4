// The main window's page as the browser sees it, without a browser: a client on 127.0.0.1 speaks the page's protocol
// (an event posted, then the fragment since the version it shows) to the page server, which runs the window on its
// own loop thread, over a library of 1,000 dictations and 300 dictionary terms. Per change (a palette key, a section
// switch, a sidebar collapse, a scratchpad key), the whole answer: wall time from the event's send to the fragment's
// last byte, the process's CPU time over it ("cpuMs", the client's small share included) and the bytes of the
// fragment; beside it, in the same run, the view layer's own CPU time for the same change on a second window driven
// in this thread (views, layout and the patch, "viewMs"). Then, in headless Chromium over the same served window, a
// click on the sidebar's toggle, a click that switches sections and a palette key to screen: from the page's own
// pointer-down or key-down to the frame after the answer changed the page ("median_ms", "max_ms"). Needs chromium for
// those three (scripts/bootstrap installs it).

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <time.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "ChromiumPipe.hpp"
#include "PageBench.hpp"
#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "library/LibraryState.hpp"
#include "library/OnboardingState.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/shell/ContentView.hpp"

namespace {

using namespace lumora;

constexpr ui::Size kWindow { 1300, 800 };
std::vector<std::string> const kQuery { "t", "tr", "tra", "tr", "t", "" };

double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// An onboarded, signed-in model whose library holds 1,000 dictations and 300 dictionary terms.
void fill(LumoraModel& model, Clock& clock)
{
    model.onboarding().hasCompletedOnboarding = true;
    model.account().isRestoringSession = false;
    model.account().accountEmail = std::string("ana@orvalin.test");
    std::vector<Transcript> history;
    auto const now = clock.now();
    for (int i = 0; i < 1000; ++i) {
        Transcript t;
        t.id = UUID::random();
        t.date = now - std::chrono::minutes(i * 13);
        t.text = (i % 7 == 0 ? "Compte rendu de la réunion du projet " : "Une note dictée en passant, numéro ")
            + std::to_string(i);
        t.targetApplication = FocusedApplication { i % 3 ? "Notes" : "Mail", std::nullopt };
        history.push_back(std::move(t));
    }
    model.library().history = std::move(history);
    std::vector<std::string> words;
    for (int i = 0; i < 300; ++i)
        words.push_back("Terme" + std::to_string(i));
    model.library().dictionaryWords = std::move(words);
}

ui::View window(std::shared_ptr<LumoraModel> const& model, UserDefaults& defaults)
{
    return ui::View(ContentView {}).environmentObject(model).environment(ui::env::userDefaults, &defaults);
}

// The changes, as the page sends them.
enum class Change { paletteKey, sectionSwitch, sidebarCollapse, scratchpadKey };

// The served window and a client that speaks to it as its page does.
struct ServedWindow {
    ServedWindow()
    {
        LanguageOverrideBox::shared().setStored("fr");
        fill(*model, clock);
        server.addSurface("main", "Orvalin", graph, kWindow);
        server.start();
        main.start();
        client = std::make_unique<httplib::Client>("127.0.0.1", server.port());
        auto const page = client->Get(path("/surface").c_str());
        std::smatch found;
        std::regex const settings(R"("version":([0-9]+),"connection":([0-9]+))");
        if (page && std::regex_search(page->body, found, settings)) {
            version = found[1].str();
            connection = found[2].str();
        }
    }
    ~ServedWindow()
    {
        server.stop();
        main.stop();
        LanguageOverrideBox::shared().setStored(std::nullopt);
    }
    std::string path(std::string const& route) const { return route + "?surface=main&token=" + server.token(); }
    // The name the page knows the node of `identity` by.
    std::optional<std::string> nameOf(std::string const& identity)
    {
        auto const answer = client->Get(path("/identities").c_str());
        if (!answer)
            return std::nullopt;
        auto const names = nlohmann::json::parse(answer->body)["names"];
        for (auto const& [name, named] : names.items()) {
            if (named.get<std::string>() == identity)
                return name;
        }
        return std::nullopt;
    }
    // One event and the fragment that answers it: the page's bytes, or nothing when the server refused.
    std::optional<std::size_t> answer(nlohmann::json event)
    {
        event["page"] = std::stoull(connection);
        auto const posted = client->Post(path("/event").c_str(), event.dump(), "application/json");
        if (!posted || posted->status != 204)
            return std::nullopt;
        auto const fragment = client->Get((path("/fragment") + "&page=" + connection + "&since=" + version).c_str());
        if (!fragment || fragment->status != 200)
            return std::nullopt;
        version = fragment->get_header_value("X-Version");
        return fragment->body.size();
    }
    bool press(std::string const& identity)
    {
        auto const name = nameOf(identity);
        return name && answer({ { "id", *name }, { "act", "press" } });
    }

    SystemClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    std::unique_ptr<LumoraModel> model
        = std::make_unique<LumoraModel>(LumoraModel::Services { defaults, main, [] { return false; } }, nullptr,
            nullptr, LocalUsageStore(defaults), nullptr);
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph graph { window(shared, defaults) };
    ui::PageServer server { main, clock };
    std::unique_ptr<httplib::Client> client;
    std::string version = "0";
    std::string connection = "0";
};

// The same window driven in this thread: what the view layer itself does for a change.
struct LocalWindow : bench::PageBench {
    LocalWindow()
    {
        fill(*model, clock);
        show(window(shared, defaults), kWindow);
    }
    // The identity of the first button, field or editor whose identity holds `part`.
    std::string identityOf(std::string const& part)
    {
        ui::Inspector ui(graph, kWindow);
        auto found = ui.first([&](ui::Node const& n) {
            return (n.kind == ui::NodeKind::button || n.kind == ui::NodeKind::textField
                       || n.kind == ui::NodeKind::textEditor)
                && n.identity.find(part) != std::string::npos;
        });
        return found ? found->identity() : std::string();
    }
    void act(std::function<void(ui::Inspector&)> const& change)
    {
        ui::Inspector ui(graph, kWindow);
        change(ui);
        graph.update(kWindow);
        benchmark::DoNotOptimize(patcher.update(graph.root()));
    }
};

struct Step {
    nlohmann::json event;
    std::function<void(ui::Inspector&)> local;
};

void measure(benchmark::State& state, Change change)
{
    ServedWindow served;
    LocalWindow local;
    if (served.connection == "0") {
        state.SkipWithError("the page did not load");
        return;
    }
    // A press of the node of `identity`, on the served window and on the local one.
    auto const pressing = [&](std::string const& identity) {
        auto const name = served.nameOf(identity);
        return Step { { { "id", name.value_or("") }, { "act", "press" } },
            [identity](ui::Inspector& ui) { ui::NodeRef(ui, identity).press(); } };
    };
    auto const typing = [&](std::string const& identity, std::string const& before, std::string const& text) {
        auto const name = served.nameOf(identity);
        return Step { { { "id", name.value_or("") }, { "act", "text" }, { "value", text }, { "base", before } },
            [&local, identity, text](ui::Inspector& ui) {
                ui::NodeRef(ui, identity).type(text);
                local.patcher.reported(identity, text);
            } };
    };
    // Made once before the steps, on both windows.
    auto const before = [&](std::string const& part) {
        auto const identity = local.identityOf(part);
        served.press(identity);
        local.act([&](ui::Inspector& ui) { ui::NodeRef(ui, identity).press(); });
    };
    // Each change is made so that it can be made again: a query typed and erased, two sections in turn, the sidebar
    // collapsed and expanded, a note growing.
    std::vector<Step> steps;
    switch (change) {
    case Change::paletteKey: {
        before("#palette-open");
        auto const field = local.identityOf("#palette-search");
        std::string typed;
        for (auto const& query : kQuery) {
            steps.push_back(typing(field, typed, query));
            typed = query;
        }
        break;
    }
    case Change::sectionSwitch:
        for (auto const* section : { "#activity:SidebarNavigationButton", "#home:SidebarNavigationButton" })
            steps.push_back(pressing(local.identityOf(section)));
        break;
    case Change::sidebarCollapse:
        steps.push_back(pressing(local.identityOf("#sidebar-toggle")));
        break;
    case Change::scratchpadKey: {
        before("#scratchpad:SidebarNavigationButton");
        ui::Inspector ui(local.graph, kWindow);
        auto const editor = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::textEditor; });
        if (!editor) {
            state.SkipWithError("no scratchpad editor");
            return;
        }
        std::string text;
        for (int i = 0; i < 40; ++i) {
            auto const typed = text;
            text += static_cast<char>('a' + i % 26);
            steps.push_back(typing(editor->identity(), typed, text));
        }
        break;
    }
    }
    for (auto const& step : steps) {
        if (step.event["id"] == "") {
            state.SkipWithError("a node of the change is not on the page");
            return;
        }
    }
    std::size_t at = 0, bytes = 0;
    double wall = 0, cpu = 0, view = 0;
    int seq = 0;
    for (auto _ : state) {
        auto& step = steps[at++ % steps.size()];
        auto event = step.event;
        if (event.value("act", "") == "text")
            event["seq"] = ++seq;
        auto const cpuStart = processCpuSeconds();
        auto const start = std::chrono::steady_clock::now();
        auto const sent = served.answer(event);
        auto const end = std::chrono::steady_clock::now();
        auto const cpuEnd = processCpuSeconds();
        if (!sent) {
            state.SkipWithError("the server refused a change");
            return;
        }
        auto const viewStart = bench::threadCpuSeconds();
        local.act(step.local);
        auto const viewEnd = bench::threadCpuSeconds();
        bytes += *sent;
        wall += std::chrono::duration<double>(end - start).count();
        cpu += cpuEnd - cpuStart;
        view += viewEnd - viewStart;
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    auto const n = static_cast<double>(state.iterations());
    state.counters["wallMs"] = wall / n * 1e3;
    state.counters["cpuMs"] = cpu / n * 1e3;
    state.counters["viewMs"] = view / n * 1e3;
    state.counters["bytes"] = static_cast<double>(bytes) / n;
}

// Times from the page's pointer-down or key-down to the first frame after the answer changed the page, in the page's
// own clock; with `window.until` set, after a change that makes it true (the section shown, not the button pressed).
constexpr char const* kToScreen = R"js((() => {
    window.toScreen = [];
    window.until = null;
    let since = 0;
    const start = () => { since = performance.now(); };
    document.addEventListener("pointerdown", start, true);
    document.addEventListener("keydown", start, true);
    new MutationObserver(() => {
        if (!since || (window.until && !window.until())) return;
        const from = since;
        since = 0;
        requestAnimationFrame(() => window.toScreen.push(performance.now() - from));
    }).observe(document.getElementById("root"), { subtree: true, childList: true, attributes: true, characterData: true });
    return true;
})())js";

// What the page is asked to do in turn: a click on the sidebar's toggle, on the history's and home's entries in turn
// (a section switch), or a palette key.
enum class Asked { click, sectionSwitch, key };

void toScreen(benchmark::State& state, Asked asked)
{
    bool const key = asked == Asked::key;
    auto chromium = ui::testing::findChromium();
    if (!chromium) {
        state.SkipWithError("chromium is not installed");
        return;
    }
    ServedWindow served;
    auto const profile
        = std::filesystem::temp_directory_path() / ("lumora-bench-page-answers-" + std::to_string(::getpid()));
    std::vector<double> times;
    {
        ui::testing::BrowserPage page(*chromium, profile.string(),
            "http://127.0.0.1:" + std::to_string(served.server.port()) + served.path("/surface"));
        page.setViewport(static_cast<int>(kWindow.width), static_cast<int>(kWindow.height));
        if (!page.ready() || page.evaluate(kToScreen) != true) {
            state.SkipWithError("the page did not load");
            return;
        }
        if (key) {
            page.clickAt("[data-id*='#palette-open']");
            page.waitFor("document.activeElement && document.activeElement.tagName === 'INPUT'");
        }
        std::size_t step = 0;
        for (auto _ : state) {
            std::optional<nlohmann::json> centre;
            if (!key) {
                // The pointer over the button first, and what its hover changes shown, so that only the click counts.
                bool const toHistory = step++ % 2 == 0;
                char const* const target = asked == Asked::click ? "[data-id*='#sidebar-toggle']"
                    : toHistory                                  ? "[data-id*='#activity:SidebarNavigationButton']"
                                                                 : "[data-id*='#home:SidebarNavigationButton']";
                if (asked == Asked::sectionSwitch) {
                    // The history's rows carry their entry's id.
                    page.evaluate(std::string("window.until = () => (document.querySelector('[id^=\"row-\"]') ")
                        + (toHistory ? "!==" : "===") + " null); true");
                }
                centre = page.stillCentreOf(
                    "lumora.node(" + nlohmann::json(target).dump() + ")", "the button of the change");
                page.mouseAt("mouseMoved", *centre);
            }
            page.settle();
            auto const before = page.evaluate("window.toScreen.length").get<std::size_t>();
            if (key) {
                // A query typed and erased: each key folds or unfolds rows.
                if (step++ % 4 < 2)
                    page.typeCharacter(step % 4 == 1 ? "t" : "r");
                else
                    page.pressKey("Backspace", 8);
            } else {
                page.mouseAt("mousePressed", *centre);
                page.mouseAt("mouseReleased", *centre);
            }
            if (!page.waitFor("window.toScreen.length > " + std::to_string(before))) {
                state.SkipWithError("the page never changed");
                break;
            }
            times.push_back(page.evaluate("window.toScreen[window.toScreen.length - 1]").get<double>());
        }
    }
    std::filesystem::remove_all(profile);
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
}

void BM_ClickToScreenInChromium(benchmark::State& state) { toScreen(state, Asked::click); }
void BM_SectionSwitchToScreenInChromium(benchmark::State& state) { toScreen(state, Asked::sectionSwitch); }
void BM_PaletteKeyToScreenInChromium(benchmark::State& state) { toScreen(state, Asked::key); }

void BM_PaletteKey(benchmark::State& state) { measure(state, Change::paletteKey); }
void BM_SectionSwitch(benchmark::State& state) { measure(state, Change::sectionSwitch); }
void BM_SidebarCollapse(benchmark::State& state) { measure(state, Change::sidebarCollapse); }
void BM_ScratchpadKey(benchmark::State& state) { measure(state, Change::scratchpadKey); }
BENCHMARK(BM_PaletteKey)->UseManualTime()->Iterations(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectionSwitch)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SidebarCollapse)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScratchpadKey)->UseManualTime()->Iterations(120)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ClickToScreenInChromium)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectionSwitchToScreenInChromium)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteKeyToScreenInChromium)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace
