// What a personal sync pass costs over the loopback peer, pages of 500 over TLS included: a first pass that pulls
// 10,000 resources into an empty library beside one of 5,000 (a pass that grows linearly keeps the 10,000 run within
// about twice the 5,000 one), and a pass with nothing to do beside the pull alone of the same 10,000 resources; the
// pull alone of 5,000 tells how much of the first passes is the peer's and the transfer's.
// The resources are what a library sends: four in ten dictionary words, four in ten snippets, notes, transforms,
// writing samples and the global style, in the form this application builds them, so that a pass pushes nothing back.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/TemporaryFolder.hpp"
#include "sync/PersonalSyncApplication.hpp"
#include "sync/PersonalSyncClient.hpp"
#include "sync/PersonalSyncKeys.hpp"

namespace {

using namespace lumora;
using namespace lumora::test;

nlohmann::json resource(std::string type, std::string id, PersonalSyncPayload payload)
{
    return { { "resource_type", std::move(type) }, { "resource_id", std::move(id) }, { "version", 1 },
        { "device_id", "mac-autre" }, { "occurred_at", "2024-03-05T14:07:09Z" }, { "payload", std::move(payload) } };
}

std::string uuid(int kind, int index) { return fmt::format("5e0f7b2a-9c1d-4e3f-8a7b-{:04}{:08}", kind, index); }

struct PassBench {
    explicit PassBench(int count)
    {
        auto& ledger = peers.backend.personalSync();
        auto const language = localeIdentifier(LanguageMode::automatic);
        ledger.store(syncWorkspaceText,
            resource("style_profile", "global-style", { { "kind", "global" }, { "style", "Clair" } }));
        for (int index = 1; index < count; ++index) {
            auto const share = index % 10;
            if (share < 4) {
                auto const term = fmt::format("mot-{}", index);
                ledger.store(syncWorkspaceText,
                    resource("dictionary_alias", "term:" + sha256Hex(term),
                        { { "term", term }, { "pronunciation", "" }, { "language", language },
                            { "starred", "false" } }));
            } else if (share < 8) {
                auto const id = uuid(1, index);
                ledger.store(syncWorkspaceText,
                    resource("snippet", id,
                        { { "id", id }, { "trigger", fmt::format("déclencheur {}", index) },
                            { "content", "Bien à vous, l’équipe d’Orvalin." } }));
            } else if (share == 8) {
                auto const id = uuid(2, index);
                ledger.store(syncWorkspaceText,
                    resource("scratchpad_note", id,
                        { { "id", id }, { "title", fmt::format("Note {}", index) },
                            { "text", "Acheter du lait, du pain et des œufs." },
                            { "updated_at", "2024-03-05T14:07:09Z" } }));
            } else if (index % 20 == 9) {
                auto const id = uuid(3, index);
                ledger.store(syncWorkspaceText,
                    resource("style_profile", "transform:" + id,
                        { { "kind", "transform" }, { "id", id }, { "name", fmt::format("Poli {}", index) },
                            { "instruction", "Rends-le poli." } }));
            } else {
                auto const id = uuid(4, index);
                ledger.store(syncWorkspaceText,
                    resource("style_profile", "sample:" + id,
                        { { "kind", "sample" }, { "id", id }, { "title", fmt::format("Lettre {}", index) },
                            { "text", "Chère Ana," } }));
            }
        }
        peers.signIn();
    }

    std::unique_ptr<PersonalSyncApplication> application()
    {
        return std::make_unique<PersonalSyncApplication>(folder.path() / std::to_string(homes++), peers, executor);
    }

    std::size_t pushes() const
    {
        std::size_t found = 0;
        for (auto const& request : peers.backend.requests()) {
            found += request.path == "/api/personal-sync" && request.method == "POST" ? 1 : 0;
        }
        return found;
    }

    TemporaryFolder folder { "lumora-bench" };
    ManualClock clock;
    MainExecutor executor { clock };
    AccountPeers peers;
    int homes = 0;
};

void BM_FirstPass(benchmark::State& state)
{
    PassBench bench(static_cast<int>(state.range(0)));
    std::size_t items = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto app = bench.application();
        state.ResumeTiming();
        app->sync();
        state.PauseTiming();
        if (app->teamMessage() != completed) {
            state.SkipWithError("the pass did not complete");
        }
        items = app->library().dictionaryWords->size() + app->library().snippets->size()
            + app->library().scratchpadNotes->size() + app->library().customTransforms->size()
            + app->library().writingSamples->size() + 1;
        app.reset();
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(items);
    state.counters["pushes"] = static_cast<double>(bench.pushes());
}
BENCHMARK(BM_FirstPass)->ArgName("resources")->Arg(5'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_PassWithNothingToDo(benchmark::State& state)
{
    PassBench bench(10'000);
    auto app = bench.application();
    app->sync();
    auto const pushed = bench.pushes();
    for (auto _ : state) {
        app->sync();
    }
    if (app->teamMessage() != completed || bench.pushes() != pushed) {
        state.SkipWithError("the pass was not quiet");
    }
}
BENCHMARK(BM_PassWithNothingToDo)->Unit(benchmark::kMillisecond);

void BM_PullAlone(benchmark::State& state)
{
    PassBench bench(static_cast<int>(state.range(0)));
    PersonalSyncClient const client(bench.peers.environment());
    auto const workspace = *UUID::parse(syncWorkspaceText);
    std::size_t pulled = 0;
    for (auto _ : state) {
        pulled = syncWait(client.fetchResources(workspace)).size();
    }
    state.counters["resources"] = static_cast<double>(pulled);
}
BENCHMARK(BM_PullAlone)->ArgName("resources")->Arg(5'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace
