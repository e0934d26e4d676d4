#include <gtest/gtest.h>

#include <map>

#include "platform/ui/HtmlRenderer.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/TaskModifier.hpp"
#include "platform/ui/Views.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SleepFor.hpp"

namespace lumora::ui {
namespace {

struct Theme {
    std::string name;
    bool operator==(Theme const&) const = default;
};
inline EnvironmentKey<Theme> const themeKey { { "clair" } };
inline PreferenceKey<int> const totalKey { 0, [](int& acc, int const& next) { acc += next; } };

TEST(Environment, ValuesReachDescendantsAndTheNearestWriteWins)
{
    struct Reader {
        View body() const { return text(environment(themeKey).name); }
    };
    ViewGraph graph { column({ View(Reader {}).id("default"),
        column(
            { View(Reader {}).id("outer"), View(Reader {}).environment(themeKey, Theme { "contraste" }).id("inner") })
            .environment(themeKey, Theme { "sombre" }) }) };
    Inspector ui { graph };
    EXPECT_EQ(ui.byId("default").text(), "clair");
    EXPECT_EQ(ui.byId("outer").text(), "sombre");
    EXPECT_EQ(ui.byId("inner").text(), "contraste");
}

TEST(Environment, FacesReaderContentsAndLazyRowsReadItWhereTheyStand)
{
    auto theme = [] { return text(environment(themeKey).name); };
    ViewGraph graph { column(
        { button(text("Valider"), [] {}).buttonStyle([theme](View, ButtonAppearance) { return theme().id("face"); }),
            sizeReader([theme](Size) { return theme().id("reader"); }).frame(100, 20),
            lazyColumn(
                1, [](std::size_t) { return std::string("row"); },
                [theme](std::size_t) {
                    return theme().id("lazy");
                }) }).environment(themeKey, Theme { "sombre" }) };
    Inspector ui { graph, { 300, 300 } };
    EXPECT_EQ(ui.byId("face").text(), "sombre");
    EXPECT_EQ(ui.byId("reader").text(), "sombre");
    EXPECT_EQ(ui.byId("row").text(), "sombre");
}

TEST(Environment, ModelObjectIsFoundOrNamedMissing)
{
    struct Model {
        std::string name = "modèle";
    };
    struct Reader {
        View body() const { return text(environmentObject<Model>()->name); }
    };
    ViewGraph present { View(Reader {}).environmentObject(std::make_shared<Model>()) };
    EXPECT_EQ(Inspector(present).byText("modèle").kind(), NodeKind::text);

    ViewGraph missing { Reader {} };
    try {
        missing.update({ 100, 100 });
        FAIL();
    } catch (UiError const& e) {
        EXPECT_EQ(e.kind(), UiError::Kind::missingEnvironmentObject);
    }
}

TEST(Preferences, ValuesAreSummedUpTheTreeAndChangesReported)
{
    struct Tree {
        State<int> extra = 0;
        State<int> total = -1;
        View body() const
        {
            auto self = *this;
            return column(
                { text("a").preference(totalKey, 2),
                    row({ text("b").preference(totalKey, 3),
                        text("c").background(color(Color::white()).preference(totalKey, *extra)) }),
                    button("more", [self] { self.extra.set(10); }), text(std::to_string(*total)).id("total") })
                .onPreferenceChange<int>(totalKey, [self](int const& v) { self.total.set(v); });
        }
    };
    ViewGraph graph { Tree {} };
    Inspector ui { graph };
    EXPECT_EQ(ui.byId("total").text(), "5");
    ui.byText("more").press();
    EXPECT_EQ(ui.byId("total").text(), "15");
}

class Counts : public Observable {
public:
    Published<int> read { *this, 0 };
    Published<int> ignored { *this, 0 };
};

TEST(ObservableModel, OnlyAChangeOfAPropertyReadDuringRenderRerenders)
{
    Counts model;
    int modelWide = 0;
    auto connection = model.objectChanged().connect([&] { ++modelWide; });
    ViewGraph graph { text(std::to_string(model.read.get())) };
    Inspector ui { graph };
    // The root view was built before the graph existed: the read must happen inside a body to count.
    struct Reader {
        Counts* model;
        View body() const { return text(std::to_string(model->read.get())); }
    };
    graph.setRoot(Reader { &model });
    ui.root();
    auto renders = graph.renderCount();

    model.ignored.set(4);
    EXPECT_FALSE(graph.needsRender());
    model.read.set(7);
    EXPECT_TRUE(graph.needsRender());
    EXPECT_TRUE(ui.hasText("7"));
    EXPECT_EQ(graph.renderCount(), renders + 1);
    model.read.set(7); // same value: no change
    EXPECT_FALSE(graph.needsRender());
    EXPECT_EQ(modelWide, 2);
}

TEST(Lifecycle, AppearChangeAndDisappearFollowTheIdentity)
{
    struct Host {
        std::shared_ptr<std::vector<std::string>> log;
        State<bool> shown = true;
        State<int> value = 0;
        View body() const
        {
            auto self = *this;
            View child = text("enfant")
                             .onAppear([l = log] { l->push_back("appear"); })
                             .onDisappear([l = log] { l->push_back("disappear"); })
                             .onChange<int>(*value, [l = log](int const& a, int const& b) {
                                 l->push_back("change " + std::to_string(a) + "->" + std::to_string(b));
                             });
            return column({ *shown ? child : emptyView(), button("bump", [self] { self.value.set(*self.value + 1); }),
                button("hide", [self] { self.shown.set(false); }) });
        }
    };
    auto log = std::make_shared<std::vector<std::string>>();
    ViewGraph graph { Host { log } };
    Inspector ui { graph };
    ui.root();
    ui.byText("bump").press();
    ui.root();
    ui.byText("hide").press();
    ui.root();
    EXPECT_EQ(*log, (std::vector<std::string> { "appear", "change 0->1", "disappear" }));
}

// A coroutine keeps its parameters in its frame; a lambda's captures would die with the lambda.
Task<void> sleeper(MainExecutor* executor, std::shared_ptr<std::vector<std::string>> log, int k)
{
    try {
        co_await sleepFor(*executor, std::chrono::seconds(10));
        log->push_back("done " + std::to_string(k));
    } catch (CancelledError const&) {
        log->push_back("cancelled " + std::to_string(k));
    }
}

TEST(Lifecycle, TaskRestartsOnKeyChangeAndIsCancelledWithItsView)
{
    ManualClock clock;
    MainExecutor executor(clock);
    struct Host {
        MainExecutor* executor;
        std::shared_ptr<std::vector<std::string>> log;
        State<int> key = 1;
        State<bool> shown = true;
        View body() const
        {
            auto self = *this;
            auto work = [self, k = *key] { return sleeper(self.executor, self.log, k); };
            View watched = task(text("t"), *executor, *key, std::function<Task<void>()>(work));
            return column({ *shown ? watched : emptyView(), button("next", [self] { self.key.set(*self.key + 1); }),
                button("hide", [self] { self.shown.set(false); }) });
        }
    };
    auto log = std::make_shared<std::vector<std::string>>();
    ViewGraph graph { Host { &executor, log } };
    Inspector ui { graph };
    ui.root();
    executor.runUntilIdle();
    ui.byText("next").press();
    ui.root();
    executor.runUntilIdle();
    executor.advance(std::chrono::seconds(10));
    ui.byText("hide").press();
    ui.root();
    executor.runUntilIdle();
    EXPECT_EQ(*log, (std::vector<std::string> { "cancelled 1", "done 2" }));
}

namespace {
struct Greeting {
    View body() const { return text("Bonjour").id("greeting"); }
};
struct Page {
    View body() const { return column({ Greeting {} }); }
};
} // namespace

// A node's identity names each view by its readable type, the same on every render.
TEST(Identity, NamesViewsByTheirReadableType)
{
    ViewGraph graph { Page {} };
    std::string first = Inspector(graph, { 300, 200 }).byId("greeting").identity();
    EXPECT_EQ(first, ":ui::Page//0:ui::Greeting/");
    graph.update({ 300, 200 });
    EXPECT_EQ(Inspector(graph, { 300, 200 }).byId("greeting").identity(), first);
}

namespace {
class ListModel : public Observable {
public:
    Published<int> highlighted { *this, 0 };
    Published<std::string> caption { *this, "légende" };
    Published<std::string> footer { *this, "pied" };
};

// Counts its body's runs, by index.
struct CountedRow {
    int index = 0;
    bool highlighted = false;
    std::shared_ptr<std::vector<int>> runs;
    std::shared_ptr<ListModel> model; // row 0 reads the caption
    bool operator==(CountedRow const&) const = default;

    View body() const
    {
        ++(*runs)[static_cast<std::size_t>(index)];
        std::string title = "ligne " + std::to_string(index) + (highlighted ? " *" : "");
        if (index == 0)
            title += " " + model->caption.get();
        return row({ text(title), button("Copier", [] {}) }).padding(4);
    }
};

// A row with state of its own: not comparable, so its body always runs.
struct Expander {
    State<bool> open = false;
    View body() const
    {
        return button(*open ? "Fermer" : "Ouvrir", [open = open] { open.set(!*open); });
    }
};

struct List {
    std::shared_ptr<ListModel> model;
    std::shared_ptr<std::vector<int>> runs;
    View body() const
    {
        std::vector<View> rows;
        for (int i = 0; i < static_cast<int>(runs->size()); ++i)
            rows.push_back(View(CountedRow { i, i == model->highlighted.get(), runs, model }).id(std::to_string(i)));
        rows.push_back(View(Expander {}).id("expander"));
        return column({ column(std::move(rows)), text(model->footer.get()) });
    }
};
} // namespace

// Views with equality whose value, environment and inner state did not change keep their nodes: only the rows that
// changed run their bodies, and the tree reads as a whole render would.
TEST(Reuse, OnlyTheViewsThatChangedRunTheirBodies)
{
    struct Case {
        char const* name;
        std::function<void(ListModel&, Inspector&)> change;
        std::vector<int> rerun; // rows whose body runs again
    };
    std::vector<Case> const cases = {
        { "highlight_moves", [](ListModel& m, Inspector&) { m.highlighted.set(3); }, { 0, 3 } },
        { "model_value_one_row_reads", [](ListModel& m, Inspector&) { m.caption.set("autre"); }, { 0 } },
        { "value_outside_the_rows", [](ListModel& m, Inspector&) { m.footer.set("fin"); }, {} },
        { "hover_on_one_row",
            [](ListModel&, Inspector& ui) {
                ui.all([](Node const& n) { return n.kind == NodeKind::button; })[2].hover(true);
            },
            {} }, // the button draws its hover again from the row's last description
        { "state_outside_the_rows", [](ListModel&, Inspector& ui) { ui.byText("Ouvrir").press(); }, {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = std::make_shared<ListModel>();
        auto runs = std::make_shared<std::vector<int>>(6, 0);
        ViewGraph graph { List { model, runs } };
        Inspector ui { graph, { 400, 600 } };
        ui.root();
        std::vector<int> before = *runs;
        c.change(*model, ui);
        Node const& after = ui.root();
        std::vector<int> expected = before;
        for (int row : c.rerun)
            ++expected[static_cast<std::size_t>(row)];
        EXPECT_EQ(*runs, expected);

        // The same change made before a first render of a new graph.
        ViewGraph whole { List { model, std::make_shared<std::vector<int>>(6, 0) } };
        Inspector wholeUi { whole, { 400, 600 } };
        wholeUi.root();
        c.change(*model, wholeUi);
        EXPECT_EQ(renderHtml(after), renderHtml(wholeUi.root()));
    }
}

namespace {
class RowCount : public Observable {
public:
    Published<int> first { *this, 0 };
    Published<int> rows { *this, 3 };
};

// A view with state of its own inside a row that is kept whole while its value does not change.
struct TapCounter {
    std::string name;
    std::shared_ptr<std::vector<std::string>> log;
    State<int> taps = 0;
    View body() const
    {
        auto self = *this;
        return button(name + " " + std::to_string(*taps), [self] {
            self.taps.set(*self.taps + 1);
        }).onDisappear([l = log, n = name] { l->push_back("gone " + n); });
    }
};

struct CounterRow {
    int index = 0;
    std::shared_ptr<std::vector<std::string>> log;
    bool operator==(CounterRow const&) const = default;
    View body() const
    {
        return row({ text("ligne"), TapCounter { std::string("c").append(std::to_string(index)), log } });
    }
};

struct CounterRows {
    std::shared_ptr<RowCount> model;
    std::shared_ptr<std::vector<std::string>> log;
    View body() const
    {
        std::vector<View> rows;
        for (int i = model->first.get(); i < model->first.get() + model->rows.get(); ++i)
            rows.push_back(View(CounterRow { i, log }).id(std::to_string(i)));
        return column(std::move(rows));
    }
};
} // namespace

// The views inside a kept row live on with their state while a sibling row goes or comes before it, and a row that
// comes back starts afresh.
TEST(Reuse, KeptRowsKeepTheStateInsideThemWhileARemovedRowEnds)
{
    auto model = std::make_shared<RowCount>();
    auto log = std::make_shared<std::vector<std::string>>();
    ViewGraph graph { CounterRows { model, log } };
    Inspector ui { graph, { 400, 600 } };
    ui.byText("c0 0").press();
    ui.byText("c2 0").press();
    ui.byText("c2 1").press();
    ASSERT_TRUE(ui.hasText("c2 2"));

    model->rows.set(2);
    EXPECT_TRUE(ui.hasText("c0 1"));
    EXPECT_TRUE(ui.hasText("c1 0"));
    EXPECT_FALSE(ui.hasText("c2 2"));
    EXPECT_EQ(*log, (std::vector<std::string> { "gone c2" }));

    ui.byText("c1 0").press(); // a render where nothing goes
    EXPECT_TRUE(ui.hasText("c0 1"));
    model->rows.set(3);
    EXPECT_TRUE(ui.hasText("c2 0"));
    EXPECT_TRUE(ui.hasText("c0 1"));
    EXPECT_TRUE(ui.hasText("c1 1"));
    EXPECT_EQ(*log, (std::vector<std::string> { "gone c2" }));

    model->first.set(-1);
    model->rows.set(4);
    EXPECT_TRUE(ui.hasText("c-1 0"));
    EXPECT_TRUE(ui.hasText("c0 1"));
    EXPECT_TRUE(ui.hasText("c1 1"));
    EXPECT_TRUE(ui.hasText("c2 0"));
    EXPECT_EQ(*log, (std::vector<std::string> { "gone c2" }));
}

} // namespace
} // namespace lumora::ui

namespace lumora::ui {
namespace {

class Shelf : public Observable {
public:
    Published<std::string> label { *this, "étagère" }; // the value the root hands down
    Published<std::string> title { *this, "titre" }; // read by the enclosing view's body
    Published<std::string> theme { *this, "clair" }; // written into the environment by the root
};

struct Runs {
    int outer = 0;
    int inner = 0;
    std::vector<std::string> log;
};

// State of its own and no equality: it always runs its body when reached.
struct Tapper {
    std::shared_ptr<Runs> runs;
    State<int> taps = 0;
    View body() const
    {
        ++runs->inner;
        auto self = *this;
        return button("tap " + std::to_string(*taps), [self] {
            self.taps.set(*self.taps + 1);
        }).onAppear([r = runs] {
              r->log.push_back("appear");
          }).onDisappear([r = runs] { r->log.push_back("disappear"); });
    }
};

// An enclosing view with equality: its value, what its body reads (model, environment, state) and what it holds.
struct Enclosing {
    std::string label;
    std::shared_ptr<Shelf> shelf;
    std::shared_ptr<Runs> runs;
    State<bool> open = false;
    bool operator==(Enclosing const& o) const { return label == o.label && shelf == o.shelf && runs == o.runs; }

    View body() const
    {
        ++runs->outer;
        auto self = *this;
        std::string const heading = label + " · " + shelf->title.get() + " · " + environment(themeKey).name;
        return column({ text(heading), text(*open ? "ouvert" : "fermé"),
                          button("basculer", [self] { self.open.set(!*self.open); }),
                          *open ? emptyView() : View(Tapper { runs }) })
            .onChange<std::string>(label,
                [r = runs](std::string const& a, std::string const& b) { r->log.push_back("change " + a + "->" + b); });
    }
};

struct ShelfRoot {
    std::shared_ptr<Shelf> shelf;
    std::shared_ptr<Runs> runs;
    View body() const
    {
        return View(Enclosing { shelf->label.get(), shelf, runs }).environment(themeKey, Theme { shelf->theme.get() });
    }
};

} // namespace

// When only a view inside it changed, an enclosing view with equality describes the same content: its body does not
// run again. Anything of its own that changed (value, model read, environment, state) runs it, and the tree and the
// hooks read as a new graph's would.
TEST(Reuse, AnEnclosingViewRunsItsBodyOnlyWhenSomethingOfItsOwnChanged)
{
    struct Case {
        char const* name;
        std::function<void(Shelf&, Inspector&)> change;
        int outerRuns;
        int innerRuns;
        std::vector<std::string> log; // after the first render's "appear"
        std::vector<char const*> shown;
    };
    std::vector<Case> const cases = {
        { "only_inside", [](Shelf&, Inspector& ui) { ui.byText("tap 0").press(); }, 0, 1, {},
            { "étagère · titre · clair", "tap 1" } },
        { "inside_twice",
            [](Shelf&, Inspector& ui) {
                ui.byText("tap 0").press();
                ui.root();
                ui.byText("tap 1").press();
            },
            0, 2, {}, { "tap 2" } },
        { "value", [](Shelf& s, Inspector&) { s.label.set("rayon"); }, 1, 1, { "change étagère->rayon" },
            { "rayon · titre · clair", "tap 0" } },
        { "model_read", [](Shelf& s, Inspector&) { s.title.set("autre"); }, 1, 1, {}, { "étagère · autre · clair" } },
        { "environment", [](Shelf& s, Inspector&) { s.theme.set("sombre"); }, 1, 1, {},
            { "étagère · titre · sombre" } },
        { "own_state", [](Shelf&, Inspector& ui) { ui.byText("basculer").press(); }, 1, 0, { "disappear" },
            { "ouvert" } },
        { "inside_then_own_state",
            [](Shelf&, Inspector& ui) {
                ui.byText("tap 0").press();
                ui.root();
                ui.byText("basculer").press();
                ui.root();
                ui.byText("basculer").press();
            },
            2, 2, { "disappear", "appear" }, { "fermé", "tap 0" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto shelf = std::make_shared<Shelf>();
        auto runs = std::make_shared<Runs>();
        ViewGraph graph { ShelfRoot { shelf, runs } };
        Inspector ui { graph, { 400, 300 } };
        ui.root();
        ASSERT_EQ(runs->outer, 1);
        ASSERT_EQ(runs->inner, 1);
        runs->log.clear();
        c.change(*shelf, ui);
        Node const& after = ui.root();
        EXPECT_EQ(runs->outer, 1 + c.outerRuns);
        EXPECT_EQ(runs->inner, 1 + c.innerRuns);
        EXPECT_EQ(runs->log, c.log);
        for (auto text : c.shown)
            EXPECT_TRUE(ui.hasText(text)) << text;

        // The same change made on a new graph, whose views all run.
        auto fresh = std::make_shared<Shelf>();
        ViewGraph whole { ShelfRoot { fresh, std::make_shared<Runs>() } };
        Inspector wholeUi { whole, { 400, 300 } };
        wholeUi.root();
        c.change(*fresh, wholeUi);
        EXPECT_EQ(renderHtml(after), renderHtml(wholeUi.root()));
    }
}

namespace {

// A view with equality around a counter with state of its own, beside parts that hold no view of a type.
struct Panel {
    std::shared_ptr<Runs> runs;
    bool operator==(Panel const&) const = default;
    View body() const
    {
        ++runs->outer;
        auto face = [](View label, ButtonAppearance look) { return label.padding(look.hovered ? 6 : 2); };
        return column({ row({ text("titre"), symbol("star") }).padding(4).background(color(Color::white())).id("still"),
                          Tapper { runs }, button(text("face"), [] {}).buttonStyle(face).id("styled") })
            .id("panel");
    }
};

Node const* nodeWithId(Node const& node, std::string const& id)
{
    if (node.id == id)
        return &node;
    for (auto const& child : node.children) {
        if (auto found = nodeWithId(*child, id))
            return found;
    }
    return nullptr;
}

} // namespace

// A description walked again without its body keeps the nodes of the parts whose children, decorations, state and
// environment are the same, with their layout; the parts above a change, and those whose state or environment
// changed, are made again, and the tree reads as a new graph's would.
TEST(Reuse, AWalkedDescriptionKeepsThePartsWhereNothingChanged)
{
    struct Case {
        char const* name;
        std::function<void(Inspector&, EnvironmentValues&)> change;
        bool stillKept;
        bool styledKept;
    };
    std::vector<Case> const cases = {
        { "inside", [](Inspector& ui, EnvironmentValues&) { ui.byText("tap 0").press(); }, true, true },
        { "hover_on_a_styled_button", [](Inspector& ui, EnvironmentValues&) { ui.byId("styled").hover(true); }, true,
            false },
        { "window_font",
            [](Inspector& ui, EnvironmentValues& e) {
                e.set(env::font, Font::system(20));
                ui.graph().setEnvironment(e);
            },
            false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto runs = std::make_shared<Runs>();
        EnvironmentValues environment;
        ViewGraph graph { Panel { runs }, environment };
        Inspector ui { graph, { 400, 300 } };
        ui.root();
        NodePtr const before = graph.root(); // holds the last tree, so that its nodes' addresses stay its own
        c.change(ui, environment);
        Node const& after = ui.root();
        EXPECT_EQ(runs->outer, 1);
        EXPECT_EQ(nodeWithId(after, "still") == nodeWithId(*before, "still"), c.stillKept);
        EXPECT_EQ(nodeWithId(after, "styled") == nodeWithId(*before, "styled"), c.styledKept);
        EXPECT_NE(nodeWithId(after, "panel"), nodeWithId(*before, "panel"));
        if (c.stillKept) {
            EXPECT_EQ(nodeWithId(after, "still")->frame, nodeWithId(*before, "still")->frame); // laid out as it was
        }

        EnvironmentValues fresh;
        ViewGraph whole { Panel { std::make_shared<Runs>() }, fresh };
        Inspector wholeUi { whole, { 400, 300 } };
        wholeUi.root();
        c.change(wholeUi, fresh);
        EXPECT_EQ(renderHtml(after), renderHtml(wholeUi.root()));
    }
}

namespace {

// No equality: its body runs when its value is new, or when the graph is told of a change it cannot place.
struct Plain {
    std::shared_ptr<Runs> runs;
    View body() const
    {
        ++runs->outer;
        return text("simple").padding(2).id("plain");
    }
};

struct PlainBeside {
    std::shared_ptr<Runs> runs;
    bool operator==(PlainBeside const&) const = default;
    View body() const { return column({ Plain { runs }, Tapper { runs } }); }
};

struct PlainRoot {
    std::shared_ptr<Runs> runs;
    View body() const
    {
        runs->log.push_back("root");
        return PlainBeside { runs };
    }
};

} // namespace

// A description walked again hands over the same values: those without equality keep what they made while nothing of
// theirs changed, and run again when the graph is told of a change it cannot place.
TEST(Reuse, AViewWithoutEqualityHandedOverAgainKeepsItsContent)
{
    auto runs = std::make_shared<Runs>();
    ViewGraph graph { PlainRoot { runs } };
    Inspector ui { graph, { 400, 300 } };
    ui.root();
    runs->log.clear(); // the first run and the tapper's appearance
    NodePtr const before = graph.root();
    ui.byText("tap 0").press();
    Node const& after = ui.root();
    EXPECT_TRUE(runs->log.empty());
    EXPECT_EQ(runs->outer, 1);
    EXPECT_EQ(runs->inner, 2);
    EXPECT_EQ(nodeWithId(after, "plain"), nodeWithId(*before, "plain"));

    ViewGraph whole { PlainRoot { std::make_shared<Runs>() } };
    Inspector wholeUi { whole, { 400, 300 } };
    wholeUi.byText("tap 0").press();
    EXPECT_EQ(renderHtml(after), renderHtml(wholeUi.root()));

    graph.invalidate();
    ui.root();
    EXPECT_EQ(runs->log, std::vector<std::string>({ "root" }));
}

namespace {

inline EnvironmentKey<int> const densityKey { 0 };
inline EnvironmentKey<int> const unreadKey { 0 };

// Counts its body's runs by name; reads the theme, the density, or neither.
struct KeyReader {
    std::string name;
    std::shared_ptr<std::map<std::string, int>> runs;
    bool theme = false;
    bool density = false;
    bool operator==(KeyReader const&) const = default;
    View body() const
    {
        ++(*runs)[name];
        std::string shown = name;
        if (theme)
            shown += " " + environment(themeKey).name;
        if (density)
            shown += " " + std::to_string(environment(densityKey));
        return text(shown);
    }
};

// Reads nothing itself and holds a theme reader.
struct KeyHolder {
    std::shared_ptr<std::map<std::string, int>> runs;
    bool operator==(KeyHolder const&) const = default;
    View body() const
    {
        ++(*runs)["holder"];
        return column({ KeyReader { "inner", runs, true }, KeyReader { "plain", runs } });
    }
};

View keyReaders(std::shared_ptr<std::map<std::string, int>> const& runs)
{
    return column({ KeyReader { "theme", runs, true }, KeyReader { "density", runs, false, true },
        KeyReader { "none", runs }, KeyHolder { runs } });
}

} // namespace

// A new environment runs again only the bodies whose content read a key that changed; a view that read none of them
// itself walks its last description, and the tree reads as a new graph's would.
TEST(Reuse, AnEnvironmentChangeRunsOnlyTheViewsThatReadAChangedKey)
{
    struct Case {
        char const* name;
        std::function<void(EnvironmentValues&)> change;
        std::map<std::string, int> rerun;
    };
    std::vector<Case> const cases = {
        { "theme", [](EnvironmentValues& e) { e.set(themeKey, Theme { "sombre" }); },
            { { "theme", 1 }, { "inner", 1 } } },
        { "density", [](EnvironmentValues& e) { e.set(densityKey, 2); }, { { "density", 1 } } },
        { "a_key_nobody_reads", [](EnvironmentValues& e) { e.set(unreadKey, 7); }, {} },
        { "same_values_again", [](EnvironmentValues& e) { e.set(themeKey, Theme { "clair" }); }, {} },
        { "theme_and_density",
            [](EnvironmentValues& e) {
                e.set(themeKey, Theme { "sombre" });
                e.set(densityKey, 2);
            },
            { { "theme", 1 }, { "inner", 1 }, { "density", 1 } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto runs = std::make_shared<std::map<std::string, int>>();
        EnvironmentValues first;
        first.set(themeKey, Theme { "clair" });
        ViewGraph graph { keyReaders(runs), first };
        graph.update({ 400, 300 });
        auto const before = *runs;
        EnvironmentValues next = first;
        c.change(next);
        graph.setEnvironment(next);
        Node const& after = graph.update();
        std::map<std::string, int> expected = before;
        for (auto const& [name, count] : c.rerun)
            expected[name] += count;
        EXPECT_EQ(*runs, expected);

        ViewGraph whole { keyReaders(std::make_shared<std::map<std::string, int>>()), next };
        EXPECT_EQ(renderHtml(after), renderHtml(whole.update({ 400, 300 })));
    }
}

} // namespace lumora::ui
