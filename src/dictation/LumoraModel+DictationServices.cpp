#include "app/LumoraModel.hpp"

#include <algorithm>

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "audio/DictationAudioStore.hpp"
#include "audio/SpeechRecognitionProvider.hpp"
#include "dictation/DictationAudioConsumer.hpp"
#include "dictation/DictationProviderRelay.hpp"
#include "dictation/DictationRecoveryNotifier.hpp"
#include "platform/text/TextFolding.hpp"
#include "recognizers/local/LocalAudioBufferStore.hpp"
#include "runtime/MainExecutor.hpp"
#include "text/SpeechHints.hpp"
#include "ui/pages/RecognitionHints.hpp"

namespace lumora {

// --- Notifications --------------------------------------------------------------------------------

void LumoraModel::installNotificationActions()
{
    mainExecutor().assertCurrent();
    if (!recoveryNotifier) {
        return;
    }
    recoveryNotifier->actionHandler
        = [self = std::weak_ptr(notificationSelf_)](DictationRecoveryAction action, std::optional<UUID> transcriptID) {
              if (auto const model = self.lock()) {
                  (*model)->handleNotificationAction(action, transcriptID);
              }
          };
    recoveryNotifier->registerCategories(
        LocalizedCatalog::text("app.action.newDictation", uiLanguageCode(), LocalizedCatalogStore::shared().catalog()));
}

void LumoraModel::handleNotificationAction(DictationRecoveryAction action, std::optional<UUID> transcriptID)
{
    mainExecutor().assertCurrent();
    if (action == DictationRecoveryAction::startNewDictation) {
        if (activateApplication) {
            activateApplication();
        }
        startDictation(false);
        return;
    }
    if (transcriptID) {
        recoverFailedDictation(*transcriptID);
        return;
    }
    selectedSection = Section::home;
    if (activateApplication) {
        activateApplication();
    }
}

// --- Speech hints and audio capture ---------------------------------------------------------------

bool LumoraModel::dictionaryHintOrder(std::string const& first, std::string const& second) const
{
    auto const firstStarred = starredDictionaryWords->contains(first);
    if (firstStarred != starredDictionaryWords->contains(second)) {
        return firstStarred;
    }
    return text::localizedCaseInsensitiveCompare(first, second, {}) < 0;
}

std::vector<std::string> LumoraModel::speechHints(ASRRoutingDecision decision) const
{
    mainExecutor().assertCurrent();
    auto const locale = localeIdentifier(*languageMode);
    auto const loweredLocale = text::lowercased(locale);
    std::vector<std::string> vocabulary = *dictionaryWords;
    std::stable_sort(vocabulary.begin(), vocabulary.end(),
        [this](std::string const& a, std::string const& b) { return dictionaryHintOrder(a, b); });
    for (auto const& entry : *account().teamDictionaryEntries) {
        if (entry.language == "auto" || loweredLocale.starts_with(text::lowercased(entry.language))) {
            vocabulary.push_back(entry.term);
        }
    }
    auto const includeFieldWords
        = decision.provider == ASRRoutingDecision::Provider::appleSpeech && *contextAwarenessEnabled;
    auto hints = contextualSpeechHints(vocabulary, *focusedTextContext, includeFieldWords, locale);
    if (auto developerTerms = developerSpeechHints(); !developerTerms.empty()) {
        hints.insert(hints.end(), developerTerms.begin(), developerTerms.end());
        hints = uniqueRecognitionHints(hints);
    }
    return hints;
}

std::shared_ptr<DictationProviderRelay> LumoraModel::makeDictationRelay()
{
    return std::make_shared<DictationProviderRelay>();
}

void LumoraModel::beginDictationAudioCapture()
{
    mainExecutor().assertCurrent();
    if (!dictationAudioStore || !retainsDictationAudio()) {
        return;
    }
    enforceDictationAudioRetention(mainExecutor().clock().now());
    dictationAudioStore->beginRecording();
}

void LumoraModel::enforceDictationAudioRetention(Date now)
{
    mainExecutor().assertCurrent();
    if (!dictationAudioStore) {
        return;
    }
    if (!retainsDictationAudio()) {
        stopDictationAudioPlayback();
        dictationAudioStore->deleteAllAudio();
        return;
    }
    dictationAudioStore->applyRetention(*dictationAudioRetention, now);
}

void LumoraModel::startAudioCapture(
    SpeechRecognitionProvider& recognizer, std::vector<std::string> const& preferredInputDeviceUIDs)
{
    mainExecutor().assertCurrent();
    beginDictationAudioCapture();
    dictationRelay->attach(&recognizer, takeoverBuffer);
    try {
        dictationAudioSession.start(preferredInputDeviceUIDs, recognizer.requiredAudioFormats(),
            dictationAudioConsumer(dictationRelay, dictationAudioStore));
    } catch (...) {
        if (dictationAudioStore) {
            dictationAudioStore->finishRecording(std::nullopt);
        }
        std::rethrow_exception(recognizer.audioUnavailableError());
    }
}

} // namespace lumora
