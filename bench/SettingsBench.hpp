#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <utility>

#include "PageBench.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"

namespace lumora::bench {

// What the settings pages' benchmarks measure, the same way for each page: its full render, and a change made on
// it as a person's input reaches it followed by what the page server does with that change.
struct SettingsBench {
    std::function<ui::View()> make; // the page, without its model
    ui::Size size;
    std::function<void(LumoraModel&)> prepare = [](LumoraModel&) {}; // the model's state before the page is shown

    // The page sent whole each time: views, layout and the whole fragment.
    void measureFullRender(benchmark::State& state) const
    {
        PageBench bench;
        showOn(bench);
        std::size_t bytes = 0;
        for (auto _ : state) {
            auto html = renderWhole(bench);
            bytes = html.size();
            benchmark::DoNotOptimize(html);
        }
        state.counters["bytesSent"] = static_cast<double>(bytes);
    }

    // `act` run on the shown page, then render, layout and the patch of what changed. `act` is called once with
    // turn -1 before the measure (to put the page in the state the turns start from), then with turns 0, 1, …
    void measureChange(benchmark::State& state, std::function<void(ui::Inspector&, long turn)> const& act) const
    {
        PageBench bench;
        showOn(bench);
        Changes changes(*this, bench, act);
        double bytes = 0;
        for (auto _ : state) {
            auto update = changes.next();
            bytes += static_cast<double>(update.markup.size());
            benchmark::DoNotOptimize(update);
        }
        state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
    }

    // The same change beside the page's full render, timed in turn.
    void measureChangeShare(benchmark::State& state, std::function<void(ui::Inspector&, long turn)> const& act) const
    {
        PageBench changing, whole;
        showOn(changing);
        showOn(whole);
        Changes changes(*this, changing, act);
        measureShare(
            state, [&] { benchmark::DoNotOptimize(changes.next()); },
            [&] { benchmark::DoNotOptimize(renderWhole(whole)); });
    }

private:
    void showOn(PageBench& bench) const
    {
        prepare(*bench.model);
        bench.show(make().environmentObject(bench.shared), size);
    }
    std::string renderWhole(PageBench& bench) const
    {
        bench.graph.setRoot(make().environmentObject(bench.shared));
        return ui::renderHtml(bench.graph.update(size));
    }
    ui::HtmlPatcher::Update patched(PageBench& bench) const
    {
        bench.graph.update(size);
        return bench.patcher.update(bench.graph.root());
    }

    // The shown page put in the state the turns start from; each `next()` is one turn, patched.
    struct Changes {
        Changes(SettingsBench const& page, PageBench& bench, std::function<void(ui::Inspector&, long)> const& act)
            : page(page)
            , bench(bench)
            , act(act)
            , inspector(bench.graph, page.size)
        {
            act(inspector, -1);
            page.patched(bench);
        }
        ui::HtmlPatcher::Update next()
        {
            act(inspector, turn++);
            return page.patched(bench);
        }

        SettingsBench const& page;
        PageBench& bench;
        std::function<void(ui::Inspector&, long)> const& act;
        ui::Inspector inspector;
        long turn = 0;
    };
};

} // namespace lumora::bench
