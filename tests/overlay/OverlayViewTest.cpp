/*
 * Checks what the overlay view draws for each style and phase. A fixture builds the view over a
 * shared state; tests change the state's fields or move the pointer, then read the resulting nodes
 * through an inspector. Listening has a layout of its own per style, while the other phases share
 * a status layout that varies only with the compact flag. Expected layouts are lists of node ids
 * in drawing order, so moving or renaming a piece in the view means changing the lists here.
 * Passing a level turns the view into a preview, which always listens and ignores the pointer.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "overlay/OverlayDecorations.hpp"
#include "overlay/OverlayView.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Views.hpp"

namespace lumora {
namespace {

using enum DictationOverlayStyle;
using Phase = DictationOverlayPhase;

// Every text is its key in angle brackets, except the keys a test takes out of the catalog.
ui::EnvironmentValues catalogWithout(std::set<std::string> missing = {})
{
    ui::EnvironmentValues values;
    // The set is captured by copy, because the catalog goes on being used after this function has
    // returned.
    values.set(ui::env::catalog,
        ui::TextCatalog([missing](std::string const& key, std::string const&) -> std::optional<std::string> {
            if (missing.contains(key)) {
                return std::nullopt;
            }
            return "<" + key + ">";
        }));
    return values;
}

// The state is set up first, then the graph that draws it, then the inspector on the graph, and
// the member order keeps it so. Without a preview level the overlay is live.
struct OverlayFixture {
    explicit OverlayFixture(DictationOverlayStyle style, std::optional<double> previewLevel = std::nullopt,
        ui::EnvironmentValues environment = catalogWithout())
        : state(std::make_shared<DictationOverlayState>(style))
        , graph(OverlayView { state, nullptr, previewLevel }, std::move(environment))
    {
        // Set after the graph was built, which works because the view follows the shared state.
        state->shortcut = "⌃⌥W";
    }

    // Named pieces of the drawing, in drawing order; the wrappers are checked on their own.
    std::vector<std::string> pieces()
    {
        static std::set<std::string> const wrappers { "overlay", "panel", "floating" };
        std::vector<std::string> names;
        // Nodes without an id are passed over, so unnamed containers may change without touching
        // the expected lists.
        for (auto const& ref : ui.all([](ui::Node const& n) { return !n.id.empty() && !wrappers.contains(n.id); })) {
            names.push_back(ref.node().id);
        }
        return names;
    }
    ui::Node const& overlay() { return ui.byId("overlay").node(); }

    std::shared_ptr<DictationOverlayState> state;
    ui::ViewGraph graph;
    ui::Inspector ui { graph, { 400, 200 } };
};

// Gives the first background whose fill is a plain colour, skipping decorations drawn on top and
// other kinds of fill. Empty means that the node has no such background.
std::optional<ui::Color> backgroundColor(ui::Node const& node)
{
    for (auto const& m : node.modifiers) {
        if (auto deco = std::get_if<ui::Decoration<ui::NodePtr>>(&m); deco && !deco->overlay) {
            if (auto color = std::get_if<ui::Color>(&deco->content->fill.value)) {
                return *color;
            }
        }
    }
    return std::nullopt;
}

// Only an inner stroke counts as the panel's border; other strokes on the node are passed over.
std::optional<ui::Stroke> innerStroke(ui::Node const& node)
{
    for (auto const& m : node.modifiers) {
        if (auto stroke = std::get_if<ui::Stroke>(&m); stroke && stroke->inner) {
            return *stroke;
        }
    }
    return std::nullopt;
}

struct LayoutCase {
    DictationOverlayStyle style;
    Phase phase;
};

// The listening layouts' pieces, in order, from the style table.
std::map<DictationOverlayStyle, std::vector<std::string>> const listeningPieces {
    { classic, { "bars", "title", "shortcut", "spacer", "divider", "timer" } },
    { compact, { "bars", "divider", "timer", "spacer", "dot" } },
    { carte, { "title", "shortcut", "spacer", "divider", "timer", "bars" } },
    { barre, { "bars", "divider", "timer" } },
    { terminal, { "bars", "divider", "rec", "timer", "spacer", "dot" } },
    { bulle, { "bars", "title", "spacer", "timer" } },
    { vague, { "wave", "divider", "timer" } },
    { pastille, { "bars", "timer" } },
    { halo, { "ring", "timer" } },
    { ligne, { "bars", "timer" } },
    { focus, { "bars", "title", "spacer", "timer" } },
    { minimal, { "dot", "timer" } },
    { discret, { "bars", "divider", "timer" } },
    { chrono, { "timer", "divider", "bars", "shortcut", "spacer" } },
    { colonne, { "columns", "divider", "timer" } },
};

// Builds the expected pieces of the three phases other than listening. Classic with a weak signal
// gives warning, title, detail, spacer, divider, timer. A compact style gives just warning, title
// and spacer, since it drops both the detail and the timer.
std::vector<std::string> statusPieces(DictationOverlayStyle style, Phase phase)
{
    bool const compactStatus = usesCompactStatus(style);
    std::vector<std::string> names { phase == Phase::finalizing ? "spinner" : "warning", "title" };
    if (!compactStatus) {
        names.push_back("detail");
    }
    names.push_back("spacer");
    if (phase == Phase::weakSignal && !compactStatus) {
        names.insert(names.end(), { "divider", "timer" });
    }
    return names;
}

// Indexed by the phase's numeric value, so the order must stay that of the phase enumeration.
std::string const statusTitle[] { "<overlay.status.listening>", "<overlay.status.weakSignal>",
    "<overlay.status.finalizing>", "<overlay.status.failed>" };

class StyleAndPhase : public ::testing::TestWithParam<LayoutCase> { };

// Runs once per style and phase. Pieces that some layouts lack, such as the title or the shortcut,
// are checked only where they are present; the lists of pieces above already decide whether they
// should be.
TEST_P(StyleAndPhase, DrawsTheLayoutOfTheStyleOrTheSharedStatusLayout)
{
    auto const [style, phase] = GetParam();
    OverlayFixture f(style);
    f.state->phase = phase;
    // Set in each phase on purpose: weak signal and failure show it as the detail, while
    // finalizing must show its hint instead.
    f.state->message = "Micro";
    // 65 seconds is one minute and five, so the timer must carry over and pad: "01:05".
    f.state->elapsed = 65;
    bool const listening = phase == Phase::listening;

    EXPECT_EQ(f.pieces(), listening ? listeningPieces.at(style) : statusPieces(style, phase));
    EXPECT_EQ(f.overlay().frame.size(), panelSize(style));
    if (auto title = f.ui.first([](ui::Node const& n) { return n.id == "title"; })) {
        EXPECT_EQ(title->text(), statusTitle[static_cast<int>(phase)]);
    }

    if (auto timer = f.ui.first([](ui::Node const& n) { return n.id == "timer"; })) {
        // While listening, chrono has the largest timer at 22, carte and terminal use 18 and the
        // remaining styles 12. The status layout uses 12 for each style.
        double const expected = !listening ? 12 : style == chrono ? 22 : style == carte || style == terminal ? 18 : 12;
        EXPECT_EQ(timer->font().size, expected);
        EXPECT_EQ(timer->text(), "01:05");
    }
    if (auto shortcut = f.ui.first([](ui::Node const& n) { return n.id == "shortcut"; })) {
        EXPECT_EQ(shortcut->text(), "⌃⌥W");
    }
    if (!listening && !usesCompactStatus(style)) {
        EXPECT_EQ(f.ui.byId("detail").text(), phase == Phase::finalizing ? "<overlay.hint.finalizing>" : "Micro");
    }
    if (!listening) {
        // The status title may shrink to 0.7 of its size, which leaves longer titles room in the
        // small panels.
        EXPECT_EQ(f.ui.byId("title").node().style.minimumScale, 0.7);
    }

    bool const light = usesLightSurface(style);
    // The panel's decorations sit on the overlay's own node.
    auto const fill = backgroundColor(f.overlay());
    auto const border = innerStroke(f.overlay());
    // Focus has no panel while it listens, so the checks of fill and border further down cannot
    // apply and the test ends here. In the other phases focus goes on and must have the ordinary
    // panel.
    if (style == focus && listening) {
        EXPECT_FALSE(fill) << "focus floats without fill or border";
        EXPECT_FALSE(border);
        EXPECT_EQ(f.ui.byId("timer").foreground(), ui::Paint(OverlayPalette::inkOnDark));
        return;
    }
    EXPECT_EQ(fill, light ? OverlayPalette::lightSurface : OverlayPalette::darkSurface);
    ASSERT_TRUE(border);
    EXPECT_EQ(border->paint, ui::Paint(light ? OverlayPalette::hairlineOnLight : OverlayPalette::hairlineOnDark));
    EXPECT_EQ(border->lineWidth, 1);
    EXPECT_EQ(border->shape, (OverlayPanelShape { corner(style), 0 }.shape()));
    // The timer is in each listening layout but not in each status layout, so the title stands in
    // for it there.
    EXPECT_EQ(f.ui.byId(listening ? "timer" : "title").foreground(),
        ui::Paint(light ? OverlayPalette::inkOnLight : OverlayPalette::inkOnDark));
}

// Each style in each of the four phases: 15 × 4 = 60 cases. A new style joins by itself but then
// needs its entry in listeningPieces, because at() throws without one.
std::vector<LayoutCase> allCases()
{
    std::vector<LayoutCase> cases;
    for (auto style : allDictationOverlayStyles()) {
        for (auto phase : { Phase::listening, Phase::weakSignal, Phase::finalizing, Phase::failed }) {
            cases.push_back({ style, phase });
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Overlay, StyleAndPhase, ::testing::ValuesIn(allCases()), [](auto const& info) {
    // Gives names such as classic_listening, so the raw values may hold only characters allowed in
    // a test name.
    return std::string(rawValue(info.param.style)) + "_" + std::string(rawValue(info.param.phase));
});

TEST(OverlayView, StatusRowSpacingFollowsTheCompactFlag)
{
    OverlayFixture halo(DictationOverlayStyle::halo);
    halo.state->phase = Phase::weakSignal;
    OverlayFixture classic(DictationOverlayStyle::classic);
    classic.state->phase = Phase::weakSignal;
    // The first row in the graph is taken to be the status row, and there must be one, as the
    // result is used without a check.
    auto rowSpacing = [](OverlayFixture& f) {
        return f.ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::row; })->node().spacing;
    };
    EXPECT_EQ(rowSpacing(halo), 8);
    EXPECT_EQ(rowSpacing(classic), 12);
}

struct TimeCase {
    int elapsed;
    std::string timer;
    std::string spoken;
};

// The spoken time always has two digits for both parts and keeps the plural, so 61 seconds is "01
// minutes 01 secondes".
TEST(OverlayView, TimerAndSpokenTimeOfTheElapsedSeconds)
{
    OverlayFixture f(classic);
    for (auto const& [elapsed, timer, spoken] :
        { TimeCase { 0, "00:00", "00 minutes 00 secondes" }, TimeCase { 59, "00:59", "00 minutes 59 secondes" },
            TimeCase { 60, "01:00", "01 minutes 00 secondes" }, TimeCase { 61, "01:01", "01 minutes 01 secondes" },
            TimeCase { 1200, "20:00", "20 minutes 00 secondes" } }) {
        f.state->elapsed = elapsed;
        EXPECT_EQ(f.ui.byId("timer").text(), timer) << elapsed;
        EXPECT_EQ(f.overlay().accessibility.value, spoken) << elapsed;
        EXPECT_EQ(f.overlay().accessibility.label, "<overlay.status.listening>");
    }
    // The elapsed time is still the 1200 of the last row, hence 20 minutes.
    f.state->phase = Phase::weakSignal;
    EXPECT_EQ(f.overlay().accessibility.value, "20 minutes 00 secondes") << "the weak-signal status shows the timer";
    f.state->phase = Phase::finalizing;
    // Finalizing shows no timer, so the spoken value turns from the time to the hint.
    EXPECT_EQ(f.overlay().accessibility.value, "<overlay.hint.finalizing>");
}

TEST(OverlayView, APreviewDrawsTheListeningLayoutWhateverThePhaseAndIgnoresThePointer)
{
    // The level 0.6 makes this a preview. The failed phase and its message set next must therefore
    // leave no trace in the drawing.
    OverlayFixture f(classic, 0.6);
    f.state->phase = Phase::failed;
    f.state->message = "Erreur";
    EXPECT_EQ(f.pieces(), listeningPieces.at(classic));
    EXPECT_EQ(f.ui.byId("title").text(), "<overlay.status.listening>");
    EXPECT_EQ(f.ui.byId("shortcut").text(), "⌃⌥W");
    f.ui.byId("overlay").hover(true);
    // On a live overlay the same hover would bring up the button.
    EXPECT_FALSE(f.ui.exists([](ui::Node const& n) { return n.id == "stop"; }));
}

TEST(OverlayView, HoveringALiveOverlayInAnyPhaseShowsStopAndCancel)
{
    // One of the smallest layouts, in a phase without a timer, to show that the buttons depend on
    // the pointer and not on style or phase.
    OverlayFixture f(minimal);
    int stops = 0;
    int cancels = 0;
    f.state->onStop = [&] { ++stops; };
    f.state->onCancel = [&] { ++cancels; };
    f.state->phase = Phase::finalizing;
    EXPECT_FALSE(f.ui.exists([](ui::Node const& n) { return n.id == "stop"; }));
    f.ui.byId("overlay").hover(true);
    f.ui.byId("stop").press();
    f.ui.byId("cancel").press();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(cancels, 1);
    f.ui.byId("overlay").hover(false);
    EXPECT_FALSE(f.ui.exists([](ui::Node const& n) { return n.id == "stop"; }));
}

TEST(OverlayView, AMissingCatalogKeyShowsTheKeyItself)
{
    OverlayFixture f(classic, std::nullopt, catalogWithout({ "overlay.hint.drag", "overlay.status.listening" }));
    // The bare key proves the fallback, as a text found in this catalog would have come back in
    // angle brackets.
    EXPECT_EQ(f.ui.byId("overlay").help(), "overlay.hint.drag");
    EXPECT_EQ(f.ui.byId("title").text(), "overlay.status.listening");
}

TEST(OverlayView, AnEmptyShortcutKeepsItsPlace)
{
    OverlayFixture f(carte);
    f.state->shortcut = "";
    // The shortcut's node stays even with an empty text, so the layout does not change when no
    // shortcut is set.
    EXPECT_EQ(f.pieces(), listeningPieces.at(carte));
    EXPECT_EQ(f.ui.byId("shortcut").text(), "");
}

// Levels 0 and 1 are the two ends of the animated range; a panel that grew with its bars, ring or
// wave would show it here. Passing the level fixes it, so no microphone level is involved.
TEST(OverlayView, EveryStyleKeepsItsSizeAtSilenceAndFullLevel)
{
    for (auto style : allDictationOverlayStyles()) {
        for (double level : { 0.0, 1.0 }) {
            OverlayFixture f(style, level);
            EXPECT_EQ(f.overlay().frame.size(), panelSize(style)) << rawValue(style) << " at " << level;
        }
    }
}

} // namespace
} // namespace lumora
