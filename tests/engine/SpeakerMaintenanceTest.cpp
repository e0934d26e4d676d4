/*
 * Exercises the upkeep of a speaker database: permanence, merging, removal, moving raw embeddings
 * between speakers, and statistics. A small helper fills a manager with given speakers on a manual
 * clock; each test then changes it and compares both the resulting speakers and the exact log
 * lines. Captured logs usually begin after the setup, so that the lines from inserting speakers
 * don't appear among the expected ones. Embeddings on different axes are orthogonal, at distance
 * 1, which keeps voices apart unless a test wants them close.
 */
#include "engine/SpeakerFixtures.hpp"
#include "engine/diarization/SpeakerManager.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace velquor {
namespace {

using lumora::ManualClock;
using lumora::UUID;
using test::axisEmbedding;
using test::CapturedLog;
using test::planeEmbedding;
using test::rawHistory;
using test::testStart;
using Pair = SpeakerManager::MergeablePair;
using namespace std::chrono_literals;

using Texts = std::vector<std::string>;

// A database of the given speakers (identifier, embedding, permanence), in that order.
struct Database {
    // Speakers are inserted one by one in list order. That order matters to tests that index
    // `getSpeakerList()` or expect a certain direction of a mergeable pair.
    explicit Database(std::vector<std::tuple<std::string, std::vector<float>, bool>> const& speakers)
        : manager(0.5F, 0.1F, 1.0F, 2.0F, clock)
    {
        for (auto const& [id, embedding, permanent] : speakers) {
            manager.upsertSpeaker(Speaker(id, "Name " + id, embedding, 2.5F, testStart, testStart, permanent));
        }
    }

    // The clock must stay declared before the manager: members are constructed in declaration
    // order, and the manager's initializer uses the clock.
    ManualClock clock { testStart };
    SpeakerManager manager;
};

TEST(SpeakerMaintenance, PermanenceIsSetAndRevokedByIdentifier)
{
    Database database({ { "1", axisEmbedding(0), false }, { "2", axisEmbedding(1), true } });
    auto& manager = database.manager;
    CapturedLog log;
    // An unknown identifier is not an error for the caller. The call changes nothing and leaves
    // just a log line.
    manager.makeSpeakerPermanent("9");
    manager.makeSpeakerPermanent("1");
    EXPECT_EQ(manager.permanentSpeakerIds(), (Texts { "1", "2" }));
    manager.revokePermanence("2");
    manager.revokePermanence("9");
    EXPECT_EQ(manager.permanentSpeakerIds(), (Texts { "1" }));
    // Clearing all flags at once is silent: the four expected messages below come from the calls
    // before it.
    manager.resetPermanentFlags();
    EXPECT_TRUE(manager.permanentSpeakerIds().empty());
    EXPECT_EQ(log.messages(),
        (Texts { "Failed to mark speaker 9 as permanent (speaker not found).", "Marking speaker 1 as permanent.",
            "Revoking permanence from speaker 2.",
            "Failed to revoke permanence from speaker 9 (speaker not found)." }));
}

// The rows run against a database holding "1" and the permanent "P"; "9" stands for a speaker that
// does not exist.
struct RefusedMergeCase {
    std::string name;
    std::string source;
    std::string destination;
};

class SpeakerMergeRefused : public testing::TestWithParam<RefusedMergeCase> { };

TEST_P(SpeakerMergeRefused, ChangesNothingAndLogsNothing)
{
    Database database({ { "1", axisEmbedding(0), false }, { "P", axisEmbedding(1), true } });
    CapturedLog log;
    // The final `true` is what protects a permanent source. With `false`, the same merge of "P"
    // into "1" goes through, as the next test shows. The new name "Merged" must not stick to "1"
    // after a refusal.
    database.manager.mergeSpeaker(GetParam().source, GetParam().destination, "Merged", true);
    EXPECT_EQ(database.manager.speakerIds(), (Texts { "1", "P" }));
    EXPECT_EQ(database.manager.getSpeaker("1")->name, "Name 1");
    EXPECT_TRUE(log.messages().empty());
}

// The row names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Rows, SpeakerMergeRefused,
    testing::Values(RefusedMergeCase { "SameSpeaker", "1", "1" }, RefusedMergeCase { "MissingSource", "9", "1" },
        RefusedMergeCase { "MissingDestination", "1", "9" }, RefusedMergeCase { "PermanentSource", "P", "1" }),
    [](auto const& info) { return info.param.name; });

TEST(SpeakerMaintenance, MergeMovesTheSourceIntoTheDestination)
{
    Database database({ { "1", axisEmbedding(0), false }, { "P", axisEmbedding(1), true } });
    auto& manager = database.manager;
    // Gives "1" a history of two raw embeddings and an update count of 3, so that the merged count
    // of 4 can be told from a reset one.
    manager.upsertSpeaker(
        "1", std::nullopt, axisEmbedding(0), 2.5F, rawHistory(2), 3, std::nullopt, std::nullopt, false);
    // Axis 5 is at distance 1 from both stored voices and 2 s is enough speech, so this creates
    // speaker "2". The counter read next must survive the merge.
    manager.assignSpeaker(axisEmbedding(5), 2.0F, 0.9F);
    auto const next = manager.nextSpeakerId();

    manager.mergeSpeaker("P", "1", "Together", false);
    EXPECT_EQ(manager.speakerIds(), (Texts { "1", "2" }));
    EXPECT_FALSE(manager.hasSpeaker("P"));
    auto const merged = manager.getSpeaker("1").value();
    // The durations add up: 2.5 s of each speaker make 5 s.
    EXPECT_FLOAT_EQ(merged.duration, 5.0F);
    EXPECT_EQ(merged.name, "Together");
    EXPECT_EQ(merged.updateCount, 4);
    // Permanence does not travel with the source: "P" was permanent, the destination stays as it
    // was.
    EXPECT_FALSE(merged.isPermanent);
    EXPECT_EQ(manager.nextSpeakerId(), next);
}

// A pair reads source first, destination second, so `{ "Q", "P" }` means that "Q" would be merged
// into "P".
struct PairCase {
    std::string name;
    std::vector<std::tuple<std::string, std::vector<float>, bool>> speakers;
    float threshold;
    bool excludeIfBothPermanent;
    std::vector<Pair> pairs;
    Texts log;
};

class MergeablePairs : public testing::TestWithParam<PairCase> { };

TEST_P(MergeablePairs, PreferAPermanentDestination)
{
    auto const& row = GetParam();
    Database database(row.speakers);
    CapturedLog log;
    // The whole list is compared, so the direction of a pair counts as well as its members.
    EXPECT_EQ(database.manager.findMergeablePairs(row.threshold, row.excludeIfBothPermanent), row.pairs);
    EXPECT_EQ(log.messages(), row.log);
}

std::vector<float> const nearAxis = planeEmbedding(std::acos(0.9)); // at a distance of about 0.1 from axis 0

// A permanent speaker becomes the destination wherever it stands in the database. With neither
// permanent, the later speaker goes into the earlier: "B" into "A". With both permanent and
// allowed, the pair is "P" into "R". The limit is strict: orthogonal voices at distance 1 are no
// pair for the threshold 1.
INSTANTIATE_TEST_SUITE_P(Rows, MergeablePairs,
    testing::Values(PairCase { "PermanentFirst", { { "P", axisEmbedding(0), true }, { "Q", nearAxis, false } }, 0.5F,
                        true, { { "Q", "P" } }, {} },
        PairCase { "PermanentSecond", { { "Q", nearAxis, false }, { "P", axisEmbedding(0), true } }, 0.5F, true,
            { { "Q", "P" } }, {} },
        PairCase { "NeitherPermanent", { { "A", axisEmbedding(0), false }, { "B", nearAxis, false } }, 0.5F, true,
            { { "B", "A" } }, {} },
        PairCase { "AtTheThreshold", { { "P", axisEmbedding(0), true }, { "Q", axisEmbedding(1), false } }, 1.0F, true,
            {}, {} },
        PairCase { "BothPermanentExcluded", { { "P", axisEmbedding(0), true }, { "R", nearAxis, true } }, 0.5F, true,
            {}, { "findMergeablePairs: Skipping P and R as both are permanent" } },
        PairCase { "BothPermanentIncluded", { { "P", axisEmbedding(0), true }, { "R", nearAxis, true } }, 0.5F, false,
            { { "P", "R" } }, {} }),
    [](auto const& info) { return info.param.name; });

TEST(SpeakerMaintenance, RemovalProtectsPermanentSpeakersWhenAsked)
{
    Database database({ { "1", axisEmbedding(0), false }, { "P", axisEmbedding(1), true } });
    auto& manager = database.manager;
    CapturedLog log;
    manager.removeSpeaker("P", true);
    manager.removeSpeaker("9", true);
    manager.removeSpeaker("1", true);
    EXPECT_EQ(manager.speakerIds(), (Texts { "P" }));
    // The same removal that was refused above succeeds once protection is switched off.
    manager.removeSpeaker("P", false);
    EXPECT_EQ(manager.speakerCount(), 0);
    EXPECT_EQ(log.messages(),
        (Texts { "Failed to remove speaker: P (Speaker is permanent)",
            "Failed to remove speaker: 9 (Speaker not found)", "Removing speaker: 1", "Removing speaker: P" }));
}

TEST(SpeakerMaintenance, InactivityRemovesSpeakersUpdatedBeforeTheCutoffOnly)
{
    Database database({});
    auto& manager = database.manager;
    auto const now = testStart + 24h;
    // The manager reads the time from this clock, so a span in seconds is measured back from
    // `now`, a day after the speakers' usual start date.
    database.clock.setNow(now);
    auto add = [&](std::string id, lumora::Date updatedAt, bool permanent) {
        manager.upsertSpeaker(id, std::nullopt, axisEmbedding(0), 1.0F, {}, 1, updatedAt, updatedAt, permanent);
    };
    add("old", now - 2h, false);
    add("cutoff", now - 1h, false);
    add("recent", now - 30min, false);
    add("old-permanent", now - 3h, true);
    CapturedLog log;
    // 3600 s put the limit at `now - 1h`. "old" goes, "cutoff" lies exactly on the limit and
    // stays, and "old-permanent" is older still but protected.
    manager.removeSpeakersInactive(3600.0, true);
    EXPECT_EQ(manager.speakerIds(), (Texts { "cutoff", "old-permanent", "recent" }));
    // This overload takes a date in place of a span. One second later than before, the limit now
    // catches "cutoff", and without protection "old-permanent" goes too.
    manager.removeSpeakersInactive(now - 1h + 1s, false);
    EXPECT_EQ(manager.speakerIds(), (Texts { "recent" }));
    // Spans of any size: an infinite or undefined one removes nothing, an infinitely negative one everything.
    for (double const span :
        { std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e300 }) {
        // 1e300 s is finite but far beyond any date, so it must be handled like infinity and not
        // be converted blindly.
        manager.removeSpeakersInactive(span, false);
    }
    EXPECT_EQ(manager.speakerIds(), (Texts { "recent" }));
    // A limit infinitely far in the future makes even the most recent speaker count as inactive.
    manager.removeSpeakersInactive(-std::numeric_limits<double>::infinity(), false);
    EXPECT_EQ(manager.speakerCount(), 0);
    EXPECT_EQ(log.messages(),
        (Texts { "Removing speaker old due to inactivity", "Removing speaker cutoff due to inactivity",
            "Removing speaker old-permanent due to inactivity", "Removing speaker recent due to inactivity" }));
}

TEST(SpeakerMaintenance, RemovalByConditionAsksOncePerSpeaker)
{
    Database database(
        { { "1", axisEmbedding(0), false }, { "2", axisEmbedding(1), true }, { "3", axisEmbedding(2), false } });
    auto& manager = database.manager;
    CapturedLog log;
    int calls = 0;
    // Without a second argument permanent speakers are protected, but the condition is still asked
    // about them: three calls, two removals.
    manager.removeSpeakers([&](Speaker const&) {
        ++calls;
        return true;
    });
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(manager.speakerIds(), (Texts { "2" }));
    manager.removeSpeakers([](Speaker const&) { return true; }, false);
    EXPECT_EQ(manager.speakerCount(), 0);
    EXPECT_EQ(log.messages(),
        (Texts { "Removing speaker 1 based on predicate", "Removing speaker 3 based on predicate",
            "Removing speaker 2 based on predicate" }));
}

TEST(SpeakerMaintenance, ReassigningMovesOneRawEmbeddingAndNothingElse)
{
    Database database({ { "1", axisEmbedding(0), false }, { "2", axisEmbedding(1), false } });
    auto& manager = database.manager;
    // Three embeddings let the middle one be moved, so the check can also see that the other two
    // keep their order.
    auto const history = rawHistory(3);
    manager.upsertSpeaker("1", std::nullopt, axisEmbedding(0), 2.5F, history, 1, std::nullopt, std::nullopt, false);
    auto const segment = history[1].segmentId;
    // A fixed identifier that the randomly made history does not contain; its text appears again
    // in the expected log.
    auto const missing = UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value();
    // The list is in insertion order, so `before[0]` is speaker "1" and `before[1]` is speaker
    // "2".
    auto const before = manager.getSpeakerList();

    CapturedLog log;
    EXPECT_FALSE(manager.reassignSegment(segment, "1", "9"));
    EXPECT_FALSE(manager.reassignSegment(missing, "1", "2"));
    // Moving a segment to the speaker that already has it succeeds and is logged, but must leave
    // the history in its old order.
    EXPECT_TRUE(manager.reassignSegment(segment, "1", "1"));
    EXPECT_EQ(manager.getSpeaker("1")->rawEmbeddings, history);

    EXPECT_TRUE(manager.reassignSegment(segment, "1", "2"));
    auto const from = manager.getSpeaker("1").value();
    auto const to = manager.getSpeaker("2").value();
    EXPECT_EQ(from.rawEmbeddings, (std::vector<RawEmbedding> { history[0], history[2] }));
    EXPECT_EQ(to.rawEmbeddings, (std::vector<RawEmbedding> { history[1] }));
    // Moving the raw embedding does not recompute either speaker's current embedding, nor does it
    // count as an update of the receiver.
    EXPECT_EQ(from.currentEmbedding, before[0].currentEmbedding);
    EXPECT_EQ(to.currentEmbedding, before[1].currentEmbedding);
    EXPECT_EQ(to.updateCount, before[1].updateCount);
    auto const text = segment.uuidString();
    EXPECT_EQ(log.messages(),
        (Texts { "One or both speakers not found: from=1, to=9",
            "Segment E621E1F8-C36C-495A-93FC-0C247A3E6E5F not found in speaker 1",
            "Reassigned segment " + text + " from 1 to 1", "Reassigned segment " + text + " from 1 to 2" }));
}

TEST(SpeakerMaintenance, StatisticsCapTheConfidenceButLogTheRawMean)
{
    Database database({});
    auto& manager = database.manager;
    CapturedLog log;
    // An empty database gives all zeros and returns without a log line.
    EXPECT_EQ(manager.getGlobalSpeakerStats(), (SpeakerManager::GlobalSpeakerStats { 0, 0, 0, 0 }));
    EXPECT_TRUE(log.messages().empty());

    manager.upsertSpeaker(
        "1", std::nullopt, axisEmbedding(0), 2.5F, rawHistory(1), 5, std::nullopt, std::nullopt, false);
    manager.upsertSpeaker("2", std::nullopt, axisEmbedding(1), 5.0F, {}, 25, std::nullopt, std::nullopt, false);
    log.clear();
    // 2.5 s and 5 s add up to 7.5 s, and just speaker "1" has raw embeddings. Update counts of 5
    // and 25 average 15, logged as 1.50, while the returned confidence stops at 1.
    EXPECT_EQ(manager.getGlobalSpeakerStats(), (SpeakerManager::GlobalSpeakerStats { 2, 7.5F, 1.0F, 1 }));
    EXPECT_EQ(log.messages(),
        (Texts { "Global stats - Speakers: 2, Duration: 7.5s, Avg confidence: 1.50, With history: 1" }));
}

} // namespace
} // namespace velquor
