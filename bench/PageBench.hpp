#pragma once

#include <filesystem>
#include <memory>
#include <utility>

#include "app/LumoraModel.hpp"
#include "diagnostics/LocalUsageStore.hpp"
#include "library/LocalLibraryStore.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "platform/ui/HtmlPatcher.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora::bench {

// A model without stores on disk, driven by hand on a manual clock, and the view graph and patcher a page goes
// through in the page server: what a page's benchmark stands on.
struct PageBench {
    // Sets the page and renders it once, as the page server has by the time a person acts on it.
    void show(ui::View page, ui::Size size)
    {
        graph.setRoot(std::move(page));
        graph.update(size);
        patcher.update(graph.root());
    }
    // For a page whose work saves the library: the model made again, its library a document in `folder`.
    void keepLibraryIn(std::filesystem::path const& folder)
    {
        model = std::make_unique<LumoraModel>(LumoraModel::Services { defaults, executor, [] { return false; } },
            std::make_shared<LocalLibraryStore>(LocalLibraryStore::inDirectory(folder)), nullptr,
            LocalUsageStore(defaults), nullptr);
        shared = std::shared_ptr<LumoraModel>(model.get(), [](LumoraModel*) {});
    }

    ManualClock clock;
    MainExecutor executor { clock };
    InMemoryUserDefaults defaults;
    std::unique_ptr<LumoraModel> model
        = std::make_unique<LumoraModel>(LumoraModel::Services { defaults, executor, [] { return false; } }, nullptr,
            nullptr, LocalUsageStore(defaults), nullptr);
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph graph { ui::emptyView() };
    ui::HtmlPatcher patcher;
};

} // namespace lumora::bench
