/*
 * Drives the meetings page at three depths: over plain lists of meetings, over a real recorder
 * with simulated sources, and over the real model with its store on disk. The first two share a
 * fixture that counts or records what the page's callbacks receive; the last reads the stored
 * library back after each action. Recorder changes are expected to show in a graph that is already
 * built, so those tests keep one graph and inspector throughout. The list is read through the
 * rows' accessibility labels, with ids whose leading zero tells rows from other nodes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "library/LibraryModelFixture.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "meetings/MeetingStore.hpp"
#include "meetings/MeetingsLibrary.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/SyncWait.hpp"
#include "support/MeetingRecorderRig.hpp"
#include "support/TemporaryFolder.hpp"
#include "ui/pages/meetings/MeetingRow.hpp"
#include "ui/pages/meetings/MeetingsPage.hpp"

// The meetings page over meetings and a recorder on simulated sources, and over the real model and its store.

namespace lumora::test {
namespace {

Date meetingDate(std::int64_t seconds) { return Date { std::chrono::seconds(seconds) }; }

// The number fills the first group: idOf(3) begins 00000003. titlesShown() and selectedTitle()
// look for ids starting with meeting-0, so n must stay below 10,000,000 to keep the leading zero.
UUID idOf(int n)
{
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08d", n);
    return *UUID::parse(std::string(digits) + "-1111-4111-8111-111111111111");
}

// A finished meeting of 65 s that raises no warning: microphone only, consent at the start,
// indicator shown, no audio kept. Tests change single fields from there.
Meeting meeting(int n, std::string title, std::int64_t started = 1'750'000'000)
{
    Meeting made;
    made.id = idOf(n);
    made.title = std::move(title);
    made.startedAt = meetingDate(started);
    made.endedAt = meetingDate(started + 65);
    made.source = MeetingSource::microphone;
    made.consent = { RecordingConsent::Basis::announcedInMeeting, meetingDate(started), 3, true };
    made.audio = MeetingAudioRetention::neverRetained();
    made.createdAt = meetingDate(started);
    made.updatedAt = meetingDate(started);
    return made;
}

class FrenchInterface : public ::testing::Test {
protected:
    // Tests here compare French texts, and the override is shared by the process, so it is set for
    // each test and cleared after it.
    FrenchInterface() { LanguageOverrideBox::shared().setStored("fr"); }
    ~FrenchInterface() override { LanguageOverrideBox::shared().setStored(std::nullopt); }
};

// Returns the titles in the order of the tree, so comparing the result checks the order of the
// list as well as its content.
std::vector<std::string> titlesShown(ui::Inspector& ui)
{
    std::vector<std::string> titles;
    // The zero keeps out the other ids that begin alike, such as meeting-tabs or meeting-segment-
    // followed by a UUID.
    for (auto const& row : ui.all([](ui::Node const& n) { return n.id.starts_with("meeting-0"); })) {
        auto const label = row.accessibility().label.value_or("");
        // The label opens with the title, followed by a separator and the rest of the summary.
        // Without a separator the whole label is kept; a title that held one itself would be cut
        // there, so test titles must not.
        titles.push_back(label.substr(0, label.find(" · ")));
    }
    return titles;
}

// Gives the first selected row's title, or an empty text when no row is selected.
std::string selectedTitle(ui::Inspector& ui)
{
    for (auto const& row : ui.all([](ui::Node const& n) { return n.id.starts_with("meeting-0"); })) {
        if (row.selected()) {
            auto const label = row.accessibility().label.value_or("");
            return label.substr(0, label.find(" · "));
        }
    }
    return {};
}

class MeetingsPageView : public FrenchInterface {
protected:
    // Returns a value whose fields a test can still change before building the view. Without the
    // recorder the field keeps its default, which the page treats as recording being unavailable.
    MeetingsPage page(std::vector<Meeting> meetings, bool withRecorder = true)
    {
        MeetingsPage made;
        made.meetings = std::make_shared<std::vector<Meeting> const>(std::move(meetings));
        if (withRecorder)
            made.recorder = rig.shared();
        made.onStopCapture = [this] { ++stops; };
        made.onDiscardCapture = [this] { ++discards; };
        // An empty result means saved, and a text is the failure to show. The input is recorded
        // before the decision, so refused addresses appear in saved too; an empty address is
        // accepted.
        made.onSaveSlackWebhook = [this](std::string text) -> std::optional<std::string> {
            saved.push_back(text);
            if (text.find("other.example") != std::string::npos)
                return std::string("Adresse refusée");
            return std::nullopt;
        };
        return made;
    }

    TemporaryFolder folder;
    // Built on the folder's path, so the folder must be declared first: it then exists before the
    // rig and is removed after it.
    RecorderRig rig { folder.path() };
    int stops = 0;
    int discards = 0;
    std::vector<std::string> saved;
};

// All searches run in one field of one view, each replacing the one before. The count must match
// the rows shown, and the notice for no result must appear for an empty list and for no other.
TEST_F(MeetingsPageView, TheSearchIgnoresCaseAndAccentsAndTheCountFollowsTheList)
{
    ui::ViewGraph graph { ui::View(page({
        meeting(1, "Réunion budget"),
        meeting(2, "Point hebdo"),
        meeting(3, "<script>alert(1)</script>"),
        meeting(4, "اجتماع الفريق"),
        meeting(5, std::string(10'000, 'w')),
    })) };
    ui::Inspector ui { graph, { 1100, 3000 } };
    auto const longTitle = std::string(10'000, 'w');
    struct Row {
        char const* name;
        std::string search;
        std::vector<std::string> shown;
    };
    for (auto const& row : {
             // A search made only of white space filters nothing, so the five meetings stay in the
             // order they were given.
             Row { "blank", " \n\t",
                 { "Réunion budget", "Point hebdo", "<script>alert(1)</script>", "اجتماع الفريق", longTitle } },
             Row { "no accent, other case", "REUNION", { "Réunion budget" } },
             Row { "markup as text", "<script>", { "<script>alert(1)</script>" } },
             Row { "right to left", "الفريق", { "اجتماع الفريق" } },
             Row { "no match", "zzz", {} },
         }) {
        ui.byLabel("Rechercher dans les réunions").type(row.search);
        EXPECT_EQ(titlesShown(ui), row.shown) << row.name;
        EXPECT_TRUE(ui.hasText(std::to_string(row.shown.size()) + " réunion(s)")) << row.name;
        // The symbol alone isn't enough to recognise the notice, so its blank id and the
        // accompanying text are asked for as well.
        EXPECT_EQ(ui.exists([](ui::Node const& n) { return n.symbol == "magnifyingglass" && n.id.empty(); })
                && ui.hasText("Aucun résultat"),
            row.shown.empty())
            << row.name;
    }
}

TEST_F(MeetingsPageView, AChoiceHiddenByTheSearchComesBackWhenItClears)
{
    ui::ViewGraph graph { ui::View(page({ meeting(1, "Budget"), meeting(2, "Point budget"), meeting(3, "Revue") })) };
    ui::Inspector ui { graph, { 1100, 3000 } };
    EXPECT_EQ(selectedTitle(ui), "Budget") << "the first row without a choice";
    ui.byId("meeting-" + idOf(3).uuidString()).press();
    EXPECT_EQ(selectedTitle(ui), "Revue");
    ui.byLabel("Rechercher dans les réunions").type("point");
    EXPECT_EQ(selectedTitle(ui), "Point budget") << "the first match stands in";
    ui.byLabel("Rechercher dans les réunions").type("");
    EXPECT_EQ(selectedTitle(ui), "Revue");
}

// Three situations that are easy to confuse: no meetings and no recorder, no meetings with a
// recorder, and a library that can't be used. Each has its own text, and a new meeting is offered
// only in the second.
TEST_F(MeetingsPageView, TheEmptyStatesAndTheMissingRecorder)
{
    {
        ui::ViewGraph graph { ui::View(page({}, false)) };
        ui::Inspector ui { graph, { 1100, 3000 } };
        EXPECT_TRUE(ui.hasText("Aucune réunion"));
        EXPECT_TRUE(ui.hasText("Enregistrement indisponible"));
        EXPECT_FALSE(ui.hasText("Réunions indisponibles"));
        EXPECT_TRUE(ui.hasText("0 réunion(s)"));
        EXPECT_FALSE(ui.hasText("Nouvelle réunion")) << "no header button, no action without a recorder";
    }
    {
        ui::ViewGraph graph { ui::View(page({})) };
        ui::Inspector ui { graph, { 1100, 3000 } };
        auto const actions = ui.all(
            [](ui::Node const& n) { return n.kind == ui::NodeKind::text && n.plainText() == "Nouvelle réunion"; });
        ASSERT_EQ(actions.size(), 2U) << "the empty state's action below the header button";
        // Presses the later of the two, the one in the empty state, to show that it opens the
        // capture sheet just as a working action should.
        actions.back().press();
        EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.id == "meetings-capture-sheet"; }));
    }
    // The recorder is kept here, so only the unavailable library can account for the missing
    // button.
    auto unavailable = page({});
    unavailable.isAvailable = false;
    unavailable.message = "La bibliothèque des réunions est endommagée.";
    ui::ViewGraph graph { ui::View(unavailable) };
    ui::Inspector ui { graph, { 1100, 3000 } };
    EXPECT_TRUE(ui.hasText("Réunions indisponibles"));
    EXPECT_TRUE(ui.hasText("La bibliothèque des réunions est endommagée."));
    EXPECT_FALSE(ui.hasText("Enregistrement indisponible")) << "the recorder is there";
    EXPECT_FALSE(ui.hasText("Nouvelle réunion")) << "no header button, no action";
}

// Follows one capture from start to end in the same view. The page's stop and discard callbacks
// only count, so the recorder goes on recording after both presses and the real stop can be made
// at the end.
TEST_F(MeetingsPageView, TheBannerFollowsTheRecorderFromRecordingToFinalizingToGone)
{
    // Set before anything is recorded, so that the stop later waits in transcription and the
    // finalizing state lasts long enough to be read.
    rig.transcriber->hold = true;
    ui::ViewGraph graph { ui::View(page({})) };
    ui::Inspector ui { graph, { 1100, 3000 } };
    EXPECT_FALSE(ui.exists([](ui::Node const& n) { return n.id == "meetings-capture-card"; }));

    // Runs the start to completion on the rig's executor. The view was built beforehand, so the
    // card has to appear through the page's own tracking of the recorder.
    syncWait(rig.executor, rig.recorder().start(meetingPlan(MeetingSource::microphone), informed()));
    EXPECT_EQ(ui.byId("meetings-capture-status").text(), "Enregistrement en cours");
    ui.byId("meetings-capture-stop").press();
    EXPECT_EQ(stops, 1);

    // Discard acts only once confirmed.
    ui.byText("Abandonner").press();
    EXPECT_EQ(discards, 0);
    // The first press opened a confirmation with the same wording, so the text now occurs more
    // than once and the last one confirms.
    ui.all([](ui::Node const& n) { return n.kind == ui::NodeKind::text && n.plainText() == "Abandonner"; })
        .back()
        .press();
    EXPECT_EQ(discards, 1);

    // The real stop: held in transcription, the card reads finalizing without buttons.
    bool stopEnded = false;
    // The lambda captures nothing and receives the recorder and the flag as parameters, because a
    // coroutine keeps its parameters in its frame but not the captures of its closure. The flag
    // outlives the task, being a local of the test.
    auto const handle = spawn(rig.executor, [](MeetingRecorder& r, bool& ended) -> Task<void> {
        (void)co_await r.stop();
        ended = true;
    }(rig.recorder(), stopEnded));
    rig.executor.runUntilIdle();
    // Without this the texts below could be read before the stop had reached the transcriber, or
    // after it had passed.
    ASSERT_TRUE(rig.transcriber->isHolding());
    EXPECT_EQ(ui.byId("meetings-capture-status").text(), "Transcription et enregistrement de la réunion…");
    EXPECT_FALSE(ui.exists([](ui::Node const& n) { return n.id == "meetings-capture-stop"; }));
    rig.transcriber->release();
    rig.executor.runUntilIdle();
    ASSERT_TRUE(stopEnded);
    EXPECT_FALSE(ui.exists([](ui::Node const& n) { return n.id == "meetings-capture-card"; }));
}

// Messages must remain when there is no capture to show a card for. The error comes from a start
// that the denied microphone makes fail; the transcription failures are written to the recorder
// directly.
TEST_F(MeetingsPageView, ARefusedStartAndTranscriptionFailuresOutliveTheCard)
{
    rig.permissions->setMicrophoneStatus(permissions::AuthorizationStatus::denied);
    ui::ViewGraph graph { ui::View(page({})) };
    ui::Inspector ui { graph, { 1100, 3000 } };
    EXPECT_THROW(syncWait(rig.executor, rig.recorder().start(meetingPlan(MeetingSource::microphone), informed())),
        MeetingCaptureError);
    // Taken from the recorder rather than written out, so the check holds whatever the wording and
    // proves that the page passes on this very error.
    auto const description = std::string(rig.recorder().lastError->value().what());
    EXPECT_FALSE(ui.exists([](ui::Node const& n) { return n.id == "meetings-capture-card"; }));
    EXPECT_EQ(ui.byId("meetings-capture-error").accessibility().label, "Erreur d’enregistrement : " + description);

    // Assigning the list is enough for the existing view to show it, one line for each entry, with
    // the index in the id.
    rig.recorder().lastTranscriptionFailures = { "Morceau 1 : échec", "Morceau 2 : échec" };
    EXPECT_EQ(ui.byId("meetings-capture-failure-0").text(), "Morceau 1 : échec");
    EXPECT_EQ(ui.byId("meetings-capture-failure-1").text(), "Morceau 2 : échec");
}

// The field holds a draft until a save succeeds. A refusal leaves both the draft and its message;
// a success drops them, and the field goes back to the address the page was given.
TEST_F(MeetingsPageView, AFailedWebhookSaveKeepsTheTypedAddressAndASuccessShowsTheSavedOne)
{
    auto shown = page({});
    shown.slackWebhook = "https://hooks.slack.com/services/T0/B1/old";
    ui::ViewGraph graph { ui::View(shown) };
    ui::Inspector ui { graph, { 1100, 3000 } };
    auto const field = [&] { return ui.byId("meetings-slack-field"); };
    EXPECT_EQ(field().value(), "https://hooks.slack.com/services/T0/B1/old");

    field().type("https://other.example/services/T0/B1/x");
    ui.byId("meetings-slack-save").press();
    EXPECT_TRUE(ui.hasText("Adresse refusée"));
    EXPECT_EQ(field().value(), "https://other.example/services/T0/B1/x");

    field().type("");
    ui.byId("meetings-slack-save").press();
    EXPECT_FALSE(ui.hasText("Adresse refusée")) << "a success clears the failure";
    // The callback accepted the empty text but doesn't change the page's own slackWebhook, so the
    // address given at the start is what shows again.
    EXPECT_EQ(field().value(), "https://hooks.slack.com/services/T0/B1/old") << "the page's saved address again";
    // Both attempts reached the callback unchanged, the empty one included.
    EXPECT_EQ(saved, (std::vector<std::string> { "https://other.example/services/T0/B1/x", "" }));
}

using MeetingRowView = FrenchInterface;

// Calls the static colour function directly, so no view and no language setting are involved.
TEST(MeetingRowLook, SelectionWinsOverHovering)
{
    struct Row {
        char const* name;
        bool selected;
        bool hovering;
        ui::Color fill;
    };
    for (auto const& row : {
             // A selected row under the pointer must have the very colour of a selected row
             // without it.
             Row { "selected and hovered", true, true, MeetingRow::backgroundColor(true, false) },
             Row { "hovered", false, true, ui::Color::black().opacity(0.045) },
             Row { "neither", false, false, MeetingRow::backgroundColor(false, false) },
         })
        EXPECT_EQ(MeetingRow::backgroundColor(row.selected, row.hovering), row.fill) << row.name;
    // Keeps the table meaningful: if the selected and the plain colour were the same, its first
    // row would prove nothing.
    EXPECT_NE(MeetingRow::backgroundColor(true, false), MeetingRow::backgroundColor(false, false));
}

// Compares a meeting in progress, with no warnings, to one with two. What the pills show must
// agree with warnings(), and the spoken summary must close with the same words as the warning
// pill.
TEST_F(MeetingRowView, ARowShowsItsStateAsPillsAndSpeaksItsSummary)
{
    auto inProgress = meeting(1, "Revue");
    inProgress.endedAt.reset();
    auto missing = meeting(2, "Point");
    missing.audio = MeetingAudioRetention::missing(meetingDate(1'750'000'100));
    missing.consent.persistentIndicatorShown = false;
    // This source and the hidden indicator give one warning between them; the missing audio gives
    // the second.
    missing.source = MeetingSource::microphoneAndSystemAudio;
    struct Row {
        char const* name;
        Meeting meeting;
        bool inProgressPill;
        std::optional<std::string> warningPill;
    };
    for (auto const& row : {
             Row { "in progress", inProgress, true, std::nullopt },
             Row { "missing audio, no indicator for the system audio", missing, false, "2 avertissement(s)" },
         }) {
        auto const shared = std::make_shared<Meeting const>(row.meeting);
        ui::ViewGraph graph { ui::View(MeetingRow { shared, false, [] {} }) };
        ui::Inspector ui { graph, { 600, 400 } };
        EXPECT_EQ(ui.hasText("En cours"), row.inProgressPill) << row.name;
        EXPECT_EQ(row.meeting.warnings().size(), row.warningPill ? 2U : 0U) << row.name;
        auto const summary = MeetingRow { shared, false, [] {} }.accessibilitySummary();
        EXPECT_EQ(summary.ends_with(row.warningPill.value_or("")), true) << row.name;
        if (row.warningPill) {
            EXPECT_TRUE(ui.hasText(*row.warningPill)) << row.name;
        }
    }
}

// The page as the workspace builds it over the model's meetings library.
class MeetingsPageOverTheModel : public LibraryModelFixture {
protected:
    MeetingsPageOverTheModel() { LanguageOverrideBox::shared().setStored("fr"); }
    ~MeetingsPageOverTheModel() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    // Initialised before the constructor's body but after the base class, whose folder it uses.
    // Tests hand it to the model and also read it themselves.
    std::shared_ptr<MeetingStore> store = std::make_shared<MeetingStore>(folder_ / "Meetings");
};

// Covers the way from disk to page twice: a valid library, then the same path holding text that
// isn't JSON, for which the page must show the library's own message and no rows.
TEST_F(MeetingsPageOverTheModel, AStoredLibraryIsListedNewestFirstAndAnUnreadableOneSaysWhy)
{
    std::filesystem::create_directories(store->folder());
    // The older meeting is written first, so the expected order can't come from the order of
    // writing.
    store->writeLibrary({ meeting(1, "Ancienne", 1'700'000'000), meeting(2, "Récente", 1'750'000'000) },
        MeetingRetentionPolicy {}, startDate());
    auto model = makeModel(true, store);
    // The view wants a shared pointer, while the model stays owned by the local above; the deleter
    // does nothing, so the model is not freed twice. The model is declared before the graph and so
    // outlives it.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    {
        ui::ViewGraph graph { ui::View(ProductPages::Meetings {}).environmentObject(shared) };
        ui::Inspector ui { graph, { 1100, 3000 } };
        EXPECT_EQ(titlesShown(ui), (std::vector<std::string> { "Récente", "Ancienne" }));
        EXPECT_FALSE(ui.hasText("Réunions indisponibles"));
    }

    std::ofstream(store->fileURL(), std::ios::trunc) << "{ pas du json";
    // A second model is made over the damaged content, since the first already holds the meetings
    // it read.
    auto reread = makeModel(true, store);
    std::shared_ptr<LumoraModel> rereadShared { reread.get(), [](LumoraModel*) {} };
    ui::ViewGraph graph { ui::View(ProductPages::Meetings {}).environmentObject(rereadShared) };
    ui::Inspector ui { graph, { 1100, 3000 } };
    EXPECT_TRUE(ui.hasText("Réunions indisponibles"));
    EXPECT_TRUE(titlesShown(ui).empty());
    // The message is an optional inside another holder, hence the two dereferences below; stopping
    // here avoids reading an empty one.
    ASSERT_TRUE(reread->meetingsLibrary().message->has_value());
    EXPECT_TRUE(ui.hasText(**reread->meetingsLibrary().message));
}

// Each action is checked where it ends up, in the library read back from the store, as well as on
// the page. The renaming comes first, then a cancelled and a confirmed deletion in the same view.
TEST_F(MeetingsPageOverTheModel, ASpeakerRenamedBySuggestionAndAudioDeletedOnceConfirmedAreWrittenToTheLibrary)
{
    std::filesystem::create_directories(store->audioDirectory());
    // A real file of four bytes, matching the size given to the retained audio, so that its
    // removal can be checked on disk.
    std::ofstream(store->audioDirectory() / "kept.wav") << "RIFF";
    auto stored = meeting(1, "Réunion budget");
    stored.participants = { { idOf(7), "Locuteur 1", std::nullopt, false } };
    // The segment refers to the participant by id, not by name, which is why a renamed participant
    // changes its row without the segment being rewritten.
    stored.segments = { { idOf(8), idOf(7), 0, 4, "Bonjour", std::nullopt } };
    stored.audio = MeetingAudioRetention::retained("kept.wav", 4);
    store->writeLibrary({ stored }, MeetingRetentionPolicy { std::nullopt, true, std::nullopt }, startDate());
    auto model = makeModel(true, store);
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    // Set before the view is built; with one name and one participant there is a single suggestion
    // to press.
    model->meetingsLibrary().setSpeakerNameSuggestions({ "Camille" });
    ui::ViewGraph graph { ui::View(ProductPages::Meetings {}).environmentObject(shared) };
    ui::Inspector ui { graph, { 1100, 4000 } };

    ui.byLabel("Nommer Locuteur 1 « Camille »").press();
    EXPECT_EQ(storedMeetings(*store).at(0).participants.at(0).displayName, "Camille");
    EXPECT_TRUE(ui.hasText("Nom du locuteur mis à jour."));
    EXPECT_TRUE(ui.byId("meeting-segment-" + idOf(8).uuidString()).text().starts_with("Camille"))
        << "the segment names the speaker by the new name";

    // The tab chosen here also serves the end of the test: the deletion replaces the stored
    // meeting, and the page must still be on the privacy tab afterwards.
    ui.byId("meeting-tabs").select("privacy");
    ui.byId("meeting-audio-delete").press();
    ui.byText("Annuler").press();
    EXPECT_TRUE(storedMeetings(*store).at(0).audio.isRetained()) << "cancelled";
    ui.byId("meeting-audio-delete").press();
    // Takes the last node with this wording, the one in the confirmation, rather than the panel's
    // own button.
    ui.all([](ui::Node const& n) { return n.kind == ui::NodeKind::text && n.plainText() == "Supprimer l’audio"; })
        .back()
        .press();
    // The state and the file are checked separately, since a meeting marked as deleted could still
    // have its recording on disk.
    EXPECT_EQ(storedMeetings(*store).at(0).audio.state(), MeetingAudioRetention::State::deletedByUser);
    EXPECT_FALSE(std::filesystem::exists(store->audioDirectory() / "kept.wav"));
    EXPECT_TRUE(ui.exists([](ui::Node const& n) { return n.id == "meeting-tab-privacy"; }))
        << "the same meeting keeps its tab";
    EXPECT_FALSE(ui.exists([](ui::Node const& n) { return n.id == "meeting-audio-delete"; }));
}

} // namespace
} // namespace lumora::test
