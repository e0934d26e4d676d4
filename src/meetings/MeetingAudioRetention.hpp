#pragma once

#include "runtime/Clock.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json_fwd.hpp>

#include "platform/json/JsonEnum.hpp"

namespace lumora {

// The state of a meeting's audio file, stored in each meeting.
class MeetingAudioRetention {
public:
    enum class State { neverRetained, retained, deletedByPolicy, deletedByUser, missing };

    struct NeverRetained {
        friend bool operator==(NeverRetained const&, NeverRetained const&) = default;
    };
    // The file lies in the meeting audio folder under `fileName`.
    struct Retained {
        std::string fileName;
        std::optional<std::int64_t> byteCount;
        std::optional<Date> expiresAt; // none: no expiry
        friend bool operator==(Retained const&, Retained const&) = default;
    };
    // The file went at `changedAt`: deleted by the policy, by the user, or found missing.
    struct DeletedByPolicy {
        Date changedAt;
        friend bool operator==(DeletedByPolicy const&, DeletedByPolicy const&) = default;
    };
    struct DeletedByUser {
        Date changedAt;
        friend bool operator==(DeletedByUser const&, DeletedByUser const&) = default;
    };
    struct Missing {
        Date changedAt;
        friend bool operator==(Missing const&, Missing const&) = default;
    };

    using Value = std::variant<NeverRetained, Retained, DeletedByPolicy, DeletedByUser, Missing>;

    MeetingAudioRetention() = default;
    MeetingAudioRetention(Value value)
        : value_(std::move(value))
    {
    }

    static MeetingAudioRetention neverRetained();
    static MeetingAudioRetention retained(
        std::string fileName, std::optional<std::int64_t> byteCount = std::nullopt, std::optional<Date> expiresAt = {});
    static MeetingAudioRetention deletedByPolicy(Date changedAt);
    static MeetingAudioRetention deletedByUser(Date changedAt);
    static MeetingAudioRetention missing(Date changedAt);

    Value const& value() const { return value_; }
    State state() const { return static_cast<State>(value_.index()); }
    bool isRetained() const { return state() == State::retained; }
    // The retained file, or nothing in every other state.
    Retained const* retainedFile() const { return std::get_if<Retained>(&value_); }
    // The catalog text of "meetings.audio.<state>.detail" in the interface language.
    std::string detail() const;

    // Not empty, neither "." nor "..", and no "/", "\" or NUL: a name that cannot leave the audio folder.
    static bool isValidFileName(std::string_view name);

    friend bool operator==(MeetingAudioRetention const&, MeetingAudioRetention const&) = default;

private:
    Value value_;
};

LUMORA_RAW_VALUE_ENUM(MeetingAudioRetention::State,
    { { MeetingAudioRetention::State::neverRetained, "neverRetained" },
        { MeetingAudioRetention::State::retained, "retained" },
        { MeetingAudioRetention::State::deletedByPolicy, "deletedByPolicy" },
        { MeetingAudioRetention::State::deletedByUser, "deletedByUser" },
        { MeetingAudioRetention::State::missing, "missing" } })

// One object: "state" and that state's own keys. Reading refuses an unknown state and a retained file name that
// fails isValidFileName (JsonDecodeError::dataCorrupted at "state" or "fileName"); other keys are ignored.
void from_json(nlohmann::json const& json, MeetingAudioRetention& retention);

} // namespace lumora
