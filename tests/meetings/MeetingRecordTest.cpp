/*
 * Pins down what a stored meeting looks like as JSON and what is derived from it for display:
 * speaker names, transcript text, warnings and source labels. The tests work from the fixture's
 * sample meeting; the storage tests encode it, alter the JSON or the value, and decode again. The
 * display tests change single fields and compare the resulting text in full. Warning texts and
 * labels follow a language override shared by the whole process, so the test that sets it has to
 * clear it before it ends.
 */
#include "meetings/Meeting.hpp"

#include "meetings/detail/MeetingCatalog.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/json/JsonFields.hpp"

#include "MeetingFixtures.hpp"

#include <gtest/gtest.h>

namespace lumora::test {
namespace {

using namespace std::chrono_literals;
using json::Json;

TEST(MeetingRecordTest, OptionalKeysAreLeftOutAndReadAlikeWhenAbsentOrNull)
{
    auto const meeting = sampleMeeting();
    auto const written = encodedMeeting(meeting);
    for (auto const* key : { "endedAt", "language", "summary" }) {
        EXPECT_FALSE(written.contains(key)) << key;
    }
    EXPECT_FALSE(written["participants"][0].contains("displayName"));
    EXPECT_EQ(written["startedAt"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(written["id"], "AAAAAAAA-1111-4111-8111-111111111111");

    // Absent and null must decode to the same meeting, and a key the decoder does not know must
    // not stop it. Comparing whole meetings also catches a null that would turn into an empty
    // string instead of an unset value.
    auto withNulls = written;
    withNulls["endedAt"] = nullptr;
    withNulls["language"] = nullptr;
    withNulls["summary"] = nullptr;
    withNulls["participants"][0]["displayName"] = nullptr;
    withNulls["unknownKey"] = "ignored";
    EXPECT_EQ(json::decodeValue<Meeting>(withNulls), meeting);

    auto lowerCase = written;
    lowerCase["id"] = "aaaaaaaa-1111-4111-8111-111111111111";
    EXPECT_EQ(json::decodeValue<Meeting>(lowerCase).id, meeting.id) << "either case is read";
}

TEST(MeetingRecordTest, ARecordWithAMissingOrWrongValueDoesNotDecode)
{
    // path is what the error must report, so a decoder that refuses the record but blames another
    // key is caught too.
    struct Row {
        char const* name;
        char const* key;
        Json value; // null here removes the key
        char const* path;
    };
    Row const rows[] = {
        { "no consent", "consent", nullptr, "consent" },
        { "no audio", "audio", nullptr, "audio" },
        { "no segments", "segments", nullptr, "segments" },
        { "no createdAt", "createdAt", nullptr, "createdAt" },
        { "source with a trailing blank", "source", "microphone ", "source" },
        { "source in another case", "source", "Microphone", "source" },
        { "fractional date", "startedAt", "2023-11-14T22:13:20.500Z", "startedAt" },
        { "date as a number", "startedAt", 1700000000, "startedAt" },
        { "bad identifier", "id", "AAAAAAAA-1111", "id" },
        { "title as a number", "title", 7, "title" },
    };
    auto const written = encodedMeeting(sampleMeeting());
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy per row keeps the damage of one row out of the next, so the reported path
        // can come from this row's key alone.
        auto damaged = written;
        if (row.value.is_null()) {
            damaged.erase(row.key);
        } else {
            damaged[row.key] = row.value;
        }
        try {
            (void)json::decodeValue<Meeting>(damaged);
            // By default this records a failure without throwing, so the loop goes on to the
            // remaining rows.
            ADD_FAILURE() << "decoded";
        } catch (json::JsonDecodeError const& error) {
            EXPECT_EQ(error.path(), row.path);
        }
    }
}

TEST(MeetingRecordTest, ADateLosesItsFractionInASaveAndReload)
{
    auto meeting = sampleMeeting();
    // Dates are written in whole seconds, cut and not rounded: 1,700,000,000.750 comes back as
    // 1,700,000,000, where rounding would give 1,700,000,001.
    meeting.startedAt = unixDate(1'700'000'000) + 750ms;
    EXPECT_EQ(json::decodeValue<Meeting>(encodedMeeting(meeting)).startedAt, unixDate(1'700'000'000));
}

TEST(MeetingRecordTest, ShownNameAndRenaming)
{
    struct NameRow {
        char const* name;
        std::optional<std::string> displayName;
        std::string shown;
    };
    NameRow const names[] = {
        { "none", std::nullopt, "Locuteur 2" },
        { "blanks only", " \n\t ", "Locuteur 2" },
        { "padded", "  Zoé ", "  Zoé " },
        { "plain", "Zoé", "Zoé" },
    };
    for (auto const& row : names) {
        SCOPED_TRACE(row.name);
        // The outer parentheses keep the commas of the braces from being read as separate macro
        // arguments. A name made of blanks falls back to the label, while a padded one is shown
        // with its blanks: trimming belongs to renaming, not to display.
        EXPECT_EQ((Speaker { sampleUUID('C'), "Locuteur 2", row.displayName, false }).effectiveName(), row.shown);
    }

    struct RenameRow {
        char const* name;
        std::optional<std::string> to;
        std::optional<std::string> stored;
    };
    RenameRow const renames[] = {
        { "trimmed", "  Jeanne \n", "Jeanne" },
        { "empty clears", "", std::nullopt },
        { "blanks clear", "   ", std::nullopt },
        { "none clears", std::nullopt, std::nullopt },
    };
    auto const meeting = sampleMeeting();
    for (auto const& row : renames) {
        SCOPED_TRACE(row.name);
        // The meeting is const and the renaming returns a changed copy. The name is trimmed first
        // and stored as unset if nothing is left, so three blanks lead back to the label.
        auto const renamed = meeting.renamingSpeaker(sampleUUID('C'), row.to, unixDate(1'800'000'000));
        EXPECT_EQ(renamed.participants[1].displayName, row.stored);
        EXPECT_EQ(renamed.participants[0], meeting.participants[0]);
        EXPECT_EQ(renamed.updatedAt, unixDate(1'800'000'000));
    }
    EXPECT_EQ(meeting.renamingSpeaker(sampleUUID('F'), "Personne", unixDate(1'800'000'000)), meeting)
        << "an unknown id changes nothing, updatedAt included";
}

TEST(MeetingRecordTest, TranscriptTextNamesKnownSpeakersOnly)
{
    auto meeting = sampleMeeting();
    EXPECT_EQ(meeting.transcriptText(), "");
    // The cases of the speaker prefix: C has the display name Zoé, 9 matches no participant, the
    // third segment has no speaker, and B is shown by its label. Lines are joined by a newline,
    // with none at the end.
    meeting.segments = {
        { sampleUUID('1'), sampleUUID('C'), 0, 1, "Bonjour.", std::nullopt },
        { sampleUUID('2'), sampleUUID('9'), 1, 2, "Qui parle ?", std::nullopt },
        { sampleUUID('3'), std::nullopt, 2, 3, "Personne.", 0.5 },
        { sampleUUID('4'), sampleUUID('B'), 3, 4, "Moi.", std::nullopt },
    };
    EXPECT_EQ(meeting.transcriptText(), "Zoé : Bonjour.\nQui parle ?\nPersonne.\nLocuteur 1 : Moi.");
}

TEST(MeetingRecordTest, WarningsComeInTheirOrder)
{
    auto const consentLate = detail::meetingCatalogText("meetings.warning.consentAfterRecordingStart");
    auto const audioMissing = detail::meetingCatalogText("meetings.audio.missing.detail");
    auto const indicator = detail::meetingCatalogText("meetings.warning.indicatorNotShown");
    auto const remote = detail::meetingCatalogText("meetings.warning.cloudSummary");

    auto meeting = sampleMeeting();
    meeting.consent.persistentIndicatorShown = false;
    EXPECT_TRUE(meeting.warnings().empty()) << "a microphone meeting never warns of the indicator";
    meeting.summary = Summary { Summary::Origin::local, unixDate(1'700'000'200), "Résumé", {} };
    meeting.audio = MeetingAudioRetention::deletedByUser(unixDate(1'700'000'300));
    EXPECT_TRUE(meeting.warnings().empty());

    meeting.consent.obtainedAt = meeting.startedAt;
    EXPECT_TRUE(meeting.warnings().empty()) << "consent at the start is in time";
    meeting.consent.obtainedAt = meeting.startedAt + 1s;
    EXPECT_EQ(meeting.warnings(), std::vector<std::string> { consentLate });

    // The indicator flag has been false since the top of the test; the switch to system audio is
    // what makes it count. All four conditions now hold together, which fixes the order of the
    // texts.
    meeting.source = MeetingSource::systemAudio;
    meeting.audio = MeetingAudioRetention::missing(unixDate(1'700'000'300));
    meeting.summary->origin = Summary::Origin::cloud;
    EXPECT_EQ(meeting.warnings(), (std::vector<std::string> { indicator, consentLate, audioMissing, remote }));
}

TEST(MeetingRecordTest, SourceLabelsAndWarningsFollowTheInterfaceLanguage)
{
    struct Row {
        char const* language;
        std::string microphone;
        std::string both;
        std::string indicator;
    };
    Row const rows[] = {
        { "fr", "Micro", "Micro et audio système",
            "L’indicateur d’enregistrement permanent n’était pas affiché pendant cette réunion." },
        { "en", "Microphone", "Microphone and system audio",
            "The permanent recording indicator was not shown during this meeting." },
    };
    auto meeting = sampleMeeting();
    meeting.source = MeetingSource::systemAudio;
    meeting.consent.persistentIndicatorShown = false;
    for (auto const& row : rows) {
        SCOPED_TRACE(row.language);
        LanguageOverrideBox::shared().setStored(row.language);
        EXPECT_EQ(label(MeetingSource::microphone), row.microphone);
        EXPECT_EQ(label(MeetingSource::microphoneAndSystemAudio), row.both);
        // The same meeting gives its warning in each language, so the text is looked up at the
        // call and not held in the record.
        EXPECT_EQ(meeting.warnings(), std::vector<std::string> { row.indicator });
    }
    // Left set, the override would change the texts seen by tests that run later. The comparisons
    // below hold in whatever language is then in force, as they ask the same catalogue.
    LanguageOverrideBox::shared().setStored(std::nullopt);
    EXPECT_EQ(label(MeetingSource::systemAudio), detail::meetingCatalogText("meetings.source.systemAudio"));
    EXPECT_EQ(label(MeetingSource::importedRecording), detail::meetingCatalogText("meetings.source.importedRecording"));
    EXPECT_FALSE(fromRawValue<MeetingSource>("systemaudio"));
}

} // namespace
} // namespace lumora::test
