#pragma once

#include "meetings/Meeting.hpp"
#include "platform/json/JsonEnum.hpp"
#include "runtime/ComponentError.hpp"

#include <optional>
#include <stdexcept>
#include <string>

namespace lumora {

// A system permission a meeting capture may need; screen recording is how the system grants system audio.
enum class MeetingCapturePermission { microphone, screenRecording };
LUMORA_RAW_VALUE_ENUM(MeetingCapturePermission,
    { { MeetingCapturePermission::microphone, "microphone" },
        { MeetingCapturePermission::screenRecording, "screenRecording" } })

// Why a meeting capture was refused or failed; what() is its French description, shown to the user. Two errors are
// equal when their kind and payload are.
class MeetingCaptureError : public std::runtime_error, public ComponentError {
public:
    enum class Kind {
        permissionDenied,
        notALiveSource,
        invalidAudioFileName,
        captureFailed,
        persistenceFailed,
        invalidTransition,
        consentIncomplete,
        indicatorNotVisible,
        consentPostdatesStart,
        audioRetentionDisabled,
        discardedByUser,
    };

    static MeetingCaptureError permissionDenied(MeetingCapturePermission permission);
    static MeetingCaptureError notALiveSource(MeetingSource source);
    static MeetingCaptureError invalidAudioFileName(std::string name);
    static MeetingCaptureError captureFailed(std::string cause);
    static MeetingCaptureError persistenceFailed(std::string cause);
    // The labels of the current state and of the refused step.
    static MeetingCaptureError invalidTransition(std::string from, std::string to);
    static MeetingCaptureError consentIncomplete();
    static MeetingCaptureError indicatorNotVisible();
    static MeetingCaptureError consentPostdatesStart();
    static MeetingCaptureError audioRetentionDisabled();
    static MeetingCaptureError discardedByUser();

    Kind kind() const { return kind_; }
    std::optional<MeetingCapturePermission> permission() const { return permission_; }
    std::optional<MeetingSource> source() const { return source_; }
    // The refused name, or the cause; empty for the other kinds.
    std::string const& text() const { return text_; }
    std::string const& from() const { return from_; }
    std::string const& to() const { return to_; }

    friend bool operator==(MeetingCaptureError const& a, MeetingCaptureError const& b)
    {
        return a.kind_ == b.kind_ && a.permission_ == b.permission_ && a.source_ == b.source_ && a.text_ == b.text_
            && a.from_ == b.from_ && a.to_ == b.to_;
    }

private:
    MeetingCaptureError(Kind kind, std::string const& description);

    Kind kind_;
    std::optional<MeetingCapturePermission> permission_;
    std::optional<MeetingSource> source_;
    std::string text_;
    std::string from_;
    std::string to_;
};

} // namespace lumora
