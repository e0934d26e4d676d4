/*
 * Changes a model behind a served view tree and checks in a browser what was sent, what the page
 * then shows and which elements survived. A change runs on the main executor, the page fetches
 * what is new since its version, and a wrapper around its fetch records each such answer. The
 * records are cleared before a change, so reading them afterwards covers that change alone. The
 * DOM is then compared with a freshly fetched fragment, and elements stored on window beforehand
 * are compared by identity.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChromiumPipe.hpp"
#include "platform/ui/Layout.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "support/OnMain.hpp"
#include "support/TemporaryFolder.hpp"

// A served page taking patches that keep the children it already shows, in headless Chromium.

namespace lumora::ui {
namespace {

class KeptRowsModel : public Observable {
public:
    Published<std::vector<std::string>> titles { *this, {} };
    Published<int> starred { *this, 0 };
    Published<bool> settings { *this, false };
    Published<bool> notice { *this, false };
    Published<int> columns { *this, 0 }; // the list's rows dealt to columns; none: one plain column
    Published<std::string> draft { *this, "" };
};

// Rows dealt to the columns in turn, drawn by the page as masonry columns: a change of count moves rows from one
// column's element to another's.
class DealtColumns : public Layout {
public:
    // The count divides and takes remainders below, so it must be above zero; KeptRowsRoot builds
    // this layout only when its column count is positive.
    explicit DealtColumns(int columns)
        : columns_(columns)
    {
    }
    Size sizeThatFits(Proposal const&, LayoutSubviews children) const override
    {
        // Rounds up so that a partly filled last line counts: 40 rows in 3 columns give (40 + 2) /
        // 3 = 14 lines. The width drops the gutter after the last column, here 3 * 310 - 10 = 920.
        auto const lines = (static_cast<int>(children.size()) + columns_ - 1) / columns_;
        return { columns_ * kPitch - kGutter, lines * kLine };
    }
    std::vector<Placement> placeChildren(Rect const& bounds, Proposal const&, LayoutSubviews children) const override
    {
        std::vector<Placement> placed;
        for (int i = 0; i < static_cast<int>(children.size()); ++i)
            placed.push_back({ { bounds.x + (i % columns_) * kPitch, bounds.y + (i / columns_) * kLine },
                { kPitch - kGutter, std::nullopt } });
        return placed;
    }
    std::optional<MasonryColumns> masonryColumns() const override
    {
        // Width and gutter have to agree with the pitch used in placeChildren: 310 - 10 leaves 300
        // for a column.
        return MasonryColumns { columns_, kPitch - kGutter, kGutter, 2 };
    }

private:
    static constexpr double kPitch = 310, kGutter = 10, kLine = 30;
    int columns_;
};

struct KeptRow {
    std::string title;
    bool operator==(KeptRow const&) const = default;
    View body() const
    {
        // The identifier comes from the title's first word: "r7 Transcription 7" gives "row-r7",
        // the element id the tests look up. A title without a space would be used whole, as find
        // then gives npos.
        return row({ text(title), spacer(), button("Étoile", [] {}) })
            .padding(4)
            .accessibilityIdentifier("row-" + title.substr(0, title.find(' ')));
    }
};

// A sidebar beside a page that switches, as the main window's workspace.
struct KeptRowsRoot {
    std::shared_ptr<KeptRowsModel> model;
    State<std::string> note = std::string();

    View body() const
    {
        // Built before the branch on settings and given the same id in both pages, so it can be
        // recognised as the same child when the page beside it switches.
        View sidebar = column({ text("Accueil"), text("Historique"), text("Dictionnaire") })
                           .accessibilityIdentifier("sidebar")
                           .id("sidebar");
        if (model->settings.get())
            return row({ sidebar, column({ text("Réglages"), text("Langue") }).id("settings") });
        std::vector<View> rows;
        // The id is the first word alone, so a row keeps its identity when the rest of its title
        // changes. First words must therefore be distinct within the list.
        for (auto const& title : model->titles.get())
            rows.push_back(View(KeptRow { title }).id(title.substr(0, title.find(' '))));
        std::vector<View> page;
        // When shown, the notice takes the first place and pushes the field, the editor and the
        // list down by one, so those are told apart by their ids and not by position.
        if (model->notice.get())
            page.push_back(text("Une nouvelle version est prête").id("notice"));
        page.push_back(textField("Note", note.binding()).id("note"));
        // The setter holds its own shared pointer, so it does not depend on this view still
        // existing when text arrives. The getter returns the draft as it was when the body was
        // built, while the setter writes to the live model.
        auto const m = model;
        page.push_back(textEditor(
            Binding<std::string>([draft = model->draft.get()] { return draft; },
                [m](std::string v) {
                    m->draft.set(v);
                })).id("draft"));
        // Zero takes the plain column branch and never reaches the divisions in DealtColumns. The
        // starred count appears only in the list's label, so changing it alters the list but none
        // of its rows.
        auto const columns = model->columns.get();
        page.push_back(scroll(columns > 0 ? customLayout(std::make_shared<DealtColumns>(columns), std::move(rows))
                                          : column(std::move(rows), HAlign::leading, 2))
                           .accessibilityLabel(std::to_string(model->starred.get()) + " favoris")
                           .accessibilityIdentifier("list")
                           .id("list"));
        return row({ sidebar, column(std::move(page)).id("home") });
    }
};

// Gives "r0 Transcription 0" to "r39 Transcription 39". No title is contained in another, since
// the space after the first word tells r1 from r11, so a plain search of a patch counts rows
// correctly.
std::vector<std::string> keptRowTitles()
{
    std::vector<std::string> titles;
    for (int i = 0; i < 40; ++i)
        titles.push_back("r" + std::to_string(i) + " Transcription " + std::to_string(i));
    return titles;
}

// Members are declared in the order they depend on each other: the executor takes the clock, the
// graph takes the model, and the server takes executor and clock. Destruction runs in reverse, so
// the browser page goes before the profile folder it uses.
class KeptRowsPage : public ::testing::Test {
protected:
    ManualClock clock;
    MainExecutor main { clock };
    std::shared_ptr<KeptRowsModel> model = std::make_shared<KeptRowsModel>();
    ViewGraph graph { KeptRowsRoot { model } };
    PageServer server { main, clock };
    test::TemporaryFolder profile;
    std::unique_ptr<testing::BrowserPage> page;

    void SetUp() override
    {
        // Skipping keeps the test body from running, but TearDown still runs, with page null and
        // neither the server nor the executor started.
        auto chromium = testing::findChromium();
        if (!chromium)
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        // Set directly because the executor is not started yet; once it is, the tests reach the
        // model through test::onMain.
        model->titles.set(keptRowTitles());
        server.addSurface("main", "Orvalin", graph, { 700, 600 });
        server.start();
        main.start();
        page = std::make_unique<testing::BrowserPage>(*chromium, profile.path().string(),
            "http://127.0.0.1:" + std::to_string(server.port()) + "/surface?surface=main&token=" + server.token());
        // The page must be loaded before fetch is wrapped, since a navigation would bring a new
        // window without the wrapper. A response body can be read only once, so the wrapper reads
        // a clone and leaves the original to the page.
        ASSERT_TRUE(page->ready());
        // The answers to the page's requests for changes since its version, and its requests for the whole page
        // when a patch could not apply.
        page->evaluate(R"(window.patches = []; window.wholes = 0; const plain = window.fetch;
            window.fetch = async (...args) => {
            const r = await plain(...args);
            if (String(args[0]).includes('&page=') && !String(args[0]).includes('since=')) window.wholes++;
            if (String(args[0]).includes('since='))
                window.patches.push({patch: r.headers.get('X-Patch'), body: await r.clone().text()});
            return r; })");
    }
    void TearDown() override
    {
        // The browser is closed first, so it is not left asking a server that has stopped.
        page.reset();
        server.stop();
        main.stop();
    }

    // The records are cleared before the model is touched, or the answer to this very change could
    // be wiped. The assertion is fatal only to this helper: a page that fails to settle marks the
    // test failed, but the caller goes on.
    void change(std::function<void(KeptRowsModel&)> const& make)
    {
        page->evaluate("window.patches = []; window.wholes = 0");
        test::onMain(main, [&] { make(*model); });
        ASSERT_TRUE(page->settle());
    }
    // Whether the page's tree is the one a whole fragment fetched now gives, attributes in any order.
    bool showsAWholeRender()
    {
        // Both trees are written out as text with sorted attributes, so attribute order does not
        // matter; comment nodes count as empty. The box is given the id root because the outer
        // element is compared too, and it stays detached, so getElementById still finds the live
        // one. Only attributes and children are compared: text typed in a field is a property and
        // goes unseen.
        return page->evaluate(R"((async () => {
            const canon = n => n.nodeType === 3 ? n.data : n.nodeType !== 1 ? '' : '<' + n.tagName + ' '
                + [...n.attributes].map(a => a.name + '=' + a.value).sort().join(' ') + '>'
                + [...n.childNodes].map(canon).join('') + '</>';
            const box = document.createElement('div');
            box.id = 'root';
            box.innerHTML = await (await fetch('/fragment' + q)).text();
            return canon(box) === canon(document.getElementById('root')); })())")
            == true;
    }
    // What the page was sent since the last change, all of it patches that applied.
    std::string sent()
    {
        // A page that fell back to fetching everything could look right in the end, so that
        // fallback is a failure in itself. An answer without the header is recorded as null and
        // fails the check below. With no answers the result is an empty string.
        EXPECT_EQ(page->evaluate("window.wholes"), 0) << "the page asked for the whole page";
        std::string all;
        for (auto const& answer : page->evaluate("window.patches")) {
            EXPECT_EQ(answer["patch"], "1") << answer.dump();
            all += answer["body"].get<std::string>();
        }
        return all;
    }
};

struct ListChange {
    char const* name;
    std::function<void(KeptRowsModel&)> make;
    std::vector<std::string> written; // the rows' titles the patches hold
};

std::vector<ListChange> const& listChanges()
{
    // The changes run in this order on one page and the model is not reset, so each starts from
    // the list the one before left. None of them touches r7, whose element the test follows
    // throughout.
    static std::vector<ListChange> const changes {
        { "row_inserted_at_the_top",
            [](KeptRowsModel& m) {
                auto t = m.titles.get();
                t.insert(t.begin(), "n1 Transcription nouvelle");
                m.titles.set(t);
            },
            { "n1 Transcription nouvelle" } },
        { "row_removed",
            [](KeptRowsModel& m) {
                auto t = m.titles.get();
                // With n1 now at the top, index 3 holds r2, which is the row removed.
                t.erase(t.begin() + 3);
                m.titles.set(t);
            },
            {} },
        { "row_moved_to_the_top",
            [](KeptRowsModel& m) {
                auto t = m.titles.get();
                // Brings the single element at index 20 to the front and shifts the twenty before
                // it down by one. After the insertion and the removal, that element is r20.
                std::rotate(t.begin(), t.begin() + 20, t.begin() + 21);
                m.titles.set(t);
            },
            {} },
        { "attribute_of_the_list", [](KeptRowsModel& m) { m.starred.set(3); }, {} },
        { "notice_above_the_field", [](KeptRowsModel& m) { m.notice.set(true); }, { "Une nouvelle version" } },
        { "row_changed_while_another_goes",
            [](KeptRowsModel& m) {
                auto t = m.titles.get();
                // The first word stays r5, so this is new content under an unchanged id, while
                // pop_back drops r39 in the same update.
                std::replace(
                    t.begin(), t.end(), std::string("r5 Transcription 5"), std::string("r5 Transcription revue"));
                t.pop_back();
                m.titles.set(t);
            },
            { "r5 Transcription revue" } },
    };
    return changes;
}

// Each change of a list is sent as the list's own markup with the rows the page has kept in place: the page ends as
// a whole render would, keeps the row elements it had, and the field being edited keeps its focus and caret.
TEST_F(KeptRowsPage, ListChangesKeepTheRowsAndTheCaretAndEndAsAWholeRender)
{
    page->evaluate("document.querySelector('input[placeholder=\"Note\"]').focus()");
    page->type("abcd");
    ASSERT_TRUE(page->settle());
    // Typing leaves the caret at 4, so placing it at 2 lets a field that was replaced or refilled
    // be told from one left alone.
    page->evaluate("document.activeElement.setSelectionRange(2, 2)");
    page->evaluate("window.field = document.activeElement; window.row7 = document.getElementById('row-r7')");
    // Without this check a missing row would pass below, since null === null holds.
    ASSERT_EQ(page->evaluate("window.row7 !== null"), true);
    auto const titles = keptRowTitles();

    for (auto const& c : listChanges()) {
        SCOPED_TRACE(c.name);
        change(c.make);
        auto const body = sent();
        // An empty answer would pass the search for resent rows without proving anything.
        EXPECT_FALSE(body.empty());
        for (auto const& title : c.written)
            EXPECT_NE(body.find(title), std::string::npos) << body;
        // Counts against the forty original titles, so the inserted row and the reworded r5, which
        // have to be sent, are not counted.
        auto const rows = std::count_if(titles.begin(), titles.end(),
            [&](std::string const& title) { return body.find(title) != std::string::npos; });
        EXPECT_EQ(rows, 0) << "rows the page had were sent again: " << body.substr(0, 600);
        EXPECT_TRUE(showsAWholeRender());
        EXPECT_EQ(page->evaluate("window.row7 === document.getElementById('row-r7')"), true);
        EXPECT_EQ(page->evaluate("document.activeElement === window.field"), true);
        EXPECT_EQ(page->evaluate("[window.field.selectionStart, window.field.selectionEnd, window.field.value]"),
            nlohmann::json::parse(R"([2, 2, "abcd"])"));
    }
}

// Text typed in an editor is not sent back to the page that typed it, which shows it already; another tab gets it,
// and a text the model changes reaches both. Each page ends as a whole render, and the typing one keeps its caret.
TEST_F(KeptRowsPage, TypedTextIsNotSentBackWhileTheModelsTextIs)
{
    // A second tab on the same surface. Its fetch is not wrapped, so sent() reports only what the
    // first page received.
    testing::BrowserPage other(
        *page, "http://127.0.0.1:" + std::to_string(server.port()) + "/surface?surface=main&token=" + server.token());
    ASSERT_TRUE(other.ready());
    constexpr char const* kEditor = "document.querySelector('textarea')";
    page->evaluate(std::string(kEditor) + ".focus()");
    page->evaluate("window.patches = []; window.wholes = 0");
    page->type("Brouillon d’été");
    ASSERT_TRUE(page->settle());
    EXPECT_EQ(test::onMain(main, [&] { return model->draft.get(); }), "Brouillon d’été");
    auto const typed = sent();
    EXPECT_EQ(typed.find("Brouillon"), std::string::npos) << "the typed text came back: " << typed;
    EXPECT_TRUE(showsAWholeRender());
    // Settling the first page says nothing about this one, which fetches the change by itself, so
    // it is waited for separately.
    ASSERT_TRUE(other.waitFor(std::string(kEditor) + ".value === 'Brouillon d’été'"));
    ASSERT_TRUE(other.settle());
    // The value is what the editor shows and textContent is what its markup holds; the two can
    // differ in a textarea, so both are checked.
    EXPECT_EQ(other.evaluate(std::string(kEditor) + ".textContent"), "Brouillon d’été");

    page->evaluate(std::string(kEditor) + ".setSelectionRange(3, 3)");
    // "Premier " adds eight characters in front, so a caret at 3, just after "Bro", has to end at
    // 11 to stay at the same place in the text.
    change([](KeptRowsModel& m) { m.draft.set("Premier " + m.draft.get()); });
    EXPECT_NE(sent().find("Premier Brouillon"), std::string::npos);
    EXPECT_TRUE(showsAWholeRender());
    EXPECT_EQ(page->evaluate("[document.activeElement.value, document.activeElement.selectionStart]"),
        nlohmann::json::parse(R"(["Premier Brouillon d’été", 11])"));
    ASSERT_TRUE(other.waitFor(std::string(kEditor) + ".value === 'Premier Brouillon d’été'"));
}

// Rows going to another column are moved there, not sent again, and the rows that stay keep their elements.
TEST_F(KeptRowsPage, RowsMovingBetweenColumnsAreKept)
{
    // Goes from the plain column to a dealt one first and takes the row elements only afterwards,
    // so the loop measures moves between dealt columns alone.
    change([](KeptRowsModel& m) { m.columns.set(1); });
    page->evaluate("window.row7 = document.getElementById('row-r7'); window.row8 = document.getElementById('row-r8')");
    auto const titles = keptRowTitles();
    // The two rows take turns in moving: from 1 to 2 columns r7 goes to column 1 and r8 stays in
    // column 0; from 2 to 3 r7 stays and r8 goes to column 2; back at 1 both return to column 0.
    for (int const columns : { 2, 3, 1 }) {
        SCOPED_TRACE(columns);
        change([&](KeptRowsModel& m) { m.columns.set(columns); });
        auto const body = sent();
        auto const rows = std::count_if(titles.begin(), titles.end(),
            [&](std::string const& title) { return body.find(title) != std::string::npos; });
        EXPECT_EQ(rows, 0) << "rows the page had were sent again: " << body.substr(0, 600);
        EXPECT_TRUE(showsAWholeRender());
        EXPECT_EQ(page->evaluate("window.row7 === document.getElementById('row-r7')"), true);
        EXPECT_EQ(page->evaluate("window.row8 === document.getElementById('row-r8')"), true);
    }
}

// A switch of page beside the sidebar sends the new page, not the sidebar.
TEST_F(KeptRowsPage, APageSwitchKeepsTheSidebar)
{
    page->evaluate("window.sidebar = document.getElementById('sidebar')");
    change([](KeptRowsModel& m) { m.settings.set(true); });
    auto const body = sent();
    EXPECT_NE(body.find("Réglages"), std::string::npos) << body;
    // "Dictionnaire" occurs only in the sidebar, so finding it would mean the sidebar was sent
    // again.
    EXPECT_EQ(body.find("Dictionnaire"), std::string::npos) << body;
    EXPECT_TRUE(showsAWholeRender());
    EXPECT_EQ(page->evaluate("window.sidebar === document.getElementById('sidebar')"), true);

    // The way back builds the home page anew, and the sidebar must still be the element stored
    // before the first switch.
    change([](KeptRowsModel& m) { m.settings.set(false); });
    EXPECT_TRUE(showsAWholeRender());
    EXPECT_EQ(page->evaluate("window.sidebar === document.getElementById('sidebar')"), true);
}

} // namespace
} // namespace lumora::ui
