// Retained dictation audio and the history entries' raw-text and AI actions. Main actor only.
#include "app/LumoraModel.hpp"

#include <algorithm>
#include <chrono>
#include <exception>

#include "account/AccountState.hpp"
#include "account/PolishClient.hpp"
#include "app/LocalizedCatalog.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "audio/DictationAudioStore.hpp"
#include "platform/audio/AudioPlayer.hpp"
#include "platform/audio/NowPlaying.hpp"
#include "platform/files/Files.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SleepFor.hpp"

namespace lumora {
namespace {

constexpr char const* dictationAudioMissingMessage = "L’audio de cette dictée n’est plus disponible.";
constexpr auto playbackEndMargin = std::chrono::milliseconds(200);

// The end of one playback: the mark goes only if it is still this entry's and nothing plays any more.
Task<void> endDictationAudioPlayback(LumoraModel& model, UUID id, std::chrono::nanoseconds after)
{
    try {
        co_await sleepFor(model.mainExecutor(), after);
    } catch (CancelledError const&) {
        co_return; // the model is going
    }
    if (*model.playingDictationAudioID != id
        || (model.dictationAudioPlayer && model.dictationAudioPlayer->isPlaying())) {
        co_return;
    }
    model.playingDictationAudioID = std::nullopt;
    model.dictationAudioPlayer.reset();
}

std::vector<Transcript>::iterator findHistoryEntryByID(std::vector<Transcript>& entries, UUID const& id)
{
    return std::find_if(entries.begin(), entries.end(), [&](Transcript const& entry) { return entry.id == id; });
}

} // namespace

bool LumoraModel::retainsDictationAudio() const
{
    return *dictationAudioRetention != DictationAudioRetention::never && !account().teamPolicy->disableLocalHistory
        && !account().teamPolicy->zeroDataRetention;
}

void LumoraModel::dictationAudioRetentionDidChange()
{
    mainExecutor().assertCurrent();
    enforceDictationAudioRetention(mainExecutor().clock().now());
    saveLibrary();
    if (retainsDictationAudio()) {
        operationMessage = "L’audio des prochaines dictées sera conservé : "
            + text::lowercased(title(*dictationAudioRetention)) + ".";
    } else {
        operationMessage
            = std::string("L’audio de dictée n’est plus conservé, et les enregistrements existants ont été supprimés.");
    }
}

bool LumoraModel::hasDictationAudio(UUID id) const
{
    return dictationAudioStore && dictationAudioStore->recordingURL(id).has_value();
}

void LumoraModel::toggleDictationAudioPlayback(UUID id)
{
    mainExecutor().assertCurrent();
    if (*playingDictationAudioID == id) {
        stopDictationAudioPlayback();
        return;
    }
    auto const file = dictationAudioStore ? dictationAudioStore->recordingURL(id) : std::nullopt;
    if (!file) {
        operationMessage = std::string(dictationAudioMissingMessage);
        return;
    }
    if (dictationAudioPlayer) {
        dictationAudioPlayer->stop();
    }
    std::shared_ptr<audio::AudioPlayer> player;
    try {
        auto const contents = files::readFile(*file);
        player = audio::AudioPlayer::create(contents, mainExecutor().clock(), dictationAudioOutput);
    } catch (...) {
        operationMessage = describeException(std::current_exception(), "Erreur inconnue.");
        return;
    }
    dictationAudioPlayer = player;
    player->play();
    playingDictationAudioID = id;
    if (dictationNowPlaying) {
        dictationNowPlaying->show(file->filename().string(), player);
    }
    auto const duration = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(player->durationSeconds()));
    std::erase_if(dictationAudioPlaybackEnds_, [](TaskHandle const& handle) { return handle.isDone(); });
    dictationAudioPlaybackEnds_.push_back(
        spawn(mainExecutor(), endDictationAudioPlayback(*this, id, duration + playbackEndMargin)));
}

void LumoraModel::stopDictationAudioPlayback()
{
    mainExecutor().assertCurrent();
    if (dictationAudioPlayer) {
        dictationAudioPlayer->stop();
    }
    dictationAudioPlayer.reset();
    playingDictationAudioID = std::nullopt;
}

Task<void> LumoraModel::exportDictationAudio(UUID id)
{
    mainExecutor().assertCurrent();
    auto const file = dictationAudioStore ? dictationAudioStore->recordingURL(id) : std::nullopt;
    if (!file) {
        operationMessage = std::string(dictationAudioMissingMessage);
        co_return;
    }
    if (!filePanels()) {
        co_return; // no way to choose a file: as if the panel were cancelled
    }
    appkit::SavePanelRequest request;
    request.allowedContentTypes = { appkit::ContentType::wav };
    request.nameFieldValue = "dictee-" + id.uuidString().substr(0, 8) + ".wav";
    auto const destination = co_await filePanels()->runSavePanel(std::move(request));
    if (!destination) {
        co_return;
    }
    try {
        // Written beside the destination and renamed over it, so a failed copy leaves an existing file as it was.
        files::atomicWrite(*destination, files::readFile(*file), files::FileProtection::none);
    } catch (...) {
        operationMessage = describeException(std::current_exception(), "Erreur inconnue.");
        co_return;
    }
    operationMessage = std::string("Audio de la dictée exporté.");
}

void LumoraModel::toggleRawTextReveal(UUID id)
{
    mainExecutor().assertCurrent();
    auto revealed = *rawTextRevealedTranscriptIDs;
    if (!revealed.erase(id)) {
        revealed.insert(id);
    }
    rawTextRevealedTranscriptIDs = std::move(revealed);
}

void LumoraModel::restoreRawText(UUID id)
{
    mainExecutor().assertCurrent();
    auto entries = *history;
    auto const entry = findHistoryEntryByID(entries, id);
    if (entry == entries.end() || !entry->rawText || !entry->hasEditedRawText()) {
        return;
    }
    entry->text = *entry->rawText;
    history = std::move(entries);
    auto revealed = *rawTextRevealedTranscriptIDs;
    revealed.erase(id);
    rawTextRevealedTranscriptIDs = std::move(revealed);
    saveLibrary();
    operationMessage = std::string("Modifications IA annulées : le texte reconnu est restauré.");
}

void LumoraModel::reapplyAI(UUID id)
{
    mainExecutor().assertCurrent();
    auto const& entries = *history;
    auto const entry
        = std::find_if(entries.begin(), entries.end(), [&](Transcript const& item) { return item.id == id; });
    if (entry == entries.end()) {
        return;
    }
    auto rawText = text::trimmingWhitespaceAndNewlines(entry->rawText.value_or(""));
    if (rawText.empty()) {
        operationMessage = std::string("Cette dictée n’a pas conservé son texte brut.");
        return;
    }
    auto const readiness = aiProcessingReadiness();
    if (!readiness.signedIn) {
        operationMessage = std::string("Connectez-vous pour utiliser les transformations IA.");
        return;
    }
    if (!readiness.backendUsable) {
        operationMessage = std::string("Configurez l’URL du backend dans Réglages.");
        return;
    }
    PolishRequest request;
    request.text = std::move(rawText);
    request.style = writingStyleForApplication(entry->targetApplication);
    request.action = PolishAction::polish;
    for (auto const& sample : *writingSamples) {
        request.writingSamples.push_back(sample.text);
    }
    isTransforming = true;
    operationMessage = std::nullopt;
    startTransformTask(runReapplyAI(id, std::move(request)));
}

Task<void> LumoraModel::runReapplyAI(UUID id, PolishRequest request)
{
    mainExecutor().assertCurrent();
    std::optional<std::string> answer;
    try {
        answer = co_await requestPolish(std::move(request));
    } catch (CancelledError const&) {
        throw;
    } catch (...) {
        operationMessage = describePolishError(std::current_exception());
    }
    if (answer) {
        auto improved = text::trimmingWhitespaceAndNewlines(*answer);
        auto entries = *history;
        auto const entry = findHistoryEntryByID(entries, id);
        if (!improved.empty() && entry != entries.end()) {
            entry->text = std::move(improved);
            history = std::move(entries);
            auto revealed = *rawTextRevealedTranscriptIDs;
            revealed.erase(id);
            rawTextRevealedTranscriptIDs = std::move(revealed);
            saveLibrary();
            operationMessage = LocalizedCatalog::text(
                "dictation.notice.aiReapplied", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
        }
    }
    isTransforming = false;
}

} // namespace lumora
