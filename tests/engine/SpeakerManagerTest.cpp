/*
 * Checks how a speaker manager recognises voices, numbers new ones and keeps its database. An
 * embedding handed to `assignSpeaker` either matches a stored speaker by cosine distance or
 * creates a new one, provided there is enough speech. The other tests load speakers through
 * seeding or upserting and follow two linked counters, the highest identifier and the next one to
 * give out. A manual clock fixes the dates, and captured log lines show which path a call took.
 */
#include "engine/diarization/SpeakerManager.hpp"
#include "engine/SpeakerFixtures.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace velquor {
namespace {

using lumora::LogLevel;
using lumora::ManualClock;
using test::axisEmbedding;
using test::CapturedLog;
using test::planeEmbedding;
using test::testStart;
using Mode = SpeakerInitializationMode;
using namespace std::chrono_literals;

using Strings = std::vector<std::string>;

// A manager with the speaker threshold 0.5, the embedding threshold 0.1 and one second of speech to create.
SpeakerManager managerOn(ManualClock const& clock) { return SpeakerManager(0.5F, 0.1F, 1.0F, 2.0F, clock); }

// By default these speakers share the same voice, axis 0. Tests in which voices are compared must
// pass embeddings of their own.
Speaker known(std::string id, std::vector<float> embedding = axisEmbedding(0), bool permanent = false)
{
    Speaker speaker(id, "Known " + id, embedding, 3.0F, testStart, testStart, permanent);
    return speaker;
}

TEST(SpeakerManager, TheFirstVoiceBecomesSpeakerOne)
{
    ManualClock clock(testStart);
    auto manager = managerOn(clock);
    CapturedLog log;
    // The embedding has length 3 on purpose: the stored one is expected at length 1, so a new
    // speaker's embedding is normalised.
    auto const speaker = manager.assignSpeaker(axisEmbedding(0, 3.0F), 2.0F, 0.9F);
    ASSERT_TRUE(speaker);
    EXPECT_EQ(speaker->id, "1");
    EXPECT_EQ(speaker->name, "Speaker 1");
    EXPECT_EQ(speaker->currentEmbedding, axisEmbedding(0));
    EXPECT_EQ(speaker->rawEmbeddings.size(), 1U);
    EXPECT_EQ(speaker->updateCount, 1);
    EXPECT_FLOAT_EQ(speaker->duration, 2.0F);
    EXPECT_EQ(manager.nextSpeakerId(), 2);
    EXPECT_EQ(manager.highestSpeakerId(), 1);
    // The whole record is compared, with level and source. The distance is infinite because there
    // was no speaker to compare with.
    EXPECT_EQ(log.records(),
        (std::vector<lumora::CapturingLogSink::Record> { { LogLevel::info, "com.velquor.engine", "SpeakerManager",
            "Created new speaker 1 (distance to closest: inf)" } }));
}

TEST(SpeakerManager, AMatchUpdatesCloseVoicesAndOnlyTimesFartherOnes)
{
    ManualClock clock(testStart);
    auto manager = managerOn(clock);
    manager.assignSpeaker(planeEmbedding(0), 2.0F, 0.9F);

    clock.advance(10s);
    // Distance 0 is under the embedding threshold of 0.1, so the voice is learned: the update
    // count and the history grow along with the duration, 2 + 3 = 5 s.
    auto const same = manager.assignSpeaker(planeEmbedding(0), 3.0F, 0.9F);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->id, "1");
    EXPECT_EQ(same->updateCount, 2);
    EXPECT_FLOAT_EQ(same->duration, 5.0F);
    EXPECT_EQ(same->rawEmbeddings.size(), 2U);

    clock.advance(10s);
    // 0.3 lies between the two thresholds: under 0.5 it is the same speaker, but over 0.1 it is
    // too far to learn from. Only the duration, now 6.5 s, and the update time change.
    auto const farther = manager.assignSpeaker(planeEmbedding(std::acos(0.7)), 1.5F, 0.9F); // distance 0.3
    ASSERT_TRUE(farther);
    EXPECT_EQ(farther->id, "1");
    EXPECT_EQ(farther->updateCount, 2);
    EXPECT_FLOAT_EQ(farther->duration, 6.5F);
    EXPECT_EQ(farther->currentEmbedding, same->currentEmbedding);
    EXPECT_EQ(farther->rawEmbeddings, same->rawEmbeddings);
    EXPECT_EQ(farther->updatedAt, testStart + 20s);
    EXPECT_EQ(manager.speakerCount(), 1);
}

TEST(SpeakerManager, RefusesAWrongSizeAndTooLittleSpeech)
{
    ManualClock clock(testStart);
    auto manager = managerOn(clock);
    CapturedLog log;
    // One element short of the required 256. This is refused before the length of the speech
    // matters, although 2 s would have been enough.
    EXPECT_FALSE(manager.assignSpeaker(std::vector<float>(255, 1.0F), 2.0F, 0.9F));
    // Half a second is below the one second needed to create a speaker, and the empty database
    // offers no match instead.
    EXPECT_FALSE(manager.assignSpeaker(axisEmbedding(0), 0.5F, 0.9F));
    EXPECT_EQ(manager.speakerCount(), 0);
    // A refused voice uses up no identifier.
    EXPECT_EQ(manager.nextSpeakerId(), 1);
    EXPECT_EQ(log.messages(),
        (Strings { "Invalid embedding size: 255", "Audio segment too short (0.5s) to create new speaker" }));
}

TEST(SpeakerManager, ZeroAndUndefinedEmbeddingsNeverMatch)
{
    ManualClock clock(testStart);
    auto manager = managerOn(clock);
    manager.assignSpeaker(axisEmbedding(0), 2.0F, 0.9F);
    // Apart from one undefined element this is exactly speaker 1's voice, so a comparison that
    // overlooked it could wrongly match.
    auto undefined = axisEmbedding(0);
    undefined[3] = std::numeric_limits<float>::quiet_NaN();
    CapturedLog log;
    // With 0.5 s of speech no new speaker can be created, so an empty result here means that the
    // voice matched nobody.
    EXPECT_FALSE(manager.assignSpeaker(std::vector<float>(256, 0.0F), 0.5F, 0.9F));
    EXPECT_FALSE(manager.assignSpeaker(undefined, 0.5F, 0.9F));
    // 2 is the largest cosine distance there is. Even a limit that admits any defined distance
    // must not find the undefined embedding.
    EXPECT_EQ(manager.findSpeaker(undefined, 2.0F).id, std::nullopt);
    EXPECT_EQ(manager.getSpeaker("1")->updateCount, 1);
    // An undefined magnitude is reported with the same words as a zero one, and searching reports
    // it just as assigning does.
    EXPECT_EQ(log.messages(),
        (Strings { "Zero magnitude embedding detected", "Audio segment too short (0.5s) to create new speaker",
            "Zero magnitude embedding detected", "Audio segment too short (0.5s) to create new speaker",
            "Zero magnitude embedding detected" }));
}

TEST(SpeakerManager, ADistanceAtTheThresholdIsFoundButNotAssigned)
{
    ManualClock clock(testStart);
    auto manager = managerOn(clock);
    manager.assignSpeaker(axisEmbedding(0), 2.0F, 0.9F);

    // Orthogonal voices are at distance 1, exactly the limit given. Searching accepts a distance
    // equal to its limit.
    auto const found = manager.findSpeaker(axisEmbedding(1), 1.0F);
    EXPECT_EQ(found, (SpeakerManager::SpeakerMatch { "1", 1.0F }));
    // The fourth argument replaces the manager's own threshold of 0.5 for this call. Assigning
    // needs a distance below the limit, so the same voice that was just found becomes speaker 2.
    auto const assigned = manager.assignSpeaker(axisEmbedding(1), 2.0F, 0.9F, 1.0F);
    ASSERT_TRUE(assigned);
    EXPECT_EQ(assigned->id, "2");
    EXPECT_EQ(manager.findSpeaker(axisEmbedding(1), 0.5F), (SpeakerManager::SpeakerMatch { "2", 0.0F }));
}

TEST(SpeakerManager, MatchesComeClosestFirstAndAnEmptyDatabaseMatchesNothing)
{
    ManualClock clock(testStart);
    auto manager = managerOn(clock);
    auto const infinity = std::numeric_limits<float>::infinity();
    // Without speakers the distance is infinite, so the result can't be taken for a close match.
    EXPECT_EQ(manager.findSpeaker(axisEmbedding(0)), (SpeakerManager::SpeakerMatch { std::nullopt, infinity }));
    EXPECT_TRUE(manager.findMatchingSpeakers(axisEmbedding(0)).empty());

    // The distances from angle 0 are about 0.175 for "far", 0.02 for "near" and "also-near", and 1
    // for "away", which the limit of 0.5 leaves out. The two equal ones come out in the order they
    // were stored.
    manager.upsertSpeaker(known("far", planeEmbedding(0.6)));
    manager.upsertSpeaker(known("near", planeEmbedding(0.2)));
    manager.upsertSpeaker(known("away", axisEmbedding(5)));
    manager.upsertSpeaker(known("also-near", planeEmbedding(-0.2)));
    auto const matches = manager.findMatchingSpeakers(planeEmbedding(0), 0.5F);
    ASSERT_EQ(matches.size(), 3U);
    EXPECT_EQ(matches[0].id, "near");
    EXPECT_EQ(matches[1].id, "also-near");
    EXPECT_EQ(matches[2].id, "far");
    EXPECT_LE(matches[0].distance, matches[2].distance);
}

TEST(SpeakerManager, SeedingSetsTheCountersFromTheSpeakersItLoads)
{
    ManualClock clock(testStart);
    auto manager = managerOn(clock);
    CapturedLog log;
    // "3" and "alice" carry the same embedding and are both kept: seeding goes by identifier and
    // does not compare voices. The two-element embedding is skipped without stopping the rest.
    manager.initializeKnownSpeakers(
        { known("3"), known("alice"), Speaker("short", "S", std::vector<float> { 1, 0 }) }, Mode::overwrite, true);
    EXPECT_EQ(manager.speakerIds(), (Strings { "3", "alice" }));
    EXPECT_EQ(manager.highestSpeakerId(), 3);
    // Only identifiers that are numbers move the counters; "alice" leaves them at what "3" set.
    EXPECT_EQ(manager.nextSpeakerId(), 4);
    EXPECT_EQ(log.messages(),
        (Strings { "Initialized known speaker: 3 with 0 raw embeddings",
            "Initialized known speaker: alice with 0 raw embeddings",
            "Skipping speaker short - invalid embedding size: 2",
            "Initialized with 2 known speakers, next ID will be: 4" }));
    EXPECT_EQ(manager.getSpeaker("3")->name, "Known 3");
}

// `next` shows whether the incoming speaker was loaded: 6 if "5" was taken in, 1 if it was passed
// over. Storing "5" beforehand does not help, because seeding sets the counters anew.
struct SeedingCase {
    std::string name;
    Mode mode;
    bool storedPermanent;
    std::string storedName; // of speaker "5" afterwards
    std::int64_t next;
    Strings warnings;
};

class SpeakerSeeding : public testing::TestWithParam<SeedingCase> { };

TEST_P(SpeakerSeeding, DecidesAboutAnIdentifierAlreadyPresent)
{
    auto const& row = GetParam();
    ManualClock clock(testStart);
    auto manager = managerOn(clock);
    manager.upsertSpeaker(known("5", axisEmbedding(0), row.storedPermanent));
    // The incoming speaker has the same identifier but another voice and name, so the stored name
    // tells afterwards which of the two prevailed.
    auto incoming = known("5", axisEmbedding(1));
    incoming.name = "Incoming";
    CapturedLog log;
    // The last argument keeps permanent speakers when the mode is `reset`.
    manager.initializeKnownSpeakers({ incoming }, row.mode, true);
    EXPECT_EQ(manager.getSpeaker("5")->name, row.storedName);
    EXPECT_EQ(manager.nextSpeakerId(), row.next);
    Strings warnings;
    for (auto const& record : log.records()) {
        // The conflicts are logged as errors; the ordinary progress lines are left out so that
        // each row lists conflicts alone.
        if (record.level == LogLevel::error) {
            warnings.push_back(record.message);
        }
    }
    EXPECT_EQ(warnings, row.warnings);
}

// A permanent speaker wins over both merging and resetting. The last row expects no message, since
// the reset has already removed the old "5" when the new one arrives and no conflict is left.
INSTANTIATE_TEST_SUITE_P(Rows, SpeakerSeeding,
    testing::Values(SeedingCase { "Skip", Mode::skip, false, "Known 5", 1,
                        { "Speaker 5 is already initialized. Skipping new speaker." } },
        SeedingCase { "Merge", Mode::merge, false, "Incoming", 6,
            { "Speaker 5 is already initialized. Merging with old speaker." } },
        SeedingCase { "MergeOntoPermanent", Mode::merge, true, "Known 5", 1,
            { "Failed to merge Speaker 5 into Speaker 5 because the existing speaker is permanent. Skipping" } },
        SeedingCase { "Overwrite", Mode::overwrite, false, "Incoming", 6,
            { "Speaker 5 is already initialized. Overwriting old speaker." } },
        SeedingCase { "ResetKeepsPermanent", Mode::reset, true, "Known 5", 1,
            { "Failed to overwrite Speaker 5 because it is permanent. Skipping" } },
        SeedingCase { "ResetClearsOthers", Mode::reset, false, "Incoming", 6, {} }),
    [](auto const& info) { return info.param.name; });

TEST(SpeakerManager, ANewVoiceNeverTakesTheIdentifierOfAStoredSpeaker)
{
    ManualClock clock(testStart);
    auto manager = managerOn(clock);
    manager.assignSpeaker(axisEmbedding(0), 2.0F, 0.9F);
    manager.assignSpeaker(axisEmbedding(1), 2.0F, 0.9F);
    // Skipped speakers do not count: the counters fall back to 0 and 1 while 1 and 2 are stored.
    manager.initializeKnownSpeakers({ known("1", axisEmbedding(7)) }, Mode::skip, true);
    EXPECT_EQ(manager.nextSpeakerId(), 1);

    // The counter offers 1, but 1 and 2 are stored, so the search moves on to the first free
    // number, 3. Without that step the new voice would replace speaker 1.
    auto const added = manager.assignSpeaker(axisEmbedding(2), 2.0F, 0.9F);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->id, "3");
    EXPECT_EQ(manager.getSpeaker("1")->currentEmbedding, axisEmbedding(0));
    EXPECT_EQ(manager.getSpeaker("2")->currentEmbedding, axisEmbedding(1));
    EXPECT_EQ(manager.nextSpeakerId(), 4);
    EXPECT_EQ(manager.highestSpeakerId(), 3);
}

TEST(SpeakerManager, NoVoiceIsNumberedPastTheLargestIdentifier)
{
    ManualClock clock(testStart);
    auto manager = managerOn(clock);
    // One below the largest 64-bit integer, which leaves exactly one identifier to give out.
    manager.upsertSpeaker(known("9223372036854775806"));
    EXPECT_EQ(manager.nextSpeakerId(), std::numeric_limits<std::int64_t>::max());
    auto const last = manager.assignSpeaker(axisEmbedding(1), 2.0F, 0.9F);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->id, "9223372036854775807");

    CapturedLog log;
    // The counter cannot go past the largest value without overflowing, so a new voice is refused
    // with a log line and the two stored speakers stay.
    EXPECT_FALSE(manager.assignSpeaker(axisEmbedding(2), 2.0F, 0.9F));
    EXPECT_EQ(manager.speakerCount(), 2);
    EXPECT_EQ(
        log.messages(), (Strings { "No speaker identifier is left after 9223372036854775807 to create new speaker" }));
}

TEST(SpeakerManager, ResetKeepingPermanentSpeakersTakesTheirCounters)
{
    ManualClock clock(testStart);
    auto manager = managerOn(clock);
    // Only "7" and "-4" are permanent. Dropping "9" must bring the counters down to 7 and 8, and
    // the negative identifier must not pull them lower.
    manager.upsertSpeaker(known("7", axisEmbedding(0), true));
    manager.upsertSpeaker(known("9", axisEmbedding(1)));
    manager.upsertSpeaker(known("-4", axisEmbedding(2), true));
    CapturedLog log;
    manager.reset(true);
    EXPECT_EQ(manager.speakerIds(), (Strings { "-4", "7" }));
    EXPECT_EQ(manager.highestSpeakerId(), 7);
    EXPECT_EQ(manager.nextSpeakerId(), 8);
    // Without the flag permanent speakers go as well, and the counters return to their starting
    // values, 1 and 0.
    manager.reset(false);
    EXPECT_EQ(manager.speakerCount(), 0);
    EXPECT_EQ(manager.nextSpeakerId(), 1);
    EXPECT_EQ(manager.highestSpeakerId(), 0);
    EXPECT_EQ(log.messages(), (Strings { "Speaker database reset", "Speaker database reset" }));
}

TEST(SpeakerManager, UpsertInsertsRaisingCountersAndUpdatesWithoutClearingPermanence)
{
    ManualClock clock(testStart);
    auto manager = managerOn(clock);
    manager.assignSpeaker(axisEmbedding(0), 2.0F, 0.9F);
    manager.assignSpeaker(axisEmbedding(1), 2.0F, 0.9F);
    CapturedLog log;
    // The two assigned voices put the next identifier at 3, so "12" has to raise it to 13. The
    // missing name and date are filled in with the identifier and the clock's time.
    manager.upsertSpeaker("12", std::nullopt, axisEmbedding(2, 2.0F), 4.0F, {}, 3, std::nullopt, std::nullopt, true);
    EXPECT_EQ(manager.nextSpeakerId(), 13);
    EXPECT_EQ(manager.highestSpeakerId(), 12);
    // An identifier that isn't a number is stored but leaves the counters alone.
    manager.upsertSpeaker("x", "Xavier", axisEmbedding(3), 1.0F, {}, 1, std::nullopt, std::nullopt, false);
    EXPECT_EQ(manager.nextSpeakerId(), 13);
    auto const inserted = manager.getSpeaker("12").value();
    EXPECT_EQ(inserted.name, "12");
    EXPECT_EQ(inserted.currentEmbedding, axisEmbedding(2));
    EXPECT_EQ(inserted.updateCount, 3);
    EXPECT_EQ(inserted.createdAt, testStart);

    clock.advance(1h);
    // An update replaces the embedding, duration, history and count, yet keeps the name and
    // creation date: the date passed here, an hour before the start, is ignored. Passing `false`
    // does not revoke permanence.
    manager.upsertSpeaker(
        "12", std::nullopt, axisEmbedding(4, 2.0F), 9.0F, test::rawHistory(2), 8, testStart - 1h, std::nullopt, false);
    auto const updated = manager.getSpeaker("12").value();
    EXPECT_TRUE(updated.isPermanent);
    EXPECT_EQ(updated.name, "12");
    // An updated embedding is stored at the length given, here 2, whereas the one inserted above
    // was brought to length 1.
    EXPECT_EQ(updated.currentEmbedding, axisEmbedding(4, 2.0F));
    EXPECT_FLOAT_EQ(updated.duration, 9.0F);
    EXPECT_EQ(updated.rawEmbeddings.size(), 2U);
    EXPECT_EQ(updated.updateCount, 8);
    EXPECT_EQ(updated.createdAt, testStart);
    // No update time was passed, so the clock's current one is used.
    EXPECT_EQ(updated.updatedAt, testStart + 1h);
    EXPECT_EQ(manager.nextSpeakerId(), 13);
    EXPECT_EQ(log.messages(),
        (Strings { "Inserted new speaker: 12", "Inserted new speaker: x", "Updated existing speaker: 12" }));
}

TEST(SpeakerManager, QueriesListIdentifiersInStringOrderAndTheDatabaseInInsertionOrder)
{
    ManualClock clock(testStart);
    auto manager = managerOn(clock);
    // The three orders differ on purpose: "2", "10", "1" as inserted, while by string "10" comes
    // before "2". "10" is the one speaker that isn't permanent.
    for (auto const* id : { "2", "10", "1" }) {
        manager.upsertSpeaker(known(id, axisEmbedding(0), std::string(id) != "10"));
    }
    EXPECT_EQ(manager.speakerIds(), (Strings { "1", "10", "2" }));
    // Despite its name this returns identifiers, not names such as "Known 1".
    EXPECT_EQ(manager.getCurrentSpeakerNames(), (Strings { "1", "10", "2" }));
    EXPECT_EQ(manager.permanentSpeakerIds(), (Strings { "1", "2" }));
    Strings listed;
    for (auto const& speaker : manager.getSpeakerList()) {
        listed.push_back(speaker.id);
    }
    EXPECT_EQ(listed, (Strings { "2", "10", "1" }));
    EXPECT_EQ(manager.getAllSpeakers().size(), 3U);
    EXPECT_TRUE(manager.hasSpeaker("10"));
    EXPECT_FALSE(manager.getSpeaker("3"));
    EXPECT_EQ(manager.findSpeakers([](Speaker const& speaker) { return !speaker.isPermanent; }), (Strings { "10" }));
}

TEST(SpeakerManager, ACopyIsIndependentOfItsOriginal)
{
    ManualClock clock(testStart);
    auto manager = managerOn(clock);
    manager.assignSpeaker(axisEmbedding(0), 2.0F, 0.9F);
    // Adding to the copy and then emptying it must leave the original with its one speaker and its
    // next identifier 2, so neither speakers nor counters are shared.
    auto copy = manager;
    copy.assignSpeaker(axisEmbedding(1), 2.0F, 0.9F);
    copy.reset(false);
    EXPECT_EQ(manager.speakerIds(), (Strings { "1" }));
    EXPECT_EQ(manager.nextSpeakerId(), 2);
}

} // namespace
} // namespace velquor
