#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ui/ChromiumPipe.hpp"

namespace lumora::test {

// Picks `tag` in the page's menu `id` as a person does with the keyboard: focus, then the arrow keys one option at a
// time, each step waiting for the page to show what the application took.
inline bool chooseInSettingsMenu(ui::testing::BrowserPage& page, std::string const& id, std::string const& tag)
{
    auto const select = "lumora.node(\"select[data-id*='#" + id + "']\")";
    if (!page.waitFor(select + " !== null"))
        return false;
    auto const tags = page.evaluate("[..." + select + ".options].map(o => o.value)").get<std::vector<std::string>>();
    auto const at = [&](std::string const& wanted) {
        return static_cast<long>(std::find(tags.begin(), tags.end(), wanted) - tags.begin());
    };
    auto from = at(page.evaluate(select + ".value").get<std::string>());
    auto const to = at(tag);
    if (to == static_cast<long>(tags.size()))
        return false;
    page.evaluate(select + ".scrollIntoView({ block: 'center' })");
    page.evaluate(select + ".focus()");
    // A layout replaced under a busy machine can take the focus away before the first key.
    if (!page.waitFor(select + " === document.activeElement"))
        return false;
    while (from != to) {
        bool const down = to > from;
        page.pressKey(down ? "ArrowDown" : "ArrowUp", down ? 40 : 38);
        from += down ? 1 : -1;
        if (!page.waitFor(select + ".value === " + nlohmann::json(tags[static_cast<std::size_t>(from)]).dump()))
            return false;
        page.settle();
    }
    return true;
}

} // namespace lumora::test
