#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "ServedView.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/detail/LazyColumn.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"

// A long list builds only the rows near what the person sees, and every row can still be reached by scrolling.

namespace lumora::ui {
namespace {

constexpr std::size_t kRows = 10000;

std::string rowName(std::size_t i) { return "Ligne " + std::to_string(i); }

// Rows of 30 points, every hundredth one 300 points tall, in a scroll area under a header.
View longList(std::size_t count = kRows, std::function<std::string(std::size_t)> idOf = nullptr)
{
    if (!idOf)
        idOf = [](std::size_t i) { return "row-" + std::to_string(i); };
    auto build = [](std::size_t i) { return text(rowName(i)).frame(std::nullopt, i % 100 == 99 ? 300 : 30); };
    return column({ text("En-tête").frame(std::nullopt, 50),
                      scroll(lazyColumn(count, idOf, build, HAlign::leading, 0)).id("list") },
        HAlign::leading, 0);
}

std::size_t builtRows(Inspector& ui)
{
    return ui.all([](Node const& n) { return n.kind == NodeKind::text && n.plainText().rfind("Ligne ", 0) == 0; })
        .size();
}

TEST(LazyColumn, BuildsTheVisibleRowsAndAScreenEachWay)
{
    ViewGraph graph { longList() };
    Inspector ui(graph, { 400, 350 }); // a scroll area of 300 points: ten rows in view
    ui.root();
    EXPECT_TRUE(ui.hasText(rowName(0)));
    EXPECT_TRUE(ui.hasText(rowName(19))); // the screen below
    EXPECT_FALSE(ui.hasText(rowName(25)));
    EXPECT_LE(builtRows(ui), 21U);

    // The rows after stand as one spacer as tall as they would be.
    auto const& column = ui.byId("list").node().children.at(0);
    ASSERT_TRUE(column->lazy.has_value());
    EXPECT_EQ(column->lazy->count, kRows);
    EXPECT_NEAR(column->frame.height, kRows * 30.0, 1);
}

// A list shown again where it was, after renders without it (another section shown between), builds the rows that
// show from the heights it measured, in one render: not a guess at them built, laid out, then chosen again.
TEST(LazyColumn, AListShownAgainBuildsTheRowsThatShowInOneRender)
{
    ViewGraph graph { longList() };
    Inspector ui(graph, { 400, 350 });
    EXPECT_TRUE(ui.hasText(rowName(19)));
    graph.setRoot(text("ailleurs"));
    EXPECT_EQ(builtRows(ui), 0U);
    auto const renders = graph.renderCount();
    graph.setRoot(longList());
    EXPECT_TRUE(ui.hasText(rowName(0)));
    EXPECT_TRUE(ui.hasText(rowName(19)));
    EXPECT_LE(builtRows(ui), 21U);
    EXPECT_EQ(graph.renderCount(), renders + 1);
}

TEST(LazyColumn, ScrollingBuildsTheRowsThatComeIntoView)
{
    ViewGraph graph { longList() };
    Inspector ui(graph, { 400, 350 });
    ui.root();
    auto const rendersBefore = graph.renderCount();

    ui.byId("list").scrollTo({ 0, 60 }); // two rows: the built ones still reach far enough
    ui.root();
    EXPECT_EQ(graph.renderCount(), rendersBefore);
    EXPECT_NEAR(ui.byId("list").scrollOffset().y, 60, 0.01);

    ui.byId("list").scrollTo({ 0, 5000 * 30.0 });
    EXPECT_TRUE(ui.hasText(rowName(5000)));
    EXPECT_FALSE(ui.hasText(rowName(0)));
    EXPECT_LE(builtRows(ui), 31U);
    // The row sits where the person scrolled to, within the scroll area's bounds.
    auto const area = ui.byId("list").frame();
    auto const row = ui.byText(rowName(5000)).frame();
    EXPECT_GE(row.y, area.y - 30);
    EXPECT_LE(row.y, area.y + area.height);

    // The last row is reachable, and a scroll past the end stops there.
    ui.byId("list").scrollTo({ 0, 1e9 });
    EXPECT_TRUE(ui.hasText(rowName(kRows - 1)));
}

// Rows scrolling into view come from the direction the list moves: more of them are built ahead than behind.
TEST(LazyColumn, ScrollingBuildsFurtherAheadThanBehind)
{
    ViewGraph graph { longList() };
    Inspector ui(graph, { 400, 350 });
    ui.root();
    // The built rows wholly above and wholly below the visible part of the column.
    auto aroundView = [&] {
        auto const& column = ui.byId("list").node().children.at(0);
        auto const& built = *column->lazy;
        auto const& state = *built.state;
        std::pair<std::size_t, std::size_t> counts { 0, 0 };
        for (std::size_t i = built.first; i < built.end; ++i) {
            counts.first += state.offsets[i + 1] <= state.visible->top;
            counts.second += state.offsets[i] >= state.visible->bottom;
        }
        return counts;
    };
    // Right after a long scroll the rows are chosen for where the list stands; a short one on takes the rows built
    // while it keeps a screen's worth ahead.
    struct Step {
        char const* name;
        double offset;
        bool down;
        std::size_t leastAhead, mostBehind;
    };
    for (auto const& step : { Step { "down", 5000 * 30.0, true, 14, 6 }, Step { "on down", 5010 * 30.0, true, 7, 20 },
             Step { "up", 4000 * 30.0, false, 14, 6 }, Step { "on up", 3990 * 30.0, false, 7, 20 } }) {
        ui.byId("list").scrollTo({ 0, step.offset });
        ui.root();
        auto const [above, below] = aroundView();
        auto const [ahead, behind] = step.down ? std::pair { below, above } : std::pair { above, below };
        EXPECT_GE(ahead, step.leastAhead) << step.name;
        EXPECT_LE(behind, step.mostBehind) << step.name;
    }
}

TEST(LazyColumn, MeasuredRowsKeepTheirHeightInTheSpacers)
{
    ViewGraph graph { longList() };
    Inspector ui(graph, { 400, 350 });
    ui.root();
    // Down past row 99 (300 points tall) and far on: the spacer before counts it at its height.
    ui.byId("list").scrollTo({ 0, 99 * 30.0 });
    EXPECT_TRUE(ui.hasText(rowName(99)));
    ui.byId("list").scrollTo({ 0, 3000 * 30.0 });
    auto const& column = *ui.byId("list").node().children.at(0);
    ASSERT_GT(column.lazy->first, 100U);
    auto const& before = *column.children.at(0);
    EXPECT_EQ(before.id, "lazy.before");
    // Rows before it were measured at 30 points, but row 99 at 300; the rest count the average.
    EXPECT_GT(before.frame.height, column.lazy->first * 30.0 + 200);
}

TEST(LazyColumn, RowsKeepTheirStateByIdentity)
{
    struct Counter {
        State<int> presses { 0 };
        std::string name;
        View body() const
        {
            auto self = *this;
            return button(name + " " + std::to_string(*presses), [self] { self.presses.set(*self.presses + 1); });
        }
    };
    auto offset = std::make_shared<std::size_t>(0);
    auto list = [offset] {
        return scroll(lazyColumn(
            50, [offset](std::size_t i) { return "item-" + std::to_string(i + *offset); },
            [offset](std::size_t i) { return Counter { .name = "item " + std::to_string(i + *offset) }; }));
    };
    ViewGraph graph { list() };
    Inspector ui(graph, { 300, 300 });
    ui.byText("item 3 0").press();
    EXPECT_TRUE(ui.hasText("item 3 1"));
    *offset = 2; // two rows gone from the top: item 3 moves up and keeps its count
    graph.setRoot(list());
    EXPECT_TRUE(ui.hasText("item 3 1"));
}

TEST(LazyColumn, OutsideAScrollAreaTheWindowIsTheVisiblePart)
{
    ViewGraph graph { lazyColumn(
        1000, [](std::size_t i) { return std::to_string(i); },
        [](std::size_t i) { return text(rowName(i)).frame(std::nullopt, 30); }, HAlign::leading, 0) };
    Inspector ui(graph, { 300, 300 });
    // The over-tall column is centred on the window: the rows built are those in it, and a screen each way.
    auto const rows = ui.all([](Node const& n) { return n.kind == NodeKind::text; });
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(rows.size(), 31U);
    for (auto const& row : rows) {
        EXPECT_GE(row.frame().y, -330) << row.text();
        EXPECT_LE(row.frame().y, 600) << row.text();
    }
}

TEST(LazyColumn, EmptyAndShrinkingListsBuildNothingStale)
{
    auto count = std::make_shared<std::size_t>(kRows);
    auto list = [count] {
        return scroll(lazyColumn(
                          *count, [](std::size_t i) { return std::to_string(i); },
                          [](std::size_t i) { return text(rowName(i)).frame(std::nullopt, 30); }, HAlign::leading, 0))
            .id("list");
    };
    ViewGraph graph { list() };
    Inspector ui(graph, { 300, 300 });
    ui.byId("list").scrollTo({ 0, 9000 * 30.0 });
    EXPECT_TRUE(ui.hasText(rowName(9000)));
    *count = 3; // the list shrinks while scrolled far down: the offset clamps and the rows show
    graph.setRoot(list());
    EXPECT_TRUE(ui.hasText(rowName(2)));
    *count = 0;
    graph.setRoot(list());
    EXPECT_EQ(builtRows(ui), 0U);
}

// Rows that can tell where an id is lay out as rows asked one by one, yet only the rows built are asked their ids: a
// list turned upside down puts each measured height where its row went.
TEST(LazyColumn, RowsFoundByTheirIdsLayOutAsRowsAskedOneByOne)
{
    struct Rows {
        bool reversed = false;
        std::optional<std::size_t> first; // an item moved to the top of the list in order
        std::size_t asked = 0;
        std::size_t item(std::size_t i) const
        {
            if (first)
                return i == 0 ? *first : i <= *first ? i - 1 : i;
            return reversed ? kRows - 1 - i : i;
        }
        std::size_t place(std::size_t item) const
        {
            if (first)
                return item == *first ? 0 : item < *first ? item + 1 : item;
            return reversed ? kRows - 1 - item : item;
        }
    };
    auto view = [](std::shared_ptr<Rows> const& rows, bool byId) {
        auto idOf = [rows](std::size_t i) {
            ++rows->asked;
            return "row-" + std::to_string(rows->item(i));
        };
        auto indexOf = [rows](std::string const& id) -> std::optional<std::size_t> {
            return rows->place(std::stoul(id.substr(4)));
        };
        auto build = [rows](std::size_t i) {
            return text(rowName(rows->item(i))).frame(std::nullopt, rows->item(i) % 7 == 3 ? 90 : 30);
        };
        return scroll(byId ? lazyColumn(kRows, idOf, indexOf, build, HAlign::leading, 0)
                           : lazyColumn(kRows, idOf, build, HAlign::leading, 0))
            .id("list");
    };
    auto const asked = std::make_shared<Rows>(), found = std::make_shared<Rows>();
    ViewGraph askedGraph { view(asked, false) }, foundGraph { view(found, true) };
    Inspector askedUi(askedGraph, { 300, 300 }), foundUi(foundGraph, { 300, 300 });
    auto offsets = [](Inspector& ui) { return ui.byId("list").node().children.at(0)->lazy->state->offsets; };
    EXPECT_EQ(offsets(foundUi), offsets(askedUi));
    EXPECT_LT(found->asked, 100U) << "only the rows built";

    asked->reversed = found->reversed = true;
    found->asked = 0;
    askedGraph.setRoot(view(asked, false));
    foundGraph.setRoot(view(found, true));
    EXPECT_EQ(offsets(foundUi), offsets(askedUi));
    EXPECT_LT(found->asked, 100U) << "only the rows built";
    EXPECT_TRUE(foundUi.hasText(rowName(kRows - 1)));
    EXPECT_NEAR(offsets(foundUi)[kRows - 3] - offsets(foundUi)[kRows - 4], 90, 0.01) << "item 3 keeps its height";

    // One item moved to the top, then the same rows described again: the places follow the move, then stay.
    asked->reversed = found->reversed = false;
    asked->first = found->first = 3;
    for (int round = 0; round < 2; ++round) {
        found->asked = 0;
        askedGraph.setRoot(view(asked, false));
        foundGraph.setRoot(view(found, true));
        EXPECT_EQ(offsets(foundUi), offsets(askedUi)) << "round " << round;
        EXPECT_LT(found->asked, 100U) << "only the rows built";
        EXPECT_NEAR(offsets(foundUi)[1] - offsets(foundUi)[0], 90, 0.01) << "item 3 keeps its height at the top";
    }
}

// Whether the page shows a built row inside its scroll area.
constexpr char const* kRowsInView = "(() => { const a = lumora.node('[data-scroll]').getBoundingClientRect();"
                                    " return [...lumora.nodes('[data-scroll] span, [data-scroll] div')]"
                                    ".some(e => e.children.length === 0 && e.textContent.startsWith('Ligne ') && (r =>"
                                    " r.bottom > a.top && r.top < a.bottom)(e.getBoundingClientRect())); })()";

void wheelOver(testing::BrowserPage& page, int deltaY)
{
    page.browser().call("Input.dispatchMouseEvent",
        { { "type", "mouseWheel" }, { "x", 200 }, { "y", 250 }, { "deltaX", 0 }, { "deltaY", deltaY } },
        page.session());
}

// A long list served and shown in the browser, its first row in view.
class LazyColumnPage : public testing::ServedView {
protected:
    void show(View view, Size size)
    {
        ServedView::show(std::move(view), size);
        ASSERT_TRUE(page->waitFor("document.body.innerText.includes('Ligne 0')"));
    }
};

// In the browser: the wheel scrolls the page's scroll area, the page reports it, and the rows in view are built.
TEST_F(LazyColumnPage, WheelScrollingReachesTheLastRow)
{
    show(longList(2000), { 400, 350 });
    EXPECT_FALSE(page->evaluate("document.body.innerText.includes('Ligne 1500')").get<bool>());
    // Wheel turns over the list until its end shows; after each, the page shows built rows where it stands.
    bool reached = false;
    for (int turn = 0; turn < 200 && !reached; ++turn) {
        wheelOver(*page, 1500);
        ASSERT_TRUE(page->waitFor(kRowsInView)) << "turn " << turn;
        reached = page->evaluate("document.body.innerText.includes('Ligne 1999')").get<bool>();
    }
    EXPECT_TRUE(reached);
    auto const rows = test::onMain(main, [&] {
        Inspector ui(*graph, { 400, 350 });
        return builtRows(ui);
    });
    EXPECT_LE(rows, 40U);
}

// A list and another section, as a window's sidebar switches between them: the list shown again starts at its top.
struct ListOrOther {
    State<bool> elsewhere = false;

    View body() const
    {
        auto self = *this;
        return column(
            { button(*elsewhere ? "Liste" : "Ailleurs", [self] { self.elsewhere.set(!*self.elsewhere); }).id("switch"),
                *elsewhere ? text("Autre section").id("other") : longList(2000) },
            HAlign::leading, 0);
    }
};

// Scrolled back to the offset it had before the switch, the list builds the rows there.
TEST_F(LazyColumnPage, AListShownAgainBuildsTheRowsWhereItIsScrolledBackTo)
{
    show(ListOrOther {}, { 400, 400 });
    std::string const offset = "lumora.node('[data-scroll]').scrollTop";
    for (int round = 0; round < 2; ++round) {
        wheelOver(*page, 6000);
        ASSERT_TRUE(page->waitFor(offset + " > 5000")) << "round " << round;
        EXPECT_TRUE(page->waitFor(kRowsInView)) << "round " << round;
        page->clickAt("button[data-id*='#switch']");
        ASSERT_TRUE(page->waitFor("document.body.innerText.includes('Autre section')")) << "round " << round;
        page->clickAt("button[data-id*='#switch']");
        ASSERT_TRUE(page->waitFor("document.body.innerText.includes('Ligne 0')")) << "round " << round;
        ASSERT_TRUE(page->waitFor(offset + " === 0")) << "round " << round;
    }
}

} // namespace
} // namespace lumora::ui
