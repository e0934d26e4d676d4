#pragma once

#include "meetings/Meeting.hpp"
#include "meetings/MeetingRetentionPolicy.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora {

// The document "meetings.json" as stored. Writers fill every field; a document without "meetings" or
// "retentionPolicy" is still read.
struct MeetingLibraryPayload {
    std::int64_t version = 1;
    std::optional<std::vector<Meeting>> meetings;
    std::optional<MeetingRetentionPolicy> retentionPolicy;

    friend bool operator==(MeetingLibraryPayload const&, MeetingLibraryPayload const&) = default;
};

// What readers get: the defaults in place of what the document lacked, and which keys those were.
struct LoadedMeetingLibrary {
    std::int64_t version = 1;
    std::vector<Meeting> meetings; // in document order
    MeetingRetentionPolicy retentionPolicy;
    std::vector<std::string> appliedFallbacks; // "meetings", then "retentionPolicy"

    // No transcript limit, audio not kept, 7 days of audio: wherever a policy is missing.
    static MeetingRetentionPolicy defaultRetentionPolicy();
    // Version 1, no meetings, the default policy: what readers use when there is no document.
    static LoadedMeetingLibrary empty();
    explicit LoadedMeetingLibrary(MeetingLibraryPayload payload);
    LoadedMeetingLibrary() = default;

    friend bool operator==(LoadedMeetingLibrary const&, LoadedMeetingLibrary const&) = default;
};

// The document's bytes: version 1 first, then the rest. Throws MeetingStoreError: corrupted for bytes that are no
// JSON object with an integer "version" and for any damage past it, unsupportedVersion for a version other than 1,
// consentMissing for a meeting without a consent or with a null one. Any bytes give a library or that error.
LoadedMeetingLibrary decodeMeetingLibrary(std::string_view bytes);

// Compact, keys sorted at every level, slashes unescaped, dates to the whole second. Throws MeetingEncodingError
// for a number of seconds that is not finite.
std::string encodeMeetingLibrary(MeetingLibraryPayload const& payload);

} // namespace lumora
