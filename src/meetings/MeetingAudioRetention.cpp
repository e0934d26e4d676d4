/*
 * Builds the states of a meeting's audio file and reads them back from JSON through the same
 * factories. The state is not stored apart: it is the index of the variant's alternative, so State
 * and Value must list their entries in the same order. The raw name of a state serves both as its
 * JSON value and as part of its catalog key.
 */
#include "meetings/MeetingAudioRetention.hpp"

#include "meetings/detail/MeetingCatalog.hpp"
#include "meetings/detail/MeetingJson.hpp"

namespace lumora {

MeetingAudioRetention MeetingAudioRetention::neverRetained() { return Value { NeverRetained {} }; }

// Takes the name as given; from_json asks isValidFileName before it calls this.
MeetingAudioRetention MeetingAudioRetention::retained(
    std::string fileName, std::optional<std::int64_t> byteCount, std::optional<Date> expiresAt)
{
    return Value { Retained { std::move(fileName), byteCount, expiresAt } };
}

MeetingAudioRetention MeetingAudioRetention::deletedByPolicy(Date changedAt)
{
    return Value { DeletedByPolicy { changedAt } };
}

MeetingAudioRetention MeetingAudioRetention::deletedByUser(Date changedAt)
{
    return Value { DeletedByUser { changedAt } };
}

MeetingAudioRetention MeetingAudioRetention::missing(Date changedAt) { return Value { Missing { changedAt } }; }

std::string MeetingAudioRetention::detail() const
{
    // State::missing, for example, gives "meetings.audio.missing.detail", so changing a raw name
    // also changes the catalog key.
    return detail::meetingCatalogText("meetings.audio." + std::string(rawValue(state())) + ".detail");
}

bool MeetingAudioRetention::isValidFileName(std::string_view name)
{
    // The dot names are compared whole, so "..wav" passes while ".." fails. The view carries its
    // length, which lets the last search find a NUL inside the name.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Each case reads all its fields before it assigns, so a throw leaves `retention` as it was.
void from_json(nlohmann::json const& json, MeetingAudioRetention& retention)
{
    using State = MeetingAudioRetention::State;
    auto const text = json::requiredField<std::string>(json, "state");
    auto const state = fromRawValue<State>(text);
    // A fallback to the default value would read as neverRetained, and the meeting would lose
    // track of a file that may exist.
    if (!state) {
        json::JsonDecodeError error
            = json::JsonDecodeError::dataCorrupted("État audio inconnu « " + text + " » : Orvalin refuse de deviner.");
        error.prependKey("state");
        throw error;
    }
    switch (*state) {
    case State::neverRetained:
        retention = MeetingAudioRetention::neverRetained();
        return;
    // The braces are required: the later case labels may not jump over the initialisation of
    // fileName.
    case State::retained: {
        auto fileName = json::requiredField<std::string>(json, "fileName");
        // Must precede the factory call below, which moves the name away.
        if (!MeetingAudioRetention::isValidFileName(fileName)) {
            json::JsonDecodeError error
                = json::JsonDecodeError::dataCorrupted("Le nom du fichier audio doit être un composant simple.");
            error.prependKey("fileName");
            throw error;
        }
        auto const byteCount = json::optionalField<std::int64_t>(json, "byteCount");
        retention = MeetingAudioRetention::retained(
            std::move(fileName), byteCount, detail::optionalMeetingDate(json, "expiresAt"));
        return;
    }
    case State::deletedByPolicy:
        retention = MeetingAudioRetention::deletedByPolicy(detail::requiredMeetingDate(json, "changedAt"));
        return;
    case State::deletedByUser:
        retention = MeetingAudioRetention::deletedByUser(detail::requiredMeetingDate(json, "changedAt"));
        return;
    case State::missing:
        retention = MeetingAudioRetention::missing(detail::requiredMeetingDate(json, "changedAt"));
        return;
    }
}

} // namespace lumora
