/*
 * Tests the diff display at three levels: the summary text as a plain function, the complete view
 * reduced to a few observable facts, and single runs with their style and label. Segments are
 * written by hand where only the display matters, and computed by the word diff where text has to
 * pass from comparison to screen. The fixture holds the French override for the length of a test,
 * since both the view and the catalog lookups depend on it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "text/WordDiff.hpp"
#include "ui/components/ComponentText.hpp"
#include "ui/components/TransformationDiffView.hpp"
#include "ui/shell/DesignColor.hpp"

// The word diff as shown: its summary, its runs and its legend, in French.

namespace lumora::test {
namespace {

class DiffView : public ::testing::Test {
protected:
    DiffView() { LanguageOverrideBox::shared().setStored("fr"); }
    ~DiffView() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    // What one rendering showed, reduced to plain values that outlive the graph.
    struct Shown {
        std::string summary;
        std::string icon;
        bool flow = false;
        bool legend = false;
        bool empty = false;
    };
    static Shown shown(TransformationDiffView view)
    {
        ui::ViewGraph graph { view };
        ui::Inspector ui { graph, { 600, 400 } };
        Shown s;
        // The first label node is the summary: its accessibility label gives the sentence and its
        // symbol the icon. The result is dereferenced unchecked, so a view without a summary
        // cannot be passed here.
        auto summary = ui.first([](ui::Node const& n) { return n.kind == ui::NodeKind::label; });
        s.summary = summary->accessibility().label.value_or("");
        s.icon = summary->node().symbol;
        // The flow of runs is the custom layout of this view, so the presence of that node kind
        // tells whether any runs were laid out.
        s.flow = ui.exists([](ui::Node const& n) { return n.kind == ui::NodeKind::custom; });
        s.legend = ui.hasText(componentText("transforms.diff.legend"));
        s.empty = ui.hasText(componentText("transforms.diff.empty"));
        return s;
    }
};

TEST_F(DiffView, SummariesNameTheRemovedWordsFirstInPlainDigits)
{
    struct Row {
        char const* name;
        std::int64_t added, removed;
        std::string summary;
    };
    // The arguments are added then removed, while the sentence names the removed words first: 3
    // and 2 give "2 mots retirés · 3 mots ajoutés". A side with a count of zero is left out,
    // unless both are zero.
    for (auto const& row : { Row { "nothing", 0, 0, "Aucun mot modifié" }, Row { "one removed", 0, 1, "1 mot retiré" },
             Row { "two removed, three added", 3, 2, "2 mots retirés · 3 mots ajoutés" },
             Row { "one added", 1, 0, "1 mot ajouté" }, Row { "no grouping", 1200, 0, "1200 mots ajoutés" } }) {
        EXPECT_EQ(TransformationDiffView::summaryText(row.added, row.removed), row.summary) << row.name;
    }
}

TEST_F(DiffView, TheIconLegendAndEmptyTextFollowRunsAndCounts)
{
    TextDiffSegment same { TextDiffSegment::Kind::unchanged, { "Bonjour" }, "Bonjour", 0 };
    struct Row {
        char const* name;
        TransformationDiffView view;
        std::string icon;
        bool flow, legend, empty;
    };
    // Icon and contents follow different inputs. The counts alone choose the icon, the runs choose
    // between flow and empty text, and the legend needs both runs and a change.
    std::vector<Row> const rows {
        { "unchanged runs only", { { same }, 0, 0 }, "equal.circle", true, false, false },
        { "no runs, no change", { {}, 0, 0 }, "equal.circle", false, false, true },
        { "no runs but counts: the legend belongs to the flow", { {}, 2, 1 }, "plusminus.circle", false, false, true },
        { "a change", { { same }, 1, 0 }, "plusminus.circle", true, true, false },
    };
    for (auto const& row : rows) {
        auto const s = shown(row.view);
        EXPECT_EQ(s.summary, TransformationDiffView::summaryText(row.view.added, row.view.removed)) << row.name;
        EXPECT_EQ(s.icon, row.icon) << row.name;
        EXPECT_EQ(s.flow, row.flow) << row.name;
        EXPECT_EQ(s.legend, row.legend) << row.name;
        EXPECT_EQ(s.empty, row.empty) << row.name;
    }
}

TEST_F(DiffView, RunsShowTheirTextAsWrittenMarkedByKind)
{
    // One word differs, so four runs result, with the removed word before the inserted one.
    // Unchanged neighbours are joined into a single run that keeps its line break, and the tag and
    // braces pass through as ordinary text.
    auto const segments = WordDiff::segments("Le <b>chat</b> dort\nici {count}", "Le chien dort\nici {count}");
    TransformationDiffView view { segments, 1, 1 };
    ui::ViewGraph graph { view };
    ui::Inspector ui { graph, { 600, 400 } };
    struct Expected {
        char const* id;
        std::string text;
        std::string label;
        DesignColor colour;
        bool underline, strikethrough;
    };
    // A run's id is its position followed by its kind. Besides colour, a removal is struck through
    // and an insertion underlined, so the kinds can be told apart without colour.
    for (auto const& e : { Expected { "0:unchanged", "Le", "Inchangé : Le", DesignSystem::primary, false, false },
             Expected { "1:removed", "<b>chat</b>", "Retiré : <b>chat</b>", DesignSystem::secondaryText, false, true },
             Expected { "2:inserted", "chien", "Ajouté : chien", DesignSystem::accent, true, false },
             Expected { "3:unchanged", "dort\nici {count}", "Inchangé : dort\nici {count}", DesignSystem::primary,
                 false, false } }) {
        auto const& node = ui.byId(e.id).node();
        ASSERT_EQ(node.runs.size(), 1u) << e.id;
        EXPECT_EQ(node.runs[0].text, e.text) << e.id;
        EXPECT_EQ(node.accessibility.label, e.label) << e.id;
        EXPECT_EQ(node.runs[0].color, e.colour.light) << e.id;
        EXPECT_EQ(node.runs[0].underline, e.underline) << e.id;
        EXPECT_EQ(node.runs[0].strikethrough, e.strikethrough) << e.id;
        EXPECT_EQ(node.style.font.size, 14) << e.id;
    }
    EXPECT_EQ(ui.byLabel("Modifications mot à mot").accessibility().grouping, ui::Accessibility::Grouping::contain);
}

// Past 1,200 words on a side the middle is not aligned: every old word removed, then every new one inserted.
TEST_F(DiffView, AChangeOfMoreThan1200WordsASideIsShownUnaligned)
{
    // Each word comes with a leading space: words(2) gives " mot0 mot1", ready to stand between a
    // first and a last word.
    auto const words = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += " mot" + std::to_string(i);
        return text;
    };
    struct Row {
        char const* name;
        int shared;
        std::vector<TextDiffSegment::Kind> kinds;
    };
    using K = TextDiffSegment::Kind;
    // The first and last words add two to the shared count: 1198 + 2 = 1200 is still aligned and
    // keeps the shared words as one unchanged run, whereas 1199 + 2 = 1201 gives one removed run
    // and one inserted run.
    for (auto const& row :
        { Row { "1200 a side: aligned", 1198, { K::removed, K::inserted, K::unchanged, K::removed, K::inserted } },
            Row { "1201 a side: removed then inserted", 1199, { K::removed, K::inserted } } }) {
        // Different first and last words: the whole text is the middle.
        std::string const earlier = "debut" + words(row.shared) + " fin";
        std::string const later = "depart" + words(row.shared) + " final";
        auto const segments = WordDiff::segments(earlier, later);
        std::vector<K> kinds;
        for (auto const& s : segments)
            kinds.push_back(s.kind);
        EXPECT_EQ(kinds, row.kinds) << row.name;
        auto const [added, removed] = WordDiff::changedWordCounts(segments);
        // Large results must also render: about 1200 words in one run go through the complete view
        // and its layout.
        EXPECT_NO_THROW(shown({ segments, added, removed })) << row.name;
    }
}

TEST_F(DiffView, AKeyMissingFromTheCatalogShowsItselfWithNothingReplaced)
{
    EXPECT_EQ(componentText("transforms.diff.absent", { { "count", "3" } }), "transforms.diff.absent");
    // The replacement value looks like a placeholder itself and has to stay as it is, without
    // being expanded again.
    EXPECT_EQ(componentText("transforms.diff.removedMany", { { "count", "{count}" } }), "{count} mots retirés");
}

} // namespace
} // namespace lumora::test
