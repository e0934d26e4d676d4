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
        prepare(*bench.model);
        bench.show(make().environmentObject(bench.shared), size);
        std::size_t bytes = 0;
        for (auto _ : state) {
            bench.graph.setRoot(make().environmentObject(bench.shared));
            auto html = ui::renderHtml(bench.graph.update(size));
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
        prepare(*bench.model);
        bench.show(make().environmentObject(bench.shared), size);
        ui::Inspector inspector(bench.graph, size);
        act(inspector, -1);
        bench.graph.update(size);
        bench.patcher.update(bench.graph.root());
        double bytes = 0;
        long turn = 0;
        for (auto _ : state) {
            act(inspector, turn++);
            bench.graph.update(size);
            auto update = bench.patcher.update(bench.graph.root());
            bytes += static_cast<double>(update.markup.size());
            benchmark::DoNotOptimize(update);
        }
        state.counters["bytesSent"] = benchmark::Counter(bytes, benchmark::Counter::kAvgIterations);
    }
};

} // namespace lumora::bench
