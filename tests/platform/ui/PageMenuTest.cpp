/*
 * Drives two menus served to a browser page with clicks and key presses, and checks the outcome on
 * both sides: the page's DOM tells which menu is open and where the focus is, and a string shared
 * with the views tells which item's action ran. Each test calls show() first, because the
 * selectors need the served view. Menus and choices change some time after the input that causes
 * them, so the tests wait for a state before they go on.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "ServedView.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"

// A menu on the page behaves as a menu: readable in the window's scheme, one open at a time, closed by a choice, by
// Escape and by a press outside it, and worked with the arrows and Return.

namespace lumora::ui {
namespace {

// Copying this struct copies the pointer, so the fixture and the button actions made from it share
// one string.
struct MenuChoices {
    std::shared_ptr<std::string> chosen = std::make_shared<std::string>();
};

View twoMenus(ColorScheme scheme, MenuChoices const& choices)
{
    // The title makes both the label and the id: "Enregistrer" becomes "item-Enregistrer", which
    // the click selector below looks for. The action holds its own copies of the pointer and
    // title, since it runs after twoMenus has returned.
    auto item = [&](std::string const& title) {
        return button(title, [chosen = choices.chosen, title] { *chosen = title; }).id("item-" + title);
    };
    auto const ink = scheme == ColorScheme::dark ? Color::white(0.92) : Color::black(0.85);
    return column({ row({ menu("Fichier", { item("Ouvrir"), item("Enregistrer"), item("Fermer") }).id("file"),
                            menu("Édition", { item("Copier"), item("Coller") }).id("edit") },
                        VAlign::top, 12),
                      text("Ailleurs").id("elsewhere").frame(300, 200) },
        HAlign::leading, 8)
        .padding(12)
        .foreground(ink)
        .environment(env::colorScheme, scheme);
}

class PageMenu : public testing::ServedView {
protected:
    void show(ColorScheme scheme) { ServedView::show(twoMenus(scheme, choices), { 500, 400 }); }

    // A substring match, because the attribute may hold more than the id. An id that starts with
    // another one, such as "file" and "file2", would match both.
    static std::string menuOf(std::string const& id) { return "details[data-node*='#" + id + "']"; }
    static std::string summaryOf(std::string const& id) { return menuOf(id) + " > summary"; }
    // Reads the state once without waiting, so call it after a becomes(). dump() quotes the
    // selector as a JavaScript string literal, whose double quotes leave the selector's single
    // quotes intact.
    bool isOpen(std::string const& id)
    {
        return page->evaluate("lumora.node(" + nlohmann::json(menuOf(id)).dump() + ").open") == true;
    }
    // The strict comparison means that an undefined property counts neither as open nor as closed.
    bool becomes(std::string const& id, bool open)
    {
        return page->waitFor(
            "lumora.node(" + nlohmann::json(menuOf(id)).dump() + ").open === " + (open ? "true" : "false"));
    }
    template <class F>
    auto onMain(F work)
    {
        return test::onMain(main, work);
    }
    // Reads the string through the main executor, as the test also clears it there.
    std::string chosen()
    {
        return onMain([&] { return *choices.chosen; });
    }
    bool chose(std::string const& title)
    {
        // Up to 200 tries 25 ms apart, so about five seconds at least before it gives up.
        for (int i = 0; i < 200; ++i) {
            if (chosen() == title)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    MenuChoices choices;
};

// An open menu's first item, the element that holds its text.
constexpr char const* kFirstItem = "[...lumora.node('details[open] > .menu-items').querySelectorAll('*')]"
                                   ".find(e => [...e.childNodes].some(n => n.nodeType === 3 && n.textContent.trim()))";

class PageMenuScheme : public PageMenu, public ::testing::WithParamInterface<ColorScheme> { };

TEST_P(PageMenuScheme, AnOpenMenuIsReadableAndShowsNoDisclosureMarker)
{
    show(GetParam());
    page->clickAt(summaryOf("file"));
    // The ink script searches only inside details[open], so with the menu still closed it would
    // find no item to measure.
    ASSERT_TRUE(becomes("file", true));
    EXPECT_GE(page->textInk(kFirstItem)["contrast"].get<double>(), 4.5);
    EXPECT_EQ(page->evaluate("getComputedStyle(lumora.node(" + nlohmann::json(summaryOf("file")).dump() + ")).display"),
        "block")
        << "a list item, which shows the browser's marker";
}

INSTANTIATE_TEST_SUITE_P(Schemes, PageMenuScheme, ::testing::Values(ColorScheme::dark, ColorScheme::light),
    [](auto const& info) { return info.param == ColorScheme::dark ? "dark" : "light"; });

TEST_F(PageMenu, AMenuClosesOnAChoiceOnEscapeAndOnAPressOutsideItAndOnlyOneIsOpen)
{
    show(ColorScheme::dark);
    struct Case {
        char const* name;
        std::function<void()> close;
        char const* chosen; // what the choice did, if one was made
        bool otherOpen; // the other menu is the open one now
    };
    Case const cases[] = {
        { "a choice", [&] { page->clickAt("button[data-id*='#item-Enregistrer']"); }, "Enregistrer", false },
        { "escape", [&] { page->pressKey("Escape", 27); }, "", false },
        { "a press outside", [&] { page->clickAt("[data-node*='#elsewhere']"); }, "", false },
        { "the other menu opened", [&] { page->clickAt(summaryOf("edit")); }, "", true },
    };
    // The cases share one page, so each must leave both menus closed for the next.
    for (auto const& c : cases) {
        // Without this, "Enregistrer" from the first case would still be there when the Escape
        // case expects an empty string.
        onMain([&] { choices.chosen->clear(); });
        page->clickAt(summaryOf("file"));
        ASSERT_TRUE(becomes("file", true)) << c.name;
        c.close();
        EXPECT_TRUE(becomes("file", false)) << c.name;
        EXPECT_EQ(isOpen("edit"), c.otherOpen) << c.name;
        // Settling comes before the read, so that an unwanted choice has time to show up.
        EXPECT_TRUE(page->settle()) << c.name;
        EXPECT_EQ(chosen(), c.chosen) << c.name;
        if (c.otherOpen) {
            page->pressKey("Escape", 27);
            ASSERT_TRUE(becomes("edit", false)) << c.name;
        }
    }
}

TEST_F(PageMenu, TheArrowsMoveThroughTheItemsAndReturnChoosesOne)
{
    show(ColorScheme::dark);
    // Focus instead of a click, so that the arrow key is what opens the menu.
    page->evaluate("lumora.node(" + nlohmann::json(summaryOf("file")).dump() + ").focus()");
    page->pressKey("ArrowDown", 40);
    ASSERT_TRUE(becomes("file", true));
    auto const focusedItem = std::string("document.activeElement.textContent");
    EXPECT_TRUE(page->waitFor(focusedItem + " === 'Ouvrir'"));
    page->pressKey("ArrowDown", 40);
    // From "Ouvrir", two presses pass "Enregistrer" and reach "Fermer", the last of the three.
    page->pressKey("ArrowDown", 40);
    EXPECT_TRUE(page->waitFor(focusedItem + " === 'Fermer'"));
    page->pressKey("ArrowDown", 40); // round to the first
    // Back from "Ouvrir" to "Fermer". Were there no wrapping, the press before would have stayed
    // on "Fermer" and this one would end on "Enregistrer".
    page->pressKey("ArrowUp", 38);
    EXPECT_TRUE(page->waitFor(focusedItem + " === 'Fermer'"));
    page->pressKey("ArrowUp", 38);
    EXPECT_TRUE(page->waitFor(focusedItem + " === 'Enregistrer'"));
    page->pressKey("Enter", 13);
    EXPECT_TRUE(chose("Enregistrer"));
    EXPECT_TRUE(becomes("file", false));
    EXPECT_TRUE(page->waitFor(
        "document.activeElement.matches(lumora.selector(" + nlohmann::json(summaryOf("file")).dump() + "))"))
        << "the focus goes back to the menu's title";
}

} // namespace
} // namespace lumora::ui
