/*
 * Turns the recording flag, dictation status and blocker into the state of a record control, and
 * derives its title, caption and spoken label from that one kind. The constructor makes the whole
 * decision; the other methods translate it.
 */
#include "ui/pages/home/HomeRecordState.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {

HomeRecordState::HomeRecordState(
    bool isRecording, DictationStatus const& status, std::optional<DictationBlocker> const& blocker)
{
    using Blocker = DictationBlocker::Kind;
    // Recording comes first, so a blocker that appears during a dictation leaves the control
    // enabled and able to stop it.
    if (isRecording) {
        kind = Kind::recording;
    } else if (status == DictationStatus::phase(DictationStatus::Phase::finalizing)) {
        kind = Kind::finalizing;
    } else if (blocker && blocker->kind == Blocker::selectionCommand) {
        kind = Kind::blocked;
        reasonKey = "home.blocker.selectionCommand";
    } else if (blocker && blocker->kind == Blocker::microphone) {
        kind = Kind::blocked;
        reasonKey = "home.blocker.microphone";
    } else if (blocker && blocker->kind == Blocker::engine) {
        // A blocker of another kind matches no branch and keeps the default, ready with an empty
        // reason key.
        kind = Kind::blocked;
        reasonKey = "home.blocker.engine";
    }
}

std::string HomeRecordState::titleKey() const
{
    switch (kind) {
    case Kind::recording:
        return "home.record.stop";
    case Kind::finalizing:
        return "home.trial.finalizing";
    // A blocked control keeps the start title; the reason is given by caption().
    case Kind::ready:
    case Kind::blocked:
        break;
    }
    return "home.trial.start";
}

std::optional<std::string> HomeRecordState::caption() const
{
    auto const language = uiLanguageCode();
    switch (kind) {
    case Kind::finalizing:
        return localizedText("home.trial.finalizingReason", language);
    case Kind::blocked:
        return localizedText(reasonKey, language);
    case Kind::ready:
    case Kind::recording:
        break;
    }
    return std::nullopt;
}

std::string HomeRecordState::accessibilityLabel() const
{
    auto const language = uiLanguageCode();
    auto const title = localizedText(titleKey(), language);
    auto const reason = caption();
    // Ready and recording have no caption, so the title is spoken alone.
    if (!reason)
        return title;
    return localizedText("home.trial.unavailableLabel", language, { title, *reason });
}

} // namespace lumora
