#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/appkit/PageFilePanels.hpp"
#include "platform/ui/SceneHost.hpp"
#include "platform/ui/ServedPages.hpp"
#include "support/OnMain.hpp"

namespace lumora::test {

// Answers the file panel a served page opened, in a page of its own as a person would: the offered files clicked in
// turn, each field (by id) selected and typed anew, then the confirm button; returns once the panel has closed.
inline void answerServedFilePanel(ui::testing::ServedPages& served, Executor& main, ui::SceneHost& host,
    appkit::PageFilePanels& panels, std::vector<std::string> const& offered,
    std::vector<std::pair<std::string, std::string>> const& fields, std::string const& confirm)
{
    auto const byId = [](std::string const& id) { return "[data-id*='#" + id + "']"; };
    auto const click = [](ui::testing::BrowserPage& page, std::string const& selector) {
        auto const found = "lumora.node(" + nlohmann::json(selector).dump() + ")";
        ASSERT_TRUE(page.waitFor(found + " !== null")) << selector;
        page.evaluate(found + ".scrollIntoView({block: 'center'})");
        page.clickAt(selector);
    };
    ASSERT_TRUE(served.eventually([&] { return panels.panelWindow().has_value(); }));
    auto const surface = onMain(main, [&] { return host.surfaceName(*panels.panelWindow()); });
    auto& panel = served.open(surface, 560, 420);
    for (auto const& name : offered) {
        click(panel, byId("file:" + name));
    }
    for (auto const& [id, text] : fields) {
        click(panel, byId(id));
        panel.chord("a", "KeyA", 65, 2, "selectAll");
        panel.type(text);
        ASSERT_TRUE(panel.waitFor(
            "lumora.node(" + nlohmann::json(byId(id)).dump() + ").value === " + nlohmann::json(text).dump()));
    }
    auto const find
        = "[...lumora.nodes('button')].find(b => b.innerText.trim() === " + nlohmann::json(confirm).dump() + ")";
    ASSERT_TRUE(panel.waitFor(find + " !== undefined")) << confirm;
    panel.clickOn(find, confirm);
    ASSERT_TRUE(served.eventually([&] { return !panels.panelWindow().has_value(); }));
}

} // namespace lumora::test
