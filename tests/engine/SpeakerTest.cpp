/*
 * Checks how a Speaker keeps its main embedding, its bounded history of raw embeddings and its
 * counters in step, and how it is turned into a SendableSpeaker or JSON. Single behaviours are
 * plain tests on freshly built speakers, while normalisation, identifier parsing and JSON failures
 * run as tables whose row structs feed parameterised fixtures. Tests of update times pass a
 * ManualClock to the constructor and the mutating calls, so expected times are exact. Several
 * literals are not of unit length on purpose, because constructing a Speaker or RawEmbedding
 * scales them.
 */
#include "engine/diarization/Speaker.hpp"
#include "engine/SpeakerFixtures.hpp"
#include "engine/diarization/EmbeddingNormalization.hpp"
#include "engine/diarization/SendableSpeaker.hpp"
#include "engine/diarization/SpeakerIdentifier.hpp"
#include "platform/json/JsonFields.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <limits>

namespace velquor {
namespace {

using lumora::Date;
using lumora::ManualClock;
using lumora::UUID;
using test::decodeFailure;
using test::expectNear;
using test::rawHistory;
using test::testStart;
using namespace std::chrono_literals;

struct NormalizeCase {
    std::string name;
    std::vector<float> input;
    std::vector<float> output;
};

class L2Normalize : public testing::TestWithParam<NormalizeCase> { };

TEST_P(L2Normalize, ScalesToUnitLengthWithoutDividingByZero)
{
    EXPECT_EQ(l2NormalizeEmbedding(GetParam().input), GetParam().output);
}

// { 3, 4 } has length 5, hence 0.6 and 0.8. The zero vector comes back unchanged instead of as
// NaN. Row names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Rows, L2Normalize,
    testing::Values(NormalizeCase { "ThreeFour", { 3, 4 }, { 0.6F, 0.8F } },
        NormalizeCase { "Zero", { 0, 0 }, { 0, 0 } }, NormalizeCase { "Empty", {}, {} }),
    [](auto const& info) { return info.param.name; });

TEST(Speaker, CreatedWithoutIdOrNameTakesAnUpperCaseUuidForBoth)
{
    ManualClock clock(testStart);
    Speaker const speaker(
        std::nullopt, std::nullopt, std::vector<float> { 3, 4 }, 0, std::nullopt, std::nullopt, false, clock);
    EXPECT_EQ(speaker.id.size(), 36U);
    EXPECT_TRUE(UUID::parse(speaker.id));
    // uuidString() writes upper case, so an identifier stored in lower case would not survive this
    // round trip.
    EXPECT_EQ(speaker.id, UUID::parse(speaker.id)->uuidString());
    EXPECT_EQ(speaker.name, speaker.id);
    EXPECT_EQ(speaker.currentEmbedding, (std::vector<float> { 0.6F, 0.8F }));
    EXPECT_EQ(speaker.updateCount, 1);
    EXPECT_TRUE(speaker.rawEmbeddings.empty());
    EXPECT_EQ(speaker.createdAt, testStart);
    EXPECT_EQ(speaker.updatedAt, testStart);
}

// Speakers with one id are equal whatever their names and embeddings. Equal objects must also hash
// alike, or an unordered container could hold the same speaker twice.
TEST(Speaker, EqualityAndHashFollowTheIdentifierAlone)
{
    Speaker const a("7", "A", std::vector<float> { 1, 0 });
    Speaker const b("7", "B", std::vector<float> { 0, 1 });
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Speaker> {}(a), std::hash<Speaker> {}(b));
    EXPECT_NE(a, Speaker("8", "A", std::vector<float> { 1, 0 }));
}

TEST(Speaker, AWeakEmbeddingChangesNothing)
{
    ManualClock clock(testStart);
    Speaker speaker("1", "One", std::vector<float> { 1, 0 }, 2.0F, std::nullopt, std::nullopt, false, clock);
    clock.advance(5s);
    // The length of { 0.05, 0.05 } is about 0.07: not zero, yet too weak to use. The whole update
    // is dropped, so the 3 seconds are not added to the duration either.
    speaker.updateMainEmbedding(3.0F, std::vector<float> { 0.05F, 0.05F }, UUID::random(), 0.9F, clock);
    speaker.addRawEmbedding(RawEmbedding(UUID::random(), std::vector<float> { 0.0F, 0.0F }, testStart), clock);
    EXPECT_EQ(speaker.currentEmbedding, (std::vector<float> { 1, 0 }));
    EXPECT_EQ(speaker.updateCount, 1);
    EXPECT_FLOAT_EQ(speaker.duration, 2.0F);
    EXPECT_TRUE(speaker.rawEmbeddings.empty());
    EXPECT_EQ(speaker.updatedAt, testStart);
}

TEST(Speaker, UpdateRecalculatesFromTheHistoryBeforeBlending)
{
    ManualClock clock(testStart);
    Speaker withoutHistory("1", "One", std::vector<float> { 1, 0 }, 0, std::nullopt, std::nullopt, false, clock);
    clock.advance(1s);
    withoutHistory.updateMainEmbedding(2.0F, std::vector<float> { 0, 1 }, UUID::random(), 0.9F, clock);
    // The new embedding joins the empty history first, so recalculation already gives { 0, 1 } and
    // the blend changes nothing. Blending into the old { 1, 0 } would have given about { 0.99,
    // 0.11 }.
    expectNear(withoutHistory.currentEmbedding, { 0, 1 });
    EXPECT_EQ(withoutHistory.updatedAt, testStart + 1s);

    Speaker withHistory("2", "Two", std::vector<float> { 0, 1 }, 0, std::nullopt, std::nullopt, false, clock);
    withHistory.addRawEmbedding(RawEmbedding(UUID::random(), std::vector<float> { 1, 0 }, testStart), clock);
    withHistory.updateMainEmbedding(2.0F, std::vector<float> { 0, 1 }, UUID::random(), 0.9F, clock);
    // The history of { 1, 0 } and { 0, 1 } averages to the unit vector { 0.7071, 0.7071 }. Taking
    // 0.9 of it and 0.1 of { 0, 1 } gives { 0.6364, 0.7364 }, which is then divided by its length,
    // 0.9733.
    expectNear(withHistory.currentEmbedding, { 0.6539F, 0.7566F });
    EXPECT_EQ(withHistory.rawEmbeddings.size(), 2U);
    // The count rises from 1 to 2 through updateMainEmbedding; addRawEmbedding leaves it alone.
    EXPECT_EQ(withHistory.updateCount, 2);
    EXPECT_FLOAT_EQ(withHistory.duration, 2.0F);
}

TEST(Speaker, TheFiftyFirstRawEmbeddingEvictsTheFirst)
{
    Speaker speaker("1", "One", std::vector<float> { 1, 0 });
    auto const raws = rawHistory(51, testStart);
    for (auto const& raw : raws) {
        speaker.addRawEmbedding(raw);
    }
    ASSERT_EQ(speaker.rawEmbeddings.size(), 50U);
    EXPECT_EQ(speaker.rawEmbeddings.front(), raws[1]);
    EXPECT_EQ(speaker.rawEmbeddings.back(), raws[50]);
}

TEST(Speaker, MergeKeepsTheFiftyNewestNewestFirstAndSumsTheRest)
{
    ManualClock clock(testStart + 1h);
    Speaker kept("1", "Kept", std::vector<float> { 1, 0 }, 10.0F, testStart, testStart, true, clock);
    kept.rawEmbeddings = rawHistory(30, testStart); // seconds 0 to 29
    kept.updateCount = 4;
    Speaker other("2", "Other", std::vector<float> { 0, 1 }, 5.0F, testStart, testStart, false, clock);
    other.rawEmbeddings = rawHistory(30, testStart + 15s, { 0, 1 }); // seconds 15 to 44
    other.updateCount = 6;

    // Work on copies cut to 20 entries, so that kept and other still hold 30 each for the second
    // merge.
    auto small = kept;
    small.rawEmbeddings.resize(20);
    auto smallOther = other;
    smallOther.rawEmbeddings.resize(20);
    small.mergeWith(smallOther, "Renamed", clock);
    // 20 + 20 = 40 entries fit within 50, so nothing is sorted: the other history is appended,
    // although the times of the two overlap.
    EXPECT_EQ(small.rawEmbeddings.front(), kept.rawEmbeddings.front());
    EXPECT_EQ(small.rawEmbeddings[20], other.rawEmbeddings.front());
    EXPECT_EQ(small.name, "Renamed");

    kept.mergeWith(other, std::nullopt, clock);
    ASSERT_EQ(kept.rawEmbeddings.size(), 50U);
    // 30 + 30 = 60 entries, so ten must go. Newest first, seconds 44 to 30 give 15 entries,
    // seconds 29 to 15 occur in both histories and give 30, and seconds 14 to 10 fill the last 5
    // places.
    EXPECT_EQ(kept.rawEmbeddings.front().timestamp, testStart + 44s);
    EXPECT_EQ(kept.rawEmbeddings.back().timestamp, testStart + 10s);
    EXPECT_TRUE(std::is_sorted(kept.rawEmbeddings.begin(), kept.rawEmbeddings.end(),
        [](RawEmbedding const& a, RawEmbedding const& b) { return a.timestamp > b.timestamp; }));
    EXPECT_FLOAT_EQ(kept.duration, 15.0F);
    EXPECT_EQ(kept.updateCount, 10);
    EXPECT_EQ(kept.name, "Kept");
    EXPECT_EQ(kept.id, "1");
    EXPECT_TRUE(kept.isPermanent);
    EXPECT_EQ(kept.createdAt, testStart);
    EXPECT_EQ(kept.updatedAt, testStart + 1h);
}

TEST(Speaker, RemovingARawEmbeddingRecalculatesFromTheRest)
{
    Speaker speaker("1", "One", std::vector<float> { 1, 0 });
    EXPECT_FALSE(speaker.removeRawEmbedding(UUID::random()));

    RawEmbedding const only(UUID::random(), std::vector<float> { 0, 1 }, testStart);
    speaker.addRawEmbedding(only);
    // Set apart from the entry's { 0, 1 }, so the last check can tell that the main embedding is
    // left as it is when no history remains to average.
    speaker.currentEmbedding = { 1, 0 };
    EXPECT_EQ(speaker.removeRawEmbedding(only.segmentId), only);
    EXPECT_TRUE(speaker.rawEmbeddings.empty());
    EXPECT_EQ(speaker.currentEmbedding, (std::vector<float> { 1, 0 }));
}

TEST(Speaker, RecalculationSkipsEmbeddingsOfAnotherLength)
{
    Speaker speaker("1", "One", std::vector<float> { 1, 0, 0 });
    speaker.rawEmbeddings = { RawEmbedding(UUID::random(), std::vector<float> { 1, 0, 0 }, testStart),
        RawEmbedding(UUID::random(), std::vector<float> { 0, 1 }, testStart),
        RawEmbedding(UUID::random(), std::vector<float> { 0, 0, 1 }, testStart) };
    // The two-element entry is left out. The other two average to { 0.5, 0, 0.5 }, which scales to
    // 0.7071 in the first and last place.
    speaker.recalculateMainEmbedding();
    expectNear(speaker.currentEmbedding, { 0.7071F, 0, 0.7071F });
}

struct SendableIdCase {
    std::string name;
    std::string speakerId;
    std::optional<std::int64_t> number; // none: a non-negative hash
};

class SendableSpeakerId : public testing::TestWithParam<SendableIdCase> { };

TEST_P(SendableSpeakerId, ReadsDecimalIdentifiersAndHashesTheRest)
{
    auto const& row = GetParam();
    Speaker const speaker(row.speakerId, "", std::vector<float> { 1, 0 });
    auto const sendable = speaker.toSendable();
    if (row.number) {
        EXPECT_EQ(sendable.id, *row.number);
    } else {
        EXPECT_GE(sendable.id, 0);
        EXPECT_EQ(sendable.id, hashedSpeakerNumber(row.speakerId));
    }
    EXPECT_EQ(sendable.label(), "Speaker #" + std::to_string(sendable.id));
}

// One leading sign is accepted, and so is the lowest signed 64-bit value. 9223372036854775808 is
// one above the maximum and is hashed, as is text that is not a whole number, such as two signs or
// a sign alone.
INSTANTIATE_TEST_SUITE_P(Rows, SendableSpeakerId,
    testing::Values(SendableIdCase { "Plain", "42", 42 }, SendableIdCase { "PlusSign", "+7", 7 },
        SendableIdCase { "Negative", "-3", -3 },
        SendableIdCase { "Lowest", "-9223372036854775808", std::numeric_limits<std::int64_t>::min() },
        SendableIdCase { "Letters", "spk_1", std::nullopt },
        SendableIdCase { "OutOfRange", "9223372036854775808", std::nullopt },
        SendableIdCase { "TwoSigns", "+-3", std::nullopt }, SendableIdCase { "LoneSign", "-", std::nullopt },
        SendableIdCase { "Empty", "", std::nullopt }),
    [](auto const& info) { return info.param.name; });

TEST(SendableSpeaker, AHashThatReadsAsTheLowestIntegerStillGivesANonNegativeNumber)
{
    // The lowest 64-bit integer has no positive counterpart, so negating it would overflow. The
    // expected values match clearing the top bit: this input becomes 0, all ones becomes the
    // maximum, and 42 is untouched.
    EXPECT_EQ(nonNegativeHashNumber(0x8000000000000000ULL), 0);
    EXPECT_EQ(nonNegativeHashNumber(0xFFFFFFFFFFFFFFFFULL), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(nonNegativeHashNumber(42), 42);
}

TEST(SendableSpeaker, CopiesTheSpeakerAndComparesByIdAndName)
{
    Speaker speaker("12", "Ana", std::vector<float> { 3, 4 }, 6.5F, testStart, testStart + 1s);
    speaker.rawEmbeddings = rawHistory(2, testStart);
    SendableSpeaker const sendable(speaker);
    EXPECT_EQ(sendable.label(), "Ana");
    EXPECT_EQ(sendable.mainEmbedding, speaker.currentEmbedding);
    EXPECT_FLOAT_EQ(sendable.duration, 6.5F);
    EXPECT_EQ(sendable.createdAt, testStart);
    EXPECT_EQ(sendable.updatedAt, testStart + 1s);
    // Duration, embedding and updatedAt differ here and do not count. In the next check the
    // duration agrees, but another name is enough to make the two unequal.
    EXPECT_EQ(sendable, SendableSpeaker(12, "Ana", 0, {}, testStart, testStart));
    EXPECT_NE(sendable, SendableSpeaker(12, "Bea", 6.5F, {}, testStart, testStart));
}

TEST(Speaker, JsonWritesFieldsInOrderAndReadsValuesAsStored)
{
    Speaker speaker("1", "One", std::vector<float> { 1, 0 }, 2.5F, testStart, testStart + 1s, true);
    // 978307200 is the Unix time of 1 January 2001, from which the JSON dates are counted, so this
    // timestamp is written as 10.0.
    speaker.rawEmbeddings = { RawEmbedding(UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").value(),
        std::vector<float> { 0, 2 }, lumora::Date {} + std::chrono::seconds(978307200 + 10)) };
    speaker.updateCount = 3;
    // ordered_json keeps insertion order, which the key check relies on; plain json would sort the
    // keys.
    nlohmann::ordered_json written = speaker;
    std::vector<std::string> keys;
    for (auto const& item : written.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys,
        (std::vector<std::string> { "id", "name", "currentEmbedding", "duration", "createdAt", "updatedAt",
            "updateCount", "rawEmbeddings", "isPermanent" }));
    EXPECT_EQ(written["createdAt"], 749692800.0); // seconds since 1 January 2001
    EXPECT_EQ(written["rawEmbeddings"][0].dump(),
        R"({"segmentId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","embedding":[0.0,1.0],"timestamp":10.0})");

    // Stored values are not normalised or cut on reading.
    written["currentEmbedding"] = { 3, 4 };
    written["rawEmbeddings"] = nlohmann::ordered_json::array();
    // 60 entries exceed the 50 that addRawEmbedding keeps, so reading through that method would
    // lose ten of them.
    for (int index = 0; index < 60; ++index) {
        written["rawEmbeddings"].push_back(nlohmann::ordered_json(speaker.rawEmbeddings.front()));
    }
    auto const read = lumora::json::decodeValue<Speaker>(nlohmann::json::parse(written.dump()));
    EXPECT_EQ(read.currentEmbedding, (std::vector<float> { 3, 4 }));
    EXPECT_EQ(read.rawEmbeddings.size(), 60U);
    EXPECT_EQ(read.createdAt, testStart);
    EXPECT_EQ(read.updatedAt, testStart + 1s);
    EXPECT_EQ(read.updateCount, 3);
    EXPECT_TRUE(read.isPermanent);
}

// The value has three cases: none removes the key, a JSON null keeps the key without a value, and
// anything else replaces what was there. The failure is the kind of error followed by the key
// path.
struct SpeakerJsonCase {
    std::string name;
    std::string key; // in the speaker, or "rawEmbeddings.<key>" in its first raw embedding
    std::optional<nlohmann::json> value; // none: the key is removed
    std::string failure;
};

class SpeakerBadJson : public testing::TestWithParam<SpeakerJsonCase> { };

TEST_P(SpeakerBadJson, FailsNamingTheKeyPath)
{
    auto const& row = GetParam();
    Speaker speaker("1", "One", std::vector<float> { 1, 0 }, 2.5F, testStart, testStart);
    speaker.rawEmbeddings = rawHistory(1, testStart);
    nlohmann::json document = speaker;
    // This must be a reference, so that the edit below lands in the document that is decoded.
    auto& object = row.key.starts_with("rawEmbeddings.") ? document["rawEmbeddings"][0] : document;
    // 14 is the length of the prefix "rawEmbeddings." with its dot.
    auto const key = row.key.starts_with("rawEmbeddings.") ? row.key.substr(14) : row.key;
    if (row.value) {
        object[key] = *row.value;
    } else {
        object.erase(key);
    }
    EXPECT_EQ(decodeFailure([&] { lumora::json::decodeValue<Speaker>(document); }), row.failure);
}

// An absent key is keyNotFound, null is valueNotFound, and a string where a number belongs is
// typeMismatch. A value of the right JSON type with unusable content, such as 1.5 for a count or a
// malformed UUID, is dataCorrupted. Paths into the history carry the index of the entry.
INSTANTIATE_TEST_SUITE_P(Rows, SpeakerBadJson,
    testing::Values(SpeakerJsonCase { "MissingIsPermanent", "isPermanent", std::nullopt, "keyNotFound isPermanent" },
        SpeakerJsonCase { "NullName", "name", nullptr, "valueNotFound name" },
        SpeakerJsonCase { "TextDuration", "duration", "2.5", "typeMismatch duration" },
        SpeakerJsonCase { "FractionalCount", "updateCount", 1.5, "dataCorrupted updateCount" },
        SpeakerJsonCase { "TextDate", "createdAt", "2024-01-01", "typeMismatch createdAt" },
        SpeakerJsonCase {
            "RawWithoutTimestamp", "rawEmbeddings.timestamp", std::nullopt, "keyNotFound rawEmbeddings[0].timestamp" },
        SpeakerJsonCase {
            "RawWithBadUuid", "rawEmbeddings.segmentId", "not-a-uuid", "dataCorrupted rawEmbeddings[0].segmentId" }),
    [](auto const& info) { return info.param.name; });

} // namespace
} // namespace velquor
