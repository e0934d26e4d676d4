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
#include "dictation/DictationState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/audio/AudioPlayer.hpp"
#include "platform/audio/NowPlaying.hpp"
#include "platform/files/Files.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "runtime/SleepFor.hpp"

namespace lumora {
namespace {

// Plays and exports the recordings kept for history entries, and replaces an entry's text with its
// raw or newly polished version. One recording plays at a time: playingDictationAudioID names its
// entry, dictationAudioPlayer holds the player, and a sleeping task clears both after the end.
// History and the set of revealed rows are changed on a copy that is then assigned back whole, and
// a changed history is saved. reapplyAI checks the conditions and builds the request, while
// runReapplyAI awaits the answer and stores it. Results and problems are shown through
// operationMessage.
std::string dictationAudioMissingMessage() { return localizedText("dictation.audio.missing", uiLanguageCode()); }
// The end task looks only once, and a player still running at that moment would keep its mark. The
// margin lets playback finish first: a recording of 3 s is checked after 3.2 s.
constexpr auto playbackEndMargin = std::chrono::milliseconds(200);

// The end of one playback: the mark goes only if it is still this entry's and nothing plays any more.
Task<void> endDictationAudioPlayback(LumoraModel& model, UUID id, std::chrono::nanoseconds after)
{
    try {
        co_await sleepFor(model.mainExecutor(), after);
    } catch (CancelledError const&) {
        co_return; // the model is going
    }
    // If entry B was started while the task of A slept, the identifiers differ and B keeps its
    // mark. If A itself was restarted, the identifier matches but the player is still running, and
    // the newer task does the clearing.
    if (*model.library().playingDictationAudioID != id
        || (model.library().dictationAudioPlayer && model.library().dictationAudioPlayer->isPlaying())) {
        co_return;
    }
    model.library().playingDictationAudioID = std::nullopt;
    model.library().dictationAudioPlayer.reset();
}

// The iterator points into the list passed in, so callers edit their own copy and then assign it
// to history. It equals end() when the entry no longer exists.
std::vector<Transcript>::iterator findHistoryEntryByID(std::vector<Transcript>& entries, UUID const& id)
{
    return std::find_if(entries.begin(), entries.end(), [&](Transcript const& entry) { return entry.id == id; });
}

} // namespace

// The person's choice counts only as far as the team policy allows: with either policy flag set
// the answer is no, whatever retention was chosen.
bool LibraryState::retainsDictationAudio() const
{
    return *dictationAudioRetention != DictationAudioRetention::never
        && !model_.account().teamPolicy->disableLocalHistory && !model_.account().teamPolicy->zeroDataRetention;
}

void LibraryState::dictationAudioRetentionDidChange()
{
    model_.mainExecutor().assertCurrent();
    model_.dictation().enforceDictationAudioRetention(model_.mainExecutor().clock().now());
    saveLibrary();
    // The message follows what is in force, not what was picked: with a team policy against it,
    // choosing a longer retention still reports that it is off.
    if (retainsDictationAudio()) {
        model_.operationMessage = localizedText(
            "dictation.audio.retentionOn", uiLanguageCode(), { text::lowercased(title(*dictationAudioRetention)) });
    } else {
        model_.operationMessage = localizedText("dictation.audio.retentionOff", uiLanguageCode());
    }
}

bool LibraryState::hasDictationAudio(UUID id) const
{
    return dictationAudioStore && dictationAudioStore->recordingURL(id).has_value();
}

void LibraryState::toggleDictationAudioPlayback(UUID id)
{
    model_.mainExecutor().assertCurrent();
    if (*playingDictationAudioID == id) {
        stopDictationAudioPlayback();
        return;
    }
    auto const file = dictationAudioStore ? dictationAudioStore->recordingURL(id) : std::nullopt;
    if (!file) {
        model_.operationMessage = dictationAudioMissingMessage();
        return;
    }
    // The previous recording is silenced before the new one is loaded, so the two are never heard
    // together.
    if (dictationAudioPlayer) {
        dictationAudioPlayer->stop();
    }
    std::shared_ptr<audio::AudioPlayer> player;
    try {
        auto const contents = files::readFile(*file);
        player = audio::AudioPlayer::create(contents, model_.mainExecutor().clock(), dictationAudioOutput);
    } catch (...) {
        model_.operationMessage = describeException(std::current_exception(), "Erreur inconnue.");
        return;
    }
    if (!player->play()) {
        // Nothing plays: the row keeps its play button and says why where it was pressed.
        dictationAudioPlayer.reset();
        // The mark of the entry that played before goes as well, since its player was stopped
        // above.
        playingDictationAudioID = std::nullopt;
        model_.operationMessage = LocalizedCatalog::text(
            "history.row.playbackUnavailable", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
        return;
    }
    // Player and mark are stored only after play() succeeded, so a marked row is one whose
    // playback really began.
    dictationAudioPlayer = player;
    playingDictationAudioID = id;
    if (dictationNowPlaying) {
        dictationNowPlaying->show(file->filename().string(), player);
    }
    // The player gives seconds as a floating-point number, while the sleep takes whole
    // nanoseconds: 2.5 becomes 2,500,000,000.
    auto const duration = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(player->durationSeconds()));
    // Handles of finished tasks are swept out at each new playback, so the list does not grow with
    // every recording played. Tasks still sleeping keep their handles.
    std::erase_if(dictationAudioPlaybackEnds_, [](TaskHandle const& handle) { return handle.isDone(); });
    dictationAudioPlaybackEnds_.push_back(
        spawn(model_.mainExecutor(), endDictationAudioPlayback(model_, id, duration + playbackEndMargin)));
}

// The sleeping end task is left alone: when it wakes, the mark no longer names its entry and it
// returns without effect.
void LibraryState::stopDictationAudioPlayback()
{
    model_.mainExecutor().assertCurrent();
    if (dictationAudioPlayer) {
        dictationAudioPlayer->stop();
    }
    dictationAudioPlayer.reset();
    playingDictationAudioID = std::nullopt;
}

Task<void> LibraryState::exportDictationAudio(UUID id)
{
    model_.mainExecutor().assertCurrent();
    auto const file = dictationAudioStore ? dictationAudioStore->recordingURL(id) : std::nullopt;
    if (!file) {
        model_.operationMessage = dictationAudioMissingMessage();
        co_return;
    }
    if (!model_.filePanels()) {
        co_return; // no way to choose a file: as if the panel were cancelled
    }
    appkit::SavePanelRequest request;
    request.allowedContentTypes = { appkit::ContentType::wav };
    // Eight characters of the identifier keep the suggested names of different entries apart, as
    // in "dictee-1A2B3C4D.wav".
    request.nameFieldValue = "dictee-" + id.uuidString().substr(0, 8) + ".wav";
    auto const destination = co_await model_.filePanels()->runSavePanel(std::move(request));
    // Closing the panel without a choice is no error, so no message is shown.
    if (!destination) {
        co_return;
    }
    try {
        // Written beside the destination and renamed over it, so a failed copy leaves an existing file as it was.
        files::atomicWrite(*destination, files::readFile(*file), files::FileProtection::none);
    } catch (...) {
        model_.operationMessage = describeException(std::current_exception(), "Erreur inconnue.");
        co_return;
    }
    model_.operationMessage = localizedText("dictation.audio.exported", uiLanguageCode());
}

void LibraryState::toggleRawTextReveal(UUID id)
{
    model_.mainExecutor().assertCurrent();
    auto revealed = *rawTextRevealedTranscriptIDs;
    // erase returns how many elements it removed. Zero means the raw text was hidden, so the entry
    // is inserted; otherwise the removal itself has hidden it.
    if (!revealed.erase(id)) {
        revealed.insert(id);
    }
    rawTextRevealedTranscriptIDs = std::move(revealed);
}

void LibraryState::restoreRawText(UUID id)
{
    model_.mainExecutor().assertCurrent();
    auto entries = *history;
    auto const entry = findHistoryEntryByID(entries, id);
    // Without a raw text, or when it does not count as edited, there is nothing to restore, so
    // nothing is saved and no message appears.
    if (entry == entries.end() || !entry->rawText || !entry->hasEditedRawText()) {
        return;
    }
    // The raw text is copied, not moved, so the entry keeps it and reapplyAI can still start from
    // it later.
    entry->text = *entry->rawText;
    history = std::move(entries);
    auto revealed = *rawTextRevealedTranscriptIDs;
    // The main text now is the raw text, so showing it a second time below would add nothing.
    revealed.erase(id);
    rawTextRevealedTranscriptIDs = std::move(revealed);
    saveLibrary();
    model_.operationMessage = localizedText("dictation.ai.reverted", uiLanguageCode());
}

void LibraryState::reapplyAI(UUID id)
{
    model_.mainExecutor().assertCurrent();
    auto const& entries = *history;
    auto const entry
        = std::find_if(entries.begin(), entries.end(), [&](Transcript const& item) { return item.id == id; });
    if (entry == entries.end()) {
        return;
    }
    // Polishing starts from the raw text, not from the current one, so repeated runs do not polish
    // an already polished result. A missing raw text and a blank one are treated alike.
    auto rawText = text::trimmingWhitespaceAndNewlines(entry->rawText.value_or(""));
    if (rawText.empty()) {
        model_.operationMessage = localizedText("dictation.ai.noRawText", uiLanguageCode());
        return;
    }
    // Sign-in is tested before the backend, so a person for whom both are missing is told to sign
    // in first.
    auto const readiness = model_.insertion().aiProcessingReadiness();
    if (!readiness.signedIn) {
        model_.operationMessage = localizedText("transforms.prerequisite.signIn", uiLanguageCode());
        return;
    }
    if (!readiness.backendUsable) {
        model_.operationMessage = localizedText("transforms.prerequisite.backend", uiLanguageCode());
        return;
    }
    PolishRequest request;
    request.text = std::move(rawText);
    // The style is that of the application the entry was dictated for, not of the one in front
    // now.
    request.style = writingStyleForApplication(entry->targetApplication);
    request.action = PolishAction::polish;
    for (auto const& sample : *writingSamples) {
        request.writingSamples.push_back(sample.text);
    }
    // Set before the task starts, so that the work already counts as running. Starting a dictation
    // for a destination reads this flag too, and does not settle a pending finalisation while it
    // is set.
    model_.insertion().isTransforming = true;
    model_.operationMessage = std::nullopt;
    model_.insertion().startTransformTask(runReapplyAI(id, std::move(request)));
}

Task<void> LibraryState::runReapplyAI(UUID id, PolishRequest request)
{
    model_.mainExecutor().assertCurrent();
    std::optional<std::string> answer;
    try {
        answer = co_await model_.insertion().requestPolish(std::move(request));
    } catch (CancelledError const&) {
        throw;
    } catch (...) {
        model_.operationMessage = describePolishError(std::current_exception());
    }
    if (answer) {
        auto improved = text::trimmingWhitespaceAndNewlines(*answer);
        // History is read again after the wait, because the entry may have been changed or deleted
        // while the request ran. For the same reason the task carries the identifier and not an
        // iterator.
        auto entries = *history;
        auto const entry = findHistoryEntryByID(entries, id);
        // A blank answer must not wipe the existing text, and an entry deleted meanwhile is not
        // brought back; in both cases nothing is saved.
        if (!improved.empty() && entry != entries.end()) {
            entry->text = std::move(improved);
            history = std::move(entries);
            auto revealed = *rawTextRevealedTranscriptIDs;
            revealed.erase(id);
            rawTextRevealedTranscriptIDs = std::move(revealed);
            saveLibrary();
            model_.operationMessage = LocalizedCatalog::text(
                "dictation.notice.aiReapplied", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
        }
    }
    // Reached after an answer and after a reported error alike, so a failed request does not leave
    // the application looking busy.
    model_.insertion().isTransforming = false;
}

} // namespace lumora
