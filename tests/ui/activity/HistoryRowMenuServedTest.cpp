#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppearanceMode.hpp"
#include "ui/shell/Section.hpp"
#include "ui/shell/ServedMainWindow.hpp"

// A history row's "…" menu in the served main window, in each appearance: its deletion looks destructive, red and
// readable on the menu's list, where its other items keep the list's ink; the list is drawn whole, not faint as the
// row's actions are until the row is hovered.

namespace lumora::test {
namespace {

class HistoryRowMenuServed : public ServedMainWindow, public ::testing::WithParamInterface<AppearanceMode> {
protected:
    void prepare() override
    {
        std::vector<Transcript> history;
        for (int i = 0; i < 3; ++i) {
            Transcript entry;
            entry.id = UUID::random();
            entry.date = clock.now() - std::chrono::hours(i);
            entry.text = "Note dictée " + std::to_string(i);
            entry.insertionResult = "pasted";
            entry.targetApplication = FocusedApplication { "Notes", "com.example.notes" };
            history.push_back(entry);
        }
        model->library().history = history;
        model->appearanceMode = GetParam();
        model->selectSection(Section::activity);
    }
};

// The first row's menu, found by the deletion among its items.
constexpr char const* kRowMenu = "[...document.querySelectorAll('details.menu')].find(m => [...m.querySelectorAll("
                                 "'button')].some(b => b.textContent.trim() === 'Supprimer'))";

// The element of the open menu's list that holds `label`'s text.
std::string itemText(std::string const& label)
{
    return std::string("[...") + kRowMenu + ".querySelectorAll('.menu-items *')].find(e => [...e.childNodes].some(n => "
        + "n.nodeType === 3 && n.textContent.trim() === '" + label + "'))";
}

TEST_P(HistoryRowMenuServed, TheDeletionIsRedAndReadableOnTheMenu)
{
    auto& page = open(1100, 720);
    ASSERT_TRUE(page.waitFor(std::string(kRowMenu) + " !== undefined"));
    // Opened from the keyboard, the pointer elsewhere: the row is not hovered.
    page.evaluate(std::string(kRowMenu) + ".querySelector('summary').focus()");
    page.pressKey("ArrowDown", 40);
    ASSERT_TRUE(page.waitFor(std::string(kRowMenu) + ".open"));
    ASSERT_TRUE(page.settle());
    page.screenshot(served.shot(std::string("history-row-menu-") + std::string(rawValue(GetParam()))));

    auto const deletion = page.textInk(itemText("Supprimer"));
    auto const ink = deletion["ink"];
    EXPECT_TRUE(ink[0].get<int>() >= 180 && ink[1].get<int>() <= 100 && ink[2].get<int>() <= 100) << ink.dump();
    EXPECT_GE(deletion["contrast"].get<double>(), 4.5) << deletion.dump();

    auto const other = page.textInk(itemText("Ouvrir dans le brouillon"));
    EXPECT_NE(other["ink"], ink) << "every item drawn red";
    EXPECT_GE(other["contrast"].get<double>(), 4.5) << other.dump();
}

INSTANTIATE_TEST_SUITE_P(Appearances, HistoryRowMenuServed,
    ::testing::Values(AppearanceMode::dark, AppearanceMode::light),
    [](auto const& info) { return std::string(rawValue(info.param)); });

} // namespace
} // namespace lumora::test
