/*
 * Tests how the manager prepares its models: loading, prewarming, skipping a repeated call, and
 * falling back to one fresh load over a purged folder. A real loader works against a loopback hub,
 * while ScriptedManagerHub counts its calls and injects failures. Results are judged by the models
 * held, the number of hub calls, the files left on disk and the log lines. Within a test the
 * script, the folder and the log are shared by all managers it creates, so counts and failures are
 * reset between phases.
 */
#include "engine/diarization/offline/OfflineDiarizerManager.hpp"

#include "engine/OfflineDiarizerManagerHub.hpp"
#include "engine/diarization/offline/OfflineDiarizationError.hpp"
#include "engine/foundation/ModelNames+Diarization.hpp"
#include "runtime/Errors.hpp"
#include "runtime/SyncWait.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>

namespace velquor {
namespace {

namespace fs = std::filesystem;
using test::ScriptedManagerHub;
using test::thrownBy;

// Each test gets a hub that already serves the complete offline bundle, so a load fails only where
// the script or the test makes it.
class OfflineDiarizerManagerTest : public test::HubTest {
protected:
    void SetUp() override
    {
        HubTest::SetUp();
        test::serveOfflineDiarizerBundle(hub);
    }

    // Every call gives a manager that holds no models yet but shares the script and the download
    // folder with the others. Tests use a first one to fill the folder and a second one to start
    // empty over it.
    OfflineDiarizerManager manager() { return OfflineDiarizerManager(OfflineDiarizerConfig(), pool, scripted.hub()); }

    // Matches by prefix because many lines end in a path, a duration or an error text. It searches
    // everything logged so far, so a negative check covers the earlier steps as well.
    bool logged(std::string const& prefix) const
    {
        auto const lines = logLines();
        return std::any_of(lines.begin(), lines.end(), [&](auto const& line) { return line.starts_with(prefix); });
    }

    fs::path const root = folder / "Models";
    fs::path const repoFolder = root / folderName(Repo::diarizer);
    ScriptedManagerHub scripted;
};

TEST_F(OfflineDiarizerManagerTest, PreparesOncePrewarmedAndSkipsTheNextCall)
{
    auto diarizer = manager();
    lumora::syncWait(diarizer.prepareModels(root));
    auto const held = diarizer.models();
    ASSERT_TRUE(held);
    EXPECT_TRUE(logged("Offline diarizer models initialized"));
    EXPECT_TRUE(logged("Offline diarizer models loaded from " + root.string()));
    EXPECT_TRUE(logged("Segmentation model prewarmed in "));
    EXPECT_TRUE(logged("Embedding stack prewarmed in "));
    EXPECT_FALSE(logged("Initial offline diarizer model load failed"));

    // An unchanged call count shows that the second preparation never reached the hub, which the
    // log line alone would not prove.
    auto const callsBefore = scripted.calls.load();
    lumora::syncWait(diarizer.prepareModels(root));
    EXPECT_TRUE(logged("Offline diarizer models already prepared; skipping load"));
    EXPECT_EQ(scripted.calls.load(), callsBefore);
    EXPECT_EQ(diarizer.models()->segmentationModel, held->segmentationModel);
}

// On a first run there is nothing to purge. A missing folder must count as purged and not as a
// failure worth a warning.
TEST_F(OfflineDiarizerManagerTest, AForcedLoadWithoutARepositoryFolderLoadsWithoutAPurgeWarning)
{
    auto diarizer = manager();
    lumora::syncWait(diarizer.prepareModels(root, std::nullopt, true));
    EXPECT_TRUE(diarizer.models());
    EXPECT_FALSE(logged("Failed to purge diarizer cache during forced reload: "));
    EXPECT_TRUE(logged("Offline diarizer models loaded from "));
}

TEST_F(OfflineDiarizerManagerTest, AFailedFirstLoadIsFollowedByOneLoadOverAPurgedFolder)
{
    auto earlier = manager();
    lumora::syncWait(earlier.prepareModels(root));
    // A marker that no download creates. If it is still there at the end, the folder was only
    // refilled and not removed.
    fs::create_directories(repoFolder / "stale");
    auto diarizer = manager();
    bool purgedBeforeSecond = false;
    // The earlier manager has already used the counter. It restarts here because the script picks
    // the failing call by number.
    scripted.calls = 0;
    scripted.failing = [](int call) { return call == 0; };
    scripted.beforeCall = [&](int call) {
        // Call 1 is the first of the fallback load. The hook runs before the real loader, so it
        // sees the folder after the purge and before the download creates it again.
        if (call == 1)
            purgedBeforeSecond = !fs::exists(repoFolder);
    };
    lumora::syncWait(diarizer.prepareModels(root));

    EXPECT_TRUE(purgedBeforeSecond);
    EXPECT_FALSE(fs::exists(repoFolder / "stale"));
    // The first load stops at its failing call 0, and the fallback makes calls 1 and 2 for its two
    // model groups, which gives 3.
    EXPECT_EQ(scripted.calls.load(), 3);
    EXPECT_TRUE(logged("Initial offline diarizer model load failed: Processing failed: scripted"));
    EXPECT_TRUE(logged("Attempting fallback download and compilation"));
    auto const lines = logLines();
    // The elapsed time must have exactly two decimals, such as "0.05s". The whole line has to
    // match, not just a part of it.
    std::regex const completed(R"(Fallback download \+ compile completed in \d+\.\d\ds at .*)");
    EXPECT_TRUE(
        std::any_of(lines.begin(), lines.end(), [&](auto const& line) { return std::regex_match(line, completed); }));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Offline diarizer models loaded from " + root.string()), 1)
        << "only the first preparation's";
}

// Runs once for a manager without models and once for one that holds a set, since a failed reload
// must not take away models that still work.
TEST_F(OfflineDiarizerManagerTest, WhenBothLoadsFailTheSecondErrorIsThrownAndTheHeldSetStays)
{
    for (bool const prepared : { false, true }) {
        auto diarizer = manager();
        // The previous round leaves every call failing, which would break the preparation below.
        scripted.failing = [](int) { return false; };
        if (prepared)
            lumora::syncWait(diarizer.prepareModels(root));
        auto const held = diarizer.models();
        scripted.calls = 0;
        scripted.failing = [](int) { return true; };
        // Each load stops at its first hub call, so call 0 belongs to the first attempt and call 1
        // to the fallback. Giving them different texts shows which of the two errors reaches the
        // caller.
        scripted.beforeCall = [&](int call) {
            scripted.error
                = std::make_exception_ptr(OfflineDiarizationError::processingFailed(call == 0 ? "first" : "second"));
        };
        // The load is forced; otherwise the prepared manager would skip it and nothing would fail.
        auto const error = thrownBy<OfflineDiarizationError>(
            [&] { lumora::syncWait(diarizer.prepareModels(root, std::nullopt, true)); });
        EXPECT_EQ(error.payload(), "second") << prepared;
        EXPECT_TRUE(logged("Fallback offline diarizer model load failed: Processing failed: second")) << prepared;
        ASSERT_EQ(diarizer.models().has_value(), prepared);
        if (prepared) {
            EXPECT_EQ(diarizer.models()->embeddingModel, held->embeddingModel);
        }
        scripted.beforeCall = [](int) {};
    }
}

// In both cases a purge would do harm: offline the files could not be fetched again, and a
// cancelled caller wants no further work.
TEST_F(OfflineDiarizerManagerTest, OfflineOrCancelledTheFirstErrorIsRethrownAndTheFolderKept)
{
    struct Case {
        char const* name;
        bool offline;
        std::exception_ptr error;
    };
    std::vector<Case> const cases = {
        { "offline", true, std::make_exception_ptr(OfflineDiarizationError::processingFailed("offline")) },
        { "cancelled", false, std::make_exception_ptr(lumora::CancelledError {}) },
    };
    for (auto const& c : cases) {
        // Fills the folder while the hub still works, so that there is something to lose.
        auto earlier = manager();
        lumora::syncWait(earlier.prepareModels(root));
        auto diarizer = manager();
        ModelHub::setOfflineMode(c.offline);
        scripted.calls = 0;
        scripted.failing = [](int) { return true; };
        scripted.error = c.error;
        // The two rows throw unrelated types, so everything is caught and then sorted by
        // isCancellationError().
        try {
            lumora::syncWait(diarizer.prepareModels(root));
            ADD_FAILURE() << c.name << ": no error";
        } catch (...) {
            auto const thrown = std::current_exception();
            EXPECT_EQ(ModelHub::isCancellationError(thrown), !c.offline) << c.name;
        }
        // The mode is static and outlives the manager, so it is put back before the next row has
        // to download.
        ModelHub::setOfflineMode(false);
        EXPECT_EQ(scripted.calls.load(), 1) << c.name << ": no second attempt";
        EXPECT_TRUE(logged("Initial offline diarizer model load failed: ")) << c.name;
        EXPECT_TRUE(fs::exists(repoFolder / "Segmentation.mlmodelc")) << c.name;
        EXPECT_TRUE(fs::exists(repoFolder / "plda-parameters.json")) << c.name;
        scripted.failing = [](int) { return false; };
    }
    EXPECT_FALSE(logged("Attempting fallback download and compilation"));
}

TEST_F(OfflineDiarizerManagerTest, AFailingSegmentationPrewarmStillPrewarmsTheEmbeddingStack)
{
    // The swapped model loads normally but lacks the input that the prewarm feeds. Such a failure
    // is logged and must neither fail the preparation nor stop the other prewarm.
    scripted.breakSegmentation = true;
    auto diarizer = manager();
    lumora::syncWait(diarizer.prepareModels(root));
    EXPECT_TRUE(diarizer.models());
    EXPECT_TRUE(logged("Segmentation prewarm skipped: "));
    EXPECT_TRUE(logged("Embedding stack prewarmed in "));
}

TEST_F(OfflineDiarizerManagerTest, WithoutADirectoryTheEnginesModelsFolderIsUsed)
{
    // Redirects the default data folder into the test's own, so the real one is not touched.
    environment.set("XDG_DATA_HOME", (folder / "data").string());
    auto diarizer = manager();
    lumora::syncWait(diarizer.prepareModels());
    EXPECT_TRUE(
        fs::exists(folder / "data" / "Velquor" / "Models" / folderName(Repo::diarizer) / "plda-parameters.json"));
}

TEST_F(OfflineDiarizerManagerTest, InitializeAdoptsASetWithoutPrewarm)
{
    auto const loaded = lumora::syncWait(OfflineDiarizerModels::load(root));
    // Drops the lines of the load above. The comparison with the complete log then proves that
    // initialize() wrote one line and that no prewarm was reported.
    sink->clear();
    auto diarizer = manager();
    diarizer.initialize(loaded);
    EXPECT_EQ(diarizer.models()->fbankModel, loaded.fbankModel);
    EXPECT_EQ(logLines(), std::vector<std::string> { "Offline diarizer models initialized" });
}

} // namespace
} // namespace velquor
