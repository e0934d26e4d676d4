/*
 * Reads the stored library in two stages: the version is checked on the raw JSON before any
 * meeting is decoded, so a document of another version is reported as such and not as damage.
 * Decoded fields stay optional in the payload, and building the loaded library from it fills the
 * gaps and records them. Parse and field errors are translated into MeetingStoreError on the way.
 */
#include "meetings/MeetingLibraryPayload.hpp"

#include "meetings/MeetingStoreError.hpp"
#include "meetings/detail/MeetingLibraryWriter.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"

#include <limits>

namespace lumora {
namespace {

// Only a JSON integer is a version: 1.0 and "1" are not.
std::int64_t decodeVersion(json::Json const& document)
{
    if (!document.is_object()) {
        throw MeetingStoreError::corrupted();
    }
    auto const found = document.find("version");
    if (found == document.end()) {
        throw MeetingStoreError::corrupted();
    }
    // Tested before the signed case, because an unsigned value also counts as an integer. Without
    // the range check, 2^63 would turn negative and be reported as an unsupported version.
    if (found->is_number_unsigned()) {
        auto const version = found->get<std::uint64_t>();
        if (version > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw MeetingStoreError::corrupted();
        }
        return static_cast<std::int64_t>(version);
    }
    if (!found->is_number_integer()) {
        throw MeetingStoreError::corrupted();
    }
    return found->get<std::int64_t>();
}

// Matches only when the failing path ends at the consent itself. A field missing inside a consent
// has a longer path and counts as damage.
bool isMissingConsent(json::JsonDecodeError const& error)
{
    using Kind = json::JsonDecodeError::Kind;
    if (error.kind() != Kind::keyNotFound && error.kind() != Kind::valueNotFound) {
        return false;
    }
    auto const path = error.path();
    return path == "consent" || path.ends_with(".consent");
}

} // namespace

MeetingRetentionPolicy LoadedMeetingLibrary::defaultRetentionPolicy() { return { std::nullopt, false, 7 }; }

LoadedMeetingLibrary LoadedMeetingLibrary::empty()
{
    // The list of fallbacks stays empty here, unlike after decoding a document that lacks both
    // keys.
    LoadedMeetingLibrary library;
    library.retentionPolicy = defaultRetentionPolicy();
    return library;
}

LoadedMeetingLibrary::LoadedMeetingLibrary(MeetingLibraryPayload payload)
    : version(payload.version)
{
    // A list that is present but empty is kept and is not a fallback. The order of these two tests
    // fixes the order of the recorded keys.
    if (payload.meetings) {
        meetings = std::move(*payload.meetings);
    } else {
        appliedFallbacks.emplace_back("meetings");
    }
    if (payload.retentionPolicy) {
        retentionPolicy = *payload.retentionPolicy;
    } else {
        retentionPolicy = defaultRetentionPolicy();
        appliedFallbacks.emplace_back("retentionPolicy");
    }
}

LoadedMeetingLibrary decodeMeetingLibrary(std::string_view bytes)
{
    json::Json document;
    try {
        document = json::parseJson(bytes);
    } catch (json::JsonDecodeError const&) {
        throw MeetingStoreError::corrupted();
    }
    auto const version = decodeVersion(document);
    if (version < MeetingStoreError::lowestSupportedVersion || version > MeetingStoreError::highestSupportedVersion) {
        throw MeetingStoreError::unsupportedVersion(version);
    }
    MeetingLibraryPayload payload;
    payload.version = version;
    try {
        // Meetings are decoded first, so a missing consent is reported even when the policy is
        // damaged too.
        payload.meetings = json::optionalField<std::vector<Meeting>>(document, "meetings");
        payload.retentionPolicy = json::optionalField<MeetingRetentionPolicy>(document, "retentionPolicy");
    } catch (json::JsonDecodeError const& error) {
        if (isMissingConsent(error)) {
            throw MeetingStoreError::consentMissing();
        }
        throw MeetingStoreError::corrupted();
    }
    return LoadedMeetingLibrary(std::move(payload));
}

std::string encodeMeetingLibrary(MeetingLibraryPayload const& payload) { return detail::writeMeetingLibrary(payload); }

} // namespace lumora
