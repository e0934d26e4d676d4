// The dictionary page over 5,000 terms and 1,000 pronunciations, and the snippets page over 2,000 snippets: what a
// search keystroke costs (filter, order, the rows in view, layout and patch), and what starring one term costs,
// patched, beside the dictionary page's full render (views, layout, the whole fragment) in the same run. The model
// keeps no document, so an operation's save costs nothing here: the view side is measured.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "PageBench.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "library/LibraryState.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/library/DictionaryPage.hpp"
#include "ui/pages/library/SnippetsPage.hpp"

namespace {

using namespace lumora;

constexpr ui::Size kWindow { 1100, 800 };

std::string word(int i)
{
    static char const* const stems[] = { "Kubernetes", "Grafana", "équipe", "Zoé", "Dupont", "réseau", "Ørsted" };
    return stems[i % 7] + std::string("-") + std::to_string(i);
}

// The dictionary or the snippets page, in French, over a model holding many entries.
struct LibraryPageBench : bench::PageBench {
    explicit LibraryPageBench(bool dictionary)
        : dictionary(dictionary)
    {
        LanguageOverrideBox::shared().setStored("fr");
        if (dictionary) {
            std::vector<std::string> words;
            std::map<std::string, std::string> aliases;
            for (int i = 0; i < 5000; ++i)
                words.push_back(word(i));
            for (int i = 0; i < 1000; ++i)
                aliases.emplace("prononcé " + std::to_string(i), word(i));
            model->library().dictionaryWords = std::move(words);
            model->library().dictionaryAliases = std::move(aliases);
        } else {
            std::vector<Snippet> snippets;
            for (int i = 0; i < 2000; ++i)
                snippets.push_back({ UUID::random(), "raccourci " + std::to_string(i),
                    "Bonjour, voici le texte numéro " + std::to_string(i) + " pour l’équipe." });
            model->library().snippets = std::move(snippets);
        }
        show(page(), kWindow);
    }

    ui::View page() const
    {
        return dictionary ? ui::View(ProductPages::Dictionary {}).environmentObject(shared)
                          : ui::View(ProductPages::Snippets {}).environmentObject(shared);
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
    // The term in the middle of the list starred, then unstarred.
    ui::HtmlPatcher::Update toggleStar()
    {
        model->library().toggleStarredDictionaryWord(starred);
        return patched();
    }
    void search(std::string const& text)
    {
        ui::Inspector(graph, kWindow)
            .byLabel(dictionary ? "Rechercher un terme ou une prononciation" : "Rechercher un raccourci")
            .type(text);
    }

    bool dictionary;
    std::string starred = word(2500);
};

void BM_DictionaryFullRender(benchmark::State& state)
{
    LibraryPageBench bench(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.renderWhole());
}
BENCHMARK(BM_DictionaryFullRender)->Unit(benchmark::kMillisecond);

// One key typed into the search: the query grows by a letter, or goes back to empty.
void typeWordByWord(benchmark::State& state, LibraryPageBench& bench, std::string const& word)
{
    std::size_t typed = 0;
    for (auto _ : state) {
        if (typed == word.size()) {
            typed = 0;
        } else {
            auto const lead = static_cast<unsigned char>(word[typed]);
            typed += lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : 4;
        }
        bench.search(word.substr(0, typed));
        benchmark::DoNotOptimize(bench.patched());
    }
}

void BM_DictionarySearchKeystroke(benchmark::State& state)
{
    LibraryPageBench bench(true);
    typeWordByWord(state, bench, "équipe-4");
}
BENCHMARK(BM_DictionarySearchKeystroke)->Unit(benchmark::kMillisecond);

void BM_DictionaryStarOneTerm(benchmark::State& state)
{
    LibraryPageBench bench(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.toggleStar());
}
BENCHMARK(BM_DictionaryStarOneTerm)->Unit(benchmark::kMillisecond);

// Starring beside the page's full render, timed in turn.
void BM_DictionaryStarShareOfFullRender(benchmark::State& state)
{
    LibraryPageBench starring(true), whole(true);
    bench::measureShare(
        state, [&] { benchmark::DoNotOptimize(starring.toggleStar()); },
        [&] { benchmark::DoNotOptimize(whole.renderWhole()); });
}
BENCHMARK(BM_DictionaryStarShareOfFullRender)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SnippetsSearchKeystroke(benchmark::State& state)
{
    LibraryPageBench bench(false);
    typeWordByWord(state, bench, "l’équipe");
}
BENCHMARK(BM_SnippetsSearchKeystroke)->Unit(benchmark::kMillisecond);

} // namespace
