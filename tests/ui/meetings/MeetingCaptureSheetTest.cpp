/*
 * Checks when a meeting capture may start, what it is started with and how the sheet behaves
 * around it. The rule functions are called directly with tables of inputs, while the view tests
 * open the sheet from the meetings page and work its controls. The page's callbacks only record
 * into vectors of the fixture, so pressing start in the sheet yields a plan and a consent draft to
 * compare but begins no recording. Permissions and the calendar event are prepared before the
 * sheet is opened. Only the last test runs a session, by calling the recorder itself.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "runtime/SyncWait.hpp"
#include "support/MeetingRecorderRig.hpp"
#include "support/TemporaryFolder.hpp"
#include "ui/pages/meetings/MeetingCaptureSheet.hpp"
#include "ui/pages/meetings/MeetingsPage.hpp"

// The capture sheet: its blocking rules and texts as tables, and the sheet itself opened from the meetings page over
// a recorder on simulated sources, with scripted permissions.

namespace lumora::test {
namespace {

using Permission = MeetingCapturePermission;
using Basis = RecordingConsent::Basis;

// Holds nothing but the language, for the tests of plain functions and as a base for the view
// tests. As a base class it is constructed first, so French is already set when the derived
// fixture builds its members.
class FrenchSheet : public ::testing::Test {
protected:
    FrenchSheet() { LanguageOverrideBox::shared().setStored("fr"); }
    ~FrenchSheet() override { LanguageOverrideBox::shared().setStored(std::nullopt); }
};

using MeetingCaptureRules = FrenchSheet;

// The order is session, dictation, missing permissions, then consent. The first case breaks all
// four at once and must report only the session; the next ones lift a rule at a time. An empty
// result means that the start is allowed.
TEST_F(MeetingCaptureRules, TheFirstRuleThatAppliesBlocksTheStart)
{
    auto const busy = std::optional<std::string>("Une réunion est déjà en cours d’enregistrement.");
    auto const dictation = std::optional<std::string>("Terminez la dictée en cours avant d’enregistrer une réunion.");
    auto const microphoneMissing = std::optional<std::string>("L’autorisation « Microphone » manque.");
    auto const consent = std::optional<std::string>(
        "Indiquez la base du consentement et, pour l’audio du système, au moins un participant informé.");
    // The order of this list matters: the reason names its first entry, here the microphone.
    std::vector<Permission> const both { Permission::microphone, Permission::screenRecording };
    struct Row {
        char const* name;
        bool session;
        bool dictation;
        std::vector<Permission> missing;
        MeetingSource source;
        MeetingConsentDraft draft;
        std::optional<std::string> reason;
    };
    // The consent rows separate two conditions. Without a basis the start is blocked even with 5
    // people informed. With one, the microphone alone accepts 0 informed, while system audio needs
    // at least 1.
    for (auto const& row : {
             Row { "session first", true, true, both, MeetingSource::systemAudio, {}, busy },
             Row { "dictation before permissions", false, true, both, MeetingSource::systemAudio, {}, dictation },
             Row { "the first missing permission", false, false, both, MeetingSource::microphoneAndSystemAudio, {},
                 microphoneMissing },
             Row { "no basis", false, false, {}, MeetingSource::microphone, { std::nullopt, 5 }, consent },
             Row { "microphone with 0 informed", false, false, {}, MeetingSource::microphone,
                 { Basis::announcedInMeeting, 0 }, std::nullopt },
             Row { "system audio with 0 informed", false, false, {}, MeetingSource::systemAudio,
                 { Basis::announcedInMeeting, 0 }, consent },
             Row { "system audio with 1 informed", false, false, {}, MeetingSource::systemAudio,
                 { Basis::writtenAgreementOnFile, 1 }, std::nullopt },
         })
        EXPECT_EQ(
            meetingCaptureBlockingReason(row.session, row.dictation, row.missing, row.source, row.draft), row.reason)
            << row.name;
}

TEST_F(MeetingCaptureRules, TheTitleAndTheNote)
{
    // A title made only of blanks becomes the default one. The next line shows that any other
    // title is kept as typed, with its outer and double spaces.
    EXPECT_EQ(meetingCapturePlan(" \n\t ", MeetingSource::microphone).title, "Réunion sans titre");
    EXPECT_EQ(meetingCapturePlan("  Revue  budget ", MeetingSource::microphone).title, "  Revue  budget ");
    EXPECT_EQ(meetingCapturePlan("x", MeetingSource::systemAudio).language, std::nullopt);
    MeetingRetentionPolicy kept;
    kept.keepAudio = true;
    EXPECT_EQ(meetingCaptureNote({}, MeetingSource::microphone),
        "L’audio de la réunion ne sera pas conservé après la transcription.");
    EXPECT_EQ(meetingCaptureNote(kept, MeetingSource::systemAudio),
        "L’audio de la réunion sera conservé. Un indicateur d’enregistrement reste affiché pendant la capture.");
}

// The callbacks capture this and the page is copied into the view, so the copies still write to
// this fixture's vectors. The event is read at each call, not when the callback is installed. The
// rig is built on the folder's path, hence their order of declaration.
class MeetingCaptureSheetView : public FrenchSheet {
protected:
    MeetingCaptureSheetView()
    {
        MeetingsPage made;
        made.recorder = rig.shared();
        made.onStartCapture = [this](MeetingCapturePlan plan, MeetingConsentDraft consent) {
            starts.push_back({ plan, consent });
        };
        made.onRequestPermission = [this](Permission permission) { requests.push_back(permission); };
        made.currentCalendarEvent = [this] { return event; };
        made.onCalendarSuggestions = [this](std::vector<std::string> names) { suggestions.push_back(names); };
        page = made;
    }

    bool sheetShown()
    {
        return ui->exists([](ui::Node const& n) { return n.id == "meetings-capture-sheet"; });
    }
    // Builds the graph here rather than in the constructor, so that a test can set permissions and
    // the event first. It returns void because ASSERT_TRUE needs that in the function that
    // contains it.
    void open()
    {
        graph.emplace(ui::View(page));
        ui.emplace(*graph, ui::Size { 1100, 3000 });
        ui->byId("meetings-new").press();
        ASSERT_TRUE(sheetShown());
    }
    // Cuts the common prefix from the identifiers of the request buttons:
    // "meetings-sheet-request-microphone" gives "microphone". The order found is kept, since a
    // test checks that the microphone comes first.
    std::vector<std::string> permissionRows()
    {
        std::vector<std::string> ids;
        for (auto const& node : ui->all([](ui::Node const& n) { return n.id.starts_with("meetings-sheet-request-"); }))
            ids.push_back(node.node().id.substr(std::string("meetings-sheet-request-").size()));
        return ids;
    }

    TemporaryFolder folder;
    RecorderRig rig { folder.path() };
    MeetingsPage page;
    std::optional<calendar::MeetingCalendarEvent> event;
    std::vector<std::pair<MeetingCapturePlan, MeetingConsentDraft>> starts;
    std::vector<Permission> requests;
    std::vector<std::vector<std::string>> suggestions;
    // Empty until open() fills them. The graph is declared first because the inspector refers to
    // it and has to be destroyed before it.
    std::optional<ui::ViewGraph> graph;
    std::optional<ui::Inspector> ui;
};

TEST_F(MeetingCaptureSheetView, StartHandsThePlanAndClosesTheSheetAtOnce)
{
    open();
    EXPECT_FALSE(ui->byId("meetings-sheet-start").enabled()) << "no basis yet";
    ui->byId("meetings-sheet-title").type("Réunion budget");
    ui->byId("meetings-sheet-basis").select("announcedInMeeting");
    EXPECT_FALSE(ui->byId("meetings-sheet-start").enabled()) << "system audio needs one informed";
    // The source was left at its initial value, which includes system audio, so one informed
    // participant is the last condition to meet.
    ui->byLabel("+").press();
    EXPECT_EQ(ui->byId("meetings-sheet-informed").text(), "Participants informés : 1");
    ASSERT_TRUE(ui->byId("meetings-sheet-start").enabled());
    ui->byId("meetings-sheet-start").press();
    EXPECT_FALSE(sheetShown());
    ASSERT_EQ(starts.size(), 1U);
    // The empty third field is the language: the sheet hands over none.
    EXPECT_EQ(starts[0].first, (MeetingCapturePlan { "Réunion budget", MeetingSource::microphoneAndSystemAudio, {} }));
    EXPECT_EQ(starts[0].second, (MeetingConsentDraft { Basis::announcedInMeeting, 1 }));

    // A new presentation starts afresh; cancel only closes.
    ui->byId("meetings-new").press();
    EXPECT_EQ(ui->byId("meetings-sheet-title").value(), "");
    ui->byId("meetings-sheet-cancel").press();
    EXPECT_FALSE(sheetShown());
    EXPECT_EQ(starts.size(), 1U);
}

TEST_F(MeetingCaptureSheetView, MissingPermissionsAreListedMicrophoneFirstAndRequested)
{
    // Both are refused before the sheet opens, and the initial source needs both, so two rows are
    // expected.
    rig.permissions->setMicrophoneStatus(permissions::AuthorizationStatus::denied);
    rig.permissions->setScreenCaptureAccess(false);
    open();
    EXPECT_EQ(permissionRows(), (std::vector<std::string> { "microphone", "screenRecording" }));
    EXPECT_EQ(ui->byId("meetings-sheet-reason").text(), "L’autorisation « Microphone » manque.");
    ui->byId("meetings-sheet-request-screenRecording").press();
    EXPECT_EQ(requests, (std::vector<Permission> { Permission::screenRecording }));
    // Recording the microphone alone needs no screen permission, so that row disappears while the
    // other stays.
    ui->byId("meetings-sheet-source").select("microphone");
    EXPECT_EQ(permissionRows(), (std::vector<std::string> { "microphone" }));
}

TEST_F(MeetingCaptureSheetView, TheCountStaysBetweenZeroAndFiveHundred)
{
    open();
    // This label is the typographic minus sign, not the hyphen of the keyboard.
    EXPECT_FALSE(ui->byLabel("−").enabled());
    // The bound lies above the limit on purpose. If the button were still enabled at 500, the loop
    // would end at 505 and the text below would not match, instead of the test running forever.
    for (int i = 0; i < 505; ++i) {
        if (!ui->byLabel("+").enabled())
            break;
        ui->byLabel("+").press();
    }
    EXPECT_EQ(ui->byId("meetings-sheet-informed").text(), "Participants informés : 500");
    EXPECT_FALSE(ui->byLabel("+").enabled());
}

TEST_F(MeetingCaptureSheetView, AnAppliedEventReplacesTheTitleOnceAndAnUntitledOneStartsUntitled)
{
    // An event of one hour, 3600 seconds, with an empty title and two participants.
    event = calendar::MeetingCalendarEvent { "event-1", "", Date { std::chrono::seconds(1'750'000'000) },
        Date { std::chrono::seconds(1'750'003'600) }, false, { "Zoé", "Karim" } };
    open();
    EXPECT_TRUE(ui->byId("meetings-sheet-event").text().starts_with("Événement sans titre"));
    ui->byId("meetings-sheet-title").type("Typed");
    ui->byId("meetings-sheet-use-event").press();
    // The event's empty title replaces "Typed", so applying it clears the field instead of keeping
    // the typed text.
    EXPECT_EQ(ui->byId("meetings-sheet-title").value(), "");
    EXPECT_FALSE(ui->byId("meetings-sheet-use-event").enabled());
    ui->byId("meetings-sheet-title").type("Retapé");
    EXPECT_FALSE(ui->byId("meetings-sheet-use-event").enabled()) << "typing does not enable it again";
    // One entry holding both names shows that the suggestions were sent once, when the event was
    // applied.
    EXPECT_EQ(suggestions, (std::vector<std::vector<std::string>> { { "Zoé", "Karim" } }));

    ui->byId("meetings-sheet-title").type("  ");
    // With the microphone alone, a basis is enough, so the start goes through with 0 informed, as
    // the last line checks.
    ui->byId("meetings-sheet-source").select("microphone");
    ui->byId("meetings-sheet-basis").select("writtenAgreementOnFile");
    ui->byId("meetings-sheet-start").press();
    ASSERT_EQ(starts.size(), 1U);
    // The placeholder comes in when the plan is made: the field itself held only blanks.
    EXPECT_EQ(starts[0].first.title, "Réunion sans titre");
    EXPECT_EQ(starts[0].second.informedParticipantCount, 0);
}

TEST_F(MeetingCaptureSheetView, DuringASessionTheFormIsReadOnlyAndTheHeaderButtonDisabled)
{
    event = calendar::MeetingCalendarEvent { "event-1", "Revue", Date { std::chrono::seconds(1'750'000'000) },
        Date { std::chrono::seconds(1'750'003'600) }, false, {} };
    // The sheet has to be open before the session starts, because the button that opens it is
    // disabled during one.
    open();
    EXPECT_TRUE(ui->exists([](ui::Node const& n) { return n.id == "meetings-sheet-event"; }));
    // Runs the executor until the start has completed, so the checks below see a session in
    // progress.
    syncWait(rig.executor, rig.recorder().start(meetingPlan(MeetingSource::microphone), informed()));
    EXPECT_FALSE(ui->byId("meetings-new").enabled());
    ASSERT_TRUE(sheetShown());
    for (auto const* id : { "meetings-sheet-title", "meetings-sheet-source", "meetings-sheet-basis" })
        EXPECT_FALSE(ui->byId(id).enabled()) << id;
    EXPECT_FALSE(ui->byLabel("+").enabled());
    // The event row was visible before the session, so its absence here is an effect of the
    // session.
    EXPECT_FALSE(ui->exists([](ui::Node const& n) { return n.id == "meetings-sheet-event"; }));
    EXPECT_FALSE(ui->exists([](ui::Node const& n) { return n.id == "meetings-sheet-reason"; }));
    // During a session the reason is no longer a line of the sheet but the accessibility hint of
    // the start button.
    EXPECT_EQ(ui->byId("meetings-sheet-start").accessibility().hint, "Une réunion est déjà en cours d’enregistrement.");
    // Ends the session started above before the fixture takes down the rig and its folder.
    rig.recorder().discard();
}

} // namespace
} // namespace lumora::test
