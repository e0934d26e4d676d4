// The wheel over the history as a person scrolls it fast: the activity page over 2,000 dictations spread over 60 days,
// served and shown in headless Chromium at 1100 x 800, gets real wheel events at 60 a second for 3 s, each of the
// distance due since the last at 3,000 px/s (50 px when the browser keeps up), then at twice that. On every frame the
// page samples 20 points down its list's visible height; a point is blank when it falls where the list shows no built
// row (its spacers before and after the rows built). Reports the share of blank points while the wheel turns
// ("blank_pct"), the time from the last wheel event to the first frame with no blank point ("fill_ms", the worst of
// the runs), the speed the list actually moved ("px_per_s") and the machine's load. Each speed runs with the main loop
// to itself, then beside bursts of other work (320 ms of it every second). Goals at 3,000 px/s: under 5% blank, filled
// within 150 ms. Needs chromium (scripts/bootstrap installs it); the page libraries come from the build
// folder.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChromiumPipe.hpp"
#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/pages/activity/ActivityPage.hpp"

namespace {

using namespace lumora;
using namespace std::chrono_literals;

constexpr int kEntries = 2000;
constexpr int kWheelsPerSecond = 60;
constexpr auto kWheelFor = 3s;

// Samples the list on every frame once started: { t, blank, of, top } per frame, in the page's clock. The list is the
// column that holds the spacers a lazily built list leaves for its unbuilt rows (empty, no width).
constexpr char const* kSampler = R"((() => {
  const spacer = e => e && e.children.length === 0 && e.textContent === "" && e.offsetWidth === 0
    && e.offsetHeight > 0;
  const spacerIn = a => [...a.querySelectorAll("div:empty")].find(spacer);
  window.samples = [];
  const area = [...document.querySelectorAll("[data-scroll]")].find(spacerIn);
  if (!area) return false;
  const frame = t => {
    const column = spacerIn(area)?.parentElement;
    const shown = area.getBoundingClientRect();
    const top = Math.max(shown.top, 0), bottom = Math.min(shown.bottom, innerHeight);
    let blank = 0;
    if (column) {
      const kids = [...column.children];
      const first = kids[0], last = kids[kids.length - 1];
      const builtTop = spacer(first) ? first.getBoundingClientRect().bottom : column.getBoundingClientRect().top;
      const builtBottom = spacer(last) ? last.getBoundingClientRect().top : column.getBoundingClientRect().bottom;
      for (let i = 0; i < 20; ++i) {
        const y = top + (i + 0.5) * (bottom - top) / 20;
        if (y < builtTop || y > builtBottom) ++blank;
      }
    }
    window.samples.push({ t, blank, of: 20, top: area.scrollTop });
    if (!window.stopSampling) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  return true;
})())";

// From the samples: the blank share while the wheel turned, the time to the first whole frame after it stopped, the
// speed the list moved.
constexpr char const* kFigures = R"((() => {
  const s = window.samples, start = window.wheelStartedAt, stop = window.wheelStoppedAt;
  const during = s.filter(x => x.t >= start && x.t <= stop);
  const blank = during.reduce((n, x) => n + x.blank, 0), of = during.reduce((n, x) => n + x.of, 0);
  const whole = s.find(x => x.t >= stop && x.blank === 0);
  const moved = during.length ? during[during.length - 1].top - during[0].top : 0;
  const span = during.length ? during[during.length - 1].t - during[0].t : 0;
  return { blankShare: of ? blank / of : 1, fillMs: whole ? Math.max(0, whole.t - stop) : -1, frames: during.length,
    pxPerS: span ? moved / span * 1000 : 0 };
})())";

// A model whose library holds `count` dictations over 60 days, saved in a temporary folder, and the activity page
// over it, served.
struct ServedHistory {
    ServedHistory()
    {
        std::vector<Transcript> history;
        auto const now = clock.now();
        for (int i = 0; i < kEntries; ++i) {
            Transcript t;
            t.id = UUID::random();
            t.date = now - std::chrono::minutes(i * 43); // 60 days
            t.text = i % 4 == 0 ? "Compte rendu de la réunion du projet " + std::to_string(i)
                    + " : les décisions prises, les suites à donner et qui s’en charge avant la fin de la semaine."
                                : "Une note dictée en passant, numéro " + std::to_string(i);
            t.insertionResult = "pasted";
            t.targetApplication = FocusedApplication { i % 3 ? "Notes" : "Mail", std::nullopt };
            history.push_back(std::move(t));
        }
        model->library().history = std::move(history);
        graph = std::make_unique<ui::ViewGraph>(
            ui::View(ActivityPage {})
                .environmentObject(shared)
                .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&defaults)));
        server.addSurface("activity", "Orvalin", *graph, { 1100, 800 });
        server.start();
        main.start();
    }
    ~ServedHistory()
    {
        stopBusy = true;
        if (busy.joinable())
            busy.join();
        server.stop();
        main.stop();
        graph.reset();
        std::filesystem::remove_all(folder);
    }
    // Other work on the main loop beside the page's: every second, forty pieces of 8 ms each, as the application's
    // own work comes in bursts (a library saved, a long transcript polished).
    void keepTheLoopBusy()
    {
        busy = std::thread([this] {
            while (!stopBusy) {
                for (int i = 0; i < 40; ++i) {
                    main.post([] {
                        auto const until = std::chrono::steady_clock::now() + 8ms;
                        while (std::chrono::steady_clock::now() < until) { }
                    });
                }
                std::this_thread::sleep_for(1s);
            }
        });
    }
    std::string address() const
    {
        return "http://127.0.0.1:" + std::to_string(server.port())
            + "/surface?surface=activity&token=" + server.token();
    }

    std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("lumora-bench-wheel-" + std::to_string(::getpid()));
    SystemClock clock;
    MainExecutor main { clock };
    InMemoryUserDefaults defaults;
    std::unique_ptr<LumoraModel> model
        = std::make_unique<LumoraModel>(LumoraModel::Services { defaults, main, [] { return false; } },
            std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder)), nullptr,
            LocalUsageStore(defaults), nullptr);
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    std::unique_ptr<ui::ViewGraph> graph;
    ui::PageServer server { main, clock };
    std::thread busy;
    std::atomic<bool> stopBusy { false };
};

// The wheel at state.range(0) px/s, the main loop also busy with other work when state.range(1) is 1.
void BM_HistoryWheel(benchmark::State& state)
{
    auto const speed = static_cast<double>(state.range(0));
    auto chromium = ui::testing::findChromium();
    if (!chromium) {
        state.SkipWithError("chromium is not installed");
        return;
    }
    double blank = 0, worstFill = 0, pace = 0;
    int runs = 0;
    for (auto _ : state) {
        ServedHistory served;
        auto profile = served.folder.string() + "-profile";
        {
            ui::testing::BrowserPage page(*chromium, profile, served.address());
            page.setViewport(1100, 800);
            if (!page.ready() || !page.waitFor("document.body.innerText.includes('2000 dictées')")) {
                state.SkipWithError("the history did not show");
                break;
            }
            if (page.evaluate(kSampler) != true) {
                state.SkipWithError("no lazily built list on the page");
                break;
            }
            if (state.range(1))
                served.keepTheLoopBusy();
            page.evaluate("window.wheelStartedAt = performance.now()");
            // Each turn takes the distance due since the last one: a browser slow to take a turn does not slow
            // the wheel down.
            auto const start = std::chrono::steady_clock::now();
            double sent = 0;
            for (int i = 1; std::chrono::steady_clock::now() - start < kWheelFor; ++i) {
                std::this_thread::sleep_until(start + i * std::chrono::microseconds(1'000'000 / kWheelsPerSecond));
                auto const due
                    = speed * std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                page.browser().call("Input.dispatchMouseEvent",
                    { { "type", "mouseWheel" }, { "x", 600 }, { "y", 500 }, { "deltaX", 0 },
                        { "deltaY", std::round(due - sent) } },
                    page.session());
                sent += std::round(due - sent);
            }
            page.evaluate("window.wheelStoppedAt = performance.now()");
            // The list at rest and whole, or a second and a half gone.
            page.waitFor("window.samples.some(x => x.t >= window.wheelStoppedAt + 100 && x.blank === 0)", 1500ms);
            page.evaluate("window.stopSampling = true");
            auto const figures = page.evaluate(kFigures);
            blank += figures["blankShare"].get<double>();
            auto const fill = figures["fillMs"].get<double>();
            worstFill = std::max(worstFill, fill < 0 ? 1e9 : fill);
            pace += figures["pxPerS"].get<double>();
            ++runs;
        }
        std::filesystem::remove_all(profile);
    }
    if (!runs)
        return;
    double load[1] = { 0 };
    getloadavg(load, 1);
    state.counters["blank_pct"] = 100 * blank / runs;
    state.counters["fill_ms"] = worstFill; // the worst run's
    state.counters["px_per_s"] = pace / runs;
    state.counters["load1"] = load[0];
}

// The speed of the goal, and twice that; alone on the loop, then beside bursts of other work.
BENCHMARK(BM_HistoryWheel)
    ->ArgNames({ "px_per_s", "busy" })
    ->ArgsProduct({ { 3000, 6000 }, { 0, 1 } })
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
