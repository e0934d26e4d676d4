#pragma once

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/ui/ServedPages.hpp"

namespace lumora::test {

// What a person does on a served page, by the page's own selectors.
inline std::string byLabel(std::string const& label) { return "[aria-label=" + nlohmann::json(label).dump() + "]"; }
inline std::string shows(std::string const& text)
{
    return "document.body.innerText.includes(" + nlohmann::json(text).dump() + ")";
}
// Waits until the page shows `selector`, scrolls it into view as a person would, and clicks its centre.
inline void click(ui::testing::BrowserPage& page, std::string const& selector)
{
    auto const found = "lumora.node(" + nlohmann::json(selector).dump() + ")";
    ASSERT_TRUE(page.waitFor(found + " !== null")) << selector;
    page.evaluate(found + ".scrollIntoView({block: 'center'})");
    page.clickAt(selector);
}
// Clicks a button once the page shows it enabled: the model's answer to the last keys may still be on its way.
inline void clickEnabled(ui::testing::BrowserPage& page, std::string const& selector)
{
    auto const found = "lumora.node(" + nlohmann::json(selector).dump() + ")";
    ASSERT_TRUE(page.waitFor(found + " !== null && !" + found + ".disabled")) << selector;
    click(page, selector);
}
// Clicks into a field, then types into it key by key once it has the focus.
inline void typeInto(ui::testing::BrowserPage& page, std::string const& selector, std::string const& text)
{
    click(page, selector);
    auto const field = "lumora.node(" + nlohmann::json(selector).dump() + ")";
    ASSERT_TRUE(page.waitFor("document.activeElement === " + field)) << selector;
    page.type(text);
    ASSERT_TRUE(page.waitFor(field + ".value === " + nlohmann::json(text).dump())) << selector;
}

} // namespace lumora::test
