/*
 * Checks that local history, scratchpad, insertion diagnostics and usage events shrink as the
 * retention mode, a team policy or a managed setting demands. Material is put into a model or a
 * stored document, one route to the pruning is triggered, and the tests look at what is left in
 * the model, in the user defaults or in a reloaded document. Ages are counted from the fixture's
 * clock, which only moves when told to, so limits can be tested to the second.
 */
#include <gtest/gtest.h>

#include "account/AccountState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/defaults/ManagedDefaults.hpp"

namespace lumora::test {
namespace {

using namespace std::chrono_literals;

Transcript entry(std::string text, Date date)
{
    Transcript transcript;
    transcript.id = UUID::random();
    transcript.date = date;
    transcript.text = std::move(text);
    return transcript;
}

std::vector<std::string> texts(std::vector<Transcript> const& history)
{
    std::vector<std::string> result;
    for (auto const& transcript : history) {
        result.push_back(transcript.text);
    }
    return result;
}

class LocalRetentionTest : public LibraryModelFixture {
protected:
    Date now() const { return clock_.now(); }

    // Everything the retention may remove, with history entries around the 24-hour limit.
    void fill(LumoraModel& model)
    {
        // 86401 s is one second past the limit and 86400 s lies exactly on it. The fresh entry
        // stands between the two, so the checks also show that pruning keeps the order of what
        // remains.
        model.library().history = std::vector { entry("older", now() - 86401s), entry("recent", now() - 1s),
            entry("at the limit", now() - 86400s) };
        model.library().scratchpad = std::string("brouillon");
        ScratchpadNote note;
        note.id = UUID::random();
        note.text = "note";
        model.library().scratchpadNotes = std::vector { note };
        // The selection names the note just added. It has to disappear together with the notes, or
        // it would point at nothing.
        model.library().selectedScratchpadNoteID = note.id;
        model.insertion().insertionDiagnostics = std::vector { InsertionDiagnostic { UUID::random(), {}, now(), {} } };
        // This is the control item: it must survive even the mode that empties everything else.
        model.insertion().transformationPreview
            = TransformationPreview { UUID::random(), "a", "b", Section::home, now() + 60s };
        // Usage events go straight to the store behind the user defaults, one on each side of the
        // limit. Saving replaces the stored list, so filling again resets what an earlier case
        // pruned.
        model.usageStore.saveEvents({ LocalUsageEvent::make(LocalUsageEvent::Kind::insertion, now() - 86401s),
            LocalUsageEvent::make(LocalUsageEvent::Kind::insertion, now() - 86400s) });
    }

    // Reads through a new store over the same defaults, so the count reflects what was written
    // there.
    std::size_t usageEventCount() { return LocalUsageStore(defaults_).loadEvents().size(); }
};

TEST_F(LocalRetentionTest, EachModeKeepsWhatItAllows)
{
    struct Case {
        LocalRetentionMode mode;
        std::vector<std::string> history;
        // Covers the scratchpad text, the notes, the selection and the diagnostics together: a
        // mode keeps or drops them as a group.
        bool localMaterialKept;
        std::size_t usageEvents;
    };
    // The limit is inclusive: under twentyFourHours the entry aged 86400 s stays and the one aged
    // 86401 s goes, which takes the history from three to two and the events from two to one.
    // Scratchpad material is not pruned by age.
    std::vector<Case> const cases {
        { LocalRetentionMode::forever, { "older", "recent", "at the limit" }, true, 2 },
        { LocalRetentionMode::twentyFourHours, { "recent", "at the limit" }, true, 1 },
        { LocalRetentionMode::never, {}, false, 0 },
    };
    for (auto const& c : cases) {
        auto const name = nlohmann::json(c.mode).get<std::string>();
        auto model = makeModel(false);
        fill(*model);
        model->localRetentionMode = c.mode;
        model->insertion().enforceLocalRetention();
        EXPECT_EQ(texts(*model->library().history), c.history) << name;
        EXPECT_EQ(model->library().scratchpad->empty(), !c.localMaterialKept) << name;
        EXPECT_EQ(model->library().scratchpadNotes->empty(), !c.localMaterialKept) << name;
        EXPECT_EQ(model->library().selectedScratchpadNoteID->has_value(), c.localMaterialKept) << name;
        EXPECT_EQ(model->insertion().insertionDiagnostics->empty(), !c.localMaterialKept) << name;
        EXPECT_EQ(usageEventCount(), c.usageEvents) << name;
        // A count of zero would also fit a stored empty list. This demands that never removes the
        // key itself.
        EXPECT_EQ(defaults_.isPresent(LocalUsageStore::defaultKey), c.mode != LocalRetentionMode::never) << name;
        EXPECT_TRUE(model->insertion().transformationPreview->has_value()) << name << ": a preview is not history";
    }
}

TEST_F(LocalRetentionTest, PolicyForbiddingHistoryClearsItBeforeSaving)
{
    // Each flag is tried alone, through a pointer to member. The second pass loads the document
    // left by the first, so fill has to put the material back.
    for (auto flag : { &TeamPolicy::disableLocalHistory, &TeamPolicy::zeroDataRetention }) {
        auto model = loadedModel();
        fill(*model);
        // Saved while history is still allowed, so the document does hold entries and enforcing
        // the policy has to overwrite them.
        model->library().saveLibrary();
        TeamPolicy policy;
        policy.*flag = true;
        model->account().teamPolicy = policy;
        model->account().enforceTeamPolicy();
        EXPECT_TRUE(model->library().history->empty());
        auto reloaded = loadedModel();
        EXPECT_TRUE(reloaded->library().history->empty()) << "the saved document holds no history";
        EXPECT_EQ(*reloaded->localRetentionMode, LocalRetentionMode::never);
    }
}

TEST_F(LocalRetentionTest, ManagedZeroDataRetentionClearsAtOnce)
{
    // The managed layer carries the flag, and the ordinary layer holds an empty event list. The
    // key is therefore present at the start, and its absence at the end proves a removal.
    InMemoryUserDefaults managed(ManagedDefaults({ { "orvalin.managed.zero-data-retention", DefaultsValue(true) } }),
        { { LocalUsageStore::defaultKey, DefaultsValue(std::string("[]")) } });
    // Built by hand because the model and its usage store must both work on these defaults and not
    // on the fixture's.
    LumoraModel model(LumoraModel::Services { managed, executor_, trustProvider_ }, nullptr, nullptr,
        LocalUsageStore(managed), nullptr);
    model.library().history = std::vector { entry("recent", now()) };
    model.library().scratchpad = std::string("brouillon");
    model.applyManagedConfiguration();
    EXPECT_EQ(*model.localRetentionMode, LocalRetentionMode::never);
    EXPECT_TRUE(model.library().history->empty());
    EXPECT_TRUE(model.library().scratchpad->empty());
    EXPECT_FALSE(managed.isPresent(LocalUsageStore::defaultKey));
}

TEST_F(LocalRetentionTest, FirstStartUpPrunesTheStoredHistoryAndLaterRunsLeaveItAlone)
{
    LibraryPayload payload;
    payload.history = { entry("two days old", now() - 48h), entry("this morning", now() - 1h) };
    payload.localRetentionMode = LocalRetentionMode::twentyFourHours;
    // The document is written before the model exists and makeModel does not load it, so the
    // pruning seen below comes from prepare and the work it queues.
    writeDocument(encodeLibraryPayload(payload));
    auto model = makeModel();
    model->prepare();
    executor_.runUntilIdle();
    EXPECT_EQ(texts(*model->library().history), (std::vector<std::string> { "this morning" }));

    auto history = *model->library().history;
    // At 48 h this entry is well past the limit, so a second pruning would remove it and leave one
    // entry where two are expected.
    history.push_back(entry("unsaved, two days old", now() - 48h));
    model->library().history = history;
    model->prepare();
    executor_.runUntilIdle();
    EXPECT_EQ(model->library().history->size(), 2u) << "the window reappearing does not prune work in progress";
}

} // namespace
} // namespace lumora::test
