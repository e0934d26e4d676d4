/*
 * Checks the scratchpad without a browser: counting and enabling rules are called as plain
 * functions over tables of cases, then the page is rendered in a view graph in the same process.
 * Each inspection updates the graph and gives access to the controls by id; an action on a control
 * changes the model, and the next inspection shows the outcome. Transforms are the asynchronous
 * part: a test has the loopback backend hold its answer, presses the menu item, runs the executor
 * until the request has arrived, then releases the answer and waits for the task to end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "account/AccountModelFixture.hpp"
#include "account/AccountState.hpp"
#include "app/LumoraModel.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/pages/library/ScratchpadPage.hpp"
#include "ui/shell/Section.hpp"

// The scratchpad page over a signed-in model whose transforms reach the loopback backend: counts and enabling as
// plain functions, then the page driven as a person would.

namespace lumora::test {
namespace {

struct CountCase {
    // Becomes the test's suffix in the tables below, so it must be unique there and made of
    // letters, digits or underscores.
    char const* name;
    std::string text;
    char const* shown;
};

class ScratchpadCount : public ::testing::TestWithParam<CountCase> {
protected:
    // The language override is shared by the whole process; the destructor clears it so that later
    // tests do not inherit French.
    ScratchpadCount() { LanguageOverrideBox::shared().setStored("fr"); }
    ~ScratchpadCount() override { LanguageOverrideBox::shared().setStored(std::nullopt); }
};

TEST_P(ScratchpadCount, CountsUserPerceivedCharacters)
{
    EXPECT_EQ(ScratchpadPage::characterCountText(GetParam().text), GetParam().shown);
}

// What counts is the character a reader sees, not bytes or scalars: e with its combining accent is
// three bytes and two scalars but counts as 1, and the family is five scalars in 18 bytes and also
// counts as 1. The wording keeps its plural for 1, and 12345 takes no thousands separator.
INSTANTIATE_TEST_SUITE_P(Table, ScratchpadCount,
    ::testing::Values(CountCase { "empty", "", "0 caractères" }, CountCase { "threeBlanks", "   ", "3 caractères" },
        CountCase { "combiningAccent", "e\xCC\x81", "1 caractères" },
        CountCase {
            "familyEmoji", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "1 caractères" },
        CountCase { "noGrouping", std::string(12345, 'a'), "12345 caractères" }),
    [](auto const& info) { return std::string(info.param.name); });

// A text as it changes step by step: after each step the tally answers as a count made afresh.
struct TallyCase {
    char const* name;
    std::vector<std::string> steps;
};

class ScratchpadTally : public ::testing::TestWithParam<TallyCase> { };

TEST_P(ScratchpadTally, AnswersAsCountingAfreshAfterEachChange)
{
    // One tally lives through all the steps, so what it remembers of one text is put to the test
    // by the next. A new tally per step would not exercise that.
    ScratchpadPage::CharacterTally tally;
    for (auto const& step : GetParam().steps)
        EXPECT_EQ(tally.count(step), text::graphemeCount(step)) << step;
}

// The starting text is the first step, and each scalar then extends the step before. "Caf" with e,
// an accent and s gives four steps, counted 3, 4, 4 and 5: the accent lengthens the text without
// adding a character.
std::vector<std::string> typedOneScalarAtATime(std::string const& before, std::vector<std::string> const& scalars)
{
    std::vector<std::string> steps { before };
    for (auto const& scalar : scalars)
        steps.push_back(steps.back() + scalar);
    return steps;
}

std::string const kFlagF = "ð«"; // regional indicator F
std::string const kFlagR = "ð·";
std::string const kZwj = "â";
std::string const kMan = "ð¨";
std::string const kWoman = "ð©";
std::string const kGirl = "ð§";

// The cases are those where a change regroups characters already counted. A line feed joins the
// carriage return before it, so "ligne\r" and "ligne\r\n" both count 6. Deleting an accent
// shortens the text but not the count: the deletions at the end go 2, 2, 1, 1, 0. Other cases
// change the middle or the start, empty the text, or replace it whole, where little or nothing of
// the previous text can be reused.
INSTANTIATE_TEST_SUITE_P(Table, ScratchpadTally,
    ::testing::Values(
        TallyCase { "accentJoinsThePreviousLetter", typedOneScalarAtATime("Caf", { "e", "\xCC\x81", "s" }) },
        TallyCase {
            "familyBuiltScalarByScalar", typedOneScalarAtATime("Voici ", { kMan, kZwj, kWoman, kZwj, kGirl, " !" }) },
        TallyCase { "flagsPairedAfterAnOddRun",
            typedOneScalarAtATime(kFlagF + kFlagR + kFlagF, { kFlagR, kFlagF, kFlagR, "a" }) },
        TallyCase { "flagRunCutInTheMiddle",
            { kFlagF + kFlagR + kFlagF + kFlagR + kFlagF + kFlagR, kFlagF + kFlagR + kFlagR + kFlagF + kFlagR,
                "x" + kFlagR + kFlagR + kFlagF + kFlagR } },
        TallyCase { "carriageReturnThenLineFeed", typedOneScalarAtATime("ligne", { "\r", "\n", "suite" }) },
        TallyCase { "editsInTheMiddleAndAtTheStart",
            { "un été très chaud", "un èté très chaud", "un e\xCC\x80té très chaud", "n été", "", "été" } },
        TallyCase { "deletingAtTheEnd",
            { "e\xCC\x81"
              "e\xCC\x81",
                "e\xCC\x81"
                "e",
                "e\xCC\x81", "e", "" } },
        TallyCase { "replacedWhole", { std::string(500, 'a'), kMan + kZwj + kWoman, "b" } }),
    [](auto const& info) { return std::string(info.param.name); });

// The second argument says whether a transform is running, and it overrides any text. Blanks are
// enough to enable the menu; it is the transform itself that turns them down, as the first page
// test shows.
TEST(ScratchpadEnabling, BlanksAreTextAndARunningTransformLocksTheMenu)
{
    EXPECT_FALSE(ScratchpadPage::canSaveOrCopy(""));
    EXPECT_TRUE(ScratchpadPage::canSaveOrCopy("   "));
    EXPECT_FALSE(ScratchpadPage::canTransform("", false));
    EXPECT_TRUE(ScratchpadPage::canTransform("   ", false));
    EXPECT_FALSE(ScratchpadPage::canTransform("du texte", true));
}

class ScratchpadPageTest : public AccountModelTest {
public: // the rows of the table below act on the page
    ScratchpadPageTest()
    {
        // The model gets the fixture's own pasteboard, so a test can read back what the page
        // copied.
        makeModel(LumoraModel::Services {
            peers.defaults, executor, [] { return false; }, AudioPlatform::standard(), &pasteboard });
        storeSession({ "access-backend-secret", "refresh-backend-secret", "ana@orvalin.test" });
        // The stored session and the backend have to agree on this token for a transform to be
        // accepted.
        peers.backend.acceptToken("access-backend-secret");
        model->account().accountEmail = std::string("ana@orvalin.test");
        peers.backend.setPolishedText("Version concise.");
        // The floating panel is replaced by a counter: a request to show it is all these tests
        // observe.
        model->attachOverlays(nullptr, [this] { ++panelShows; });
        model->selectSection(Section::scratchpad);
        // The deleter does nothing, because the model stays owned by the fixture. This pointer
        // must therefore not be used once the model has been reset.
        shared = std::shared_ptr<LumoraModel>(model.get(), [](LumoraModel*) {});
        ScratchpadPage page;
        // A fixed locale and time zone keep dates from depending on the machine's settings.
        page.calendar = { "fr_FR", "Europe/Paris" };
        graph = std::make_unique<ui::ViewGraph>(ui::View(page).environmentObject(shared));
    }
    ~ScratchpadPageTest() override
    {
        // The graph goes first: it holds the model through the pointer that owns nothing, so it
        // must not outlive it.
        graph.reset();
        model.reset();
    }

    // Updates the graph before looking, so the result reflects the model as it is now. Tests call
    // it again after each change instead of keeping an earlier inspector.
    ui::Inspector inspect(ui::Size size = { 900, 1600 })
    {
        graph->update(size);
        return ui::Inspector(*graph, size);
    }

protected:
    bool has(std::string const& id)
    {
        return inspect().exists([&](ui::Node const& n) { return n.id == id; });
    }
    // Runs the executor until the transform's task has ended. An answer the backend still holds
    // has to be released first, since the task waits for it.
    void finish() { syncWait(executor, model->insertion().transformTasksIdle()); }
    // Runs the main actor until the transform's request has reached the backend, which holds its answer.
    void untilRequested()
    {
        // The executor is run by hand, and the pause leaves the loopback exchange time to advance.
        // With 2000 rounds of 5 ms the wait gives up after some ten seconds, and the assertion
        // below reports it.
        for (int round = 0; round < 2000 && requestsTo(peers.backend, "/api/polish").empty(); ++round) {
            executor.runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(requestsTo(peers.backend, "/api/polish").empty());
    }
    // Needs a selected id that belongs to a note. The reference points into the model's own list,
    // so tests copy an id out before an action that may change the list.
    ScratchpadNote const& selected()
    {
        auto const& library = model->library();
        auto const* note = ScratchpadPage::selectedNote(*library.scratchpadNotes, *library.selectedScratchpadNoteID);
        EXPECT_NE(note, nullptr);
        return *note;
    }
    std::optional<std::string> message() { return *model->operationMessage; }

    appkit::Pasteboard pasteboard;
    std::shared_ptr<LumoraModel> shared;
    std::unique_ptr<ui::ViewGraph> graph;
    int panelShows = 0;
};

TEST_F(ScratchpadPageTest, ComingIntoViewMakesANoteAndAnEmptyTextDisablesItsActions)
{
    // Rendering the page for the first time is what creates the note; nothing before this line
    // does.
    inspect();
    ASSERT_EQ(model->library().scratchpadNotes->size(), 1u);
    EXPECT_EQ(selected().title, "Nouvelle note");
    EXPECT_EQ(inspect().byId("scratchpad-count").text(), "0 caractères");
    for (auto const* id : { "scratchpad-save-version", "scratchpad-copy", "scratchpad-transform" })
        EXPECT_FALSE(inspect().byId(id).enabled()) << id;
    EXPECT_FALSE(has("scratchpad-versions"));

    // Typing sets the field's whole value and does not append, which the later tests count on when
    // they type one state after another.
    inspect().byId("scratchpad-text").type("   ");
    EXPECT_EQ(inspect().byId("scratchpad-count").text(), "3 caractères");
    for (auto const* id : { "scratchpad-save-version", "scratchpad-copy", "scratchpad-transform" })
        EXPECT_TRUE(inspect().byId(id).enabled()) << id;
    // The item can be pressed with blanks alone, but it ends in a message and no request is sent.
    inspect().byId("transform-concise").press();
    EXPECT_EQ(message(), "Ajoutez du texte avant de lancer une transformation.");
    EXPECT_TRUE(requestsTo(peers.backend, "/api/polish").empty());
}

TEST_F(ScratchpadPageTest, TwoSavesMakeOneVersionAndTheFiftyFirstDropsTheOldest)
{
    inspect().byId("scratchpad-text").type("premier état");
    inspect().byId("scratchpad-save-version").press();
    // The text equals the newest version, so this second save adds none.
    inspect().byId("scratchpad-save-version").press();
    EXPECT_EQ(selected().versions.size(), 1u);
    EXPECT_EQ(message(), "Version enregistrée.");
    auto ui = inspect();
    EXPECT_EQ(ui.all([](ui::Node const& n) { return n.id.rfind("version-", 0) == 0; }).size(), 1u);

    // With the first save this makes 51 different texts for 50 places. Versions are kept newest
    // first, so the one dropped is at the back.
    for (int i = 1; i <= 50; ++i) {
        inspect().byId("scratchpad-text").type("état " + std::to_string(i));
        inspect().byId("scratchpad-save-version").press();
    }
    ASSERT_EQ(selected().versions.size(), 50u);
    EXPECT_EQ(selected().versions.front().text, "état 50");
    EXPECT_EQ(selected().versions.back().text, "état 1"); // "premier état" dropped
}

TEST_F(ScratchpadPageTest, RestoringAfterAnEditKeepsTheEditAsAVersionRightAfterASaveAddsNone)
{
    inspect().byId("scratchpad-text").type("ancien");
    inspect().byId("scratchpad-save-version").press();
    // Copied, because the list of versions changes below while the id is still needed.
    auto const older = selected().versions.front().id;
    inspect().byId("scratchpad-text").type("modifié");
    // Clears the message of the save above, so the one expected below can only come from the
    // restore.
    model->operationMessage = std::nullopt;
    inspect().byId("restore-" + older.uuidString()).press();
    EXPECT_EQ(*model->library().scratchpad, "ancien");
    // The edit was never saved, so restoring first keeps it as a version: "modifié" in front of
    // "ancien".
    ASSERT_EQ(selected().versions.size(), 2u);
    EXPECT_EQ(selected().versions.front().text, "modifié");
    EXPECT_EQ(message(), "Version enregistrée.");
    EXPECT_EQ(inspect().byId("scratchpad-text").value(), "ancien");

    inspect().byId("scratchpad-save-version").press(); // the restored state equals no newest version: saved
    auto const count = selected().versions.size();
    inspect().byId("restore-" + older.uuidString()).press();
    // The text was saved just before and equals the newest version, so the restore has nothing to
    // keep.
    EXPECT_EQ(selected().versions.size(), count);
}

struct TitleCase {
    char const* name;
    std::string typed;
    std::string stored;
};

// The parameter is mixed in through an interface because the page fixture already derives from the
// test class.
class ScratchpadTitle : public ScratchpadPageTest, public ::testing::WithParamInterface<TitleCase> { };

TEST_P(ScratchpadTitle, StoredTrimmedAndCutWhileTheFieldKeepsWhatWasTyped)
{
    auto ui = inspect();
    ui.byId("scratchpad-title").focus();
    ui.byId("scratchpad-title").type(GetParam().typed);
    EXPECT_EQ(selected().title, GetParam().stored);
    // The field and the note differ on purpose while typing: for "Liste " the note already holds
    // "Liste", but the field keeps the blank so that a second word can follow.
    EXPECT_EQ(inspect().byId("scratchpad-title").value(), GetParam().typed); // while focused
    // Leaving the field makes it show the stored title.
    inspect().byId("scratchpad-title").blur();
    EXPECT_EQ(inspect().byId("scratchpad-title").value(), GetParam().stored);
}

// A title that is blank once trimmed becomes "Sans titre", and 100 characters are cut to 80.
INSTANTIATE_TEST_SUITE_P(Table, ScratchpadTitle,
    ::testing::Values(TitleCase { "blanksOnly", "   ", "Sans titre" }, TitleCase { "emptied", "", "Sans titre" },
        TitleCase { "blankTypedBetweenWords", "Liste ", "Liste" },
        TitleCase { "hundredCharacters", std::string(100, 'x'), std::string(80, 'x') }),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ScratchpadPageTest, AStaleSelectionTakesNoTitleAndTheNextTextGoesToTheFirstNote)
{
    inspect().byId("scratchpad-text").type("texte de la note");
    auto const first = selected().id;
    // A random id that no note carries. From here the tests read the front of the list, because
    // there is no selected note to ask for.
    model->library().selectedScratchpadNoteID = UUID::random();
    auto ui = inspect();
    EXPECT_TRUE(ui.byId("scratchpad-editor").text().find("Nouvelle note") != std::string::npos);
    EXPECT_EQ(ui.byId("scratchpad-title").value(), "");
    ui.byId("scratchpad-title").type("Perdu");
    EXPECT_EQ(model->library().scratchpadNotes->front().title, "Nouvelle note");

    inspect().byId("scratchpad-text").type("écrit après");
    // Typing text repairs the selection: the first note is selected again and receives the text.
    EXPECT_EQ(*model->library().selectedScratchpadNoteID, first);
    EXPECT_EQ(model->library().scratchpadNotes->front().text, "écrit après");
}

TEST_F(ScratchpadPageTest, PickingCopyingFloatingAndDictatingElsewhere)
{
    inspect().byId("scratchpad-text").type("note ancienne");
    auto const older = selected().id;
    inspect().byId("scratchpad-new").press();
    // A new note goes to the front of the list and is selected at once.
    EXPECT_EQ(model->library().scratchpadNotes->front().id, selected().id);
    EXPECT_EQ(inspect().byId("scratchpad-text").value(), "");
    inspect().byId("scratchpad-picker").select(older.uuidString());
    EXPECT_EQ(inspect().byId("scratchpad-text").value(), "note ancienne");

    inspect().byId("scratchpad-copy").press();
    EXPECT_EQ(pasteboard.string(), "note ancienne");
    inspect().byId("scratchpad-floating").press();
    EXPECT_EQ(panelShows, 1);

    // Set by hand, so that finding no message below shows that starting a dictation clears it.
    model->operationMessage = std::string("Version enregistrée.");
    inspect().byId("scratchpad-dictate").press();
    EXPECT_EQ(*model->selectedSection, Section::home);
    EXPECT_EQ(message(), std::nullopt);
    EXPECT_EQ(*model->library().scratchpad, "note ancienne");
}

TEST_F(ScratchpadPageTest, ATransformReplacesTheTextAndLocksTheMenuWhileItRuns)
{
    inspect().byId("scratchpad-text").type("Un texte beaucoup trop long pour rien.");
    // Must come before the press: with the answer held back, the running state lasts long enough
    // to be observed.
    peers.backend.answerLate("/api/polish");
    inspect().byId("transform-concise").press();
    // The menu is locked from the press on, before the request has reached the backend.
    EXPECT_FALSE(inspect().byId("scratchpad-transform").enabled());
    untilRequested();
    peers.backend.server().releaseStalls();
    finish();
    EXPECT_EQ(*model->library().scratchpad, "Version concise.");
    EXPECT_EQ(selected().text, "Version concise.");
    EXPECT_EQ(message(), "Texte remplacé. Vous pouvez encore annuler.");
    EXPECT_TRUE(inspect().byId("scratchpad-transform").enabled());
}

// What happens meanwhile decides where the answer goes: only into the note it was sent from, still holding that text.
struct MeanwhileCase {
    char const* name;
    // Receives the running test itself and acts while the backend holds the answer.
    std::function<void(ScratchpadPageTest&)> meanwhile;
    // Whether the note the text was sent from ends up with the answer.
    bool applied;
    char const* message;
};

class ScratchpadTransformMeanwhile : public ScratchpadPageTest, public ::testing::WithParamInterface<MeanwhileCase> { };

TEST_P(ScratchpadTransformMeanwhile, KeepsTheNoteAndTextItStartedFrom)
{
    inspect().byId("scratchpad-text").type("Texte envoyé.");
    // Copied now, since the action in between may select another note.
    auto const sentFrom = selected().id;
    peers.backend.answerLate("/api/polish");
    inspect().byId("transform-concise").press();
    untilRequested();
    GetParam().meanwhile(*this);
    // Taken after the action and before the answer, so it is what the answer must not disturb when
    // another note is on screen.
    auto const shownBefore = *model->library().scratchpad;
    peers.backend.server().releaseStalls();
    finish();

    auto const& notes = *model->library().scratchpadNotes;
    // Looked up by id, because a note created meanwhile takes the front of the list and the
    // selection.
    auto const note = std::find_if(notes.begin(), notes.end(), [&](auto const& n) { return n.id == sentFrom; });
    ASSERT_NE(note, notes.end());
    EXPECT_EQ(note->text == "Version concise.", GetParam().applied);
    EXPECT_EQ(message(), GetParam().message);
    EXPECT_FALSE(*model->insertion().isTransforming);
    if (*model->library().selectedScratchpadNoteID != sentFrom) {
        EXPECT_EQ(*model->library().scratchpad, shownBefore); // the note on screen is left alone
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ScratchpadTransformMeanwhile,
    ::testing::Values(
        MeanwhileCase { "nothing", [](ScratchpadPageTest&) {}, true, "Texte remplacé. Vous pouvez encore annuler." },
        MeanwhileCase { "typedInTheNote",
            [](ScratchpadPageTest& t) { t.inspect().byId("scratchpad-text").type("Texte envoyé, puis complété."); },
            false, "La note a changé pendant la transformation : le résultat n’a pas été appliqué." },
        MeanwhileCase { "anotherNoteCreated",
            [](ScratchpadPageTest& t) {
                // The new note is selected, so the typing goes there and the note that was sent
                // keeps its text. The answer is therefore applied, out of sight, and the message
                // names the note that changed.
                t.inspect().byId("scratchpad-new").press();
                t.inspect().byId("scratchpad-text").type("autre chose");
            },
            true, "Texte remplacé dans la note « Nouvelle note »." }),
    [](auto const& info) { return std::string(info.param.name); });

} // namespace
} // namespace lumora::test
