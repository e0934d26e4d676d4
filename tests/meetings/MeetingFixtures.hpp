#pragma once

#include "meetings/Meeting.hpp"
#include "meetings/MeetingLibraryPayload.hpp"
#include "platform/json/JsonDocument.hpp"

#include <string>

namespace lumora::test {

inline Date unixDate(std::int64_t seconds) { return Date { std::chrono::seconds(seconds) }; }

// A readable identifier: eight times `digit`, then a fixed tail.
inline UUID sampleUUID(char digit) { return *UUID::parse(std::string(8, digit) + "-1111-4111-8111-111111111111"); }

// A finished microphone meeting of 2023-11-14 22:13:20 UTC with two participants and nothing kept.
inline Meeting sampleMeeting(char digit = 'A')
{
    Meeting meeting;
    meeting.id = sampleUUID(digit);
    meeting.title = "Point hebdo";
    meeting.startedAt = unixDate(1'700'000'000);
    meeting.source = MeetingSource::microphone;
    meeting.consent = { RecordingConsent::Basis::announcedInMeeting, unixDate(1'700'000'000), 3, true };
    meeting.audio = MeetingAudioRetention::neverRetained();
    meeting.createdAt = unixDate(1'700'000'000);
    meeting.updatedAt = unixDate(1'700'000'100);
    meeting.participants
        = { { sampleUUID('B'), "Locuteur 1", std::nullopt, true }, { sampleUUID('C'), "Locuteur 2", "Zoé", false } };
    return meeting;
}

// The library's encoding of one meeting, of one audio state and of a policy, as they stand in "meetings.json".
inline json::Json encodedMeeting(Meeting const& meeting)
{
    return json::parseJson(encodeMeetingLibrary({ 1, std::vector { meeting }, std::nullopt }))["meetings"][0];
}

inline json::Json encodedAudio(MeetingAudioRetention const& audio)
{
    auto meeting = sampleMeeting();
    meeting.audio = audio;
    return encodedMeeting(meeting)["audio"];
}

inline json::Json encodedPolicy(MeetingRetentionPolicy const& policy)
{
    return json::parseJson(encodeMeetingLibrary({ 1, std::nullopt, policy }))["retentionPolicy"];
}

} // namespace lumora::test
