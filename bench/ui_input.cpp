// Keystroke to model on a served page: headless Chromium types 180 characters into a text field at 60 keys per
// second with real key events, and each key's delay is the time from its dispatch to the first moment the model
// holds the text up to and including it. Reports the median, 95th percentile and largest delay in milliseconds.
// Needs chromium (scripts/bootstrap installs it); the page libraries come from the build folder.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ChromiumPipe.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace {

using namespace lumora;
using namespace lumora::ui;
using Instant = std::chrono::steady_clock::time_point;

constexpr int kKeys = 180;
// Integer division gives 16,666 µs, so the last of the 180 keys is due about 2.98 s after the
// first.
constexpr auto kKeyInterval = std::chrono::microseconds(1'000'000 / 60);

class TypingModel : public Observable {
public:
    Published<std::string> text { *this, std::string() };
};

// When the model first held each length of text; written on the main thread, read once typing is over.
struct Arrivals {
    std::mutex mutex; // guards: at
    // Indexed by text length, hence the extra slot: key i is answered by slot i + 1, and slot 0
    // stays unused.
    std::vector<Instant> at = std::vector<Instant>(kKeys + 1);
    std::promise<void> complete;
};

struct TypingRoot {
    std::shared_ptr<TypingModel> model;
    std::shared_ptr<Arrivals> arrivals;

    View body() const
    {
        // The handlers capture these shared pointers by value, so they don't depend on the
        // lifetime of this view value.
        auto m = model;
        auto a = arrivals;
        return column({
            textField("Texte",
                Binding<std::string>([m] { return *m->text; },
                    [m, a](std::string value) {
                        // Taken before the lock, so that waiting for the mutex doesn't count as
                        // input delay.
                        auto const now = std::chrono::steady_clock::now();
                        std::lock_guard lock(a->mutex);
                        // One update may bring several characters: if the model holds 3 and the
                        // value has 5, slots 4 and 5 get the same time. The kKeys bound keeps the
                        // index inside the vector.
                        for (std::size_t length = m->text->size() + 1; length <= value.size() && length <= kKeys;
                             ++length)
                            a->at[length] = now;
                        // Compares with the old length, so repeating the full text doesn't fulfil
                        // the promise again, which would throw.
                        if (value.size() == kKeys && m->text->size() < kKeys)
                            a->complete.set_value();
                        // Must come last: the loop and the test above both need the previous
                        // length.
                        m->text = value;
                    }))
                .id("typed"),
            text(std::to_string(m->text->size()) + " caractères"),
        });
    }
};

// Sorts its own copy and rounds the rank down: for 540 delays, 0.95 gives 512.05 and so index 512.
// The list must not be empty, as size() - 1 would wrap around.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

void BM_KeystrokeToModelAt60KeysPerSecond(benchmark::State& state)
{
    auto chromium = testing::findChromium();
    if (!chromium) {
        state.SkipWithError("chromium is not installed");
        return;
    }
    std::vector<double> delaysMs;
    for (auto _ : state) {
        // Built anew each round, because the model must start empty and a promise can be fulfilled
        // only once.
        SystemClock clock;
        MainExecutor main { clock };
        auto model = std::make_shared<TypingModel>();
        auto arrivals = std::make_shared<Arrivals>();
        ViewGraph graph { TypingRoot { model, arrivals } };
        PageServer server { main, clock };
        server.addSurface("main", "Orvalin", graph, { 600, 400 });
        server.start();
        main.start();
        auto profile = std::filesystem::temp_directory_path() / ("lumora-bench-ui-input-" + std::to_string(::getpid()));
        {
            // The inner scope destroys the page before the server stops and the profile folder is
            // deleted.
            testing::BrowserPage page(*chromium, profile.string(),
                "http://127.0.0.1:" + std::to_string(server.port()) + "/surface?surface=main&token=" + server.token());
            if (!page.ready()) {
                state.SkipWithError("the page did not load");
                break;
            }
            page.evaluate("document.querySelector('input').focus()");
            std::vector<Instant> sent(kKeys);
            auto const start = std::chrono::steady_clock::now();
            for (int i = 0; i < kKeys; ++i) {
                // Deadlines count from the start, so a slow dispatch doesn't push back all later
                // keys.
                std::this_thread::sleep_until(start + i * kKeyInterval);
                sent[static_cast<std::size_t>(i)] = std::chrono::steady_clock::now();
                // Letters a to z in rotation, one byte each, so the text's size() equals the
                // number of keys received.
                page.typeCharacter(std::string(1, static_cast<char>('a' + i % 26)));
            }
            if (arrivals->complete.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
                state.SkipWithError("the model never held the whole text");
                break;
            }
            // The handler fulfils the promise while holding this mutex, so locking here also waits
            // for it to finish.
            std::lock_guard lock(arrivals->mutex);
            for (int i = 0; i < kKeys; ++i) {
                auto const delay = arrivals->at[static_cast<std::size_t>(i) + 1] - sent[static_cast<std::size_t>(i)];
                delaysMs.push_back(std::chrono::duration<double, std::milli>(delay).count());
            }
        }
        server.stop();
        main.stop();
        std::filesystem::remove_all(profile);
    }
    // Empty when a round was skipped before any delay was recorded.
    if (delaysMs.empty())
        return;
    state.counters["median_ms"] = percentile(delaysMs, 0.5);
    state.counters["p95_ms"] = percentile(delaysMs, 0.95);
    state.counters["max_ms"] = *std::max_element(delaysMs.begin(), delaysMs.end());
}

// Three rounds pool 540 delays. The benchmark's own time also covers browser start and the paced
// typing, so the counters carry the result.
BENCHMARK(BM_KeystrokeToModelAt60KeysPerSecond)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
