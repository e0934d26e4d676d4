/*
 * Checks the meeting retention controls at three depths: the static functions that change a
 * policy, the panel alone with a callback that records what it sends, and the section over a model
 * whose library lives in a file. In the panel tests nothing feeds a choice back, so the panel
 * keeps showing the policy it was built with. In the model tests a choice goes through the library
 * to the file, and graph->update() comes before the controls are read again. The last test puts
 * the section in the privacy tab and swaps the recorder's capture machine to see it lock and
 * unlock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "meetings/MeetingCaptureMachine.hpp"
#include "meetings/MeetingLibraryPayload.hpp"
#include "meetings/MeetingRecorder.hpp"
#include "meetings/MeetingStore.hpp"
#include "meetings/MeetingsLibrary.hpp"
#include "platform/text/TextFolding.hpp"
#include "platform/ui/Inspector.hpp"
#include "platform/ui/ViewGraph.hpp"
#include "ui/pages/meetings/MeetingRetention.hpp"
#include "ui/pages/settings/SettingsLayoutPlan.hpp"
#include "ui/pages/settings/SettingsSectionsColumn.hpp"

#include "library/LibraryModelFixture.hpp"

// The meeting retention panel over a policy it is given, and the section over the model's meeting library file.

namespace lumora::test {
namespace {

using Days = MeetingRetentionPanel::Days;

// The language override is shared by the whole process, so the destructor clears it again. Without
// that, later tests would run in French. Tests on this fixture can compare French literals such as
// "7 jours".
class FrenchRetention : public ::testing::Test {
protected:
    FrenchRetention() { LanguageOverrideBox::shared().setStored("fr"); }
    ~FrenchRetention() override { LanguageOverrideBox::shared().setStored(std::nullopt); }
};

TEST(MeetingRetentionClamp, DayCountsGoOutClampedWhicheverFieldChanged)
{
    struct Row {
        char const* name;
        MeetingRetentionPolicy policy;
        // The lambdas in the rows capture nothing, so they convert to this plain function pointer
        // and a row can carry the one change it applies.
        MeetingRetentionPolicy (*change)(MeetingRetentionPolicy);
        MeetingRetentionPolicy expected;
    };
    // Whichever field is changed, both day counts leave clamped at 0 from below, and an absent
    // count stays absent. From { -9, true, 7 }, setting the audio days to 1 gives { 0, true, 1 }:
    // the transcript count is corrected though it was not touched. There is no rounding to the
    // offered choices, so 14 goes out as 14.
    for (auto const& row : {
             Row { "none stays none", { std::nullopt, false, 7 },
                 [](MeetingRetentionPolicy p) { return MeetingRetentionPanel::withTranscriptDays(p, std::nullopt); },
                 { std::nullopt, false, 7 } },
             Row { "a negative choice becomes 0", { 30, false, 7 },
                 [](MeetingRetentionPolicy p) { return MeetingRetentionPanel::withTranscriptDays(p, -4); },
                 { 0, false, 7 } },
             Row { "0 stays 0", { 30, true, 7 },
                 [](MeetingRetentionPolicy p) { return MeetingRetentionPanel::withAudioDays(p, 0); }, { 30, true, 0 } },
             Row { "the unchanged count is clamped too", { -9, true, 7 },
                 [](MeetingRetentionPolicy p) { return MeetingRetentionPanel::withAudioDays(p, 1); }, { 0, true, 1 } },
             Row { "switching audio on keeps its count", { 14, false, -2 },
                 [](MeetingRetentionPolicy p) { return MeetingRetentionPanel::withKeepAudio(p, true); },
                 { 14, true, 0 } },
             Row { "switching audio off keeps its count", { std::nullopt, true, 30 },
                 [](MeetingRetentionPolicy p) { return MeetingRetentionPanel::withKeepAudio(p, false); },
                 { std::nullopt, false, 30 } },
             Row { "a count outside the choices goes out unchanged", { 365, false, 7 },
                 [](MeetingRetentionPolicy p) { return MeetingRetentionPanel::withTranscriptDays(p, 14); },
                 { 14, false, 7 } },
         }) {
        EXPECT_EQ(row.change(row.policy), row.expected) << row.name;
    }
}

TEST_F(FrenchRetention, TheDefaultPolicyReadsUnlimitedWithAudioOffAndNoAudioRow)
{
    // Declared before the graph, because the panel's callback holds a reference to it and the
    // graph has to be destroyed first.
    std::vector<MeetingRetentionPolicy> sent;
    ui::ViewGraph graph { ui::View(MeetingRetentionPanel {
        LoadedMeetingLibrary::defaultRetentionPolicy(), [&](MeetingRetentionPolicy p) { sent.push_back(p); } }) };
    ui::Inspector ui { graph, { 800, 900 } };
    EXPECT_EQ(ui.byId("meetings-retention-transcript").value(), "none");
    EXPECT_TRUE(ui.hasText("Sans limite"));
    EXPECT_FALSE(ui.byId("meetings-retention-keep-audio").isOn());
    EXPECT_EQ(ui.byId("meetings-retention-keep-audio").accessibility().value, "Désactivé");
    EXPECT_FALSE(ui.exists([](ui::Node const& n) { return n.id == "meetings-retention-audio"; }));

    // One press sends the whole policy with a single field flipped: { none, false, 7 } goes out as
    // { none, true, 7 }. The callback stores it and does not rebuild the panel, which is why the
    // switch still reads off below.
    ui.byId("meetings-retention-keep-audio").press();
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent.back(), (MeetingRetentionPolicy { std::nullopt, true, 7 })) << "the default's 7 days, as it was";
    EXPECT_FALSE(ui.byId("meetings-retention-keep-audio").isOn()) << "the panel shows what its owner passes";
}

TEST_F(FrenchRetention, AudioKeptShowsItsRowAtTheKeptCountAndEveryChoiceGoesOutWhole)
{
    std::vector<MeetingRetentionPolicy> sent;
    ui::ViewGraph graph { ui::View(MeetingRetentionPanel {
        MeetingRetentionPolicy { 90, true, 7 }, [&](MeetingRetentionPolicy p) { sent.push_back(p); } }) };
    ui::Inspector ui { graph, { 800, 900 } };
    EXPECT_EQ(ui.byId("meetings-retention-audio").value(), "7");
    EXPECT_TRUE(ui.hasText("7 jours"));
    EXPECT_EQ(ui.byId("meetings-retention-keep-audio").accessibility().value, "Activé");
    ui.byId("meetings-retention-transcript").select("0");
    ui.byId("meetings-retention-audio").select("none");
    // The second policy has 90 transcript days, not 0, since the first choice was recorded but
    // never handed back to the panel. Both choices start from { 90, true, 7 }.
    EXPECT_EQ(sent, (std::vector<MeetingRetentionPolicy> { { 0, true, 7 }, { 90, true, std::nullopt } }));
}

class MeetingRetentionOverTheModel : public LibraryModelFixture {
protected:
    // Members are initialised before this body runs, so the model is already built when French is
    // set. The views come later, in show() or in the test itself, and are therefore built under
    // the override.
    MeetingRetentionOverTheModel() { LanguageOverrideBox::shared().setStored("fr"); }
    ~MeetingRetentionOverTheModel() override { LanguageOverrideBox::shared().setStored(std::nullopt); }

    // A one-minute meeting whose other dates follow from its start, so a test sets its age with
    // one argument. Its audio is marked as never retained, which leaves the transcript days as the
    // count that matters to it.
    static Meeting meeting(Date started)
    {
        Meeting made;
        made.id = UUID::random();
        made.title = "Point";
        made.startedAt = started;
        made.endedAt = started + std::chrono::seconds(60);
        made.consent = { RecordingConsent::Basis::announcedInMeeting, started, 2, true };
        made.audio = MeetingAudioRetention::neverRetained();
        made.createdAt = started;
        made.updatedAt = started;
        return made;
    }
    ui::Inspector& show(bool disabled = false)
    {
        std::filesystem::create_directories(store->folder()); // as the application's support folder is
        // The graph comes first because the inspector is made over it. Both are kept in the
        // fixture, so the returned reference stays valid after show() returns.
        graph = std::make_unique<ui::ViewGraph>(
            ui::View(MeetingRetentionSection { &model->meetingsLibrary(), disabled }));
        inspector = std::make_unique<ui::Inspector>(*graph, ui::Size { 800, 900 });
        return *inspector;
    }
    // Reads the library from the store at every call, so a comparison sees what was written to
    // disk and not what the model holds in memory.
    MeetingRetentionPolicy stored() const { return store->readLibrary().value().retentionPolicy; }

    std::shared_ptr<MeetingStore> store = std::make_shared<MeetingStore>(folder_ / "Meetings");
    // Needs store, which is declared above it. The graph and inspector are declared below it, so
    // they are destroyed before the model their view points into.
    std::unique_ptr<LumoraModel> model = makeModel(true, store);
    std::unique_ptr<ui::ViewGraph> graph;
    std::unique_ptr<ui::Inspector> inspector;
};

TEST_F(MeetingRetentionOverTheModel, WithoutALibraryFileTheDefaultPolicyShowsAndAChoiceIsWrittenAndReadBack)
{
    auto& ui = show();
    EXPECT_EQ(ui.byId("meetings-retention-transcript").value(), "none");
    EXPECT_FALSE(ui.byId("meetings-retention-keep-audio").isOn());
    ui.byId("meetings-retention-keep-audio").press();
    // Unlike the bare panel's callback, the section's owner takes the choice in, so after this
    // update the switch reads on and the audio row appears with 7.
    graph->update();
    EXPECT_EQ(stored(), (MeetingRetentionPolicy { std::nullopt, true, 7 }));
    EXPECT_TRUE(ui.byId("meetings-retention-keep-audio").isOn());
    EXPECT_EQ(ui.byId("meetings-retention-audio").value(), "7");
    EXPECT_EQ(*model->meetingsLibrary().message, localizedText("meetings.retention.saved", "fr"));
}

TEST_F(MeetingRetentionOverTheModel, NoDaysOfTranscriptsRemovesTheStoredMeetingsAtOnce)
{
    std::filesystem::create_directories(store->folder());
    // The meetings start 30 and 2 hours before startDate(), so one is over a day old and the other
    // is not. A limit of 0 days has to remove even the recent one.
    store->writeLibrary({ meeting(startDate() - std::chrono::hours(30)), meeting(startDate() - std::chrono::hours(2)) },
        MeetingRetentionPolicy {}, startDate());
    auto& ui = show();
    // The model existed before the file was written, so this makes sure both meetings were loaded.
    // Otherwise the empty library further down would prove nothing.
    ASSERT_EQ(model->meetingsLibrary().meetings().size(), 2U);
    ui.byId("meetings-retention-transcript").select("0");
    graph->update();
    EXPECT_EQ(stored().transcriptRetentionDays, std::optional<std::int64_t>(0));
    EXPECT_TRUE(store->readLibrary()->meetings.empty());
    EXPECT_EQ(ui.byId("meetings-retention-transcript").value(), "0");
    EXPECT_TRUE(ui.hasText(localizedText("meetings.retention.none", "fr")));
}

TEST_F(MeetingRetentionOverTheModel, AStoredCountOutsideTheChoicesStaysShownUntilAnotherIsPicked)
{
    std::filesystem::create_directories(store->folder());
    store->writeLibrary({}, MeetingRetentionPolicy { 14, false, 7 }, startDate());
    auto& ui = show();
    EXPECT_EQ(ui.byId("meetings-retention-transcript").value(), "14");
    EXPECT_TRUE(ui.hasText("14 jours"));
    // Flipping the audio switch has to carry the 14 along: { 14, false, 7 } becomes { 14, true, 7
    // }. Choosing 30 afterwards replaces it, and the "14 jours" label goes away.
    ui.byId("meetings-retention-keep-audio").press();
    graph->update();
    EXPECT_EQ(stored(), (MeetingRetentionPolicy { 14, true, 7 })) << "another field's change keeps the 14";
    EXPECT_EQ(ui.byId("meetings-retention-transcript").value(), "14");
    ui.byId("meetings-retention-transcript").select("30");
    graph->update();
    EXPECT_EQ(stored().transcriptRetentionDays, std::optional<std::int64_t>(30));
    EXPECT_FALSE(ui.hasText("14 jours"));
}

TEST_F(MeetingRetentionOverTheModel, DisabledTheWholePanelIsShownButLocked)
{
    auto& ui = show(true);
    EXPECT_FALSE(ui.byId("meetings-retention-transcript").enabled());
    EXPECT_FALSE(ui.byId("meetings-retention-keep-audio").enabled());
    // The section draws its title in capitals, so the localized title is uppercased before the
    // search.
    EXPECT_TRUE(ui.hasText(text::uppercased(localizedText("meetings.retention.title", "fr"))));
}

// The privacy tab locks the section for exactly as long as a capture is under way, and shows it all along.
TEST_F(MeetingRetentionOverTheModel, ThePrivacyTabLocksTheSectionWhileAMeetingIsRecorded)
{
    std::filesystem::create_directories(store->folder());
    // A view of the fixture's model that does not own it, hence the empty deleter. The graph that
    // receives it is destroyed before the model.
    std::shared_ptr<LumoraModel> shared { model.get(), [](LumoraModel*) {} };
    graph = std::make_unique<ui::ViewGraph>(ui::View(SettingsSectionsColumn { SettingsTab::privacy, "" })
                                                .environment(settingsLayoutPlan, SettingsLayoutPlan { 1, 640, 28, 20 })
                                                .environmentObject(shared));
    ui::Inspector ui { *graph, { 900, 3000 } };
    auto const& recorder = model->meetingRecorder();
    // Fatal when there is no recorder, because the test assigns to its machine below.
    ASSERT_TRUE(recorder);
    EXPECT_TRUE(ui.byId("meetings-retention-keep-audio").enabled());
    // Consent is recorded on a separate machine that is then assigned to the recorder, so the
    // capture counts as under way without sound being recorded.
    MeetingCaptureMachine capturing;
    capturing.recordConsent({ UUID::random(), MeetingCapturePlan { "Point", MeetingSource::microphone, std::nullopt },
        LoadedMeetingLibrary::defaultRetentionPolicy(),
        { RecordingConsent::Basis::announcedInMeeting, startDate(), 2, true } });
    recorder->machine = capturing;
    graph->update();
    EXPECT_FALSE(ui.byId("meetings-retention-keep-audio").enabled());
    EXPECT_FALSE(ui.byId("meetings-retention-transcript").enabled());
    // A fresh machine has no capture under way, so the same graph has to unlock the controls at
    // its next update.
    recorder->machine = MeetingCaptureMachine {};
    graph->update();
    EXPECT_TRUE(ui.byId("meetings-retention-keep-audio").enabled());
}

} // namespace
} // namespace lumora::test
