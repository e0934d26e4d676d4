/*
 * Builds a library of meetings in memory from fixed patterns, so that its size and shape are the
 * same at every run and only the random ids and the caller's start date differ.
 */
#pragma once

#include "meetings/Meeting.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace lumora::bench {

// A large meeting library: 1,000 finished one-hour meetings of both sources, an hour apart from `firstStart`, each
// with three participants, 200 transcript segments and its kept recording named (about 40 MB encoded).
inline std::vector<Meeting> largeMeetingLibrary(Date firstStart)
{
    using namespace std::chrono_literals;
    std::vector<Meeting> meetings;
    for (int m = 0; m < 1000; ++m) {
        Meeting meeting;
        meeting.id = UUID::random();
        meeting.title = "Réunion d'équipe numéro " + std::to_string(m);
        // Each meeting lasts 3,600 s, so it ends exactly when the next one starts.
        meeting.startedAt = firstStart + std::chrono::hours(m);
        meeting.endedAt = meeting.startedAt + 3600s;
        meeting.source = MeetingSource::microphoneAndSystemAudio;
        meeting.language = "fr-FR";
        meeting.consent = { RecordingConsent::Basis::announcedInMeeting, meeting.startedAt, 4, true };
        meeting.audio = MeetingAudioRetention::retained(meeting.id.uuidString() + ".wav", 115'200'044);
        // Filled before the segments, which take their speaker's id from this list.
        meeting.participants = { { UUID::random(), "Vous", std::nullopt, true },
            { UUID::random(), "Locuteur 1", "Camille", false }, { UUID::random(), "Locuteur 2", std::nullopt, false } };
        // Segments start 18 s apart and last 17.25 s. The last one, s = 199, runs from 3,582.25 to
        // 3,599.5 s, just inside the hour. Speakers take turns by s % 3, and the final value
        // climbs from 0.50 to 0.99, starting over every 50 segments.
        for (int s = 0; s < 200; ++s) {
            meeting.segments.push_back({ UUID::random(), meeting.participants[static_cast<std::size_t>(s % 3)].id,
                s * 18.0 + 0.25, s * 18.0 + 17.5,
                "Nous reprenons le point " + std::to_string(s) + " : le budget, les délais et la suite à donner.",
                0.5 + (s % 50) / 100.0 });
        }
        meeting.createdAt = meeting.startedAt;
        meeting.updatedAt = *meeting.endedAt;
        meetings.push_back(std::move(meeting));
    }
    return meetings;
}

} // namespace lumora::bench
