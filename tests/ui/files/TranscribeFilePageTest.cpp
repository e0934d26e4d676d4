/*
 * Builds the page from hand-made items, lays it out in a view graph without a browser, and reads
 * or presses it through an Inspector. page() gives the view callbacks that append a few words to
 * `noted`, so a test presses buttons and then compares that list. The last test takes its view
 * from a loaded model instead and checks the model's queue, pasteboard and message. The expected
 * words are French, so the fixture stores that language before a page is built.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "files/FileTranscriptionState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "support/TranscribeFilePrinting.hpp"
#include "ui/pages/files/TranscribeFileRow.hpp"
#include "ui/pages/files/TranscribeFileView.hpp"

// The file transcription page drawn headless: its rules as tables, its rows, and its actions through the model.

namespace lumora::test {
namespace {

using FileItem = TranscribeFileItem;

FileItem item(std::string const& name, FileItem::État état)
{
    return { "/home/ada/Enregistrements/" + name, name, std::move(état) };
}

// The language override sits in a box shared by the whole process. The destructor clears it, so
// that a later test in the same process does not inherit French.
class TranscribeFilePage : public LibraryModelFixture {
protected:
    TranscribeFilePage() { LanguageOverrideBox::shared().setStored("fr"); }
    ~TranscribeFilePage() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    // The page over given items, each action noted.
    ui::Inspector page(std::vector<FileItem> items)
    {
        // The callbacks are given by position and several have the same signature. Two swapped
        // ones would still compile, and the words in `noted` are what tells them apart.
        TranscribeFileView view { std::move(items), std::string("Un message"), [this] { noted.push_back("pick"); },
            [this](FileItem const& i) { noted.push_back("remove " + i.nom); }, [this] { noted.push_back("start"); },
            [this] { noted.push_back("cancel"); }, [this](FileItem const& i) { noted.push_back("copy " + i.nom); },
            [this](FileItem const& i) { noted.push_back("export " + i.nom); } };
        // The graph is kept in the fixture because the returned Inspector works on it after this
        // function ends. A second call to page() destroys the first graph, so an Inspector from
        // the earlier call must not be used after it.
        graph = std::make_unique<ui::ViewGraph>(ui::View(view));
        return ui::Inspector { *graph, { 1100, 2400 } };
    }

    // Declared before `graph`, so it is destroyed after it and the callbacks do not outlive the
    // list they write to.
    std::vector<std::string> noted;
    std::unique_ptr<ui::ViewGraph> graph;
};

TEST_F(TranscribeFilePage, AnEmptyQueueOffersToAddFilesAndNothingToStart)
{
    auto ui = page({});
    EXPECT_TRUE(ui.hasText("Aucun fichier dans la file"));
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.symbol == "doc.badge.plus"; }));
    EXPECT_FALSE(ui.byId("files-start").enabled());
    EXPECT_FALSE(ui.byId("files-cancel").enabled());
    EXPECT_TRUE(ui.hasText("Un message"));
    std::vector<ui::NodeRef> picks;
    for (auto const& button : ui.all([](ui::Node const& n) { return n.kind == ui::NodeKind::button; })) {
        if (button.text() == "Ajouter des fichiers…") {
            picks.push_back(button);
        }
    }
    ASSERT_EQ(picks.size(), 2U) << "the action line's and the empty state's";
    for (auto const& pick : picks) {
        pick.press();
    }
    EXPECT_EQ(noted, (std::vector<std::string> { "pick", "pick" }));
}

struct PendingCase {
    // Becomes the last part of the generated test's name, so GoogleTest wants letters, digits or
    // underscores here, and a different name for each case of the suite.
    char const* name;
    std::vector<FileItem> items;
    bool enabled;
    friend void PrintTo(PendingCase const& c, std::ostream* out) { *out << c.name; }
};

class PendingWork : public TranscribeFilePage, public testing::WithParamInterface<PendingCase> { };

TEST_P(PendingWork, EnablesStartAndCancel)
{
    auto ui = page(GetParam().items);
    EXPECT_EQ(ui.byId("files-start").enabled(), GetParam().enabled);
    EXPECT_EQ(ui.byId("files-cancel").enabled(), GetParam().enabled);
    if (GetParam().enabled) {
        ui.byId("files-start").press();
        ui.byId("files-cancel").press();
        EXPECT_EQ(noted, (std::vector<std::string> { "start", "cancel" }));
    }
}

// Finished and failed items leave nothing to do. One waiting or running item is enough to enable
// both buttons, even beside a finished one.
INSTANTIATE_TEST_SUITE_P(Queues, PendingWork,
    testing::Values(PendingCase { "OnlyFinishedAndFailed",
                        { item("a.wav", FileItem::terminé { "x" }), item("b.wav", FileItem::échec { "non" }) }, false },
        PendingCase {
            "OneWaiting", { item("a.wav", FileItem::terminé { "x" }), item("b.wav", FileItem::enAttente {}) }, true },
        PendingCase { "OneRunning", { item("a.wav", FileItem::enCours { 0.5 }) }, true }),
    [](auto const& info) { return std::string(info.param.name); });

struct LabelCase {
    char const* name;
    FileItem::État état;
    std::string label;
    StatusPillTone tone;
    friend void PrintTo(LabelCase const& c, std::ostream* out) { *out << c.name; }
};

class StateLabel : public TranscribeFilePage, public testing::WithParamInterface<LabelCase> { };

TEST_P(StateLabel, ReadsAsItsStateWithItsTone)
{
    EXPECT_EQ(displayText(GetParam().état), GetParam().label);
    EXPECT_EQ(statusTone(GetParam().état), GetParam().tone);
}

INSTANTIATE_TEST_SUITE_P(States, StateLabel,
    testing::Values(LabelCase { "Waiting", FileItem::enAttente {}, "En attente", StatusPillTone::info },
        LabelCase { "RunningAtZero", FileItem::enCours { 0 }, "En cours — 0 %", StatusPillTone::info },
        LabelCase {
            "RunningHalfAPercentRoundsUp", FileItem::enCours { 0.005 }, "En cours — 1 %", StatusPillTone::info },
        LabelCase {
            "RunningAtTwoChunksOfThree", FileItem::enCours { 0.4667 }, "En cours — 47 %", StatusPillTone::info },
        LabelCase { "RunningAtTheEnd", FileItem::enCours { 1 }, "En cours — 100 %", StatusPillTone::info },
        LabelCase { "Done", FileItem::terminé { "texte" }, "Terminé", StatusPillTone::ready },
        LabelCase {
            "Failed", FileItem::échec { "Le fichier est vide." }, "Le fichier est vide.", StatusPillTone::attention }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(TranscriptWordCount, CountsPiecesBetweenRunsOfWhiteSpace)
{
    struct Row {
        char const* name;
        char const* text;
        std::size_t words;
    };
    // A word is a piece between white space, whatever it holds: `Café, très bien !` splits into
    // `Café,`, `très`, `bien` and `!`, which makes 4.
    for (auto const& row : { Row { "empty", "", 0 }, Row { "only blanks", " \t\n ", 0 },
             Row { "runs count once", "un  deux\ttrois\n\nquatre", 4 }, Row { "line breaks around", "\nmot\n", 1 },
             Row { "accents and punctuation", "Café, très bien !", 4 } }) {
        EXPECT_EQ(wordCount(row.text), row.words) << row.name;
    }
}

TEST_F(TranscribeFilePage, RowsShowProgressTranscriptOrReasonWithNamesAsText)
{
    // One row per state. The transcript has five lines, one more than the limit of four checked
    // below, and 3 + 3 + 1 + 1 + 2 = 10 words. It is the one finished item, so the copy and save
    // buttons can be found by their text alone.
    auto ui = page({ item("<b>gras</b>.wav", FileItem::enCours { 0.25 }),
        item("entretien.m4a", FileItem::terminé { "Un deux trois\nquatre cinq six\nsept\nhuit\nneuf dix" }),
        item("vide.mp3", FileItem::échec { "Ce fichier ne contient aucun son." }),
        item("attente.wav", FileItem::enAttente {}) });
    EXPECT_TRUE(ui.hasText("<b>gras</b>.wav")) << "a name with markup is shown as it is";
    auto const progress = ui.byLabel("Progression de <b>gras</b>.wav");
    EXPECT_EQ(progress.node().progress, std::optional<double>(0.25));
    EXPECT_TRUE(ui.hasText("En cours — 25 %"));
    EXPECT_TRUE(ui.hasText("/home/ada/Enregistrements")) << "the folder under the name";

    EXPECT_EQ(ui.byId("file-transcript").node().style.lineLimit, std::optional<int>(4));
    EXPECT_TRUE(ui.hasText("10 mots"));
    ui.byText("Copier").press();
    ui.byText("Enregistrer…").press();
    EXPECT_TRUE(ui.hasText("Ce fichier ne contient aucun son."));
    EXPECT_TRUE(ui.exists([](ui::Node const& n) {
        return n.accessibility.label
            == std::optional<std::string>("Échec de vide.mp3 : Ce fichier ne contient aucun son.");
    }));
    for (auto const* name : { "<b>gras</b>.wav", "entretien.m4a", "vide.mp3", "attente.wav" }) {
        ui.byLabel(std::string("Retirer ") + name + " de la file").press();
    }
    EXPECT_EQ(noted,
        (std::vector<std::string> { "copy entretien.m4a", "export entretien.m4a", "remove <b>gras</b>.wav",
            "remove entretien.m4a", "remove vide.mp3", "remove attente.wav" }));
}

TEST_F(TranscribeFilePage, TheModelsActionsRemoveInAnyStateAndCopyOnlyWhenDone)
{
    auto const model = loadedModel();
    auto& files = model->fileTranscription();
    TranscribeFileQueue queue;
    queue.éléments = { item("a.wav", FileItem::terminé { "Bonjour à tous" }), item("b.wav", FileItem::enAttente {}),
        item("c.wav", FileItem::échec { "non" }), item("d.wav", FileItem::enCours { 0.5 }) };
    files.transcribeQueue = queue;

    // The pasteboard starts with a known text, so that a refused copy can be told both from a copy
    // and from a pasteboard that was emptied.
    model->pasteboard().clearContents();
    model->pasteboard().setString("avant");
    auto const view = transcribeFileView(*model);
    view.onCopy(queue.éléments[1]);
    EXPECT_EQ(model->pasteboard().string(), std::optional<std::string>("avant")) << "a waiting file copies nothing";
    EXPECT_EQ(*model->operationMessage, std::nullopt);
    view.onCopy(queue.éléments[0]);
    EXPECT_EQ(model->pasteboard().string(), std::optional<std::string>("Bonjour à tous"));
    EXPECT_EQ(*model->operationMessage, std::optional<std::string>("Transcription copiée dans le presse-papiers."));

    // The loop runs over the local `queue`, which keeps its four items. Removing shrinks the
    // model's own list, and walking that one while it changes would invalidate the iterators.
    for (auto const& gone : queue.éléments) {
        view.onRemove(gone);
    }
    EXPECT_TRUE(files.transcribeQueue->éléments.empty());
}

} // namespace
} // namespace lumora::test
