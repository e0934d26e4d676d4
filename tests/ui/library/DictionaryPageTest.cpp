/*
 * Checks the dictionary page, then the ordering class behind its list. The page tests fill a real
 * model, work the page in French through an inspector, and compare the rows, the model and in
 * places the saved document. The remaining tests run DictionaryTermOrder without a page and hold
 * its results against sorting or filtering done afresh, because it keeps sort keys and matches
 * between calls. There one order object goes through several steps in a row, so a stale key, match
 * or row id would show up as a difference.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "dictation/DictationState.hpp"
#include "library/DictionaryFilter.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/FilePanels.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/Key.hpp"
#include "platform/ui/Observable.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/pages/library/DictionaryPage.hpp"
#include "ui/pages/library/DictionaryTermOrder.hpp"

// The dictionary page over the real model and its library on disk, worked as a person would: the search, the
// order of the terms, starring and deleting, the learning switch and the import.

namespace lumora::test {
namespace {

class DictionaryPage : public LibraryModelFixture {
protected:
    // Set after the members are built and cleared before they are destroyed. The box is shared, so
    // leaving French in it would change the language for later tests.
    DictionaryPage() { LanguageOverrideBox::shared().setStored("fr"); }
    ~DictionaryPage() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    // Replaces all three collections, so an argument left out empties its collection. The values
    // go straight into the model, without passing through the page's own checks.
    void fill(std::vector<std::string> words, std::map<std::string, std::string> aliases = {},
        std::set<std::string> starred = {})
    {
        model->library().dictionaryWords = std::move(words);
        model->library().dictionaryAliases = std::move(aliases);
        model->library().starredDictionaryWords = std::move(starred);
    }
    void searchFor(std::string const& text) { ui.byLabel("Rechercher un terme ou une prononciation").type(text); }
    bool exportEnabled() { return ui.byId("dictionary-export").enabled(); }
    std::string count() { return ui.byId("dictionary-count").text(); }
    // Call it after pressing a trash button. The confirming button is found by its visible text;
    // the trash buttons are told apart by having the same word as their help.
    void confirmDeletion()
    {
        ui.first([](ui::Node const& n) {
              return n.kind == ui::NodeKind::text && n.plainText() == "Supprimer";
          })->press();
    }

    std::unique_ptr<LumoraModel> model = loadedModel();
    // Does not own the model, which the unique_ptr above frees; hence the deleter that does
    // nothing.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    ui::ViewGraph graph { ui::View(ProductPages::Dictionary {}).environmentObject(shared) };
    ui::Inspector ui { graph, { 1100, 2400 } };
};

TEST_F(DictionaryPage, AnEmptyDictionaryOffersNoExportAndCountsZeroWhateverTheSearch)
{
    // No search, a word and blanks alone must all give the same page: with nothing to search in,
    // the message for an empty dictionary wins over the one for no result.
    for (auto const* search : { "", "kube", "   " }) {
        searchFor(search);
        EXPECT_TRUE(ui.hasText("Votre dictionnaire est vide")) << '"' << search << '"';
        EXPECT_FALSE(ui.hasText("Aucun résultat")) << '"' << search << '"';
        EXPECT_FALSE(exportEnabled()) << '"' << search << '"';
        EXPECT_EQ(count(), "0 terme(s) · 0 prononciation(s)") << '"' << search << '"';
    }
}

TEST_F(DictionaryPage, PronunciationsAloneAreListedAndExportable)
{
    // A dictionary counts as empty when it has neither terms nor pronunciations, so one
    // pronunciation is enough to enable the export.
    fill({}, { { "cube r net", "Kubernetes" } });
    EXPECT_FALSE(ui.hasText("Votre dictionnaire est vide"));
    EXPECT_TRUE(ui.hasText("Prononcé « cube r net »"));
    EXPECT_TRUE(exportEnabled());
    EXPECT_EQ(count(), "0 terme(s) · 1 prononciation(s)");
}

TEST_F(DictionaryPage, TheSearchTrimsIgnoresCaseKeepsAccentsAndReachesWrittenForms)
{
    // « KUBE » finds the pronunciation « cube r net » through its written form, as the spoken one
    // does not contain it. « json » is no term here, so it finds just the pronunciation written
    // that way.
    fill({ "Kubernetes", "Équipe", "zeta" }, { { "cube r net", "Kubernetes" }, { "jay son", "JSON" } });
    struct Case {
        char const* name;
        std::string search;
        std::vector<std::string> terms; // shown, by their titles
        std::vector<std::string> pronounced; // spoken forms shown
    };
    for (auto const& c : {
             Case { "blanks only", " \t ", { "Équipe", "Kubernetes", "zeta" }, { "cube r net", "jay son" } },
             Case { "trailing blank", "zet ", { "zeta" }, {} },
             Case { "other case", "KUBE", { "Kubernetes" }, { "cube r net" } },
             Case { "written form only", "json", {}, { "jay son" } },
             Case { "accent differs", "equipe", {}, {} },
         }) {
        searchFor(c.search);
        for (auto const& term : c.terms)
            EXPECT_TRUE(ui.hasText(term)) << c.name << ": " << term;
        for (auto const& spoken : c.pronounced)
            EXPECT_TRUE(ui.hasText("Prononcé « " + spoken + " »")) << c.name << ": " << spoken;
        // The text checks above prove presence alone. Each row has one delete button, so counting
        // them shows that no other row is listed: « KUBE » must give 1 term and 1 pronunciation,
        // hence 2 buttons.
        auto const rows
            = ui.all([](ui::Node const& n) { return n.kind == ui::NodeKind::button && n.help == "Supprimer"; });
        EXPECT_EQ(rows.size(), c.terms.size() + c.pronounced.size()) << c.name;
        EXPECT_EQ(count(), "3 terme(s) · 2 prononciation(s)") << c.name << ": the whole dictionary";
    }
}

TEST_F(DictionaryPage, ASearchWithoutResultShowsItAsTyped)
{
    fill({ "Kubernetes" });
    searchFor("  <b>zz</b> ");
    EXPECT_TRUE(ui.hasText("Aucun résultat"));
    // Matching trims the search but the message does not: three blanks precede the tag, one from
    // the message and two typed. The tag itself appears as plain text.
    EXPECT_TRUE(ui.hasText("Aucun terme ni prononciation ne contient «   <b>zz</b>  »."));

    // A very long search must appear in full, without being shortened.
    std::string const tenThousand(10'000, 'q');
    searchFor(tenThousand);
    EXPECT_TRUE(ui.hasText("Aucun terme ni prononciation ne contient « " + tenThousand + " »."));
}

// The star controls' labels, top to bottom, name the terms in the order shown.
std::vector<std::string> termOrder(ui::Inspector& ui)
{
    std::vector<std::string> terms;
    for (auto const& star : ui.all([](ui::Node const& n) {
             auto const& label = n.accessibility.label;
             return n.kind == ui::NodeKind::button && label
                 && (label->starts_with("Mettre ") || label->starts_with("Retirer "));
         })) {
        // Strips the fixed words around the term: 7 characters for « Mettre  », 8 for « Retirer
        // », then the ending. « Mettre Beta en favori » gives Beta, and « Retirer zulu des favoris
        // » gives *zulu, the asterisk marking a starred term.
        auto label = *star.accessibility().label;
        if (label.starts_with("Mettre "))
            terms.push_back(label.substr(7, label.size() - 7 - std::string(" en favori").size()));
        else
            terms.push_back("*" + label.substr(8, label.size() - 8 - std::string(" des favoris").size()));
    }
    return terms;
}

TEST_F(DictionaryPage, StarredTermsLeadCaseTwinsKeepTheirOrderAndStarringMovesATerm)
{
    // Case twins compare as equal and keep the order given here, so beta stays before Beta and
    // Alpha before alpha.
    fill({ "beta", "Alpha", "zulu", "alpha", "Beta", "<i>é</i>", "שלום" }, {}, { "zulu" });
    EXPECT_EQ(
        termOrder(ui), (std::vector<std::string> { "*zulu", "<i>é</i>", "Alpha", "alpha", "beta", "Beta", "שלום" }));

    // The star overrides the twins' order: Beta moves to the front group, which is itself sorted,
    // so it lands before zulu while beta stays where it was.
    ui.byLabel("Mettre Beta en favori").press();
    EXPECT_EQ(
        termOrder(ui), (std::vector<std::string> { "*Beta", "*zulu", "<i>é</i>", "Alpha", "alpha", "beta", "שלום" }));
    EXPECT_NE(readDocument().find("\"starredDictionaryWords\""), std::string::npos);

    ui.byLabel("Supprimer zulu").press();
    confirmDeletion();
    EXPECT_EQ(termOrder(ui), (std::vector<std::string> { "*Beta", "<i>é</i>", "Alpha", "alpha", "beta", "שלום" }));
    EXPECT_EQ(*model->library().starredDictionaryWords, (std::set<std::string> { "Beta" })) << "its star went with it";
    // Covers both the term and its star, since either would leave the name in the saved text.
    EXPECT_EQ(readDocument().find("zulu"), std::string::npos);
}

TEST_F(DictionaryPage, APronunciationIsDeletedOnceConfirmed)
{
    fill({ "Kubernetes" }, { { "cube r net", "Kubernetes" } });
    auto const trashes
        = ui.all([](ui::Node const& n) { return n.kind == ui::NodeKind::button && n.help == "Supprimer"; });
    ASSERT_EQ(trashes.size(), 2u);
    // Pronunciations are listed after the terms, so the last of the two buttons belongs to « cube
    // r net ». Its written form must survive as a term.
    trashes.back().press();
    confirmDeletion();
    EXPECT_TRUE(model->library().dictionaryAliases->empty());
    EXPECT_EQ(*model->library().dictionaryWords, std::vector<std::string> { "Kubernetes" });
    EXPECT_EQ(readDocument().find("cube r net"), std::string::npos);
}

TEST_F(DictionaryPage, TheLearningSwitchSavesEachTime)
{
    // The switch starts off, so the first press turns it on. Going on, off and on again shows that
    // each press reaches the document, not just the first.
    for (bool const on : { true, false, true }) {
        ui.byId("auto-learn").press();
        EXPECT_EQ(*model->library().autoLearnDictionary, on);
        EXPECT_NE(
            readDocument().find(std::string("\"autoLearnDictionary\":") + (on ? "true" : "false")), std::string::npos)
            << on;
    }
}

TEST_F(DictionaryPage, ImportsThroughThePanelAndRefusesWhatItCannotRead)
{
    appkit::ScriptedFilePanels panels;
    model->setFilePanels(&panels);
    fill({ "Existant" });
    struct Case {
        char const* name;
        std::string bytes;
        std::vector<std::string> words; // after the import
    };
    // The first file has a header the import does not accept, so nothing is added. In the second,
    // the byte-order mark is skipped, a doubled quote inside quotes yields one quote, and a quoted
    // line break stays part of the term.
    for (auto const& c : {
             Case { "not a dictionary", "nom;prononciation\nA;b\n", { "Existant" } },
             Case { "quotes, commas, CR, LF and a byte-order mark",
                 "\xEF\xBB\xBFterm,pronunciation\r\n\"Dupont, \"\"Jr\"\"\",dupon\r\n\"Ligne\nDeux\",\r\n",
                 { "Dupont, \"Jr\"", "Existant", "Ligne\nDeux" } },
         }) {
        auto const file = folder_.path() / "import.csv";
        std::ofstream(file, std::ios::binary) << c.bytes;
        // The answer has to be in place before the button is pressed, because the press asks the
        // panel for a file. The executor then runs the pending work, so that the model is read
        // once the import is over.
        panels.answerOpen({ file });
        ui.byId("dictionary-import").press();
        executor_.runUntilIdle();
        auto words = *model->library().dictionaryWords;
        // Sorts a copy, so the comparison does not depend on the order in which the model stores
        // imported terms.
        std::sort(words.begin(), words.end());
        EXPECT_EQ(words, c.words) << c.name;
        EXPECT_TRUE(ui.hasText(model->operationMessage->value_or("?"))) << c.name << ": the model's message is shown";
    }
    // One alias for two imported rows: the pronunciation of « Ligne\nDeux » is empty, so that row
    // adds a term and no alias.
    EXPECT_EQ(
        *model->library().dictionaryAliases, (std::map<std::string, std::string> { { "dupon", "Dupont, \"Jr\"" } }));
}

TEST(DictionaryTermOrderTest, SortsAsComparingAfreshAndForgetsRemovedTerms)
{
    // Mixes what could upset a sort key: twins by case and by accent, digits, an empty string,
    // leading blanks, ligatures, other scripts, an emoji, and two bytes that are not valid UTF-8.
    std::vector<std::string> words { "zèbre", "Zebre", "zebre", "Éclair", "eclair", "ÉCLAIR", "b", "B", "a10", "a2", "",
        "  espace", "שלום", "日本", "😀", "Œuvre", "oeuvre", "\xff\xfe" };
    for (auto const* locale : { "fr-FR", "en-US", "" }) {
        DictionaryTermOrder order(locale);
        std::set<std::string> const starred { "b", "日本" };
        auto const ordered = order.ordered(words, words, starred);
        auto expected = words;
        // The reference result compares the strings directly, starred terms first. The sort must
        // be stable, because terms that compare as equal are expected in their input order.
        std::stable_sort(expected.begin(), expected.end(), [&](std::string const& x, std::string const& y) {
            bool const sx = starred.count(x) > 0, sy = starred.count(y) > 0;
            if (sx != sy)
                return sx;
            return text::localizedCaseInsensitiveCompare(x, y, locale) < 0;
        });
        EXPECT_EQ(ordered, expected) << '"' << locale << '"';
        EXPECT_EQ(order.keptKeys(), words.size());

        std::vector<std::string> const fewer(words.begin() + 3, words.end());
        // Orders a single term but passes 15 of the 18 as the whole dictionary. The keys kept must
        // number 15, so they follow the second argument and not the terms being ordered.
        order.ordered({ fewer.front() }, fewer, {});
        EXPECT_EQ(order.keptKeys(), fewer.size()) << "the keys of removed terms are dropped";
    }
}

// The listing keeps the last search's matches between renders: it must still list what filtering and ordering
// afresh would, after each search, star and removal, and each row keeps its id while its text exists and is found
// by it.
TEST(DictionaryTermOrderTest, ListingsMatchFilteringAndOrderingAfreshAndKeepTheirRowIds)
{
    std::vector<std::string> words { "zèbre", "Zebre", "b", "B", "Éclair", "eclair", "réseau", "Ørsted" };
    std::map<std::string, std::string> aliases { { "zed", "zèbre" }, { "air", "Éclair" }, { "o", "Ørsted" } };
    // Shared by all the steps below, so matches kept from one step are there to be misused in the
    // next.
    DictionaryTermOrder order("fr-FR");
    struct Step {
        char const* name;
        std::string query;
        std::set<std::string> starred;
        std::vector<std::string> removed;
    };
    std::vector<Step> const steps {
        { "all", "", {}, {} },
        { "starred", "", { "b", "réseau" }, {} },
        { "unstarred", "", { "b" }, {} },
        { "first and last starred", "", { "b", "zèbre", "Zebre" }, {} },
        { "every term starred", "", { "zèbre", "Zebre", "b", "B", "Éclair", "eclair", "réseau", "Ørsted" }, {} },
        { "search", "E", { "b", "Zebre" }, {} },
        { "padded search", "  ze ", { "Zebre" }, {} },
        { "no match", "xyz", {}, {} },
        { "removed term", "", { "zèbre" }, { "B" } },
        { "search after removal", "e", { "zèbre" }, { "B", "eclair" } },
    };
    std::map<std::string, std::string> idOf;
    for (auto const& step : steps) {
        auto shown = words;
        // Each step starts again from the full list, so a removal lasts just for the steps that
        // name it; that is why « B » is repeated in the last one.
        std::erase_if(shown, [&](auto const& w) { return std::ranges::count(step.removed, w) > 0; });
        auto const listing = order.listing(shown, aliases, step.query, step.starred);
        auto const filtered = filterDictionary(shown, aliases, step.query);
        // The reference order is a new object with no kept keys or matches, so it cannot share a
        // stale result with the one under test.
        EXPECT_EQ(listing.terms(), DictionaryTermOrder("fr-FR").ordered(filtered.words, shown, step.starred))
            << step.name;
        ASSERT_EQ(listing.aliasCount(), filtered.aliases.size()) << step.name;
        std::set<std::string> ids;
        for (std::size_t row = 0; row < listing.termCount(); ++row) {
            auto const& term = listing.term(row);
            EXPECT_EQ(listing.starred(row), step.starred.count(term) > 0) << step.name << ": " << term;
            // emplace leaves an existing entry alone, so kept holds the id from the first step
            // that showed the term. A different id in a later step fails the next check.
            auto const [kept, added] = idOf.emplace(term, listing.termId(row));
            EXPECT_EQ(kept->second, listing.termId(row)) << step.name << ": " << term;
            ids.insert(listing.termId(row));
            EXPECT_EQ(listing.rowWithId(listing.termId(row)), row) << step.name << ": " << term;
        }
        for (std::size_t i = 0; i < listing.aliasCount(); ++i) {
            EXPECT_EQ(listing.alias(i), filtered.aliases[i]) << step.name;
            ids.insert(listing.aliasId(i));
            // Rows are numbered through both lists, terms first. In the first step, with 8 terms
            // and 3 pronunciations, the pronunciations are rows 8 to 10.
            EXPECT_EQ(listing.rowWithId(listing.aliasId(i)), listing.termCount() + i) << step.name;
        }
        // The set merges equal ids, so a smaller size would mean that two rows share one, be they
        // terms or pronunciations.
        EXPECT_EQ(ids.size(), listing.termCount() + listing.aliasCount()) << step.name << ": ids are distinct";
        EXPECT_EQ(listing.rowWithId("no such row"), std::nullopt) << step.name;
    }
}

// Watching the dictionary's signals, a listing compares terms and pronunciations only after one fired: a search or
// a star alone still lists the dictionary of the moment, and a change to it is seen at the next listing.
TEST(DictionaryTermOrderTest, AWatchedDictionaryIsComparedOnlyAfterItChanged)
{
    struct Dictionary : ui::Observable {
        ui::Published<std::vector<std::string>> words { *this, { "b", "a", "c" } };
        ui::Published<std::map<std::string, std::string>> aliases { *this, { { "bee", "b" } } };
    } dictionary;
    DictionaryTermOrder order("fr-FR");
    auto list = [&](std::string const& query, std::set<std::string> const& starred) {
        // Passes the signals again before each listing, so the order can tell whether either has
        // fired since the last one.
        order.watch(dictionary.words.changed(), dictionary.aliases.changed());
        return order.listing(*dictionary.words, *dictionary.aliases, query, starred);
    };
    EXPECT_EQ(list("", {}).terms(), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(list("", { "c" }).terms(), (std::vector<std::string> { "c", "a", "b" })) << "a star alone";
    // Assigning fires the signal, so the listing must compare the terms again. The star on « c »
    // is still passed, but a star does not list a term that is gone.
    dictionary.words = { "b", "d" };
    EXPECT_EQ(list("", { "c" }).terms(), (std::vector<std::string> { "b", "d" })) << "terms changed";
    dictionary.aliases = {};
    // Now the pronunciations alone have changed. The listing must drop « bee » although the terms
    // are the same as in the previous call.
    auto const listing = list("", {});
    EXPECT_EQ(listing.aliasCount(), 0U) << "pronunciations changed";
    EXPECT_EQ(list("d", {}).terms(), std::vector<std::string> { "d" }) << "a search alone";
}

} // namespace
} // namespace lumora::test
