/*
 * Answers recovery notifications, collects the words that help the recogniser, and opens the audio
 * path of a dictation. A notification action either starts a new dictation, recovers a failed one
 * by its ID, or brings up the home section. speechHints merges the user's, the team's, the focused
 * field's and the developer words into one list. startAudioCapture first applies retention and
 * opens the stored recording, then attaches the relay, and only then starts the session whose
 * consumer holds both. Everything here runs on the main actor, which the entry points assert.
 */
#include "app/LumoraModel.hpp"

#include <algorithm>

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "audio/CaptureState.hpp"
#include "audio/DictationAudioSessionError.hpp"
#include "audio/DictationAudioStore.hpp"
#include "audio/SpeechRecognitionProvider.hpp"
#include "dictation/DictationAudioConsumer.hpp"
#include "dictation/DictationProviderRelay.hpp"
#include "dictation/DictationRecoveryNotifier.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/DictationTakeoverAudio.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"
#include "text/SpeechHints.hpp"
#include "ui/pages/RecognitionHints.hpp"

namespace lumora {

// --- Notifications --------------------------------------------------------------------------------

void DictationState::installNotificationActions()
{
    model_.mainExecutor().assertCurrent();
    if (!recoveryNotifier) {
        return;
    }
    // The notifier keeps this handler, so it holds the model weakly and locks it at each call; an
    // action that arrives after the model is gone does nothing.
    recoveryNotifier->actionHandler
        = [self = std::weak_ptr(notificationSelf_)](DictationRecoveryAction action, std::optional<UUID> transcriptID) {
              if (auto const model = self.lock()) {
                  (*model)->dictation().handleNotificationAction(action, transcriptID);
              }
          };
    // The button title is resolved in the interface language of this moment, so a change of
    // language shows only after this method has run again.
    recoveryNotifier->registerCategories(
        LocalizedCatalog::text("app.action.newDictation", uiLanguageCode(), LocalizedCatalogStore::shared().catalog()));
}

void DictationState::handleNotificationAction(DictationRecoveryAction action, std::optional<UUID> transcriptID)
{
    model_.mainExecutor().assertCurrent();
    if (action == DictationRecoveryAction::startNewDictation) {
        if (model_.insertion().activateApplication) {
            model_.insertion().activateApplication();
        }
        startDictation(false);
        return;
    }
    // The ID is the history entry that recordFailedRecognition saved. A notification posted
    // without a saved entry has none and falls through to the home section.
    if (transcriptID) {
        model_.insertion().recoverFailedDictation(*transcriptID);
        return;
    }
    model_.selectedSection = Section::home;
    if (model_.insertion().activateApplication) {
        model_.insertion().activateApplication();
    }
}

// --- Speech hints and audio capture ---------------------------------------------------------------

bool DictationState::dictionaryHintOrder(std::string const& first, std::string const& second) const
{
    auto const firstStarred = model_.library().starredDictionaryWords->contains(first);
    // If just one of the two is starred, it goes first: a starred "zeta" comes before an unstarred
    // "alpha". With equal stars the alphabet decides, ignoring case.
    if (firstStarred != model_.library().starredDictionaryWords->contains(second)) {
        return firstStarred;
    }
    return text::localizedCaseInsensitiveCompare(first, second, {}) < 0;
}

std::vector<std::string> DictationState::speechHints(ASRRoutingDecision decision) const
{
    model_.mainExecutor().assertCurrent();
    auto const locale = localeIdentifier(*model_.library().languageMode);
    auto const loweredLocale = text::lowercased(locale);
    std::vector<std::string> vocabulary = *model_.library().dictionaryWords;
    // The sort is stable, so words that differ only in case keep the dictionary's own order.
    std::stable_sort(vocabulary.begin(), vocabulary.end(),
        [this](std::string const& a, std::string const& b) { return dictionaryHintOrder(a, b); });
    // Team terms follow the user's sorted words. An entry applies when its language is "auto" or
    // begins the locale, ignoring case: "FR" fits a locale such as "fr_FR".
    for (auto const& entry : *model_.account().teamDictionaryEntries) {
        if (entry.language == "auto" || loweredLocale.starts_with(text::lowercased(entry.language))) {
            vocabulary.push_back(entry.term);
        }
    }
    // Words from the focused field go to one provider only, and only with context awareness
    // switched on; for the other routes they stay out of the hints.
    auto const includeFieldWords
        = decision.provider == ASRRoutingDecision::Provider::appleSpeech && *model_.library().contextAwarenessEnabled;
    auto hints = contextualSpeechHints(vocabulary, *focusedTextContext, includeFieldWords, locale);
    // Developer terms can repeat words already in the list, so the merged list is made unique
    // again.
    if (auto developerTerms = developerSpeechHints(); !developerTerms.empty()) {
        hints.insert(hints.end(), developerTerms.begin(), developerTerms.end());
        hints = uniqueRecognitionHints(hints);
    }
    return hints;
}

std::shared_ptr<DictationProviderRelay> DictationState::makeDictationRelay()
{
    return std::make_shared<DictationProviderRelay>();
}

void DictationState::beginDictationAudioCapture()
{
    model_.mainExecutor().assertCurrent();
    if (!model_.library().dictationAudioStore || !model_.library().retainsDictationAudio()) {
        return;
    }
    // Old recordings are cleared before the new one opens, so the clean-up never runs over the
    // recording about to be made.
    enforceDictationAudioRetention(model_.mainExecutor().clock().now());
    model_.library().dictationAudioStore->beginRecording();
}

void DictationState::enforceDictationAudioRetention(Date now)
{
    model_.mainExecutor().assertCurrent();
    if (!model_.library().dictationAudioStore) {
        return;
    }
    // Without retention nothing may stay on disk. Playback stops first, because it may be using
    // audio that the next call deletes.
    if (!model_.library().retainsDictationAudio()) {
        model_.library().stopDictationAudioPlayback();
        model_.library().dictationAudioStore->deleteAllAudio();
        return;
    }
    model_.library().dictationAudioStore->applyRetention(*model_.library().dictationAudioRetention, now);
}

void DictationState::startAudioCapture(
    SpeechRecognitionProvider& recognizer, std::vector<std::string> const& preferredInputDeviceUIDs)
{
    model_.mainExecutor().assertCurrent();
    // The recording and the relay must be ready before the session starts, since audio can reach
    // the consumer from then on. Both handlers below close the recording again if the start fails.
    beginDictationAudioCapture();
    dictationRelay->attach(&recognizer, takeoverBuffer);
    try {
        model_.capture().dictationAudioSession.start(preferredInputDeviceUIDs, recognizer.requiredAudioFormats(),
            dictationAudioConsumer(dictationRelay, model_.library().dictationAudioStore));
    } catch (DictationAudioSessionError const& error) {
        if (model_.library().dictationAudioStore) {
            model_.library().dictationAudioStore->finishRecording(std::nullopt);
        }
        // No sound server is plainer than the recogniser's "no audio": it says what to look at.
        if (error.kind() == DictationAudioSessionError::Kind::soundServerUnreachable) {
            throw;
        }
        // Other session errors are replaced by the recogniser's own error, which
        // handleStartFailure then shows as the reason.
        std::rethrow_exception(recognizer.audioUnavailableError());
    } catch (...) {
        if (model_.library().dictationAudioStore) {
            model_.library().dictationAudioStore->finishRecording(std::nullopt);
        }
        std::rethrow_exception(recognizer.audioUnavailableError());
    }
}

} // namespace lumora
