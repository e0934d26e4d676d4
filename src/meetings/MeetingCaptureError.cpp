/*
 * Builds the errors a meeting capture throws or hands back, each with its message already resolved
 * in the interface language. A factory looks the text up first, passes it to the private
 * constructor as the what() string, then fills in the payload fields its kind uses. The message is
 * therefore fixed at creation, and a later language change does not alter it. Equality compares
 * the kind and the payload, not this text.
 */
#include "meetings/MeetingCaptureError.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include <string_view>
#include <vector>

namespace lumora {
namespace {

// Reads the language on each call instead of keeping it, so two errors built around a language
// change can differ in text and still compare equal.
std::string captureText(std::string_view key, std::vector<std::string> const& arguments = {})
{
    return localizedText(key, uiLanguageCode(), arguments);
}

// Any value other than microphone gets the screen recording text, so a new permission needs its
// own branch here and in permissionPurpose.
std::string permissionName(MeetingCapturePermission permission)
{
    return captureText(permission == MeetingCapturePermission::microphone
            ? "meetings.captureError.permission.microphone"
            : "meetings.captureError.permission.screenRecording");
}

std::string permissionPurpose(MeetingCapturePermission permission)
{
    return captureText(permission == MeetingCapturePermission::microphone
            ? "meetings.captureError.purpose.microphone"
            : "meetings.captureError.purpose.screenRecording");
}

} // namespace

MeetingCaptureError::MeetingCaptureError(Kind kind, std::string const& description)
    : std::runtime_error(description)
    , kind_(kind)
{
}

MeetingCaptureError MeetingCaptureError::permissionDenied(MeetingCapturePermission permission)
{
    // The name and the purpose are localized texts themselves, inserted into the outer sentence,
    // so this message takes three lookups.
    MeetingCaptureError error(Kind::permissionDenied,
        captureText(
            "meetings.captureError.permissionDenied", { permissionName(permission), permissionPurpose(permission) }));
    error.permission_ = permission;
    return error;
}

MeetingCaptureError MeetingCaptureError::notALiveSource(MeetingSource source)
{
    MeetingCaptureError error(
        Kind::notALiveSource, captureText("meetings.captureError.notALiveSource", { label(source) }));
    error.source_ = source;
    return error;
}

MeetingCaptureError MeetingCaptureError::invalidAudioFileName(std::string name)
{
    MeetingCaptureError error(
        Kind::invalidAudioFileName, captureText("meetings.captureError.invalidAudioFileName", { name }));
    // Moved only now: the message above needed its own copy of the name first.
    error.text_ = std::move(name);
    return error;
}

MeetingCaptureError MeetingCaptureError::captureFailed(std::string cause)
{
    MeetingCaptureError error(Kind::captureFailed, captureText("meetings.captureError.captureFailed", { cause }));
    error.text_ = std::move(cause);
    return error;
}

MeetingCaptureError MeetingCaptureError::persistenceFailed(std::string cause)
{
    MeetingCaptureError error(
        Kind::persistenceFailed, captureText("meetings.captureError.persistenceFailed", { cause }));
    error.text_ = std::move(cause);
    return error;
}

MeetingCaptureError MeetingCaptureError::invalidTransition(std::string from, std::string to)
{
    MeetingCaptureError error(
        Kind::invalidTransition, captureText("meetings.captureError.invalidTransition", { from, to }));
    // The callers in MeetingCaptureMachine pass localized state names, so from() and to() then
    // hold display text, not stable identifiers to branch on.
    error.from_ = std::move(from);
    error.to_ = std::move(to);
    return error;
}

MeetingCaptureError MeetingCaptureError::consentIncomplete()
{
    return MeetingCaptureError(Kind::consentIncomplete, captureText("meetings.captureError.consentIncomplete"));
}

MeetingCaptureError MeetingCaptureError::indicatorNotVisible()
{
    return MeetingCaptureError(Kind::indicatorNotVisible, captureText("meetings.captureError.indicatorNotVisible"));
}

MeetingCaptureError MeetingCaptureError::consentPostdatesStart()
{
    return MeetingCaptureError(Kind::consentPostdatesStart, captureText("meetings.captureError.consentPostdatesStart"));
}

MeetingCaptureError MeetingCaptureError::audioRetentionDisabled()
{
    return MeetingCaptureError(
        Kind::audioRetentionDisabled, captureText("meetings.captureError.audioRetentionDisabled"));
}

MeetingCaptureError MeetingCaptureError::discardedByUser()
{
    return MeetingCaptureError(Kind::discardedByUser, captureText("meetings.captureError.discardedByUser"));
}

} // namespace lumora
