#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ui/shell/Section.hpp"
#include "ui/shell/ServedMainWindow.hpp"

// The history tab of the served main window laid out by headless Chromium: its header and rows hold (nothing
// overlaps, nothing scrolls sideways) at the page areas where the workspace changes and on both sides of the width
// where the header stacks.

namespace lumora::test {
namespace {

class HistoryLayoutServed : public ServedMainWindow {
protected:
    void prepare() override
    {
        auto const now = clock.now();
        std::vector<Transcript> history;
        for (int i = 0; i < 12; ++i) {
            Transcript entry;
            entry.id = UUID::random();
            entry.date = now - std::chrono::hours(7 * i);
            entry.text = i == 0 ? std::string(600, 'a') + " fin"
                                : "Compte rendu de la réunion " + std::to_string(i) + " https://exemple.fr/page";
            entry.insertionResult = "pasted";
            entry.duration = 12;
            entry.provider = "localParakeet";
            entry.language = "fr";
            entry.isFlagged = i % 4 == 0;
            entry.targetApplication = i % 2 == 0
                ? FocusedApplication { "Messagerie d’entreprise au nom très long", "com.example.longmail" }
                : FocusedApplication { "Notes", "com.example.notes" };
            if (i == 3)
                entry.rawText = "compte rendu de la reunion trois";
            history.push_back(entry);
        }
        model->library().history = history;
        model->selectSection(Section::activity);
    }
    // The page area's width for a window `width` wide, laid out on the main executor.
    int areaWidth(int width, int height)
    {
        return onMain(executor, [&] {
            ui::ViewGraph probe(ui::View(ContentView {})
                                    .environmentObject(shared)
                                    .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&peers.defaults)));
            ui::Size const size { static_cast<double>(width), static_cast<double>(height) };
            probe.update(size);
            return static_cast<int>(ui::Inspector(probe, size).byId("page-activity").frame().width);
        });
    }
    // The widest window (within `from`..`to`) whose history header stacks; `from` - 1 when none does.
    int lastStackedWidth(int from, int to, int height)
    {
        return onMain(executor, [&] {
            ui::ViewGraph probe(ui::View(ContentView {})
                                    .environmentObject(shared)
                                    .environment(ui::env::userDefaults, static_cast<UserDefaults*>(&peers.defaults)));
            for (int width = to; width >= from; --width) {
                ui::Size const size { static_cast<double>(width), static_cast<double>(height) };
                probe.update(size);
                if (ui::Inspector(probe, size).exists([](ui::Node const& n) {
                        return n.id == "history-header-column" && n.frame.width > 0;
                    }))
                    return width;
            }
            return from - 1;
        });
    }
    // The page at that size, probed; null when it never showed the history.
    ui::testing::BrowserPage* probedAt(int width, int height, std::string const& name)
    {
        auto& page = open(width, height);
        if (!sized(width, height)
            || !page.waitFor("document.body.innerText.includes('Compte rendu de la réunion 1')")
            // The page opened on the fragment of the window's last size: the probe waits until it shows this one.
            || !page.settle()) {
            ADD_FAILURE() << name << ": the history never showed at its size";
            return nullptr;
        }
        page.screenshot(served.shot("history-" + name));
        EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << name;
        return &page;
    }
    void probeAt(int width, int height, std::string const& name)
    {
        probedAt(width, height, name);
        served.closeAll();
    }
};

TEST_F(HistoryLayoutServed, TheHeaderAndRowsHoldAtThePageAreaBounds)
{
    // Below 720 high the sidebar stays compact: the page area is the window less 69 points.
    int const height = 700;
    for (int area : { 819, 820, 1099, 1100 }) {
        ASSERT_EQ(areaWidth(area + 69, height), area);
        probeAt(area + 69, height, "area-" + std::to_string(area));
    }
}

TEST_F(HistoryLayoutServed, TheHeaderHoldsOnBothSidesOfTheWidthWhereItStacks)
{
    int const height = 700;
    auto const stacked = lastStackedWidth(700, 1400, height);
    ASSERT_LT(stacked, 1400) << "the header never stands in a row";
    if (stacked >= 700)
        probeAt(stacked, height, "header-stacked");
    probeAt(stacked + 1, height, "header-row");
}

// At the window sizes a person uses, the flagged filter keeps its word on one line and the application picker shows
// its choice whole ("Toutes les applications"), not cut to a few letters.
TEST_F(HistoryLayoutServed, TheFiltersKeepTheirWordsAndThePickerItsChoice)
{
    for (auto const& [width, height] : { std::pair { 1100, 720 }, std::pair { 1500, 720 } }) {
        auto const name = "filters-" + std::to_string(width) + "x" + std::to_string(height);
        auto* page = probedAt(width, height, name);
        ASSERT_NE(page, nullptr);
        // The choice's text beside the room the pop-up leaves it, past its padding and arrow.
        auto const room = page->evaluate(R"((() => {
            const picker = lumora.node("select)"
            + byId("history-application") + R"(");
            const s = getComputedStyle(picker);
            const measure = document.createElement("canvas").getContext("2d");
            measure.font = s.font;
            const text = measure.measureText(picker.options[picker.selectedIndex].text).width;
            return { text: Math.ceil(text), room: picker.clientWidth - parseFloat(s.paddingLeft)
                - parseFloat(s.paddingRight) - 16 };
        })())");
        EXPECT_GE(room["room"].get<double>(), room["text"].get<double>()) << name << " " << room.dump();
        served.closeAll();
    }
}

} // namespace
} // namespace lumora::test
