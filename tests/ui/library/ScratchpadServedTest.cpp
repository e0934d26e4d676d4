#include <gtest/gtest.h>

#include <vector>

#include "insertion/InsertionState.hpp"
#include "ui/pages/library/ScratchpadPage.hpp"
#include "ui/shell/Section.hpp"
#include "ui/shell/ServedMainWindow.hpp"

// The scratchpad page of the served main window in headless Chromium: real keys and clicks reach the notes on disk,
// the pasteboard and the floating panel.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

class ScratchpadServed : public ServedMainWindow {
protected:
    void showScratchpad()
    {
        onMain(executor, [&] { model->selectSection(Section::scratchpad); });
    }
    // On the main executor (inside `eventually`, or through `onMain`).
    ScratchpadNote selected()
    {
        auto const& library = model->library();
        auto const* note = ScratchpadPage::selectedNote(*library.scratchpadNotes, *library.selectedScratchpadNoteID);
        return note ? *note : ScratchpadNote {};
    }
    ScratchpadNote selectedNow()
    {
        return onMain(executor, [&] { return selected(); });
    }
    std::string shownTitle(ui::testing::BrowserPage& page)
    {
        return page.evaluate("lumora.node(\"input" + byId("scratchpad-title") + "\").value").get<std::string>();
    }
    // A person scrolls a control below the fold into view, then clicks it.
    static void scrollToAndClick(ui::testing::BrowserPage& page, std::string const& selector)
    {
        ASSERT_TRUE(page.waitFor("lumora.node(\"" + selector + "\") !== null")) << selector;
        page.evaluate("lumora.node(\"" + selector + "\").scrollIntoView({block: 'center'})");
        page.clickAt(selector);
    }
};

TEST_F(ScratchpadServed, ANoteIsWrittenVersionedRestoredCopiedAndFloated)
{
    showScratchpad();
    auto& page = open(1180, 780);
    ASSERT_TRUE(page.waitFor("lumora.node('textarea') !== null"));
    ASSERT_TRUE(served.eventually([&] { return model->library().scratchpadNotes->size() == 1; }));
    auto const older = selectedNow().id;
    page.clickAt(byId("scratchpad-new"));
    ASSERT_TRUE(served.eventually([&] { return model->library().scratchpadNotes->size() == 2; }));

    // The title, key by key: a blank typed between words stays in the field while the trimmed title is stored.
    page.clickAt("input" + byId("scratchpad-title"));
    page.chord("a", "KeyA", 65, 2, "selectAll");
    page.pressKey("Backspace", 8);
    ASSERT_TRUE(served.eventually([&] { return selected().title == "Sans titre"; }));
    EXPECT_EQ(shownTitle(page), "") << "an emptied field stays empty while focused";
    std::string typed;
    for (std::string key : { "L", "i", "s", "t", "e", " ", "d", "u", " ", "j", "o", "u", "r" }) {
        page.type(key);
        typed += key;
        auto const trimmed = typed.back() == ' ' ? typed.substr(0, typed.size() - 1) : typed;
        ASSERT_TRUE(served.eventually([&] { return selected().title == trimmed; })) << typed;
        ASSERT_TRUE(page.waitFor("lumora.node(\"input" + byId("scratchpad-title") + "\").value === '" + typed + "'"))
            << typed;
    }

    // The text with accents and an emoji, one character at a time.
    page.clickAt("textarea");
    std::string text;
    for (std::string key : { "C", "a", "f", "é", " ", "c", "r", "è", "m", "e", " ", "\xF0\x9F\x91\x8D" }) {
        page.type(key);
        text += key;
        ASSERT_TRUE(served.eventually([&] { return *model->library().scratchpad == text; })) << text;
    }
    auto const saved = onMain(executor, [&] { return savedLibrary()["scratchpadNotes"][0]; });
    EXPECT_EQ(saved["title"], "Liste du jour");
    EXPECT_EQ(saved["text"], text);
    EXPECT_TRUE(page.waitFor("document.body.innerText.includes('12 caractères')"));

    // Two saves make one version; an edit, then restoring it.
    page.clickAt(byId("scratchpad-save-version"));
    ASSERT_TRUE(served.eventually([&] { return selected().versions.size() == 1; }));
    page.clickAt(byId("scratchpad-save-version"));
    ASSERT_TRUE(page.waitFor("lumora.nodes(\"button" + byId("restore-") + "\").length === 1"));
    EXPECT_EQ(selectedNow().versions.size(), 1u);
    page.clickAt("textarea");
    page.type("!");
    ASSERT_TRUE(served.eventually([&] { return *model->library().scratchpad == text + "!"; }));
    scrollToAndClick(page, "button" + byId("restore-"));
    ASSERT_TRUE(served.eventually([&] { return *model->library().scratchpad == text; }));
    EXPECT_EQ(selectedNow().versions.size(), 2u);
    EXPECT_TRUE(page.waitFor("lumora.nodes(\"button" + byId("restore-") + "\").length === 2"));

    scrollToAndClick(page, byId("scratchpad-copy"));
    ASSERT_TRUE(served.eventually([&] { return pasteboard.string() == std::optional<std::string>(text); }));

    // The older note from the picker, by keyboard.
    page.evaluate("lumora.node(\"select" + byId("scratchpad-picker") + "\").focus()");
    page.pressKey("ArrowDown", 40);
    ASSERT_TRUE(served.eventually([&] { return selected().id == older; }));

    scrollToAndClick(page, byId("scratchpad-floating"));
    ASSERT_TRUE(served.eventually([&] { return scratchpadPanel.panel() && scratchpadPanel.panel()->isOrderedIn(); }));
    page.screenshot(served.shot("scratchpad-used"));
}

// The widest window (within `from`..`to`) whose page lays `id` out as a column; `from` - 1 when none does.
int lastColumnWidth(ui::ViewGraph& graph, std::string const& id, int from, int to)
{
    for (int width = to; width >= from; --width) {
        graph.update({ static_cast<double>(width), 780 });
        ui::Inspector ui(graph, { static_cast<double>(width), 780 });
        if (ui.exists([&](ui::Node const& n) { return n.id == id + "-column"; }))
            return width;
    }
    return from - 1;
}

TEST_F(ScratchpadServed, TheToolbarAndActionLineHoldOnBothSidesOfTheirWidths)
{
    showScratchpad();
    onMain(executor, [&] {
        model->library().reconcileScratchpadNotes();
        model->library().setScratchpadText("Un texte pour que les actions soient actives.");
    });
    for (std::string id : { "scratchpad-toolbar", "scratchpad-actions" }) {
        auto const column = onMain(executor, [&] {
            ui::ViewGraph probe(ui::View(ContentView {})
                                    .environmentObject(shared)
                                    .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&peers.defaults)));
            return lastColumnWidth(probe, id, 700, 1600);
        });
        ASSERT_LT(column, 1600) << id << " never stands in a row";
        // An arrangement that only a window narrower than the smallest one would take is not probed.
        std::vector<int> widths { column + 1 };
        if (column >= 700)
            widths.insert(widths.begin(), column);
        for (int width : widths) {
            auto& page = open(width, 780);
            ASSERT_TRUE(sized(width, 780)) << id << width;
            ASSERT_TRUE(page.waitFor("lumora.node('textarea') !== null")) << id << width;
            auto const arrangement = width <= column ? "-column" : "-row";
            EXPECT_TRUE(served.eventually([&] {
                return inspect().exists([&](ui::Node const& n) { return n.id == id + arrangement; });
            })) << id
                << width;
            // The page opened on the fragment of the window's last size: the probe waits until it shows this one.
            ASSERT_TRUE(page.settle()) << id << width;
            page.screenshot(served.shot(id + "-" + std::to_string(width)));
            EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << id << " at " << width;
            served.closeAll();
        }
    }
}

} // namespace
} // namespace lumora::test
