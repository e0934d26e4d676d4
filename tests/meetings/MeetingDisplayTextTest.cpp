#include "meetings/MeetingDisplayText.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MeetingFixtures.hpp"
#include "app/LocalizedCatalogStore.hpp"

namespace lumora {
namespace {

using test::sampleMeeting;
using test::sampleUUID;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double endless = std::numeric_limits<double>::infinity();

class MeetingDisplayText : public ::testing::Test {
protected:
    MeetingDisplayText() { LanguageOverrideBox::shared().setStored("en"); }
    ~MeetingDisplayText() override { LanguageOverrideBox::shared().setStored(std::nullopt); }
};

TEST_F(MeetingDisplayText, DurationsRoundToTheNearestSecond)
{
    struct Row {
        double seconds;
        std::string text;
    };
    Row const rows[] = {
        { 0, "0 s" },
        { 59.4, "59 s" },
        { 59.5, "1 min 00 s" },
        { 3599.4, "59 min 59 s" },
        { 3599.5, "1 h 00 min" },
        { 3725, "1 h 02 min" },
        { 90061, "25 h 01 min" },
        { -3, "0 s" },
        { notANumber, "0 s" },
        { endless, "0 s" },
        { -endless, "0 s" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(meetingDurationText(row.seconds), row.text);
    }

    auto meeting = sampleMeeting();
    EXPECT_EQ(meetingDurationText(meeting), "In progress");
    meeting.endedAt = meeting.startedAt - std::chrono::seconds(5);
    EXPECT_EQ(meetingDurationText(meeting), "0 s");
    meeting.endedAt = meeting.startedAt + std::chrono::seconds(3725);
    EXPECT_EQ(meetingDurationText(meeting), "1 h 02 min");
    LanguageOverrideBox::shared().setStored("fr");
    EXPECT_EQ(meetingDurationText(meeting), "1 h 02 min");
    meeting.endedAt.reset();
    EXPECT_EQ(meetingDurationText(meeting), "En cours");
}

TEST_F(MeetingDisplayText, TimeCodesRoundDown)
{
    struct Row {
        double seconds;
        char const* code;
    };
    Row const rows[] = { { 0, "00:00" }, { 59.9, "00:59" }, { 3599.99, "59:59" }, { 3600, "1:00:00" },
        { 36000, "10:00:00" }, { -1, "00:00" }, { notANumber, "00:00" }, { endless, "00:00" } };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.seconds);
        EXPECT_EQ(meetingTimecode(row.seconds), row.code);
    }
}

TEST_F(MeetingDisplayText, SegmentRangesAndSpeakers)
{
    struct Row {
        char const* name;
        double start;
        double end;
        std::string text;
    };
    Row const rows[] = {
        { "zero length", 5, 5, "00:05 – 00:05" },
        { "over an hour", 61, 3601, "01:01 – 1:00:01" },
        { "reversed", 5, 4, "Invalid timestamps" },
        { "negative start", -1, 4, "Invalid timestamps" },
        { "start not a number", notANumber, 4, "Invalid timestamps" },
        { "end not a number", 1, notANumber, "Invalid timestamps" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        TranscriptSegment const segment { sampleUUID('1'), std::nullopt, row.start, row.end, "", std::nullopt };
        EXPECT_EQ(segmentTimeRangeText(segment), row.text);
    }

    auto meeting = sampleMeeting();
    meeting.participants.push_back({ sampleUUID('D'), "Locuteur 3", " \n", false });
    auto spokenBy = [&](std::optional<UUID> id) {
        return segmentSpeakerName({ sampleUUID('1'), id, 0, 1, "", std::nullopt }, meeting);
    };
    EXPECT_EQ(spokenBy(std::nullopt), "Unknown speaker");
    EXPECT_EQ(spokenBy(sampleUUID('9')), "Unknown speaker");
    EXPECT_EQ(spokenBy(sampleUUID('C')), "Zoé");
    EXPECT_EQ(spokenBy(sampleUUID('D')), "Locuteur 3");
}

TEST_F(MeetingDisplayText, RetentionPeriods)
{
    EXPECT_EQ(retentionDaysText(std::nullopt, "meetings.retention.unlimited"), "No limit");
    EXPECT_EQ(retentionDaysText(std::nullopt, "meetings.retention.sameAsTranscript"), "Same as the transcript");
    EXPECT_EQ(retentionDaysText(0, "meetings.retention.unlimited"), "Not kept");
    EXPECT_EQ(retentionDaysText(30, "meetings.retention.unlimited"), "30 days");
    LanguageOverrideBox::shared().setStored("fr");
    EXPECT_EQ(retentionDaysText(30, "meetings.retention.unlimited"), "30 jours");
}

TEST_F(MeetingDisplayText, FileSizesCountInThousandsAndMoveUpAUnitWhenTheyRoundToAThousand)
{
    struct Row {
        char const* name;
        std::int64_t bytes;
        std::string english;
        std::string french;
    };
    Row const rows[] = {
        { "negative", -5, "0 bytes", "0 octets" },
        { "under a kilobyte", 999, "999 bytes", "999 octets" },
        { "a kilobyte", 1000, "1 KB", "1 ko" },
        { "kilobytes round to whole", 1499, "1 KB", "1 ko" },
        { "rounds to 1,000 kB", 999'600, "1.0 MB", "1,0 Mo" },
        { "megabytes with one decimal", 1'536'000, "1.5 MB", "1,5 Mo" },
        { "gigabytes with two", 2'345'678'901, "2.35 GB", "2,35 Go" },
        { "terabytes", 3'000'000'000'000, "3.00 TB", "3,00 To" },
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        LanguageOverrideBox::shared().setStored("en");
        EXPECT_EQ(meetingFileSizeText(row.bytes), row.english);
        LanguageOverrideBox::shared().setStored("fr");
        EXPECT_EQ(meetingFileSizeText(row.bytes), row.french);
    }
}

TEST_F(MeetingDisplayText, EveryLabelHasItsOwnTextInBothLanguages)
{
    for (auto const* language : { "fr", "en" }) {
        SCOPED_TRACE(language);
        LanguageOverrideBox::shared().setStored(language);
        std::vector<std::string> labels;
        for (auto const source : allCases<MeetingSource>()) {
            labels.push_back(meetingSourceLabel(source));
        }
        for (auto const basis : allCases<RecordingConsent::Basis>()) {
            labels.push_back(consentBasisLabel(basis));
        }
        for (auto const& audio : { MeetingAudioRetention::neverRetained(), MeetingAudioRetention::retained("a.wav"),
                 MeetingAudioRetention::deletedByPolicy({}), MeetingAudioRetention::deletedByUser({}),
                 MeetingAudioRetention::missing({}) }) {
            labels.push_back(audioRetentionLabel(audio));
        }
        for (auto const& label : labels) {
            EXPECT_EQ(label.find("meetings."), std::string::npos) << label << " has no text";
        }
        std::sort(labels.begin(), labels.end());
        EXPECT_EQ(std::adjacent_find(labels.begin(), labels.end()), labels.end());
    }
    LanguageOverrideBox::shared().setStored("en");
    EXPECT_EQ(meetingSourceLabel(MeetingSource::microphoneAndSystemAudio), "Microphone and system audio");
}

} // namespace
} // namespace lumora
