/*
 * Builds the meeting detail for a fabricated meeting, drives it through an inspector and compares
 * the resulting nodes, texts and callback records. Each test starts from baseMeeting(), changes
 * the fields it cares about, and passes the result through the fixture's detail(), which wires the
 * callbacks to the fixture's own vectors and flags. The two coroutine callbacks stop at one shared
 * Hold, so an asynchronous path runs in four steps: press, run the executor up to the hold, look
 * at the pending state, then release() to reach the outcome. The expected texts are French, so the
 * fixture sets the language override for the life of the test.
 */
#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "meetings/MeetingDisplayText.hpp"
#include "platform/net/HttpError.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/Clock.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/Spawn.hpp"
#include "ui/pages/meetings/MeetingCaptureBanner.hpp"
#include "ui/pages/meetings/MeetingDetail.hpp"
#include "ui/pages/meetings/MeetingRow.hpp"
#include "ui/pages/meetings/MeetingsPage.hpp"

// The meeting detail and its panels: what each tab shows of a meeting, and the actions that go out through the
// callbacks, the asynchronous ones on a main executor driven by hand.

namespace lumora::test {
namespace {

Date detailDate(std::int64_t seconds) { return Date { std::chrono::seconds(seconds) }; }

// The digit fills the first group and n, padded to twelve places, the last one: detailID('5', 2)
// reads 55555555-1111-4111-8111-000000000002. Giving each kind of object its own digit keeps their
// ids apart. The digit must be hexadecimal and n not negative, since the parse result is
// dereferenced unchecked.
UUID detailID(char digit, int n = 1)
{
    // Twelve digits and the terminator. A non-negative int has at most ten digits, so the padding
    // always decides the length and nothing is cut.
    char tail[13];
    std::snprintf(tail, sizeof tail, "%012d", n);
    return *UUID::parse(std::string(8, digit) + "-1111-4111-8111-" + tail);
}

// Start and end go in as given, even when the end comes first, which lets a test build a segment
// with impossible times.
TranscriptSegment detailSegment(int n, std::optional<UUID> speaker, double start, double end, std::string text)
{
    return { detailID('5', n), speaker, start, end, std::move(text), std::nullopt };
}

// A finished meeting of 65 s with two participants, no transcript, nothing kept.
Meeting baseMeeting(char digit = 'A', std::string title = "Réunion budget")
{
    Meeting made;
    made.id = detailID(digit);
    made.title = std::move(title);
    made.startedAt = detailDate(1'750'000'000);
    made.endedAt = detailDate(1'750'000'065);
    made.source = MeetingSource::microphone;
    // Consent dated at the very start, with the indicator shown, is part of what leaves this
    // meeting without warnings. Tests that want some change these fields, the source or the audio
    // state.
    made.consent = { RecordingConsent::Basis::announcedInMeeting, detailDate(1'750'000'000), 0, true };
    made.audio = MeetingAudioRetention::neverRetained();
    // One participant has only a label and the other also a display name, so a single meeting
    // covers both the fallback to the label and the chosen name.
    made.participants
        = { { detailID('B'), "Locuteur 1", std::nullopt, true }, { detailID('C'), "Locuteur 2", "Zoé", false } };
    made.createdAt = made.startedAt;
    made.updatedAt = made.startedAt;
    return made;
}

// An awaitable the test opens by hand: the callback it stands in waits there.
struct Hold {
    std::coroutine_handle<> waiting;
    bool open = false;
    // Once open, a coroutine arriving here goes straight through without suspending, so an open
    // hold shows no pending state.
    bool await_ready() const noexcept { return open; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { waiting = handle; }
    void await_resume() const noexcept { }
    void release()
    {
        open = true;
        // The handle is taken out before it is resumed, because the coroutine runs on inside this
        // call and assigns a fresh Hold over this object as its first step. Nothing here may touch
        // the members after resume().
        if (auto handle = std::exchange(waiting, {}))
            handle.resume();
    }
};

class MeetingDetailView : public ::testing::Test {
protected:
    // The expected strings are written in French, so the override has to be in place before a test
    // builds its first view.
    MeetingDetailView() { LanguageOverrideBox::shared().setStored("fr"); }
    ~MeetingDetailView() override
    {
        // Runs what is still queued while the members exist, since the callbacks reach hold,
        // failWith and the records through a pointer to the fixture. The override is shared by the
        // whole process and is cleared last, so that later tests don't inherit French.
        executor.runUntilIdle();
        LanguageOverrideBox::shared().setStored(std::nullopt);
    }

    // Returns a plain value whose fields a test may still change, such as an availability or the
    // suggestions, before wrapping it in a view. The callbacks capture the fixture, so views made
    // from it must not outlive the test.
    MeetingDetail detail(Meeting meeting)
    {
        MeetingDetail made;
        made.meeting = std::make_shared<Meeting const>(std::move(meeting));
        made.onDeleteAudio = [this](Meeting const& m) { deleted.push_back(m.id); };
        made.onRenameSpeaker = [this](UUID id, std::string name) { renames.push_back({ id, name }); };
        made.nameSuggestions = { "Alice", "Bob" };
        // The lambda only calls a static coroutine and hands it the fixture as a parameter.
        // Parameters are kept in the coroutine frame, while the captures of a coroutine lambda
        // would go away with the closure, possibly during the wait.
        made.onAskQuestion = [this](std::string question) { return answering(this, std::move(question)); };
        made.onSendToSlack = [this] { return sending(this); };
        // Work started by the view lands on the fixture's executor, so a test decides when it
        // advances and can look at the states in between.
        made.run = [this](Task<void> task) { tasks.push_back(spawn(executor, std::move(task))); };
        return made;
    }

    // The question comes by value because the coroutine goes on after the caller has returned. It
    // is recorded before the wait, so a test can check what was asked while the answer is still
    // pending.
    static Task<std::string> answering(MeetingDetailView* self, std::string question)
    {
        self->questions.push_back(question);
        co_await self->hold;
        // The release left the hold open. Closing it again makes the next request wait too;
        // without this a second question would pass straight through.
        self->hold = {};
        // Read after the wait, so a test can decide on a failure while the request is already
        // pending, as the question panel's test does.
        if (self->failWith)
            throw std::runtime_error(*self->failWith);
        co_return "Réponse à " + question;
    }

    // Counts the attempt before waiting, then ends in one of three ways: a transport error if
    // transferFails is set, a Slack error carrying failWith, or success. The transport error is
    // tested first, so it wins when both are set.
    static Task<void> sending(MeetingDetailView* self)
    {
        ++self->sends;
        co_await self->hold;
        self->hold = {};
        if (self->transferFails)
            throw net::HttpError(
                net::HttpError::Kind::cannotConnect, "https://hooks.slack.com/services/T0/B1/secret", "refused");
        if (self->failWith)
            throw MeetingSlackError::notPermitted(*self->failWith);
    }

    // Wants the whole id; startsWith below serves ids that end in a participant's UUID and a name.
    static bool present(ui::Inspector& ui, std::string const& id)
    {
        return ui.exists([&](ui::Node const& n) { return n.id == id; });
    }
    static bool startsWith(ui::Inspector& ui, std::string const& prefix)
    {
        return ui.exists([&](ui::Node const& n) { return n.id.starts_with(prefix); });
    }
    // Return pressed in the field.
    static void submit(ui::Inspector& ui, ui::NodeRef const& field)
    {
        // The key press names no target, so the field must hold the focus before it is sent.
        field.focus();
        ui.sendKey(ui::KeyPress::named("return"));
    }
    // Lets the held callback answer, then the task write its outcome.
    void release()
    {
        // Opening the hold resumes the callback on the spot; the view's task that awaits it
        // continues when the executor runs. A test must have run the executor up to the hold
        // first, otherwise the hold is merely left open and the callback passes without a pending
        // state.
        hold.release();
        executor.runUntilIdle();
    }

    // Declaration order matters: the executor is built on the clock, and members are destroyed in
    // reverse, so the task handles go before the executor and the executor before the clock.
    ManualClock clock;
    MainExecutor executor { clock };
    std::vector<TaskHandle> tasks;
    Hold hold;
    // The message of the next failure; while unset, the callbacks succeed.
    std::optional<std::string> failWith;
    bool transferFails = false;
    std::vector<UUID> deleted;
    std::vector<std::pair<UUID, std::string>> renames;
    std::vector<std::string> questions;
    int sends = 0;
};

// Three meetings cover the conditions one by one: no segments gives the pending notice even with
// participants, and the editor needs both segments and participants. The second half reads the
// exact texts of the two rows.
TEST_F(MeetingDetailView, TheTranscriptTabShowsThePendingStateTheEditorOnlyWithParticipantsAndEveryRow)
{
    auto withSegments = baseMeeting();
    // The first segment has a named speaker and crosses the hour; the second has no speaker, ends
    // before it starts and holds markup. Between them they reach the ordinary and the fallback
    // text of each part of a row.
    withSegments.segments = { detailSegment(1, detailID('C'), 65, 3725.4, "Bonjour à tous"),
        detailSegment(2, std::nullopt, 12, 8, "<b>pas du gras</b>") };
    auto withoutParticipants = withSegments;
    withoutParticipants.participants.clear();
    struct Row {
        char const* name;
        Meeting meeting;
        bool pending;
        bool editor;
        int rows;
    };
    for (auto const& row : {
             Row { "no segments, participants all the same", baseMeeting(), true, false, 0 },
             Row { "segments and participants", withSegments, false, true, 2 },
             Row { "segments without participants", withoutParticipants, false, false, 2 },
         }) {
        ui::ViewGraph graph { ui::View(detail(row.meeting)) };
        ui::Inspector ui { graph, { 900, 3000 } };
        EXPECT_EQ(ui.byId("meeting-tabs").node().options.size(), 4U) << row.name;
        EXPECT_EQ(present(ui, "meeting-segments-pending"), row.pending) << row.name;
        // The count and the pending notice exclude each other, so one flag in the table settles
        // both.
        EXPECT_EQ(present(ui, "meeting-segments-count"), !row.pending) << row.name;
        EXPECT_EQ(present(ui, "meeting-speakers"), row.editor) << row.name;
        // The hyphen after the singular matters: it leaves out the ids meeting-segments-count and
        // meeting-segments-pending, so only the rows are counted.
        EXPECT_EQ(
            static_cast<int>(ui.all([](ui::Node const& n) { return n.id.starts_with("meeting-segment-"); }).size()),
            row.rows)
            << row.name;
    }

    // The rows: the speaker's name, the time codes, the text as written.
    ui::ViewGraph graph { ui::View(detail(withSegments)) };
    ui::Inspector ui { graph, { 900, 3000 } };
    EXPECT_TRUE(ui.hasText("2 segment(s)"));
    EXPECT_TRUE(ui.hasText("Zoé"));
    // 65 s is 1 min 5 s, written without hours. 3725.4 s is 3600 + 120 + 5.4, so hours appear and
    // the fraction is dropped.
    EXPECT_TRUE(ui.hasText("01:05 – 1:02:05"));
    EXPECT_TRUE(ui.hasText("Locuteur inconnu")) << "a segment without a speaker";
    EXPECT_TRUE(ui.hasText("Horodatage invalide")) << "12 s to 8 s";
    EXPECT_TRUE(ui.hasText("<b>pas du gras</b>"));
}

// Checks both ends of the header: a meeting without an end date reads as in progress, and the
// warnings line carries the number that warnings() returns, or is left out at zero.
TEST_F(MeetingDetailView, TheHeaderSaysInProgressAndCountsTheWarnings)
{
    auto inProgress = baseMeeting();
    inProgress.endedAt.reset();
    // Four changes make three warnings. The system audio source and the missing indicator count
    // together as one, the consent obtained 10 s after the start is the second, and the missing
    // audio the third.
    auto threeWarnings = baseMeeting();
    threeWarnings.source = MeetingSource::systemAudio;
    threeWarnings.consent.persistentIndicatorShown = false;
    threeWarnings.consent.obtainedAt = detailDate(1'750'000'010);
    threeWarnings.audio = MeetingAudioRetention::missing(detailDate(1'750'000'100));
    // Settles the number in the model first, so that a changed warning rule stops the test here
    // and isn't mistaken for an error in the header.
    ASSERT_EQ(threeWarnings.warnings().size(), 3U);
    {
        ui::ViewGraph graph { ui::View(detail(inProgress)) };
        ui::Inspector ui { graph, { 900, 3000 } };
        EXPECT_TRUE(ui.byId("meeting-detail-subtitle").text().find(" · En cours · ") != std::string::npos);
        EXPECT_FALSE(present(ui, "meeting-detail-warnings"));
    }
    ui::ViewGraph graph { ui::View(detail(threeWarnings)) };
    ui::Inspector ui { graph, { 900, 3000 } };
    EXPECT_EQ(ui.byId("meeting-detail-warnings").text(), "3 avertissement(s) de confidentialité");
}

// Each card appears only when the meeting has its content, and the empty notice only when no card
// does. The table gives each meeting a different mix; the texts inside the cards are then read on
// the decisions and on the cloud meeting.
TEST_F(MeetingDetailView, TheSummaryTabShowsTheCardsThatHaveSomethingAndTheSlackSenderAlways)
{
    auto nothing = baseMeeting();
    auto decisionOnly = baseMeeting();
    // The three decisions vary the author and the time independently: a known participant at 59 s,
    // nobody at 3600 s, and an id that belongs to no participant, without a time.
    decisionOnly.decisions = {
        { detailID('D', 1), "Budget validé", detailID('B'), 59, {} },
        { detailID('D', 2), "Revoir en juin", std::nullopt, 3600, {} },
        { detailID('D', 3), "Sans heure", detailID('9'), std::nullopt, {} },
    };
    auto cloud = baseMeeting();
    cloud.summary = Summary { Summary::Origin::cloud, detailDate(1'750'000'100), "Vue d’ensemble", {} };
    // The second item is assigned to an id missing from the participants and has no due date, so
    // its row should name nobody.
    cloud.actionItems = { { detailID('E', 1), "Envoyer le devis", detailID('B'), detailDate(1'750'600'000), true, {} },
        { detailID('E', 2), "Relancer", detailID('9'), std::nullopt, false, {} } };
    auto local = baseMeeting();
    local.summary
        = Summary { Summary::Origin::local, detailDate(1'750'000'100), "Vue locale", { "Point 1", "Point 2" } };
    struct Row {
        char const* name;
        Meeting meeting;
        bool empty;
        bool summaryCard;
        bool cloudNotice;
        bool actions;
        bool decisions;
    };
    for (auto const& row : {
             Row { "nothing", nothing, true, false, false, false, false },
             Row { "a decision only", decisionOnly, false, false, false, false, true },
             Row { "a cloud summary and action items", cloud, false, true, true, true, false },
             Row { "a local summary", local, false, true, false, false, false },
         }) {
        ui::ViewGraph graph { ui::View(detail(row.meeting)) };
        ui::Inspector ui { graph, { 900, 3000 } };
        // A fresh detail opens on the transcript, so the tab must be chosen before any of these
        // cards can exist.
        ui.byId("meeting-tabs").select("summary");
        EXPECT_EQ(present(ui, "meeting-summary-empty"), row.empty) << row.name;
        EXPECT_EQ(present(ui, "meeting-summary-card"), row.summaryCard) << row.name;
        EXPECT_EQ(present(ui, "meeting-summary-cloud"), row.cloudNotice) << row.name;
        EXPECT_EQ(present(ui, "meeting-actions-card"), row.actions) << row.name;
        EXPECT_EQ(present(ui, "meeting-decisions-card"), row.decisions) << row.name;
        EXPECT_TRUE(present(ui, "meeting-slack-sender")) << row.name;
    }

    ui::ViewGraph graph { ui::View(detail(decisionOnly)) };
    ui::Inspector ui { graph, { 900, 3000 } };
    ui.byId("meeting-tabs").select("summary");
    // Times under an hour have two parts, 59 s giving 00:59; from 3600 s on a third part appears,
    // giving 1:00:00. Without a time the node itself is absent.
    EXPECT_EQ(ui.byId("meeting-decision-time-" + detailID('D', 1).uuidString()).text(), "00:59");
    EXPECT_EQ(ui.byId("meeting-decision-time-" + detailID('D', 2).uuidString()).text(), "1:00:00");
    EXPECT_FALSE(present(ui, "meeting-decision-time-" + detailID('D', 3).uuidString()));
    // A blank display name names the participant by its label; an unknown one names nobody.
    EXPECT_TRUE(ui.byId("meeting-decision-" + detailID('D', 1).uuidString()).text().find("Décidée par Locuteur 1")
        != std::string::npos);
    EXPECT_EQ(
        ui.byId("meeting-decision-" + detailID('D', 3).uuidString()).text().find("Décidée par"), std::string::npos);

    ui::ViewGraph cloudGraph { ui::View(detail(cloud)) };
    ui::Inspector cloudUi { cloudGraph, { 900, 3000 } };
    cloudUi.byId("meeting-tabs").select("summary");
    // The text of the row joins its parts, so the assignee and the due date are searched for
    // within it. Only the words leading in the date are compared, not the date itself.
    auto const assigned = cloudUi.byId("meeting-action-" + detailID('E', 1).uuidString()).text();
    EXPECT_NE(assigned.find("Attribuée à Locuteur 1"), std::string::npos) << assigned;
    EXPECT_NE(assigned.find("Échéance : "), std::string::npos) << assigned;
    EXPECT_EQ(
        cloudUi.byId("meeting-action-" + detailID('E', 2).uuidString()).text().find("Attribuée"), std::string::npos);
}

// The table walks through the audio states: only kept audio can be deleted, and size and expiry
// are shown only when known. The second half goes through the deletion twice, cancelled and then
// confirmed, on a single view.
TEST_F(MeetingDetailView, TheAudioPanelFollowsTheAudioStateAndDeletesOnlyOnceConfirmed)
{
    struct Row {
        char const* name;
        MeetingAudioRetention audio;
        bool size;
        bool expiry;
        bool deleteButton;
    };
    for (auto const& row : {
             Row { "never kept", MeetingAudioRetention::neverRetained(), false, false, false },
             Row { "deleted by the user", MeetingAudioRetention::deletedByUser(detailDate(1'750'000'200)), false, false,
                 false },
             Row { "deleted by the policy", MeetingAudioRetention::deletedByPolicy(detailDate(1'750'000'200)), false,
                 false, false },
             Row { "missing", MeetingAudioRetention::missing(detailDate(1'750'000'200)), false, false, false },
             Row { "kept, size and expiry unknown", MeetingAudioRetention::retained("a.wav"), false, false, true },
             Row { "kept with both", MeetingAudioRetention::retained("a.wav", 1'536'000, detailDate(1'750'600'000)),
                 true, true, true },
         }) {
        auto meeting = baseMeeting();
        meeting.audio = row.audio;
        ui::ViewGraph graph { ui::View(detail(meeting)) };
        ui::Inspector ui { graph, { 900, 3000 } };
        ui.byId("meeting-tabs").select("privacy");
        EXPECT_TRUE(present(ui, "meeting-privacy-notice")) << row.name;
        EXPECT_TRUE(ui.hasText("La transcription reste après la suppression de l’audio.")) << row.name;
        // The expected label comes from the same function the rest of the program can call, so
        // this checks that the panel shows it, not its wording.
        EXPECT_TRUE(ui.hasText(audioRetentionLabel(row.audio))) << row.name;
        EXPECT_EQ(present(ui, "meeting-audio-size"), row.size) << row.name;
        EXPECT_EQ(present(ui, "meeting-audio-expires"), row.expiry) << row.name;
        EXPECT_EQ(present(ui, "meeting-audio-delete"), row.deleteButton) << row.name;
    }

    auto kept = baseMeeting();
    kept.audio = MeetingAudioRetention::retained("a.wav", 1'536'000);
    ui::ViewGraph graph { ui::View(detail(kept)) };
    ui::Inspector ui { graph, { 900, 3000 } };
    ui.byId("meeting-tabs").select("privacy");
    // 1,536,000 bytes shown with one decimal and a French comma.
    EXPECT_EQ(ui.byId("meeting-audio-size").text(), "Taille : 1,5 Mo");
    EXPECT_EQ(ui.byId("meeting-audio-delete").accessibility().label, "Supprimer l’audio de « Réunion budget »");
    // The panel's button and the confirming one can carry the same words, so the last match is
    // taken as the one in the confirmation. The search is repeated at each call because that
    // button exists only once the confirmation is open.
    auto const confirm = [&] {
        return ui
            .all([](ui::Node const& n) { return n.kind == ui::NodeKind::text && n.plainText() == "Supprimer l’audio"; })
            .back();
    };
    ui.byId("meeting-audio-delete").press();
    ui.byText("Annuler").press();
    EXPECT_TRUE(deleted.empty()) << "a cancelled deletion calls nothing";
    ui.byId("meeting-audio-delete").press();
    confirm().press();
    // Comparing the whole vector also proves that the confirmed deletion was reported once, and
    // that the cancelled one left nothing to be sent later.
    EXPECT_EQ(deleted, (std::vector<UUID> { kept.id }));
}

// The typed text belongs to the tab's panel, not to the detail: going to another tab and back
// builds an empty field, even though the meeting and the graph are the same.
TEST_F(MeetingDetailView, AQuestionIsLostWhenItsTabIsLeft)
{
    auto meeting = baseMeeting();
    meeting.segments = { detailSegment(1, detailID('B'), 0, 4, "Bonjour") };
    ui::ViewGraph graph { ui::View(detail(meeting)) };
    ui::Inspector ui { graph, { 900, 3000 } };
    ui.byId("meeting-tabs").select("question");
    ui.byId("meeting-question-field").type("Qui parle ?");
    ui.byId("meeting-tabs").select("transcript");
    ui.byId("meeting-tabs").select("question");
    EXPECT_EQ(ui.byId("meeting-question-field").value(), "");
}

TEST_F(MeetingDetailView, TheSpeakersEditorRenamesOnReturnOrASuggestionAndNeverWhileTyping)
{
    auto meeting = baseMeeting();
    meeting.segments = { detailSegment(1, detailID('B'), 0, 4, "Bonjour") };
    ui::ViewGraph graph { ui::View(detail(meeting)) };
    ui::Inspector ui { graph, { 900, 3000 } };
    // Looked up afresh at each use, since typing and renaming update the view between two reads.
    auto const field = [&](char digit) { return ui.byId("meeting-speaker-field-" + detailID(digit).uuidString()); };
    EXPECT_EQ(field('C').value(), "Zoé");
    EXPECT_EQ(field('C').accessibility().label, "Nom de Locuteur 2");

    // The rows share one graph, so their order counts: each speaker's untouched case comes before
    // the case that types into the same field. The sent name is the field's text as it stands,
    // spaces and the empty text included.
    struct Row {
        char const* name;
        char speaker;
        std::optional<std::string> typed; // none: the field untouched
        std::string sent;
    };
    for (auto const& row : {
             Row { "untouched, without a display name", 'B', std::nullopt, "" },
             Row { "untouched, with one", 'C', std::nullopt, "Zoé" },
             Row { "typed with spaces", 'B', "  Jean  ", "  Jean  " },
             Row { "emptied", 'C', "", "" },
         }) {
        // Cleared ahead of the typing, so that the check which follows proves that the typing
        // alone called nothing.
        renames.clear();
        if (row.typed)
            field(row.speaker).type(*row.typed);
        EXPECT_TRUE(renames.empty()) << row.name << ": typing renames nobody";
        submit(ui, field(row.speaker));
        ASSERT_EQ(renames.size(), 1U) << row.name;
        EXPECT_EQ(renames[0].first, detailID(row.speaker)) << row.name;
        EXPECT_EQ(renames[0].second, row.sent) << row.name;
    }

    renames.clear();
    auto const suggestion = ui.byId("meeting-speaker-suggestion-" + detailID('B').uuidString() + "-Alice");
    EXPECT_EQ(suggestion.accessibility().label, "Nommer Locuteur 1 « Alice »");
    suggestion.press();
    EXPECT_EQ(renames, (std::vector<std::pair<UUID, std::string>> { { detailID('B'), "Alice" } }));
    // The callback only records the name and the meeting keeps its old participants, so the field
    // shows the suggestion because the press wrote it there.
    EXPECT_EQ(field('B').value(), "Alice");

    // An empty list of suggestions must leave no buttons behind, so the search uses the prefix
    // common to their ids.
    auto noSuggestions = detail(meeting);
    noSuggestions.nameSuggestions.clear();
    ui::ViewGraph bare { ui::View(noSuggestions) };
    ui::Inspector bareUi { bare, { 900, 3000 } };
    EXPECT_FALSE(startsWith(bareUi, "meeting-speaker-suggestion-"));
}

// One view goes through three attempts in turn: a success, a refusal with its own message and a
// failed transfer. Each must replace the outcome of the one before. A separate view first checks
// that an unavailable sender gives its reason in place of the button.
TEST_F(MeetingDetailView, TheSlackSenderGoesFromSendingToSentOrFailed)
{
    auto meeting = baseMeeting();
    {
        auto refused = detail(meeting);
        refused.slackAvailability = MeetingSlackAvailability::nothingToSend;
        ui::ViewGraph graph { ui::View(refused) };
        ui::Inspector ui { graph, { 900, 3000 } };
        ui.byId("meeting-tabs").select("summary");
        // The reason is optional and is dereferenced here, so this availability has to be one that
        // has a text.
        EXPECT_EQ(ui.byId("meeting-slack-unavailable").text(), *message(MeetingSlackAvailability::nothingToSend));
        EXPECT_FALSE(present(ui, "meeting-slack-send"));
    }
    ui::ViewGraph graph { ui::View(detail(meeting)) };
    ui::Inspector ui { graph, { 900, 3000 } };
    ui.byId("meeting-tabs").select("summary");
    ui.byId("meeting-slack-send").press();
    // Brings the callback as far as the hold, where the sending state can be seen. Until release()
    // the button stays disabled, which also keeps a second callback out of the single hold.
    executor.runUntilIdle();
    EXPECT_EQ(sends, 1);
    EXPECT_TRUE(present(ui, "meeting-slack-sending"));
    EXPECT_FALSE(ui.byId("meeting-slack-send").enabled());
    release();
    EXPECT_FALSE(present(ui, "meeting-slack-sending"));
    EXPECT_TRUE(present(ui, "meeting-slack-sent"));
    EXPECT_TRUE(ui.byId("meeting-slack-send").enabled());

    failWith = "Le webhook a refusé le compte rendu.";
    ui.byId("meeting-slack-send").press();
    // Checked before the executor runs, so the old outcome must go with the press itself and not
    // wait for the task to advance.
    EXPECT_FALSE(present(ui, "meeting-slack-sent")) << "a new attempt hides the last outcome";
    executor.runUntilIdle();
    release();
    EXPECT_EQ(ui.byId("meeting-slack-failure").text(), "Le webhook a refusé le compte rendu.");
    EXPECT_FALSE(present(ui, "meeting-slack-sent"));

    // A failed transfer is told by its kind: its own text would show the webhook's secret path.
    failWith.reset();
    // The error thrown from here carries the full webhook address in its own fields, which gives
    // the last check of this test something to find if the view were to print it.
    transferFails = true;
    ui.byId("meeting-slack-send").press();
    executor.runUntilIdle();
    release();
    EXPECT_EQ(ui.byId("meeting-slack-failure").text(),
        SlackWebhookClient::transportFailureMessage(net::HttpError::Kind::cannotConnect));
    EXPECT_EQ(ui.byId("meeting-slack-failure").text().find("secret"), std::string::npos);
}

// Follows one field through a blank question, an answered one and a failed one. The answer
// survives the start of the next question and is dropped only when that one fails; the question
// itself is passed on and kept exactly as typed.
TEST_F(MeetingDetailView, TheQuestionPanelAsksUntrimmedKeepsTheLastAnswerWhilePendingAndDropsItOnFailure)
{
    auto meeting = baseMeeting();
    {
        auto refused = detail(meeting);
        refused.questionAvailability = MeetingQuestionAvailability::noTranscript;
        ui::ViewGraph graph { ui::View(refused) };
        ui::Inspector ui { graph, { 900, 3000 } };
        ui.byId("meeting-tabs").select("question");
        EXPECT_TRUE(present(ui, "meeting-question-unavailable"));
        EXPECT_TRUE(ui.hasText(*message(MeetingQuestionAvailability::noTranscript)));
        EXPECT_FALSE(present(ui, "meeting-question-field"));
    }
    ui::ViewGraph graph { ui::View(detail(meeting)) };
    ui::Inspector ui { graph, { 900, 3000 } };
    ui.byId("meeting-tabs").select("question");
    auto const askButton = [&] { return ui.byId("meeting-question-ask"); };
    // Spaces and a line break count as blank. The button and the return key are two ways to ask,
    // so both are tried.
    ui.byId("meeting-question-field").type(" \n ");
    EXPECT_FALSE(askButton().enabled());
    submit(ui, ui.byId("meeting-question-field"));
    executor.runUntilIdle();
    EXPECT_TRUE(questions.empty()) << "return does nothing for a blank question";

    ui.byId("meeting-question-field").type("  Qui décide ?  ");
    askButton().press();
    executor.runUntilIdle();
    EXPECT_EQ(questions, (std::vector<std::string> { "  Qui décide ?  " }));
    EXPECT_TRUE(present(ui, "meeting-question-pending"));
    EXPECT_FALSE(ui.byId("meeting-question-field").enabled());
    release();
    // Three spaces follow the accented letter: one from the answer's own prefix and the two that
    // open the question, which shows that nothing was trimmed on the way.
    EXPECT_TRUE(ui.hasText("Réponse à   Qui décide ?  "));
    EXPECT_EQ(ui.byId("meeting-question-field").value(), "  Qui décide ?  ") << "the field keeps its text";

    ui.byId("meeting-question-field").type("Et après ?");
    // Asked with the return key this time, where the first question went through the button, so
    // both routes are shown to reach the callback.
    submit(ui, ui.byId("meeting-question-field"));
    executor.runUntilIdle();
    EXPECT_TRUE(present(ui, "meeting-question-pending"));
    EXPECT_TRUE(ui.hasText("Réponse à   Qui décide ?  ")) << "the last answer stays while pending";
    // Set while the question is already waiting; the callback reads it once it is resumed, so the
    // same request that showed as pending ends in failure.
    failWith = "Le service ne répond pas.";
    release();
    EXPECT_FALSE(present(ui, "meeting-question-answer")) << "a failure drops the answer";
    EXPECT_TRUE(ui.hasText("Le service ne répond pas."));
}

// Builds the notice on its own, outside the detail, so no tab has to be chosen. A meeting without
// warnings and one with two are compared, down to the colour of the lines.
TEST_F(MeetingDetailView, ThePrivacyNoticeListsTheWarningsTheAudioAndTheConsent)
{
    auto clear = baseMeeting();
    auto twoWarnings = baseMeeting();
    twoWarnings.source = MeetingSource::microphoneAndSystemAudio;
    twoWarnings.consent.persistentIndicatorShown = false;
    // The source and the hidden indicator make one warning together, the missing audio the other.
    twoWarnings.audio = MeetingAudioRetention::missing(detailDate(1'750'000'100));
    ASSERT_EQ(twoWarnings.warnings().size(), 2U);
    {
        ui::ViewGraph graph { ui::View(MeetingPrivacyNotice { clear }) };
        ui::Inspector ui { graph, { 700, 2000 } };
        EXPECT_TRUE(ui.hasText("Aucun avertissement de confidentialité"));
        EXPECT_TRUE(present(ui, "meeting-privacy-clear"));
        // The number is the count held in the meeting's consent, not the number of its
        // participants, of whom there are two.
        EXPECT_TRUE(ui.hasText("0 participant(s) informé(s)"));
        EXPECT_EQ(ui.byId("meeting-privacy-indicator").text(), "L’indicateur d’enregistrement est resté visible.");
        EXPECT_NE(ui.byId("meeting-privacy-audio").foreground(), std::optional(ui::Paint(meetingWarningColor())));
    }
    ui::ViewGraph graph { ui::View(MeetingPrivacyNotice { twoWarnings }) };
    ui::Inspector ui { graph, { 700, 2000 } };
    EXPECT_TRUE(ui.hasText("2 avertissement(s) de confidentialité"));
    auto const warnings = twoWarnings.warnings();
    // The ids end in the index within warnings(), so this also fixes the order of the lines. The
    // spoken label adds a word of its own, because colour alone says nothing to a screen reader.
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        auto const line = ui.byId("meeting-privacy-warning-" + std::to_string(i));
        EXPECT_EQ(line.text(), warnings[i]);
        EXPECT_EQ(line.accessibility().label, "Avertissement : " + warnings[i]);
        EXPECT_EQ(line.foreground(), std::optional(ui::Paint(meetingWarningColor())));
    }
    EXPECT_FALSE(present(ui, "meeting-privacy-clear"));
    EXPECT_EQ(ui.byId("meeting-privacy-audio").foreground(), std::optional(ui::Paint(meetingWarningColor())));
    auto const indicator = ui.byId("meeting-privacy-indicator");
    EXPECT_EQ(indicator.text(), "L’indicateur d’enregistrement n’a pas été affiché.");
    EXPECT_EQ(indicator.foreground(), std::optional(ui::Paint(meetingWarningColor())));
}

// Uses the whole page, since choosing another meeting happens in its list. The tab is forgotten on
// moving to a different meeting, and a search without a match removes the detail rather than
// leaving the last one on show.
TEST_F(MeetingDetailView, AnotherMeetingOpensOnItsTranscriptTabAndNoMatchShowsNoDetail)
{
    MeetingsPage page;
    page.meetings = std::make_shared<std::vector<Meeting> const>(
        std::vector { baseMeeting('A', "Réunion budget"), baseMeeting('F', "Point hebdo") });
    page.run = [this](Task<void> task) { tasks.push_back(spawn(executor, std::move(task))); };
    ui::ViewGraph graph { ui::View(page) };
    ui::Inspector ui { graph, { 1100, 4000 } };
    // No row has been pressed yet: the page shows the detail of the first meeting by itself, and
    // its tab is moved away from the default so that a reset can be seen.
    ui.byId("meeting-tabs").select("summary");
    EXPECT_TRUE(present(ui, "meeting-tab-summary"));
    ui.byId("meeting-" + detailID('F').uuidString()).press();
    EXPECT_TRUE(present(ui, "meeting-tab-transcript")) << "the other meeting starts on its transcript";
    EXPECT_TRUE(ui.byId("meeting-detail-header").text().find("Point hebdo") != std::string::npos);

    // Neither title contains this text, so the list becomes empty and there is no first match to
    // show in its place.
    ui.byLabel("Rechercher dans les réunions").type("zzz");
    EXPECT_FALSE(present(ui, "meeting-detail-header"));
}

} // namespace
} // namespace lumora::test
