/*
 * Tests the history tab twice over: static functions of HistoryPage run on hand-built vectors,
 * then the rendered page driven through a ui::Inspector. A rendered test writes the history to the
 * model's library, shows the page, then presses, types or selects and reads counters, labels and
 * frames back. Later writes to the model must reach the page through the same inspector, without
 * showing it again. Locale and time zone are pinned, since the expected texts are French and the
 * day headings depend on where midnight falls.
 */
#include <gtest/gtest.h>

#include <set>

#include "HistoryFixture.hpp"
#include "insertion/InsertionState.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Views.hpp"
#include "ui/pages/activity/HistoryPage.hpp"
#include "ui/shell/Section.hpp"

// The history tab: its filters, choices and counter as plain functions, then the page as a person uses it.

namespace lumora {
namespace {

using namespace std::chrono_literals;

ActivityCalendar const kPageCalendar { "fr_FR", "Europe/Paris" };

// The index is a member so that one test can put several texts through it and meet what it kept
// from earlier ones. GoogleTest builds a new fixture object for each test, so nothing kept crosses
// from one test to another.
class HistoryPageTest : public test::HistoryFixture {
protected:
    ui::Inspector showPage()
    {
        HistoryPage page;
        page.calendar = kPageCalendar;
        return show(ui::scroll(page)); // as the page frame holds it
    }
    // Repeats the locale and zone of kPageCalendar by hand; change both together, or the direct
    // filter tests and the page tests run under different rules.
    HistorySearchIndex index { "fr_FR", "Europe/Paris" };
};

// The filters are filled by position: query, application choice, flagged only. Values left out
// keep their defaults, so { "RÉUNION" } sets a query and nothing else.
struct FilterCase {
    char const* name;
    HistoryPage::Filters filters;
    std::vector<char const*> kept; // texts of the entries that pass, in history order
};

class HistoryFilters : public HistoryPageTest, public ::testing::WithParamInterface<FilterCase> { };

TEST_P(HistoryFilters, KeepThePassingEntriesInHistoryOrder)
{
    // The entries differ in what can identify their application: a bundle identifier, a name
    // alone, nothing, and the name "notes" under another bundle identifier. The last one separates
    // a match on the name from a match on the identifier.
    std::vector<Transcript> history {
        entry("Compte rendu de la réunion", startDate(), FocusedApplication { "Notes", "com.example.notes" }),
        entry("sansespace", startDate(), FocusedApplication { "Mail Pro", std::nullopt }),
        entry("Texte sans application", startDate(), std::nullopt),
        entry("brouillon", startDate(), FocusedApplication { "notes", "com.example.other" }),
    };
    // Entry 0 is flagged, entry 3 explicitly not, and entries 1 and 2 keep what entry() gave them;
    // the flaggedOnly case expects entry 0 alone.
    history[0].isFlagged = true;
    // This word stands in the raw text but not in the text, so the query "RÉUNION" must leave the
    // entry out.
    history[1].rawText = "réunion dans le texte brut";
    history[3].isFlagged = false;
    std::vector<std::string> passing;
    for (auto const* e : HistoryPage::filteredHistory(history, GetParam().filters, index))
        passing.push_back(e->text);
    // Turned into strings because comparing the char pointers themselves would compare addresses,
    // not texts.
    std::vector<std::string> const expected(GetParam().kept.begin(), GetParam().kept.end());
    EXPECT_EQ(passing, expected);
}

// The query looks in the text and in the application's name. With one space, "sansespace" passes
// through "Mail Pro", while "brouillon" in "notes" has no space anywhere and drops out. "réunion "
// matches nothing, as the word ends its text and the query keeps its trailing space.
// "com.example.notes" picks entry 0 and not entry 3, which shares only the name, whereas "Mail
// Pro" works as a choice because that entry has no bundle identifier.
INSTANTIATE_TEST_SUITE_P(Table, HistoryFilters,
    ::testing::Values(FilterCase { "none", {},
                          { "Compte rendu de la réunion", "sansespace", "Texte sans application", "brouillon" } },
        FilterCase { "rawTextNotSearched", { "RÉUNION" }, { "Compte rendu de la réunion" } },
        FilterCase { "applicationNameInCapitals", { "NOTES" }, { "Compte rendu de la réunion", "brouillon" } },
        FilterCase { "oneSpace", { " " }, { "Compte rendu de la réunion", "sansespace", "Texte sans application" } },
        FilterCase { "untrimmedQuery", { "réunion " }, {} },
        FilterCase { "applicationByBundle", { "", "com.example.notes" }, { "Compte rendu de la réunion" } },
        FilterCase { "applicationByName", { "", "Mail Pro" }, { "sansespace" } },
        FilterCase { "flaggedOnly", { "", "all", true }, { "Compte rendu de la réunion" } },
        FilterCase { "allThree", { "rendu", "com.example.notes", true }, { "Compte rendu de la réunion" } }),
    [](auto const& info) { return std::string(info.param.name); });

// The kept folded texts answer as a containment test that folds both afresh, also after an entry's text changed.
TEST_F(HistoryPageTest, KeptFoldingAnswersAsFoldingAfresh)
{
    struct Pair {
        char const* text;
        char const* query;
    };
    // Cases where folding is easily got wrong: letters that grow when folded, composed and
    // decomposed accents, the dotted capital I, a ligature, a direction override, a control
    // character, and an empty text or query. No expected answer is written down; each pair is held
    // to what the fresh test says.
    std::vector<Pair> const pairs {
        { "Straße", "STRASSE" },
        { "Élève", "élève" },
        { "Élève", "eleve" },
        { "e\u0301te\u0301", "e" },
        { "İstanbul", "i̇stanbul" },
        { "<b>gras</b> \u202Eàrebours", "àreb" },
        { "texte\x01brut", "\x01" },
        { "ﬁn", "fin" },
        { "", "a" },
        { "abc", "" },
    };
    // One entry serves every pair, so its id stays while its text changes. A folding looked up by
    // id alone would answer the second pair, "Élève", from the folded "Straße".
    auto kept = entry("");
    for (auto const& [text, query] : pairs) {
        kept.text = text; // the same id, a new text
        // The index also matches application names, so a name left here could contain a query such
        // as "e" and give a match that the text alone does not.
        kept.targetApplication.reset();
        bool const fresh = text::containsInsensitive(text, query, text::Folding::caseOnly, "fr_FR");
        EXPECT_EQ(index.matches(kept, index.foldQuery(query)), fresh) << text << " / " << query;
    }
}

// A choice is keyed by the bundle identifier, or by the name when there is none, as for "zed". An
// empty identifier is still an identifier and stays the key "". The two com.apple.mail entries
// make one choice, called "Mail" after the older entry. "Éditeur" comes first, where a byte
// comparison of titles would put É after z.
TEST_F(HistoryPageTest, ApplicationChoicesFollowTheWholeHistoryNamedAfterTheOldest)
{
    std::vector<Transcript> const history {
        entry("récent", startDate(), FocusedApplication { "Courrier", "com.apple.mail" }),
        entry("texte", startDate(), FocusedApplication { "zed", std::nullopt }),
        entry("ancien", startDate() - 48h, FocusedApplication { "Mail", "com.apple.mail" }),
        entry("aucune", startDate(), std::nullopt),
        entry("éditeur", startDate(), FocusedApplication { "Éditeur", "" }),
    };
    auto const choices = HistoryPage::applicationChoices(history, "fr_FR");
    EXPECT_EQ(choices,
        (std::vector<ApplicationChoice> { { "", "Éditeur" }, { "com.apple.mail", "Mail" }, { "zed", "zed" } }));
}

TEST_F(HistoryPageTest, CounterIsSingularForNoneAndOne)
{
    // French uses the singular for zero, so the plural starts at two; a test for "not one" would
    // fail here.
    EXPECT_EQ(HistoryPage::counterText(0), "0 dictée");
    EXPECT_EQ(HistoryPage::counterText(1), "1 dictée");
    EXPECT_EQ(HistoryPage::counterText(2), "2 dictées");
}

TEST_F(HistoryPageTest, AnEmptyHistoryShowsItsEmptyStateAndOnlyTheAllChoice)
{
    auto ui = showPage();
    EXPECT_TRUE(ui.hasText("Aucune dictée pour l’instant"));
    EXPECT_TRUE(ui.hasText("Vos dictées apparaîtront ici, jour par jour."));
    EXPECT_EQ(ui.byId("history-count").text(), "0 dictée");
    auto const& options = ui.byId("history-application").node().options;
    // An assertion rather than an expectation, because options[0] is read next and must exist.
    ASSERT_EQ(options.size(), 1U);
    EXPECT_EQ(options[0].title, "Toutes les applications");
}

TEST_F(HistoryPageTest, DaysListNewestFirstAndTheSearchNarrowsThem)
{
    // The headings expected below hold only if startDate() is at least two hours past midnight in
    // Paris: otherwise the entry from two hours before would fall under yesterday.
    auto older = entry("Hier, la réunion", startDate() - 24h);
    auto first = entry("Plus tôt ce matin", startDate() - 2h);
    auto latest = entry("La réunion de ce matin", startDate() - 1h);
    model_->library().history = { latest, first, older };
    auto ui = showPage();
    EXPECT_EQ(ui.byId("history-count").text(), "3 dictées");
    // A smaller y is higher on the page, so the comparisons below check one chain: today's
    // heading, its two rows from the newest down, yesterday's heading, its row.
    auto const today = ui.byText("AUJOURD’HUI").frame();
    auto const latestRow = ui.byText("La réunion de ce matin").frame();
    auto const firstRow = ui.byText("Plus tôt ce matin").frame();
    auto const yesterday = ui.byText("HIER").frame();
    EXPECT_LT(today.y, latestRow.y);
    EXPECT_LT(latestRow.y, firstRow.y);
    EXPECT_LT(firstRow.y, yesterday.y);
    EXPECT_LT(yesterday.y, ui.byText("Hier, la réunion").frame().y);

    ui.byText("Rechercher dans les dictées").type("RÉUNION");
    // The model holds the query as typed; folding belongs to the match. "RÉUNION" finds one text
    // of today and one of yesterday, hence two.
    EXPECT_EQ(*model_->librarySearch, "RÉUNION");
    EXPECT_EQ(ui.byId("history-count").text(), "2 dictées");
    EXPECT_FALSE(ui.hasText("Plus tôt ce matin"));

    // A filter that lets nothing through has its own message, distinct from that of an empty
    // history.
    ui.byText("Rechercher dans les dictées").type("introuvable");
    EXPECT_TRUE(ui.hasText("Aucun résultat"));
    EXPECT_TRUE(ui.hasText("Aucune dictée ne correspond à ces filtres."));
}

TEST_F(HistoryPageTest, TheFlagAndApplicationFiltersFollowTheHistory)
{
    auto flagged = entry("Marquée");
    flagged.isFlagged = true;
    auto mail = entry("Courriel", startDate(), FocusedApplication { "Mail", "com.apple.mail" });
    model_->library().history = { flagged, mail, entry("Sans marque") };
    auto ui = showPage();
    ui.byId("history-flagged").press();
    EXPECT_EQ(ui.byId("history-count").text(), "1 dictée");
    EXPECT_EQ(ui.byId("history-flagged").accessibility().value, "Seulement les dictées marquées");
    // Switches the flag filter off again. The mail entry carries no flag, so with both filters on
    // the count below would be 0 instead of 1.
    ui.byId("history-flagged").press();

    ui.byId("history-application").select("com.apple.mail");
    EXPECT_EQ(ui.byId("history-count").text(), "1 dictée");
    // The application's entries go: the choice stays and nothing passes.
    model_->library().history = { flagged };
    EXPECT_EQ(ui.byId("history-application").value(), "com.apple.mail");
    EXPECT_TRUE(ui.hasText("Aucun résultat"));
}

// What the page keeps between renders follows each kind of change to the history: a flag with and without the flag
// filter, a text edited in place, a renamed application, and midnight passing.
TEST_F(HistoryPageTest, WhatThePageKeepsFollowsTheHistory)
{
    auto morning = entry("Le point du matin", startDate() - 1h);
    auto note = entry("Une note", startDate() - 2h);
    model_->library().history = { morning, note };
    auto ui = showPage();
    // Looks the button up on each call, so the label comes from the page as it is now and not from
    // a node taken before a change.
    auto const flagLabel = [&] { return ui.byId("flag-" + note.id.uuidString()).accessibility().label; };
    EXPECT_EQ(flagLabel(), "Marquer");

    // Without the flag filter a flag changes the row's label but not which rows pass, so a page
    // that watched only the set of passing rows would keep the old label.
    model_->insertion().toggleHistoryEntryFlag(note.id);
    EXPECT_EQ(flagLabel(), "Retirer la marque");
    EXPECT_EQ(ui.byId("history-count").text(), "2 dictées");
    ui.byId("history-flagged").press();
    EXPECT_EQ(ui.byId("history-count").text(), "1 dictée");
    // With the filter on, each flag changes membership: the second flag brings the count to 2, and
    // removing the note's flag leaves only the morning entry.
    model_->insertion().toggleHistoryEntryFlag(morning.id);
    EXPECT_EQ(ui.byId("history-count").text(), "2 dictées");
    model_->insertion().toggleHistoryEntryFlag(note.id);
    EXPECT_EQ(ui.byId("history-count").text(), "1 dictée");
    EXPECT_FALSE(ui.hasText("Une note"));
    // The note has lost its flag, so the filter must be off before the search below can find it.
    ui.byId("history-flagged").press();

    // Edits a copy and assigns it back whole. Entry 1 is the note and keeps its id, so text folded
    // for it earlier must not answer the new query.
    auto history = *model_->library().history;
    history[1].text = "Une note sur la réunion";
    history[1].targetApplication = FocusedApplication { "Carnet", "com.example.notes" };
    model_->library().history = history;
    ui.byText("Rechercher dans les dictées").type("réunion");
    EXPECT_EQ(ui.byId("history-count").text(), "1 dictée");
    EXPECT_TRUE(ui.hasText("Une note sur la réunion"));
    auto const& options = ui.byId("history-application").node().options;
    // The choice for all applications plus one. The note is the oldest entry, and the choice takes
    // its new name.
    ASSERT_EQ(options.size(), 2U);
    EXPECT_EQ(options[1].title, "Carnet");
    ui.byText("Rechercher dans les dictées").type("");

    EXPECT_TRUE(ui.hasText("AUJOURD’HUI"));
    // Both entries lie within the two hours before the start, so a day later none is left for
    // today. Advancing the clock alone is not relied on to render; the write to the model below
    // does that.
    clock_.advance(24h);
    model_->library().rawTextRevealedTranscriptIDs = std::set<UUID> { note.id }; // any change renders the page
    EXPECT_TRUE(ui.hasText("HIER"));
    EXPECT_FALSE(ui.hasText("AUJOURD’HUI"));
}

// The history page shown, then another section, then the history again: what the workspace kept of the page's work
// follows what changed meanwhile, and the page shown again has controls of its own.
struct HistoryOrElsewhere {
    ui::View body() const
    {
        auto const model = ui::environmentObject<LumoraModel>();
        // The body depends on the selected section, so writing it to the model swaps the page out
        // and back. The page's own control state goes with it, while the work held in the
        // environment is set outside this body and stays.
        if (*model->selectedSection != Section::activity)
            return ui::text("Ailleurs");
        HistoryPage page;
        page.calendar = kPageCalendar;
        return ui::scroll(page);
    }
};

TEST_F(HistoryPageTest, WorkKeptWhileAnotherSectionShowsFollowsTheHistory)
{
    auto morning = entry("Le point du matin", startDate() - 1h);
    auto note = entry("Une note", startDate() - 2h);
    model_->library().history = { morning, note };
    model_->selectedSection = Section::activity;
    // newWorked() is called once, here, so both appearances of the page receive the same kept
    // work; called inside the body, it would start afresh at each render.
    auto ui = show(ui::View(HistoryOrElsewhere {}).environment(keptHistoryWork, HistoryPage::newWorked()));
    EXPECT_EQ(ui.byId("history-count").text(), "2 dictées");
    // Left on when the section changes, so that the count on return shows whether the filter was
    // forgotten.
    ui.byId("history-flagged").press();
    EXPECT_EQ(ui.byId("history-count").text(), "0 dictée");

    model_->selectedSection = Section::home;
    EXPECT_TRUE(ui.hasText("Ailleurs"));
    model_->insertion().toggleHistoryEntryFlag(note.id); // an edit in place
    // Copied after the flag was toggled; a copy taken earlier would undo the flag when assigned
    // back. The new entry goes in at the head and moves the others down one place, so work kept by
    // position would belong to the wrong entries.
    auto history = *model_->library().history;
    history.insert(history.begin(), entry("Arrivée entre-temps", startDate() - 30min));
    model_->library().history = history;
    model_->insertion().toggleHistoryEntryFlag(morning.id);

    model_->selectedSection = Section::activity;
    EXPECT_EQ(ui.byId("history-count").text(), "3 dictées") << "a page shown again starts unfiltered";
    EXPECT_TRUE(ui.hasText("Arrivée entre-temps"));
    EXPECT_EQ(ui.byId("flag-" + note.id.uuidString()).accessibility().label, "Retirer la marque");
    ui.byId("history-flagged").press();
    // The note and the morning entry were flagged while the page was away; the new entry was not.
    EXPECT_EQ(ui.byId("history-count").text(), "2 dictées");
    EXPECT_FALSE(ui.hasText("Arrivée entre-temps"));
}

// Ten thousand entries of one day and a long, hostile text: the list builds what shows, and the text stays text.
TEST_F(HistoryPageTest, ALargeDayBuildsOnlyWhatShows)
{
    std::vector<Transcript> history;
    // One second apart, the entries span 9999 seconds, or 2 h 46 min 39 s, so they share one day
    // only if startDate() is at least that far past midnight.
    for (int i = 0; i < 10000; ++i)
        history.push_back(entry("Dictée " + std::to_string(i), startDate() - std::chrono::seconds(i)));
    // Given to the second entry so that it is among the rows built at the top. Markup, a direction
    // override, Hebrew, a control character and great length meet in one text.
    history[1].text = "<script>alert(1)</script> \u202Eטקסט\x07 " + std::string(100000, 'x');
    model_->library().history = history;
    auto ui = showPage();
    EXPECT_EQ(ui.byId("history-count").text(), "10000 dictées");
    EXPECT_TRUE(ui.hasText("Dictée 0"));
    EXPECT_FALSE(ui.hasText("Dictée 9999"));
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.plainText().starts_with("<script>alert(1)</script>"); }));
    // Counts the rows really built. The bound is loose so that it does not depend on the height of
    // the window, yet far below 10000.
    auto const rows = ui.all([](ui::Node const& n) { return n.id.starts_with("text-"); });
    EXPECT_LT(rows.size(), 100U);
}

// A row in the list is drawn again when its own state changes: hovered, its actions show whole; expanded, its whole
// text shows.
TEST_F(HistoryPageTest, ARowInTheListFollowsItsHoverAndItsExpansion)
{
    auto const t = entry(std::string(500, 'a'));
    model_->library().history = { t };
    auto ui = showPage();
    // Takes the first node that carries an opacity and assumes it holds the row's actions, which
    // is why the history has a single entry. The tree is searched again at each call, as hovering
    // renders the row anew.
    auto const actionsOpacity = [&] {
        auto const faint = ui.first([](ui::Node const& n) {
            return std::any_of(n.modifiers.begin(), n.modifiers.end(),
                [](auto const& m) { return std::holds_alternative<ui::Opacity>(m); });
        });
        for (auto const& m : faint->node().modifiers) {
            if (auto const* o = std::get_if<ui::Opacity>(&m))
                return o->value;
        }
        return 1.0;
    };
    EXPECT_DOUBLE_EQ(actionsOpacity(), 0.55);
    ui.byId("row-" + t.id.uuidString()).hover(true);
    EXPECT_DOUBLE_EQ(actionsOpacity(), 1);

    EXPECT_EQ(ui.byId("text-" + t.id.uuidString()).node().style.lineLimit, 7);
    ui.byText("Afficher plus").press();
    // An absent limit means that the text may take as many lines as it needs, whereas 7 is the
    // collapsed state.
    EXPECT_EQ(ui.byId("text-" + t.id.uuidString()).node().style.lineLimit, std::nullopt);
    EXPECT_TRUE(ui.hasText("Réduire"));
}

} // namespace
} // namespace lumora
