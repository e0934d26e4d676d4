/*
 * Brings one view up as a live page: show builds the graph, serves it as the surface "main",
 * starts the main executor and opens the page on it. A test has to call show before it uses graph,
 * server or page, which are null until then.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ChromiumPipe.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora::ui::testing {

// One view served by a page server of its own and shown in headless Chromium at its window's size; skips when the
// browser is not installed.
class ServedView : public ::testing::Test {
protected:
    void SetUp() override
    {
        chromium = findChromium();
        if (!chromium)
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
    }
    // Runs after a skip too, when show was never called and server is still null. The page closes
    // before the server it loads from.
    void TearDown() override
    {
        page.reset();
        if (server)
            server->stop();
        main.stop();
    }
    void show(View view, Size size)
    {
        graph = std::make_unique<ViewGraph>(std::move(view));
        server = std::make_unique<PageServer>(main, clock);
        server->addSurface("main", "Page", *graph, size);
        server->start();
        main.start();
        page = std::make_unique<BrowserPage>(*chromium, profile.path().string(),
            "http://127.0.0.1:" + std::to_string(server->port()) + "/surface?surface=main&token=" + server->token());
        page->setViewport(static_cast<int>(size.width), static_cast<int>(size.height));
        // A failed assertion returns from show only, not from the test that called it.
        ASSERT_TRUE(page->ready());
    }

    std::optional<std::string> chromium;
    ManualClock clock;
    MainExecutor main { clock };
    test::TemporaryFolder profile;
    std::unique_ptr<ViewGraph> graph;
    std::unique_ptr<PageServer> server;
    std::unique_ptr<BrowserPage> page;
};

} // namespace lumora::ui::testing
