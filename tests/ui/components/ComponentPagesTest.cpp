/*
 * Serves five view graphs from one page server and works them in headless Chromium, checking the
 * model after clicks and keys and the geometry the browser gives the components. `SetUp` fills the
 * model and registers the surfaces; each test then starts the executor, opens a surface and polls
 * until the page or the model has caught up. Tests that measure widths first resize the surface on
 * the executor, then open a browser page of the same width. Once the executor runs, the model is
 * read only through it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/ui/PageServer.hpp"
#include "platform/ui/ServedPages.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "platform/ui/Views.hpp"
#include "support/OnMain.hpp"
#include "text/WordDiff.hpp"
#include "ui/components/AdaptiveActionLine.hpp"
#include "ui/components/DictionaryResourceRow.hpp"
#include "ui/components/FieldLabel.hpp"
#include "ui/components/InlineEmpty.hpp"
#include "ui/components/Metric.hpp"
#include "ui/components/Panel.hpp"
#include "ui/components/ProductPage.hpp"
#include "ui/components/ResourceRow.hpp"
#include "ui/components/SettingRow.hpp"
#include "ui/components/SnippetsSurface.hpp"
#include "ui/components/StatusPill.hpp"
#include "ui/components/TransformationDiffView.hpp"
#include "ui/shell/AdaptiveTileGrid.hpp"
#include "ui/shell/FlowLayout.hpp"

// The shared components served on a test surface over the real model's snippets, worked in headless Chromium with
// real clicks and keys; the word diff and a page frame checked by the layout probe on either side of their widths.

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

// A page of the main window built from the shared components, as the library and settings pages build theirs.
struct ComponentsPage {
    // The buttons have empty actions because this page is only laid out and measured. The frame
    // test finds its parts by exact text, so "Importer", "Dictée" and the three metric values must
    // stay in step with the script there.
    ui::View body() const
    {
        auto const toggleOn = ui::Binding<bool>::constant(true);
        auto const options = Panel { "Dictée", "Comment Orvalin écoute et écrit ce que vous dites.",
            ui::button("Tout réinitialiser", [] {}),
            ui::group({ SettingRow { "Micro", "MacBook Pro", std::nullopt, false, ui::button("Changer", [] {}) },
                SettingRow { "Ponctuation automatique", std::nullopt,
                    "Ajoute les points et les virgules d’après vos pauses, sans que vous ayez à les dicter.", true,
                    ui::toggle("Ponctuation automatique", toggleOn) },
                AdaptiveActionLine { [] {
                                        return ui::View(StatusPill { "Moteur local prêt", StatusPillTone::ready });
                                    },
                    [] { return ui::button("Télécharger un modèle plus précis", [] {}); } } }) };
        // Three tiles, few enough that the frame test expects them on a single row at each width
        // it tries.
        auto const figures = AdaptiveTileGrid { AdaptiveTileGrid::Density::metric, 12, ui::HAlign::leading,
            { Metric { "1200", "Mots dictés", "waveform" }, Metric { "14", "Dictées", "mic.fill" },
                Metric { "96 %", "Précision", "checkmark.circle.fill" } } };
        auto const resources
            = Panel { "Dictionnaire", "Les mots que la reconnaissance doit connaître.", ui::emptyView(),
                  ui::group({ FieldLabel { "Termes", "Un terme par carte." },
                      DictionaryResourceRow { "Kubernetes", true, [] {}, [] {} },
                      ResourceRow { "Glossaire juridique", "48 termes", "book", [] {} },
                      InlineEmpty { "text.badge.plus", "Aucun raccourci",
                          "Créez un raccourci pour insérer un texte long en disant quelques mots.",
                          "Ajouter un raccourci", [] {} } }) };
        // Lets the tile grid grow to the full width of the column.
        ui::Frame across;
        across.maxWidth = ui::kInfinity;
        return ProductPage { "Bibliothèque", "Vos mots, vos raccourcis et vos réglages de dictée.", "book",
            ui::button("Importer", [] {}), ui::group({ ui::View(figures).frame(across), options, resources }) };
    }
};

// Status pills and a taller tile in a flow of 16-point gaps, lines 8 apart, each child centred on its line.
ui::View pillFlow()
{
    // With 16 points of padding on both sides, a 360-point page leaves 328 for the children and a
    // 900-point page leaves 868. The flow test expects the first to wrap and the second to hold
    // all five on one line. The 40-point square gives its line children of unequal height, without
    // which centring could not be told from top alignment.
    return FlowLayout { 16, 8, ui::VAlign::center }(
        { StatusPill { "Compte connecté", StatusPillTone::ready },
            StatusPill { "Serveur introuvable", StatusPillTone::attention },
            ui::color(ui::Color::black()).frame(40, 40), StatusPill { "Moteur local prêt", StatusPillTone::info },
            StatusPill { "Synchronisation des raccourcis en attente", StatusPillTone::attention } })
        .padding(16);
}

// Kept in one constant because the test finds the span by this exact text. It must stay too long
// for one line of 440 points, as the test asks for at least two lines even on a 1000-point page.
constexpr char const* kEmptyDetail = "Créez un raccourci pour insérer un texte long, une adresse ou une signature en "
                                     "disant seulement quelques mots, où que vous écriviez.";

class ComponentPages : public LibraryModelFixture {
protected:
    void SetUp() override
    {
        // A skip here leaves the test body unrun, but `TearDown` still follows, which is why it
        // asks whether the executor is running before stopping it.
        if (!served.chromium())
            GTEST_SKIP() << "chromium is not installed (scripts/bootstrap installs it)";
        // The tests find controls by their French labels and messages, so the language is fixed
        // before anything is shown. `TearDown` clears it again, as the box is shared by the whole
        // process.
        LanguageOverrideBox::shared().setStored("fr");
        // Two snippets are added through the same draft fields a new snippet is written in, so
        // both are filled before each `addSnippet`. The tests count on exactly these two triggers.
        for (auto const& [trigger, content] :
            { std::pair { "sig", "Cordialement,\n**Ana**" }, std::pair { "adr", "1 rue des Lilas" } }) {
            model->library().newSnippetTrigger = trigger;
            model->library().newSnippetContent = content;
            model->library().addSnippet();
        }
        // Starts the tests with no message, so that one appearing later comes from the action
        // under test.
        model->operationMessage = std::nullopt;
        // The sizes given here are only the starting ones; the tests that try several widths
        // resize their surface before opening it.
        server.addSurface("snippets", "Orvalin", snippets, { 700, 600 });
        server.addSurface("diff", "Orvalin", diff, { 320, 600 });
        server.addSurface("frame", "Orvalin", frame, { 819, 800 });
        server.addSurface("flow", "Orvalin", flow, { 360, 400 });
        server.addSurface("empty", "Orvalin", empty, { 360, 500 });
        server.start();
    }
    void TearDown() override
    {
        // Closed from the outside in: the browser pages first, then the server they talk to, and
        // last the executor the server was built on.
        served.closeAll();
        server.stop();
        if (executor_.isRunning())
            executor_.stop();
        LanguageOverrideBox::shared().setStored(std::nullopt);
    }
    std::vector<std::string> triggers()
    {
        // The triggers are copied into a new list on the executor, so the test thread can compare
        // them while the model goes on changing.
        return onMain(executor_, [&] {
            std::vector<std::string> list;
            for (auto const& s : *model->library().snippets)
                list.push_back(s.trigger);
            return list;
        });
    }
    // Checks the page's layout and keeps its picture.
    void probe(ui::testing::BrowserPage& page, std::string const& name)
    {
        page.screenshot(served.shot(name));
        EXPECT_EQ(page.layoutProblems(), std::vector<std::string> {}) << name;
        EXPECT_EQ(page.evaluate("document.querySelectorAll('svg.sym rect').length"), 0)
            << name << ": a symbol without its icon";
    }

    static TransformationDiffView sampleDiff()
    {
        // The pair mixes replaced words ("demain" to "jeudi"), added ones ("toutes et à",
        // "rénovée") and long unchanged runs, enough text to wrap on a 320-point page.
        auto segments = WordDiff::segments(
            "Bonjour à tous, la réunion de demain est déplacée à quinze heures dans la grande salle du deuxième étage.",
            "Bonjour à toutes et à tous, la réunion de jeudi est avancée à quatorze heures trente dans la grande salle "
            "rénovée du deuxième étage, café offert.");
        // Counted before the segments are moved into the view, which leaves the local list
        // unusable.
        auto const [added, removed] = WordDiff::changedWordCounts(segments);
        return { std::move(segments), added, removed };
    }

    std::unique_ptr<LumoraModel> model = loadedModel();
    // The environment takes a shared pointer while the fixture owns the model through
    // `unique_ptr`. The empty deleter makes this a second handle that never frees it, which would
    // otherwise happen twice. Members are destroyed in reverse order, so the graphs, server and
    // pages below go before the model they use; keep the model declared first.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph snippets { ui::View(SnippetsSurface {}).environmentObject(shared) };
    ui::ViewGraph diff { ui::View(sampleDiff()).padding(16) };
    ui::ViewGraph frame { ComponentsPage {} };
    ui::ViewGraph flow { pillFlow() };
    ui::ViewGraph empty { ui::View(
        InlineEmpty { "text.badge.plus", "Aucun raccourci", kEmptyDetail, "Ajouter un raccourci",
            [] {} }).padding(16) };
    ui::PageServer server { executor_, clock_ };
    ui::testing::ServedPages served { executor_, server, "lumora-component-pages" };
};

TEST_F(ComponentPages, ATriggerTypedKeyByKeyIsSavedAndTheListSortedAgain)
{
    // `SetUp` works on the model directly; from this start on the executor may touch it too, hence
    // `onMain` and `eventually` below.
    executor_.start();
    auto& page = served.open("snippets", 700, 600);
    page.clickAt("button[aria-label='Modifier sig']");
    ASSERT_TRUE(page.waitFor("document.querySelector(\"input[aria-label='Déclencheur du raccourci']\") !== null"));
    // The field opens with the present trigger in it, so everything is selected before typing;
    // otherwise the new text would be added to "sig".
    EXPECT_EQ(page.evaluate("document.querySelector(\"input[aria-label='Déclencheur du raccourci']\").value"), "sig");
    page.clickAt("input[aria-label='Déclencheur du raccourci']");
    page.chord("a", "KeyA", 65, 2, "selectAll");
    page.type("Ça élève");
    // Saving waits until the field holds the whole accented text, so a late key cannot be cut off
    // by the click.
    ASSERT_TRUE(
        page.waitFor("document.querySelector(\"input[aria-label='Déclencheur du raccourci']\").value === 'Ça élève'"));
    // This button is found by its visible text, which takes a script expression rather than a
    // selector; the second argument names it.
    page.clickOn("[...document.querySelectorAll('button')].find(b => b.textContent === 'Enregistrer')", "Enregistrer");
    // The condition runs on the main executor, so it may read the model directly. `SetUp` cleared
    // the message, so having one means the save was carried out.
    ASSERT_TRUE(served.eventually([&] { return model->operationMessage->has_value(); }));
    // Still two entries: the edit replaced "sig" rather than adding a third snippet.
    EXPECT_EQ(triggers(), (std::vector<std::string> { "adr", "Ça élève" }));
    EXPECT_NE(readDocument().find("Ça élève"), std::string::npos) << "saved to the library";
    EXPECT_TRUE(page.waitFor("document.body.textContent.includes('Raccourci mis à jour.')"));
}

TEST_F(ComponentPages, ADeletionConfirmedWithRealClicksRemovesTheSnippet)
{
    executor_.start();
    auto& page = served.open("snippets", 700, 600);
    page.clickAt("button[aria-label='Supprimer adr']");
    // Without this wait the next check could pass simply because the first click had not been
    // handled yet.
    ASSERT_TRUE(page.waitFor("document.querySelector('[role=dialog]') !== null"));
    EXPECT_EQ(triggers().size(), 2u) << "nothing deleted before the confirmation";
    page.clickAt("[role=dialog] button[data-role='destructive']");
    // The model is checked before the page: the dialog closing alone would not prove that the
    // snippet is gone.
    ASSERT_TRUE(served.eventually([&] { return model->library().snippets->size() == 1; }));
    EXPECT_EQ(triggers(), std::vector<std::string> { "sig" });
    EXPECT_TRUE(page.waitFor("document.querySelector('[role=dialog]') === null"));
    EXPECT_TRUE(page.waitFor("document.body.textContent.includes('Raccourci supprimé.')"));
}

TEST_F(ComponentPages, TheSearchFieldsClearButtonEmptiesItAndGoes)
{
    executor_.start();
    auto& page = served.open("snippets", 700, 600);
    // An expression for the button itself; each use adds its own comparison with null, for absent
    // or present.
    constexpr char const* kClear = "document.querySelector(\"button[aria-label='Effacer la recherche']\")";
    EXPECT_EQ(page.evaluate(std::string(kClear) + " === null"), true);
    page.clickAt("input[aria-label='Rechercher un raccourci']");
    page.type("lé");
    ASSERT_TRUE(page.waitFor(std::string(kClear) + " !== null"));
    probe(page, "snippets-searching");
    // Climbs from the input to the ancestor whose inline style caps it at 380 points. The
    // 700-point page has room to spare, so the box must reach the cap exactly.
    EXPECT_EQ(page.evaluate("document.querySelector(\"input[aria-label='Rechercher un raccourci']\")"
                            ".closest('[style*=\"max-width:380px\"]').getBoundingClientRect().width"),
        380)
        << "as wide as it may be";
    page.clickAt("button[aria-label='Effacer la recherche']");
    // The button's disappearance shows that the cleared query has come back from the view graph;
    // only then is the field's own value read.
    ASSERT_TRUE(page.waitFor(std::string(kClear) + " === null"));
    EXPECT_EQ(page.evaluate("document.querySelector(\"input[aria-label='Rechercher un raccourci']\").value"), "");
}

TEST_F(ComponentPages, TheWordDiffFitsNarrowAndWide)
{
    executor_.start();
    for (int width : { 320, 1200 }) {
        // The surface is resized on the executor, before the page opens, so that the graph is laid
        // out for the width the browser window will have.
        onMain(executor_, [&] { server.resizeSurface("diff", { static_cast<double>(width), 600 }); });
        auto& page = served.open("diff", width, 600);
        probe(page, "word-diff-" + std::to_string(width));
        // The browser sets the runs as wrapping rows: every run inside the page, the first one at the leading edge.
        EXPECT_EQ(page.evaluate("[...document.querySelectorAll('span[aria-label]')].every(s => "
                                "s.getBoundingClientRect().right <= innerWidth)"),
            true)
            << width;
    }
}

TEST_F(ComponentPages, AFlowWrapsItsChildrenAtTheBrowsersWidthsWithItsGapsAndAlignment)
{
    executor_.start();
    // One width where the children must wrap and one where they must not.
    for (int width : { 360, 900 }) {
        onMain(executor_, [&] { server.resizeSurface("flow", { static_cast<double>(width), 400 }); });
        auto& page = served.open("flow", width, 400);
        probe(page, "pill-flow-" + std::to_string(width));
        // The children's boxes line by line: a child left of the one before starts a line.
        auto const lines = page.evaluate(R"((() => {
            const boxes = [...document.querySelector('[style*="flex-wrap:wrap"]').children]
                .map(e => e.getBoundingClientRect());
            const lines = [];
            boxes.forEach((b, i) => {
                if (i === 0 || b.left <= boxes[i - 1].left) lines.push([]);
                lines[lines.length - 1].push(b);
            });
            return lines.map(l => {
                const top = Math.min(...l.map(b => b.top)), bottom = Math.max(...l.map(b => b.bottom));
                return { left: Math.round(l[0].left), right: Math.max(...l.map(b => b.right)), top, bottom,
                    gaps: l.slice(1).map((b, i) => Math.round(b.left - l[i].right)),
                    offCentre: Math.max(...l.map(b => Math.abs(b.top + b.bottom - top - bottom) / 2)) };
            });
        })())");
        // A script that fails may return something other than an array; stopping here shows that
        // value instead of failing on the lookups below.
        ASSERT_TRUE(lines.is_array()) << lines.dump();
        // Compares two truths: more than one line at 360, and exactly one at 900.
        EXPECT_EQ(lines.size() > 1, width == 360) << width << ": " << lines.dump();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto const& line = lines[i];
            // The 16 is the padding around the flow, so a wrapped line must start where the first
            // one does, with no gap carried over in front of it.
            EXPECT_EQ(line["left"], 16) << width << " line " << i << ": lines start at the leading edge";
            // Each gap runs from the right edge of one box to the left edge of the next, so a line
            // with a single child has none.
            for (auto const& gap : line["gaps"]) {
                EXPECT_EQ(gap, 16) << width << " line " << i;
            }
            // The padding holds on the trailing side as well: at 360 no line may pass 344.
            EXPECT_LE(line["right"].get<double>(), width - 16) << width << " line " << i;
            // The distance between a child's middle and its line's middle. A child from 10 to 30
            // in a line from 0 to 40 gives 0; set at the top, from 0 to 20, it would give 10. The
            // tolerance covers fractions of a pixel only.
            EXPECT_LT(line["offCentre"].get<double>(), 0.75) << width << " line " << i << ": children centred";
            if (i > 0) {
                // Measured from the lowest edge of the line above to the highest of this one, so
                // the tall square counts for its whole line.
                EXPECT_NEAR(line["top"].get<double>() - lines[i - 1]["bottom"].get<double>(), 8, 0.5)
                    << width << " line " << i;
            }
        }
    }
}

TEST_F(ComponentPages, AnEmptyStatesDetailWrapsOnCentredLinesNoWiderThanItsMaximum)
{
    executor_.start();
    // At 360 the page is the limit, with 328 points inside the padding; at 1000 it is the detail's
    // own maximum of 440.
    for (int width : { 360, 1000 }) {
        onMain(executor_, [&] { server.resizeSurface("empty", { static_cast<double>(width), 500 }); });
        auto& page = served.open("empty", width, 500);
        probe(page, "inline-empty-" + std::to_string(width));
        // The detail's line boxes, and the width its lines are centred in.
        auto const lines = page.evaluate(std::string(R"((() => {
            const span = [...document.querySelectorAll('span')].find(s => s.textContent === )")
            + nlohmann::json(kEmptyDetail).dump() + R"();
            const range = document.createRange();
            range.selectNodeContents(span);
            const box = span.getBoundingClientRect();
            const rows = new Map();
            for (const r of range.getClientRects()) {
                const key = Math.round(r.top);
                const row = rows.get(key) || { left: r.left, right: r.right };
                rows.set(key, { left: Math.min(row.left, r.left), right: Math.max(row.right, r.right) });
            }
            return [...rows.values()].map(r => ({ width: r.right - r.left,
                offCentre: Math.abs((r.left + r.right) / 2 - (box.left + box.right) / 2),
                pageOffCentre: Math.abs((r.left + r.right) - innerWidth) / 2 }));
        })())");
        // The script merges the text's rectangles that share a rounded top, giving one entry per
        // visible line from its leftmost to its rightmost edge.
        ASSERT_TRUE(lines.is_array()) << lines.dump();
        // Stops the test if the text did not wrap, since centring of separate lines would then not
        // have been tried.
        ASSERT_GE(lines.size(), 2u) << width << ": " << lines.dump();
        // A line's box holds the space it breaks at, which hangs past the centred words: half a space off at most.
        for (auto const& line : lines) {
            EXPECT_LE(line["width"].get<double>(), 440) << width << ": " << lines.dump();
            // Two separate centrings: the line within the text's own box here, and within the
            // whole page below. Text centred in a box that itself sat to one side would pass the
            // first and fail the second.
            EXPECT_LT(line["offCentre"].get<double>(), 2.5) << width << ": " << lines.dump();
            EXPECT_LT(line["pageOffCentre"].get<double>(), 2.5) << width << ": " << lines.dump();
        }
    }
}

TEST_F(ComponentPages, APageFrameFitsOnEitherSideOfItsWidths)
{
    executor_.start();
    // Each pair straddles a width at which the frame may change: 820, 1100, 1500 and 1800. The
    // height stays at 800, so only the width varies.
    for (int width : { 819, 820, 1099, 1100, 1499, 1500, 1799, 1800 }) {
        onMain(executor_, [&] { server.resizeSurface("frame", { static_cast<double>(width), 800 }); });
        auto& page = served.open("frame", width, 800);
        probe(page, "page-frame-" + std::to_string(width));
        // The browser stretches the column to the width the frame gives it: the header's action at its trailing
        // edge, a panel's card across it, the metric tiles side by side.
        auto const m = productPageMetrics({ static_cast<double>(width), 800 });
        // The column takes the page less its padding on both sides until it reaches the maximum;
        // beyond that the extra width goes to the margins.
        double const column = std::min(m.maximumWidth, width - 2 * m.horizontalPadding);
        // The card has no name of its own in the page, so the script climbs from the panel's title
        // until a box starts at least 10 points further left, past the padding. Texts are matched
        // whole, so "Dictée" does not pick up the metric labelled "Dictées".
        auto const placed = page.evaluate(R"((() => {
            const byText = (tag, text) => [...document.querySelectorAll(tag)].find(e => e.textContent === text);
            const rect = e => e.getBoundingClientRect();
            const title = byText('span', 'Dictée');
            let card = title; // the first box around the panel's title that is not inside its padding
            while (card && rect(card).left > rect(title).left - 10) card = card.parentElement;
            return { action: rect(byText('button', 'Importer')).right, cardLeft: rect(card).left,
                cardRight: rect(card).right,
                tileTops: ['1200', '14', '96 %'].map(t => Math.round(rect(byText('span', t)).top)) };
        })())");
        // What the column leaves over is split evenly, which gives the expected edge for both
        // sides; the checks below allow a point for rounding.
        double const left = (width - column) / 2;
        EXPECT_NEAR(placed["action"].get<double>(), left + column, 1) << width;
        EXPECT_NEAR(placed["cardLeft"].get<double>(), left, 1) << width;
        EXPECT_NEAR(placed["cardRight"].get<double>(), left + column, 1) << width;
        // Equal tops mean the three values stand in one row; a tile wrapped to a second row would
        // have a larger one.
        auto const tops = placed["tileTops"];
        EXPECT_TRUE(tops[0] == tops[1] && tops[1] == tops[2]) << width << ": " << tops.dump();
    }
}

} // namespace
} // namespace lumora::test
