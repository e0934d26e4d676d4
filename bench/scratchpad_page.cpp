// The scratchpad page over a note of 20,000 characters: what one typed character costs the page (views, layout and
// patch) beside its full render in the same run, and the library save that the keystroke also makes.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "PageBench.hpp"
#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "ui/pages/library/ScratchpadPage.hpp"

namespace {

using namespace lumora;

constexpr ui::Size kWindow { 1100, 800 };

std::string longNote()
{
    std::string text;
    while (text.size() < 20000)
        text += "Une phrase de brouillon écrite au fil de l’eau, avec des accents. ";
    return text.substr(0, 20000);
}

struct ScratchpadBench : bench::PageBench {
    ScratchpadBench()
    {
        clock.setNow(Date {} + std::chrono::seconds(1'800'000'000));
        keepLibraryIn(folder);
        model->library().loadLibrary();
        model->library().setScratchpadText(longNote());
        model->library().saveScratchpadVersion();
        show(page(), kWindow);
        editor = editorIn(*graph.root())->identity;
    }
    ~ScratchpadBench() { std::filesystem::remove_all(folder); }

    ui::View page() const
    {
        ScratchpadPage scratchpad;
        scratchpad.calendar = { "fr_FR", "Europe/Paris" };
        return ui::scroll(ui::View(scratchpad).padding(24)).environmentObject(shared);
    }
    ui::HtmlPatcher::Update patched()
    {
        graph.update(kWindow);
        return patcher.update(graph.root());
    }
    // The page as a new page shows it: views, layout and the whole fragment.
    std::string renderWhole()
    {
        graph.setRoot(page());
        return ui::renderHtml(graph.update(kWindow));
    }
    static ui::Node const* editorIn(ui::Node const& node)
    {
        if (node.kind == ui::NodeKind::textEditor)
            return &node;
        for (auto const& child : node.children) {
            if (auto const* found = editorIn(*child))
                return found;
        }
        return nullptr;
    }
    // The next letter typed: what it changes in the model, short of the save measured on its own, and the page's
    // report of the text it now shows, which comes with it.
    void typeNextLetter()
    {
        letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
        typeOneCharacter(letter);
    }
    void typeOneCharacter(char c)
    {
        auto& library = model->library();
        auto text = *library.scratchpad;
        if (text.size() > 20100)
            text.resize(20000);
        text.push_back(c);
        auto notes = *library.scratchpadNotes;
        notes.front().text = text;
        library.scratchpad = text;
        library.scratchpadNotes = std::move(notes);
        patcher.reported(editor, std::move(text));
    }

    char letter = 'a';
    std::string editor; // the text editor's identity
    std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("lumora-bench-" + UUID::random().uuidString());
};

void BM_ScratchpadFullRender(benchmark::State& state)
{
    ScratchpadBench bench;
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.renderWhole());
}
BENCHMARK(BM_ScratchpadFullRender)->Unit(benchmark::kMillisecond);

void BM_ScratchpadKeystroke(benchmark::State& state)
{
    ScratchpadBench bench;
    for (auto _ : state) {
        state.PauseTiming();
        bench.typeNextLetter();
        state.ResumeTiming();
        benchmark::DoNotOptimize(bench.patched());
    }
}
BENCHMARK(BM_ScratchpadKeystroke)->Unit(benchmark::kMillisecond);

// A keystroke's render and patch beside the page's full render, timed in turn.
void BM_ScratchpadKeystrokeShareOfFullRender(benchmark::State& state)
{
    ScratchpadBench typing, whole;
    bench::measureShare(
        state, [&] { typing.typeNextLetter(); }, [&] { benchmark::DoNotOptimize(typing.patched()); },
        [&] { benchmark::DoNotOptimize(whole.renderWhole()); });
}
BENCHMARK(BM_ScratchpadKeystrokeShareOfFullRender)->UseManualTime()->Unit(benchmark::kMillisecond);

// The save every keystroke makes: the whole library document written atomically.
void BM_ScratchpadLibrarySave(benchmark::State& state)
{
    ScratchpadBench bench;
    for (auto _ : state)
        bench.model->library().saveLibrary();
}
BENCHMARK(BM_ScratchpadLibrarySave)->Unit(benchmark::kMillisecond);

} // namespace
