#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/ChromiumPipe.hpp"
#include "platform/ui/PageServer.hpp"
#include "runtime/Executor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora::ui::testing {

// The surfaces of one page server opened in headless Chromium, each page with a profile of its own, and the waits a
// page test needs on the model behind them. A fixture keeps one, skips when `chromium()` is empty, and calls
// `closeAll()` before it stops the server.
class ServedPages {
public:
    ServedPages(Executor& main, PageServer& server, std::string const& profilePrefix)
        : ServedPages(
            main, [&server]() -> PageServer& { return server; }, profilePrefix)
    {
    }
    // For a fixture that makes its server later than this.
    ServedPages(Executor& main, std::function<PageServer&()> server, std::string const& profilePrefix)
        : main_(main)
        , server_(std::move(server))
        , profile_(profilePrefix)
        , chromium_(findChromium())
    {
    }

    std::optional<std::string> const& chromium() const { return chromium_; }

    // Opens `surface` (a window's is "main-<number>") at a viewport size and waits for the page to be ready.
    BrowserPage& open(std::string const& surface, int width, int height)
    {
        // A profile never used before: a browser that has just closed may still hold its lock on the last one.
        auto& server = server_();
        pages_.push_back(
            std::make_unique<BrowserPage>(chromium_.value(), (profile_.path() / std::to_string(opened_++)).string(),
                "http://127.0.0.1:" + std::to_string(server.port()) + "/surface?surface=" + surface
                    + "&token=" + server.token()));
        auto& page = *pages_.back();
        page.setViewport(width, height);
        EXPECT_TRUE(page.ready()) << surface;
        return page;
    }

    void closeAll() { pages_.clear(); }

    // Waits, really, for a condition read on the main executor: pages answer on their own threads.
    template <class F>
    bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
    {
        auto const step = std::chrono::milliseconds(25);
        for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += step) {
            if (test::onMain(main_, condition))
                return true;
            std::this_thread::sleep_for(step);
        }
        return test::onMain(main_, condition);
    }

    // Where a screenshot goes: beside the pages' profiles, or in LUMORA_SCREENSHOTS to keep them.
    std::filesystem::path shot(std::string const& name) const
    {
        char const* kept = std::getenv("LUMORA_SCREENSHOTS");
        std::filesystem::path folder = kept ? std::filesystem::path(kept) : profile_.path();
        std::filesystem::create_directories(folder);
        return folder / (name + ".png");
    }

    std::filesystem::path const& profile() const { return profile_.path(); }

private:
    Executor& main_;
    std::function<PageServer&()> server_;
    test::TemporaryFolder profile_;
    std::optional<std::string> chromium_;
    std::vector<std::unique_ptr<BrowserPage>> pages_;
    int opened_ = 0;
};

} // namespace lumora::ui::testing
