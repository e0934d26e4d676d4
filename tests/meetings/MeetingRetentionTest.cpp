/*
 * Checks how a meeting's audio state, retention policy and recording consent are read from JSON,
 * and how a policy becomes an audio expiry date. The cases sit in tables of rows that a loop runs
 * through the decoder or rule, with SCOPED_TRACE putting the row's name into a failure message.
 * Audio states and the policy are also written back, so a renamed key or a change in which keys
 * are left out shows up here. Dates are built from Unix seconds and compared with ISO text:
 * 1'700'000'000 is 2023-11-14T22:13:20Z.
 */
#include "meetings/MeetingAudioRetention.hpp"
#include "meetings/MeetingRetentionPolicy.hpp"
#include "meetings/RecordingConsent.hpp"

#include "platform/json/JsonDecodeError.hpp"
#include "platform/json/JsonFields.hpp"

#include <gtest/gtest.h>

#include "MeetingFixtures.hpp"

#include <limits>

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using json::Json;

// A file name must be a single path component, which rules out both kinds of separator, the two
// special directory names, the empty string and an embedded NUL. A leading dot, three dots or a
// blank inside are still accepted.
TEST(MeetingRetentionTest, FileNameRule)
{
    struct Row {
        char const* name;
        std::string fileName;
        bool valid;
    };
    // The NUL row passes its length explicitly: built from the bare literal, the string would stop
    // at the NUL and hold just "a", which is a valid name.
    Row const rows[] = {
        { "dot", ".", false },
        { "two dots", "..", false },
        { "empty", "", false },
        { "slash", "a/b", false },
        { "backslash", "a\\b", false },
        { "NUL", std::string("a\0b", 3), false },
        { "hidden", ".x", true },
        { "three dots", "...", true },
        { "blank inside", "a b", true },
        { "one letter", "x", true },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MeetingAudioRetention::isValidFileName(row.fileName), row.valid);
    }
}

TEST(MeetingRetentionTest, AudioStatesReadAndWriteTheirOwnKeys)
{
    struct Row {
        char const* name;
        Json stored;
        MeetingAudioRetention read;
        // Kept apart from the stored form because reading and writing need not mirror each other.
        // The first row's stray file name is ignored, even though "../x" would be refused for a
        // retained state, and it is gone when the value is written.
        Json written;
    };
    Row const rows[] = {
        { "never with a stray file name", { { "state", "neverRetained" }, { "fileName", "../x" } },
            MeetingAudioRetention::neverRetained(), { { "state", "neverRetained" } } },
        { "retained bare", { { "state", "retained" }, { "fileName", "A.wav" } },
            MeetingAudioRetention::retained("A.wav"), { { "state", "retained" }, { "fileName", "A.wav" } } },
        { "retained whole",
            { { "state", "retained" }, { "fileName", "A.wav" }, { "byteCount", 44 },
                { "expiresAt", "2023-11-14T22:13:20Z" } },
            MeetingAudioRetention::retained("A.wav", 44, unixDate(1'700'000'000)),
            { { "state", "retained" }, { "fileName", "A.wav" }, { "byteCount", 44 },
                { "expiresAt", "2023-11-14T22:13:20Z" } } },
        { "missing", { { "state", "missing" }, { "changedAt", "2023-11-14T22:13:20Z" } },
            MeetingAudioRetention::missing(unixDate(1'700'000'000)),
            { { "state", "missing" }, { "changedAt", "2023-11-14T22:13:20Z" } } },
        { "deleted by policy", { { "state", "deletedByPolicy" }, { "changedAt", "2023-11-14T22:13:20Z" } },
            MeetingAudioRetention::deletedByPolicy(unixDate(1'700'000'000)),
            { { "state", "deletedByPolicy" }, { "changedAt", "2023-11-14T22:13:20Z" } } },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto const read = json::decodeValue<MeetingAudioRetention>(row.stored);
        EXPECT_EQ(read, row.read);
        EXPECT_EQ(encodedAudio(read), row.written);
    }
}

// State names are matched exactly, so "Retained" is an error and is not read as "retained".
TEST(MeetingRetentionTest, DamagedAudioStatesFailWithTheirTexts)
{
    struct Row {
        char const* name;
        Json stored;
        char const* description;
        // The key the error is blamed on: the state itself when its name is unknown, otherwise the
        // companion key that is absent or refused.
        char const* path;
    };
    Row const rows[] = {
        { "state in another case", { { "state", "Retained" } },
            "État audio inconnu « Retained » : Orvalin refuse de deviner.", "state" },
        { "no state name", { { "state", "gone" } }, "État audio inconnu « gone » : Orvalin refuse de deviner.",
            "state" },
        { "retained without a name", { { "state", "retained" } }, "Clé absente : « fileName »", "fileName" },
        { "retained into a parent", { { "state", "retained" }, { "fileName", "../A.wav" } },
            "Le nom du fichier audio doit être un composant simple.", "fileName" },
        { "missing without a date", { { "state", "missing" } }, "Clé absente : « changedAt »", "changedAt" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            (void)json::decodeValue<MeetingAudioRetention>(row.stored);
            // Reached only when decoding returned normally; without it a row that wrongly decodes
            // would pass unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (json::JsonDecodeError const& error) {
            EXPECT_EQ(error.description(), row.description);
            EXPECT_EQ(error.path(), row.path);
        }
    }
}

TEST(MeetingRetentionTest, PolicyKeysAreOptionalAndNegativeDaysReadAsZero)
{
    // An empty object must give the same policy as a default-constructed one.
    EXPECT_EQ(json::decodeValue<MeetingRetentionPolicy>(Json::object()), (MeetingRetentionPolicy {}));
    auto const read = json::decodeValue<MeetingRetentionPolicy>(Json { { "transcriptRetentionDays", -3 } });
    EXPECT_EQ(read.transcriptRetentionDays, 0);
    // The false keepAudio is written out although it was never stored, while the audio day count,
    // which has no value, gets no key at all.
    EXPECT_EQ(encodedPolicy(read), (Json { { "keepAudio", false }, { "transcriptRetentionDays", 0 } }));
    // A key may be absent, but one that is present with the wrong type is an error and does not
    // fall back to the default.
    EXPECT_THROW(
        (void)json::decodeValue<MeetingRetentionPolicy>(Json { { "keepAudio", "yes" } }), json::JsonDecodeError);
}

// The earlier of the two day limits wins, counted from the reference date. Day counts too large
// for the date type must saturate at its ends, since the largest 64-bit count times 86'400 seconds
// would overflow.
TEST(MeetingRetentionTest, AudioExpiry)
{
    auto const reference = unixDate(1'700'000'000);
    struct Row {
        char const* name;
        MeetingRetentionPolicy policy;
        std::optional<Date> expiry;
    };
    // The policy's values are transcript days, whether audio is kept, and audio days. With 30 and
    // 1 the audio goes after 1 × 86'400 s; with 30 alone, after 30 × 86'400 = 2'592'000 s. Audio
    // that is not kept expires at the reference itself.
    Row const rows[] = {
        { "audio not kept, whatever the days", { 30, false, 10 }, reference },
        { "audio 0 days before transcript 30", { 30, true, 0 }, reference },
        { "transcript 30 days alone", { 30, true, std::nullopt }, reference + 2'592'000s },
        { "audio days first", { 30, true, 1 }, reference + 86'400s },
        { "no limit", { std::nullopt, true, std::nullopt }, std::nullopt },
        { "a day count past any date", { std::nullopt, true, std::numeric_limits<std::int64_t>::max() }, Date::max() },
        { "a day count before any date", { std::nullopt, true, std::numeric_limits<std::int64_t>::min() },
            Date::min() },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.policy.audioExpiry(reference), row.expiry);
    }
}

TEST(MeetingRetentionTest, ConsentNeedsEveryKey)
{
    Json const stored = { { "basis", "writtenAgreementOnFile" }, { "obtainedAt", "2023-11-14T22:13:20Z" },
        { "informedParticipantCount", 2 }, { "persistentIndicatorShown", true } };
    EXPECT_EQ(json::decodeValue<RecordingConsent>(stored),
        (RecordingConsent { RecordingConsent::Basis::writtenAgreementOnFile, unixDate(1'700'000'000), 2, true }));
    for (auto const* key : { "basis", "obtainedAt", "informedParticipantCount", "persistentIndicatorShown" }) {
        SCOPED_TRACE(key);
        // A fresh copy for each key, so that exactly one key is missing at a time and each is
        // shown to be required by itself.
        auto damaged = stored;
        damaged.erase(key);
        EXPECT_THROW((void)json::decodeValue<RecordingConsent>(damaged), json::JsonDecodeError);
    }
    auto unknownBasis = stored;
    unknownBasis["basis"] = "shrugged";
    EXPECT_THROW((void)json::decodeValue<RecordingConsent>(unknownBasis), json::JsonDecodeError);
}

} // namespace
} // namespace lumora::test
