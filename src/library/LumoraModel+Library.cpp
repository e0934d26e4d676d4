// The library topic of the model: loading and saving the document, the history, the dictionary,
// snippets, the developer packs and the dictionary and snippet files. Main actor only.
#include "app/LumoraModel.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <exception>
#include <utility>

#include "app/LocalizedCatalog.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "audio/DictationAudioStore.hpp"
#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryDocumentWriter.hpp"
#include "library/LibraryImportError.hpp"
#include "library/LibraryState.hpp"
#include "library/LibraryText.hpp"
#include "library/LocalLibraryStore.hpp"
#include "library/detail/ApplyLibraryPayload.hpp"
#include "platform/defaults/DefaultsError.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/files/Files.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

using library::equalsIgnoringCase;
using library::trimmed;

// History is kept newest first, so resizing to this count drops the oldest entries.
constexpr std::size_t historyCap = 2000;
constexpr std::uint64_t bytesPerSecond16k = 32000; // mono 16-bit at 16 kHz
constexpr std::size_t learningJournalCap = 200;
// Confirming and declining a repeated correction both pass this same minimum, so both act on the
// same candidate.
constexpr std::int64_t minimumOccurrencesToPropose = 2;
// Compared with library::characterCount and not with the string's byte size, so accented or
// non-Latin terms are not cut short by their encoding.
constexpr std::size_t dictionaryTextLimit = 200;
constexpr std::chrono::seconds twentyFourHours { 86'400 };

// The three legacy values are read once, by migrateLegacyLibrary, and each key is removed only
// after its value is in a written document.
constexpr char const* legacyDictionaryKey = "lumora.dictionary";
constexpr char const* legacySnippetsKey = "lumora.snippets";
constexpr char const* legacyHistoryKey = "lumora.history";
// One flag for each pack: the snippet flag alone decides whether seeding brings the snippets
// along, so seeding does not return snippets the user has since deleted.
constexpr char const* vocabularySeededKey = "orvalin.tech-vocabulary-seeded-v1";
constexpr char const* snippetsSeededKey = "orvalin.developer-snippets-seeded-v1";

using Placeholders = std::vector<std::pair<std::string_view, std::string>>;

// A catalog text in the interface language, its "{name}" placeholders filled.
std::string libraryText(std::string_view key, Placeholders const& placeholders = {})
{
    auto text = LocalizedCatalog::text(key, uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
    for (auto const& [name, value] : placeholders) {
        text = library::replacingPlaceholder(std::move(text), name, value);
    }
    return text;
}

// "Swift" and "swift" count as the same term. The stored word keeps its own casing, and callers
// use this only to decide whether to add another.
bool containsIgnoringCase(std::vector<std::string> const& words, std::string_view term)
{
    return std::any_of(words.begin(), words.end(), [&](auto const& word) { return equalsIgnoringCase(word, term); });
}

// The map is ordered by the exact text of its keys, so find() would miss a spoken form that
// differs only in case. Every key has to be compared.
bool hasAliasKeyIgnoringCase(std::map<std::string, std::string> const& aliases, std::string_view spoken)
{
    return std::any_of(
        aliases.begin(), aliases.end(), [&](auto const& alias) { return equalsIgnoringCase(alias.first, spoken); });
}

// Expects text that is already trimmed, since a string of spaces is not empty. A term of 200
// characters passes, while one of 201 or an empty one fails.
bool withinDictionaryLimit(std::string const& text)
{
    return !text.empty() && library::characterCount(text) <= dictionaryTextLimit;
}

// Only the identifiers' letters matter; a damaged copy need not even be UTF-8.
std::string asciiUppercased(std::string text)
{
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char can hold for any byte above 127.
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The retained recordings whose identifier appears in one of `copies`. Read as text, so that a copy set aside
// because it could not be decoded still protects the audio of its entries.
std::set<UUID> recordingsNamedIn(std::vector<std::filesystem::path> const& copies, DictationAudioStore const& audio)
{
    std::set<UUID> named;
    auto const recordings = audio.storedRecordingURLs();
    // With no copies there is nothing to protect, and with no recordings nothing to delete, so no
    // file is read in either case.
    if (copies.empty() || recordings.empty()) {
        return named;
    }
    std::vector<std::string> texts;
    for (auto const& copy : copies) {
        try {
            auto const bytes = files::readFile(copy);
            texts.push_back(asciiUppercased(std::string(bytes.begin(), bytes.end())));
        } catch (std::exception const&) {
            // An unreadable copy names nothing we can see.
        }
    }
    for (auto const& recording : recordings) {
        // A recording is identified by its file name without the extension. A name that does not
        // parse as an identifier is passed over and adds nothing to the result.
        auto const id = UUID::parse(recording.stem().string());
        if (!id) {
            continue;
        }
        auto const needle = id->uuidString(); // already upper case, as the texts were made
        if (std::any_of(texts.begin(), texts.end(),
                [&](std::string const& t) { return t.find(needle) != std::string::npos; })) {
            named.insert(*id);
        }
    }
    return named;
}

// Writes the document; true only when the bytes reached the disk. Retained audio that no history
// entry names is deleted only after such a write, and only when the history can be trusted.
bool mayWriteLibrary(LibraryState const& library)
{
    // All three must hold. Before a load was attempted, memory holds only initial values, and
    // saving them would overwrite the user's document. The lock protects a document that could not
    // be loaded, and without a store there is nowhere to write.
    return !library.libraryWriteLocked && library.libraryLoadAttempted && library.libraryStore;
}

// Called only after a successful write, from writeLibrary and libraryWritten. An untrusted history
// may lack entries whose audio still exists, so in that case nothing is deleted.
void removeOrphanedDictationAudio(LibraryState& library)
{
    if (!library.dictationAudioStore || !library.libraryHistoryTrusted) {
        return;
    }
    // A history entry and its recording share one identifier, so the entry ids are the list of
    // audio to keep. Identifiers found in set-aside copies are added, because those entries are
    // missing from the history in memory.
    std::set<UUID> keeping;
    for (auto const& entry : *library.history) {
        keeping.insert(entry.id);
    }
    keeping.insert(library.audioNamedBySetAsideCopies.begin(), library.audioNamedBySetAsideCopies.end());
    library.dictationAudioStore->removeOrphans(keeping);
}

// Writes at once on the calling thread. False can mean that writing is not allowed, which is
// silent, or that the save failed, which leaves its text in authorizationMessage.
bool writeLibrary(LumoraModel& model)
{
    if (!mayWriteLibrary(model.library())) {
        return false;
    }
    try {
        model.library().libraryStore->save(model.library().makeLibraryPayload());
    } catch (std::exception const& error) {
        model.authorizationMessage = std::string(error.what());
        return false;
    }
    removeOrphanedDictationAudio(model.library());
    return true;
}

} // namespace

// Replaces the state in memory with the payload, both for loading and for importing a backup. An
// optional the document lacks usually gets a default here, so older documents still load. Nothing
// is saved. makeLibraryPayload is the inverse, so a new field needs a line in both or it is lost
// on the next save or load.
void applyLibraryPayload(LumoraModel& model, LibraryPayload const& p)
{
    model.library().history = p.history;
    model.library().dictionaryWords = p.dictionaryWords;
    // The document stores the stars as a list and memory holds them as a set, so a word listed
    // twice becomes one.
    auto const starred = p.starredDictionaryWords.value_or(std::vector<std::string> {});
    model.library().starredDictionaryWords = std::set<std::string>(starred.begin(), starred.end());
    model.library().snippets = p.snippets;
    model.library().activeStyle = p.activeStyle.value_or(WritingStyle::clear);
    model.library().applicationStyleProfiles
        = p.applicationStyleProfiles.value_or(std::vector<ApplicationStyleProfile> {});
    model.library().setLanguageMode(p.languageMode.value_or(LanguageMode::automatic));
    model.library().developerMode = p.developerMode.value_or(true);
    model.library().dictionaryAliases = p.dictionaryAliases.value_or(std::map<std::string, std::string> {});
    model.library().applyInsertionPreferences(p);
    model.insertion().translationTargetLanguage = translationTarget(p.translationTargetLanguage);
    model.insertion().restoreClipboard = p.restoreClipboard.value_or(true);
    model.shortcutMode = p.shortcutMode.value_or(ShortcutMode::toggle);
    model.library().scratchpad = p.scratchpad.value_or(std::string {});
    auto notes = p.scratchpadNotes.value_or(std::vector<ScratchpadNote> {});
    // After this loop each note has a syncExtras value, if only a default one, even when the
    // document did not carry the field.
    for (auto& note : notes) {
        if (!note.syncExtras) {
            note.syncExtras.emplace();
        }
    }
    model.library().scratchpadNotes = std::move(notes);
    model.library().selectedScratchpadNoteID = p.selectedScratchpadNoteID;
    // Runs after the text, the notes and the selection have all been assigned, so that it works on
    // the payload's values and not on a mix with the previous ones.
    model.library().reconcileScratchpadNotes();
    model.insertion().insertionDiagnostics = InsertionDiagnostic::excludingOwnApplication(
        p.insertionDiagnostics.value_or(std::vector<InsertionDiagnostic> {}));
    model.library().customTransforms = p.customTransforms.value_or(std::vector<CustomTransform> {});
    model.library().writingSamples = p.writingSamples.value_or(std::vector<WritingSample> {});
    model.library().contextAwarenessEnabled = p.contextAwarenessEnabled.value_or(true);
    model.insertion().pressEnterEnabled = p.pressEnterEnabled.value_or(false);
    model.insertion().autoFormat = p.autoFormat.value_or(true);
    // There is no default here: a payload without this preference leaves the current provider as
    // it is.
    if (p.asrProviderPreference) {
        model.engines().asrProviderPreference = *p.asrProviderPreference;
    }
    model.engines().voiceProfile = p.voiceProfile.value_or(VoiceProfile::speech);
    model.engines().localWhisperModelVariant = p.localWhisperModelVariant.value_or(LocalWhisperModelVariant::balanced);
    model.engines().cloudTranscriptionConsent = p.cloudTranscriptionConsent.value_or(true);
    model.localRetentionMode = p.localRetentionMode.value_or(LocalRetentionMode::forever);
    model.library().dictationAudioRetention = p.dictationAudioRetention.value_or(DictationAudioRetention::never);
    model.productMetricsEnabled = p.productMetricsEnabled.value_or(false);
    model.aggregatedTelemetryEnabled = p.aggregatedTelemetryEnabled.value_or(false);
    model.personalSyncEnabled = p.personalSyncEnabled.value_or(false);
    model.dictation().developerContextEnabled = p.developerContextEnabled.value_or(false);
    model.dictation().developerCloudContextConsent = p.developerCloudContextConsent.value_or(false);
    model.insertion().commandPreviewLifetimeMinutes = commandPreviewLifetime(p.commandPreviewLifetimeMinutes);
    model.library().autoLearnDictionary = p.autoLearnDictionary.value_or(false);
    // The fallback is the style held in the user defaults, not a fixed value, so a document
    // without the field does not reset the user's choice.
    model.dictationOverlayStyle = p.dictationOverlayStyle.value_or(loadDictationOverlayStyle(model.defaults()));
    model.library().categoryStyleProfiles = p.categoryStyleProfiles.value_or(std::vector<CategoryStyleProfile> {});
    model.library().autoToneEnabled = p.autoToneEnabled.value_or(true);
    model.dictation().commandTriggerWords = p.commandTriggerWords.value_or(std::vector<std::string> {});
    model.library().dictationModeRules = p.dictationModeRules.value_or(std::vector<DictationModeRule> {});
    model.dictation().dictionaryCorrectionObservations
        = p.dictionaryCorrectionObservations.value_or(std::vector<DictionaryCorrectionObservation> {});
    model.dictation().dictionaryLearningHistory
        = p.dictionaryLearningHistory.value_or(std::vector<DictionaryLearningEntry> {});
}

namespace {

// Absent means that no value was stored, migrated that the value is now in memory, and unreadable
// that a value exists but could not be decoded. Only a migrated part may have its legacy key
// removed.
enum class LegacyPart { absent, migrated, unreadable };

// Decodes a JSON list stored as raw data. The target is assigned only after the whole list has
// decoded, so an absent or unreadable value leaves it unchanged.
template <class T>
LegacyPart migrateLegacyList(UserDefaults const& defaults, char const* key, ui::Published<std::vector<T>>& target)
{
    auto const stored = defaults.lookup(key);
    if (!stored) {
        return LegacyPart::absent; // nothing stored is no failure
    }
    auto const* data = stored->asData();
    if (data == nullptr) {
        return LegacyPart::unreadable; // a value of another type is no list we can read, but it is the user's
    }
    try {
        target = json::decodeValue<std::vector<T>>(
            json::parseJson(std::string_view(reinterpret_cast<char const*>(data->data()), data->size())));
        return LegacyPart::migrated;
    } catch (std::exception const&) {
        return LegacyPart::unreadable;
    }
}

// Removes the legacy keys whose values are now in the written document, and only those.
void removeMigratedLegacyKeys(LumoraModel& model, std::vector<std::pair<char const*, LegacyPart>> const& parts)
{
    // Each key is removed in its own try block, so a failure on one does not keep the others from
    // being removed.
    for (auto const& [key, part] : parts) {
        if (part != LegacyPart::migrated) {
            continue;
        }
        try {
            model.defaults().remove(key);
        } catch (DefaultsError const& error) {
            // Kept where it was: the next launch finds the document and does not migrate again.
            model.reportSettingsNotSaved(error);
        }
    }
}

// Runs when there is no store or no document yet. It reads the three legacy values into memory,
// writes the new document, and only then removes the old keys. The dictionary was stored as a
// string array, the snippets and the history as JSON data.
void migrateLegacyLibrary(LumoraModel& model)
{
    auto& defaults = model.defaults();
    auto const words = defaults.stringArrayForKey(legacyDictionaryKey);
    model.library().dictionaryWords = words.value_or(std::vector<std::string> {});
    // Without a string array, a key that is still present means a value of another type. It counts
    // as unreadable, so it is left where it is.
    auto const dictionary = words                 ? LegacyPart::migrated
        : defaults.isPresent(legacyDictionaryKey) ? LegacyPart::unreadable
                                                  : LegacyPart::absent;
    std::vector<std::string> failed;
    auto const snippets = migrateLegacyList(defaults, legacySnippetsKey, model.library().snippets);
    if (snippets == LegacyPart::unreadable) {
        failed.push_back("extraits");
    }
    auto const history = migrateLegacyList(defaults, legacyHistoryKey, model.library().history);
    if (history == LegacyPart::unreadable) {
        failed.push_back("historique");
    }
    // A legacy history that could not be read still names retained audio: keep that audio.
    model.library().libraryHistoryTrusted = history != LegacyPart::unreadable;
    // Written directly rather than through saveLibrary, because the result decides whether the old
    // keys may go. loadLibrary has already set libraryLoadAttempted, without which this write
    // would be refused. With no store the answer is false and the legacy values stay.
    bool const written = writeLibrary(model);
    if (!failed.empty()) {
        // With both lists unreadable the text becomes "extraits, historique"; with one, just its
        // name.
        std::string parts = failed.front();
        for (std::size_t i = 1; i < failed.size(); ++i) {
            parts += ", " + failed[i];
        }
        model.authorizationMessage = localizedText("library.legacy.unreadable", uiLanguageCode(), { parts });
        // One unreadable part keeps all three legacy keys in place, including those that were read
        // without trouble.
        return;
    }
    // The legacy values are the only copy until the new document is on disk.
    if (written) {
        removeMigratedLegacyKeys(model,
            { { legacyDictionaryKey, dictionary }, { legacySnippetsKey, snippets }, { legacyHistoryKey, history } });
    }
}

} // namespace

// --- Document --------------------------------------------------------------------------------------

LibraryPayload LibraryState::makeLibraryPayload() const
{
    // Takes a complete snapshot of the values in memory, including those held by the insertion,
    // engine and dictation topics. Both saving and exporting a backup use it, and
    // applyLibraryPayload reads the same fields back.
    LibraryPayload p;
    p.history = *history;
    p.dictionaryWords = *dictionaryWords;
    // The set iterates in sorted order, so the list does not depend on the order in which words
    // were starred.
    p.starredDictionaryWords = std::vector<std::string>(starredDictionaryWords->begin(), starredDictionaryWords->end());
    p.snippets = *snippets;
    p.activeStyle = *activeStyle;
    p.applicationStyleProfiles = *applicationStyleProfiles;
    p.languageMode = *languageMode;
    p.developerMode = *developerMode;
    p.dictionaryAliases = *dictionaryAliases;
    p.autoInsert = *model_.insertion().autoInsert;
    p.liveInsertionEnabled = *model_.insertion().liveInsertionEnabled;
    p.liveInsertionUserDisabled = model_.insertion().liveInsertionUserDisabled;
    p.translationEnabled = *model_.insertion().translationEnabled;
    p.translationTargetLanguage = *model_.insertion().translationTargetLanguage;
    p.restoreClipboard = *model_.insertion().restoreClipboard;
    p.shortcutMode = *model_.shortcutMode;
    p.scratchpad = *scratchpad;
    p.scratchpadNotes = *scratchpadNotes;
    p.selectedScratchpadNoteID = *selectedScratchpadNoteID;
    p.insertionDiagnostics = *model_.insertion().insertionDiagnostics;
    p.customTransforms = *customTransforms;
    p.writingSamples = *writingSamples;
    p.contextAwarenessEnabled = *contextAwarenessEnabled;
    p.asrProviderPreference = *model_.engines().asrProviderPreference;
    p.voiceProfile = *model_.engines().voiceProfile;
    p.localWhisperModelVariant = *model_.engines().localWhisperModelVariant;
    p.cloudTranscriptionConsent = *model_.engines().cloudTranscriptionConsent;
    p.localRetentionMode = *model_.localRetentionMode;
    p.productMetricsEnabled = *model_.productMetricsEnabled;
    p.aggregatedTelemetryEnabled = *model_.aggregatedTelemetryEnabled;
    p.personalSyncEnabled = *model_.personalSyncEnabled;
    p.developerContextEnabled = *model_.dictation().developerContextEnabled;
    p.developerCloudContextConsent = *model_.dictation().developerCloudContextConsent;
    p.commandPreviewLifetimeMinutes = *model_.insertion().commandPreviewLifetimeMinutes;
    p.autoLearnDictionary = *autoLearnDictionary;
    p.dictationOverlayStyle = *model_.dictationOverlayStyle;
    p.categoryStyleProfiles = *categoryStyleProfiles;
    p.autoToneEnabled = *autoToneEnabled;
    p.commandTriggerWords = *model_.dictation().commandTriggerWords;
    p.dictationModeRules = *dictationModeRules;
    p.dictionaryCorrectionObservations = *model_.dictation().dictionaryCorrectionObservations;
    p.dictionaryLearningHistory = *model_.dictation().dictionaryLearningHistory;
    p.dictationAudioRetention = *dictationAudioRetention;
    p.pressEnterEnabled = *model_.insertion().pressEnterEnabled;
    p.autoFormat = *model_.insertion().autoFormat;
    return p;
}

// Every change to the library ends here. Until writeLibraryInBackground has created a writer, the
// document is written before this returns. After that, the call only schedules a write, and
// several calls in a row share it.
void LibraryState::saveLibrary()
{
    model_.mainExecutor().assertCurrent();
    if (!documentWriter_) {
        writeLibrary(model_);
        return;
    }
    // exchange returns the old flag, so only the first call posts a task. The payload is built
    // when that task runs and so contains the later changes too. confirmDictionaryLearning, for
    // example, saves twice but causes one background write.
    if (std::exchange(librarySaveScheduled_, true)) {
        return;
    }
    // The task holds only a weak reference. If the library is gone by the time it runs, lock()
    // gives nothing and the task does nothing.
    model_.mainExecutor().post([self = std::weak_ptr(saveSelf_)] {
        // A flush may have handed it over already.
        if (auto const alive = self.lock(); alive && (*alive)->librarySaveScheduled_) {
            (*alive)->handLibraryToWriter();
        }
    });
}

// Switches saveLibrary from immediate to background writing. A second call keeps the existing
// writer, and without a store nothing changes.
void LibraryState::writeLibraryInBackground()
{
    model_.mainExecutor().assertCurrent();
    if (!documentWriter_ && libraryStore) {
        documentWriter_ = std::make_unique<LibraryDocumentWriter>(libraryStore);
    }
}

// Blocks until the writer is done. A save that is only scheduled is handed over first, or the wait
// would miss the latest changes. Without a writer, saves were already made at once and there is
// nothing to wait for.
void LibraryState::flushLibrarySaves()
{
    model_.mainExecutor().assertCurrent();
    if (!documentWriter_) {
        return;
    }
    if (librarySaveScheduled_) {
        handLibraryToWriter();
    }
    // This waits for the write, not for its report: the outcome is posted to the main executor and
    // reaches libraryWritten from there.
    documentWriter_->waitUntilWritten();
}

void LibraryState::handLibraryToWriter()
{
    model_.mainExecutor().assertCurrent();
    // Cleared before the check below, even when writing turns out not to be allowed. A flag left
    // set would make saveLibrary return early from then on.
    librarySaveScheduled_ = false;
    if (!mayWriteLibrary(*this)) {
        return;
    }
    // Captured by reference in the callback below, so the executor must outlive a pending write.
    auto& executor = model_.mainExecutor();
    // The payload is built here, on the main executor, so the writer never reads live state. Its
    // callback does not touch the library either but posts back, since libraryWritten requires the
    // main executor.
    documentWriter_->write(
        makeLibraryPayload(), [&executor, self = std::weak_ptr(saveSelf_)](std::exception_ptr error) {
            executor.post([self, error = std::move(error)] {
                if (auto const alive = self.lock()) {
                    (*alive)->libraryWritten(error);
                }
            });
        });
}

// A null error means the document was written, and only then may orphaned audio be deleted. After
// a failure the document on disk may still name recordings that the history in memory no longer
// does.
void LibraryState::libraryWritten(std::exception_ptr const& error)
{
    model_.mainExecutor().assertCurrent();
    if (!error) {
        removeOrphanedDictationAudio(*this);
        return;
    }
    try {
        // An exception_ptr gives no access to its message, so it is thrown again here to be caught
        // by type.
        std::rethrow_exception(error);
    } catch (std::exception const& failure) {
        model_.authorizationMessage = std::string(failure.what());
    } catch (...) {
        // Something other than a std::exception carries no text to show, so the general
        // description stands in for it.
        model_.authorizationMessage = libraryUnavailableDescription();
    }
}

// Fills memory from the stored document, or from the legacy values if there is none. It also
// settles two things that later saves depend on: whether writing is allowed and whether the
// history may be used to delete audio.
void LibraryState::loadLibrary()
{
    model_.mainExecutor().assertCurrent();
    // Set before anything else, because migrateLegacyLibrary writes the document during this call
    // and mayWriteLibrary refuses until the flag is set.
    libraryLoadAttempted = true;
    if (!libraryStore) {
        migrateLegacyLibrary(model_);
        return;
    }
    auto result = libraryStore->load(model_.mainExecutor().clock().now());
    // Read after load(), which may itself have set the document aside, so that a copy made a
    // moment ago also protects its recordings.
    if (dictationAudioStore) {
        audioNamedBySetAsideCopies = recordingsNamedIn(libraryStore->setAsideCopies(), *dictationAudioStore);
    }
    switch (result.kind) {
    case LibraryLoadResult::Kind::noDocument:
        migrateLegacyLibrary(model_);
        return;
    case LibraryLoadResult::Kind::loaded:
        // A loaded result must carry its payload, since it is dereferenced without a check.
        applyLibraryPayload(model_, *result.payload);
        libraryHistoryTrusted = true;
        return;
    case LibraryLoadResult::Kind::damaged:
    case LibraryLoadResult::Kind::newerVersion:
        // Memory keeps the values it had, and libraryHistoryTrusted is not set here: that history
        // says nothing about which recordings are still wanted.
        model_.authorizationMessage = result.message;
        // The lock stops saves from replacing a document that could not be used; a successful
        // importBackup lifts it. Without the name of a set-aside file the locked document is the
        // only copy, so the import must first put it aside.
        if (result.writeLocked) {
            libraryWriteLocked = true;
            libraryDocumentUncopied = !result.setAsideFileName;
        }
        return;
    }
}

// These four values come out of a single insertionPreferences call instead of getting separate
// defaults, as most fields in applyLibraryPayload do.
void LibraryState::applyInsertionPreferences(LibraryPayload const& payload)
{
    auto const preferences = insertionPreferences(payload);
    model_.insertion().translationEnabled = preferences.translationEnabled;
    model_.insertion().liveInsertionUserDisabled = preferences.liveInsertionUserDisabled;
    model_.insertion().liveInsertionEnabled = preferences.liveInsertionEnabled;
    model_.insertion().autoInsert = preferences.autoInsert;
}

// --- History ---------------------------------------------------------------------------------------

bool LibraryState::editHistoryEntry(UUID id, std::function<void(Transcript&)> const& change)
{
    // Returns false only when no entry has this id; an entry that was found but left unchanged
    // still gives true. Nothing is saved, so the caller must do that. The change function must not
    // read the history, which is empty while it runs.
    model_.mainExecutor().assertCurrent();
    auto const& current = *history;
    auto const found = std::find_if(current.begin(), current.end(), [&](auto const& entry) { return entry.id == id; });
    if (found == current.end()) {
        return false;
    }
    // A copy of this one entry, to tell afterwards whether the change altered anything.
    auto const before = *found;
    // Kept as an index because the entries move to another vector below, and because
    // historyEntryBeingEdited_ needs the position.
    auto const at = static_cast<std::size_t>(found - current.begin());
    // The published value has no editing access of its own: its entries are taken out and put back, which copies
    // none of them (a history of 10,000 entries is edited one entry at a time). Nothing observes the empty history
    // in between; an entry left as it was goes back unpublished, as an equal value would.
    auto& stored = const_cast<std::vector<Transcript>&>(current);
    auto entries = std::move(stored);
    try {
        change(entries[at]);
    } catch (...) {
        stored = std::move(entries); // nothing lost: the history stands as it was, bar what the change did
        throw;
    }
    if (entries[at] == before) {
        stored = std::move(entries);
    } else {
        // Clears the index on leaving the block, even if the assignment throws. It is set only
        // while the edited history is being published, so code reacting to that can tell a
        // one-entry edit from a full replacement.
        struct Done {
            std::optional<std::size_t>& editing;
            ~Done() { editing.reset(); }
        } const done { historyEntryBeingEdited_ };
        historyEntryBeingEdited_ = at;
        history = std::move(entries);
    }
    return true;
}

// Turns the finished dictation into a history entry and returns it, or returns nothing when the
// entry is not kept. Every path also ends the audio recording, if there is an audio store, either
// under the entry's id or without one.
std::optional<Transcript> LibraryState::appendHistory(
    std::optional<std::string> insertionResult, std::optional<std::string> failureMessage)
{
    model_.mainExecutor().assertCurrent();
    auto const now = model_.mainExecutor().clock().now();
    auto const discardAudio = [this] {
        if (dictationAudioStore) {
            dictationAudioStore->finishRecording(std::nullopt);
        }
    };
    if (*model_.localRetentionMode == LocalRetentionMode::never) {
        discardAudio();
        return std::nullopt;
    }
    auto entries = *history;
    if (*model_.localRetentionMode == LocalRetentionMode::twentyFourHours) {
        // Pruning comes before the duplicate check, so a text last dictated 25 hours ago is stored
        // again instead of being taken for a repeat. An entry exactly 24 hours old is still kept.
        std::erase_if(entries, [&](Transcript const& entry) { return entry.date < now - twentyFourHours; });
        history = entries;
    }
    auto text = trimmed(*model_.dictation().transcript);
    // Only the newest entry is compared, so the sequence A, B, A is stored in full while A, A
    // gives one entry. Normalizing makes an accented letter equal whether it is one code point or
    // a base letter with a combining mark. The empty() test must precede front().
    if (text.empty() || (!entries.empty() && text::nfc(entries.front().text) == text::nfc(text))) {
        discardAudio();
        return std::nullopt;
    }

    Transcript entry;
    entry.id = UUID::random();
    entry.date = now;
    entry.text = std::move(text);
    // The raw text stays unset when blank, which keeps "nothing recorded" distinct from an empty
    // string.
    if (auto raw = trimmed(model_.dictation().rawTranscript); !raw.empty()) {
        entry.rawText = std::move(raw);
    }
    entry.duration = *model_.dictation().elapsed;
    entry.targetApplication = *model_.dictation().targetApplication;
    entry.insertionResult = std::move(insertionResult);
    // The dictation topic's recognition language and routing decision take these over when they land.
    entry.language = localeIdentifier(*languageMode);
    entry.provider = model_.dictation().recognitionProviderIdentifier.value_or("unavailable");
    entry.failureMessage = std::move(failureMessage);

    // Newest first is an invariant of the list: the duplicate check above reads the front, and the
    // cap removes from the back. A 2001st entry pushes out the oldest.
    entries.insert(entries.begin(), entry);
    if (entries.size() > historyCap) {
        entries.resize(historyCap);
    }
    // Published before the save on purpose. An immediate save also clears orphaned audio, and
    // would delete this recording if the history did not yet name it.
    history = std::move(entries);
    if (dictationAudioStore) {
        // The team's policy may have changed while the dictation recorded.
        dictationAudioStore->finishRecording(retainsDictationAudio() ? std::optional(entry.id) : std::nullopt);
    }
    saveLibrary();
    return entry;
}

void LibraryState::recoverLeftoverDictationAudio()
{
    model_.mainExecutor().assertCurrent();
    if (!dictationAudioStore) {
        return;
    }
    // A recording that was never finished, for instance because the application stopped during a
    // dictation.
    auto const leftover = dictationAudioStore->leftoverRecording();
    if (!leftover) {
        return;
    }
    // Its history entry names it: without one, the next save would delete it as an orphan.
    bool const keeps = retainsDictationAudio() && *model_.localRetentionMode != LocalRetentionMode::never;
    // Chosen before the recovery so that the audio file and its history entry share the same
    // identifier.
    auto const id = UUID::random();
    // No entry is added unless the store reports a recovered recording, so the history does not
    // gain an entry without audio.
    if (!dictationAudioStore->recoverLeftoverRecording(keeps ? std::optional(id) : std::nullopt)) {
        return;
    }
    Transcript entry;
    entry.id = id;
    entry.date = leftover->recordedAt;
    // Whole seconds, rounded down: 80,000 bytes give 2, and anything under 32,000 gives 0.
    entry.duration = static_cast<std::int64_t>(leftover->dataBytes / bytesPerSecond16k);
    entry.insertionResult = std::string("recognition_failed");
    entry.failureMessage = LocalizedCatalog::text(
        "history.recovered.message", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
    auto entries = *history;
    entries.insert(entries.begin(), std::move(entry));
    if (entries.size() > historyCap) {
        entries.resize(historyCap);
    }
    history = std::move(entries);
    saveLibrary();
}

// Keeps at most one result for each application, the latest. The application's own windows are not
// recorded, in line with the filter applied when a document is loaded.
void LibraryState::recordInsertionDiagnostic(FocusedApplication const& application, InsertionDiagnosticResult result)
{
    model_.mainExecutor().assertCurrent();
    if (!InsertionDiagnostic::isExternalApplication(application.name, application.bundleIdentifier)) {
        return;
    }
    auto diagnostics = *model_.insertion().insertionDiagnostics;
    std::erase_if(diagnostics, [&](auto const& diagnostic) { return diagnostic.application == application; });
    diagnostics.push_back({ UUID::random(), application, model_.mainExecutor().clock().now(), result });
    // The new result was appended at the end, so sorting by descending date brings it to the
    // front. The stable sort keeps results with equal dates in their existing order.
    std::stable_sort(
        diagnostics.begin(), diagnostics.end(), [](auto const& a, auto const& b) { return a.date > b.date; });
    model_.insertion().insertionDiagnostics = std::move(diagnostics);
    saveLibrary();
}

// --- Dictionary ------------------------------------------------------------------------------------

void LibraryState::addDictionaryWord()
{
    model_.mainExecutor().assertCurrent();
    // On either error below, the input field keeps what the user typed so that it can be
    // corrected. It is cleared only once the term has been added.
    auto term = trimmed(*newDictionaryWord);
    if (!withinDictionaryLimit(term)) {
        model_.operationMessage = libraryText("dictionary.error.termRequired");
        return;
    }
    if (containsIgnoringCase(*dictionaryWords, term)) {
        model_.operationMessage = libraryText("dictionary.error.duplicate", { { "word", term } });
        return;
    }
    // Published values are changed by editing a copy and assigning it whole, so observers see one
    // finished change and never a half-edited list.
    auto words = *dictionaryWords;
    words.push_back(term);
    library::sortIgnoringCase(words);
    dictionaryWords = std::move(words);
    newDictionaryWord = std::string {};
    saveLibrary();
    // A failed save reports through authorizationMessage, so this message does not overwrite it.
    model_.operationMessage = libraryText("dictionary.toast.termAdded", { { "word", term } });
}

void LibraryState::addDictionaryAlias()
{
    model_.mainExecutor().assertCurrent();
    auto spoken = trimmed(*newDictionaryAlias);
    auto term = trimmed(*newDictionaryWord);
    // Both fields and the alias are checked before anything changes, so a refused alias does not
    // leave its term behind in the dictionary.
    if (!withinDictionaryLimit(spoken) || !withinDictionaryLimit(term)) {
        model_.operationMessage = libraryText("dictionary.error.aliasFieldsRequired");
        return;
    }
    if (hasAliasKeyIgnoringCase(*dictionaryAliases, spoken)) {
        model_.operationMessage = libraryText("dictionary.error.aliasExists");
        return;
    }
    // The term may already be in the dictionary, which is no error here, unlike in
    // addDictionaryWord: several spoken forms can lead to one word.
    if (!containsIgnoringCase(*dictionaryWords, term)) {
        auto words = *dictionaryWords;
        words.push_back(term);
        library::sortIgnoringCase(words);
        dictionaryWords = std::move(words);
    }
    auto aliases = *dictionaryAliases;
    aliases[spoken] = term;
    dictionaryAliases = std::move(aliases);
    newDictionaryAlias = std::string {};
    newDictionaryWord = std::string {};
    saveLibrary();
    model_.operationMessage
        = libraryText("dictionary.toast.replacementAdded", { { "alias", spoken }, { "word", term } });
}

void LibraryState::toggleStarredDictionaryWord(std::string term)
{
    model_.mainExecutor().assertCurrent();
    auto starred = *starredDictionaryWords;
    // erase returns how many elements it removed. Zero means the term had no star, so it gets one
    // now; one means the star has just been taken off.
    bool const nowStarred = starred.erase(term) == 0;
    if (nowStarred) {
        starred.insert(term);
    }
    starredDictionaryWords = std::move(starred);
    saveLibrary();
    model_.operationMessage
        = libraryText(nowStarred ? "dictionary.toast.starred" : "dictionary.toast.unstarred", { { "term", term } });
}

void LibraryState::removeDictionaryWord(std::string term)
{
    model_.mainExecutor().assertCurrent();
    auto words = *dictionaryWords;
    std::erase(words, term);
    dictionaryWords = std::move(words);
    // The star goes with the word, otherwise adding the same word again later would bring it back
    // already starred.
    auto starred = *starredDictionaryWords;
    starred.erase(term);
    starredDictionaryWords = std::move(starred);
    saveLibrary();
    model_.operationMessage = libraryText("dictionary.toast.removed", { { "word", term } });
}

void LibraryState::removeDictionaryAlias(std::string spoken)
{
    model_.mainExecutor().assertCurrent();
    auto aliases = *dictionaryAliases;
    aliases.erase(spoken);
    dictionaryAliases = std::move(aliases);
    saveLibrary();
    model_.operationMessage = libraryText("dictionary.toast.aliasRemoved");
}

// Compares what was recognized with the final text to find a correction worth learning. A new
// candidate becomes the current suggestion and is also recorded, so that repeats can later be
// proposed by confirmDictionaryLearning.
void DictationState::observeDictationCorrection(std::string const& rawTranscript, std::string const& finalTranscript)
{
    model_.mainExecutor().assertCurrent();
    auto candidate = *dictionarySuggestionsDisabledForSession
        ? std::nullopt
        : DictionaryLearningCandidate::detect(rawTranscript, finalTranscript, *model_.insertion().appliedCorrections);
    if (!candidate || hasAliasKeyIgnoringCase(*model_.library().dictionaryAliases, candidate->spokenText)) {
        // Also drops a suggestion left from an earlier dictation, so that accepting cannot apply
        // to the wrong one.
        dictionarySuggestion = std::nullopt;
        return;
    }
    // Must be assigned before the automatic path below, because acceptDictionarySuggestion takes
    // the pair from here and not from an argument.
    dictionarySuggestion = candidate;
    dictionaryCorrectionObservations = DictionaryCorrectionObservation::record(candidate->spokenText,
        candidate->dictionaryTerm, *dictionaryCorrectionObservations, model_.mainExecutor().clock().now());
    model_.library().saveLibrary();
    if (*model_.library().autoLearnDictionary) {
        model_.library().acceptDictionarySuggestion();
    }
}

void LibraryState::acceptDictionarySuggestion()
{
    model_.mainExecutor().assertCurrent();
    if (auto const suggestion = *model_.dictation().dictionarySuggestion) {
        learnDictionaryAlias(
            suggestion->spokenText, suggestion->dictionaryTerm, DictionaryLearningEntry::Source::suggestion);
        model_.dictation().dictionarySuggestion = std::nullopt;
    }
}

// Adds the term if it is missing, points the spoken form to it, and logs what is needed to undo
// both. If "jason" led to "Jason" and now leads to "JSON", the entry holds "Jason" as the previous
// value. Unlike addDictionaryAlias, it replaces an existing alias.
void LibraryState::learnDictionaryAlias(std::string spoken, std::string term, DictionaryLearningEntry::Source source)
{
    model_.mainExecutor().assertCurrent();
    bool const addedTerm = !containsIgnoringCase(*dictionaryWords, term);
    if (addedTerm) {
        auto words = *dictionaryWords;
        words.push_back(term);
        library::sortIgnoringCase(words);
        dictionaryWords = std::move(words);
    }
    auto aliases = *dictionaryAliases;
    // Read before the assignment below, which overwrites the old term. It stays empty when the
    // spoken form is new.
    std::optional<std::string> previous;
    if (auto const found = aliases.find(spoken); found != aliases.end()) {
        previous = found->second;
    }
    aliases[spoken] = term;
    dictionaryAliases = std::move(aliases);

    auto journal = *model_.dictation().dictionaryLearningHistory;
    journal.insert(journal.begin(),
        DictionaryLearningEntry {
            UUID::random(), model_.mainExecutor().clock().now(), spoken, term, previous, addedTerm, source });
    // The oldest learnings drop off the end. Since undoDictionaryLearning looks an entry up here,
    // they can then no longer be undone.
    if (journal.size() > learningJournalCap) {
        journal.resize(learningJournalCap);
    }
    model_.dictation().dictionaryLearningHistory = std::move(journal);
    saveLibrary();
}

void LibraryState::confirmDictionaryLearning()
{
    model_.mainExecutor().assertCurrent();
    // The current aliases are passed along with the observations, and nothing happens when no
    // correction has been seen often enough.
    auto const candidate = DictionaryCorrectionObservation::strongestCandidate(
        *model_.dictation().dictionaryCorrectionObservations, *dictionaryAliases, minimumOccurrencesToPropose);
    if (!candidate) {
        return;
    }
    learnDictionaryAlias(
        candidate->spokenText, candidate->dictionaryTerm, DictionaryLearningEntry::Source::repeatedCorrection);
    auto const identity = candidate->id();
    auto observations = *model_.dictation().dictionaryCorrectionObservations;
    // The observations have done their work once the alias exists, so those of this pair are
    // removed.
    std::erase_if(observations, [&](auto const& observation) { return observation.id() == identity; });
    model_.dictation().dictionaryCorrectionObservations = std::move(observations);
    // The same pair may also be waiting as the current suggestion. Left there, accepting it would
    // learn it again and log a second entry.
    if (*model_.dictation().dictionarySuggestion
        && (*model_.dictation().dictionarySuggestion)->spokenText == candidate->spokenText
        && (*model_.dictation().dictionarySuggestion)->dictionaryTerm == candidate->dictionaryTerm) {
        model_.dictation().dictionarySuggestion = std::nullopt;
    }
    // Needed although learnDictionaryAlias has already saved: with immediate saves, that document
    // was written before the observations were removed.
    saveLibrary();
    model_.operationMessage = libraryText("dictionary.learning.confirmed",
        { { "spoken", candidate->spokenText }, { "term", candidate->dictionaryTerm } });
}

void LibraryState::declineDictionaryLearning()
{
    model_.mainExecutor().assertCurrent();
    auto const candidate = DictionaryCorrectionObservation::strongestCandidate(
        *model_.dictation().dictionaryCorrectionObservations, *dictionaryAliases, minimumOccurrencesToPropose);
    if (!candidate) {
        return;
    }
    auto const identity = candidate->id();
    auto observations = *model_.dictation().dictionaryCorrectionObservations;
    auto const first = std::find_if(observations.begin(), observations.end(),
        [&](auto const& observation) { return observation.id() == identity; });
    if (first != observations.end()) {
        // Marked rather than erased, so that the refusal is kept with the library and outlives a
        // restart.
        first->declined = true;
    }
    model_.dictation().dictionaryCorrectionObservations = std::move(observations);
    saveLibrary();
    model_.operationMessage = libraryText("dictionary.learning.declined");
}

void LibraryState::undoDictionaryLearning(DictionaryLearningEntry entry)
{
    model_.mainExecutor().assertCurrent();
    auto journal = *model_.dictation().dictionaryLearningHistory;
    // An entry that was already undone, or that fell off the journal, is ignored. Reverting it
    // again could undo a newer choice for the same spoken form.
    if (std::none_of(journal.begin(), journal.end(), [&](auto const& candidate) { return candidate.id == entry.id; })) {
        return;
    }
    // The revert works from the dictionary as it is now, not from a stored snapshot, so words and
    // aliases added since the learning are taken into account.
    auto reverted = entry.revert(*dictionaryAliases, *dictionaryWords);
    dictionaryAliases = std::move(reverted.aliases);
    dictionaryWords = std::move(reverted.words);
    std::erase_if(journal, [&](auto const& candidate) { return candidate.id == entry.id; });
    model_.dictation().dictionaryLearningHistory = std::move(journal);
    saveLibrary();
    model_.operationMessage = libraryText(
        "dictionary.learning.undone", { { "spoken", entry.spokenText }, { "term", entry.dictionaryTerm } });
}

// --- Snippets --------------------------------------------------------------------------------------

namespace {

// The key is a view into the snippet's own trigger, so no string is copied for a comparison. It
// must not be made to point at a temporary.
void sortSnippets(std::vector<Snippet>& snippets)
{
    library::sortIgnoringCase(snippets, [](Snippet const& snippet) -> std::string_view { return snippet.trigger; });
}

} // namespace

void LibraryState::addSnippet()
{
    model_.mainExecutor().assertCurrent();
    auto const fields = validatedSnippetFields(*newSnippetTrigger, *newSnippetContent);
    if (!fields) {
        model_.operationMessage = libraryText("snippets.error.fieldsRequired");
        return;
    }
    auto list = *snippets;
    // Triggers are unique regardless of case, and the comparison uses the validated trigger, not
    // the raw input.
    if (std::any_of(list.begin(), list.end(),
            [&](auto const& snippet) { return equalsIgnoringCase(snippet.trigger, fields->first); })) {
        model_.operationMessage = libraryText("snippets.error.triggerTaken");
        return;
    }
    list.push_back({ UUID::random(), fields->first, fields->second });
    sortSnippets(list);
    snippets = std::move(list);
    newSnippetTrigger = std::string {};
    newSnippetContent = std::string {};
    saveLibrary();
    model_.operationMessage = libraryText("snippets.toast.added");
}

void LibraryState::updateSnippet(UUID id, std::string trigger, std::string content)
{
    model_.mainExecutor().assertCurrent();
    auto list = *snippets;
    auto const target = std::find_if(list.begin(), list.end(), [&](auto const& snippet) { return snippet.id == id; });
    if (target == list.end()) {
        return;
    }
    auto const fields = validatedSnippetFields(trigger, content);
    if (!fields) {
        model_.operationMessage = libraryText("snippets.error.fieldsRequired");
        return;
    }
    // The snippet being edited is left out of the comparison, so changing only the case of its own
    // trigger, such as "sig" to "Sig", is allowed.
    if (std::any_of(list.begin(), list.end(), [&](auto const& snippet) {
            return snippet.id != id && equalsIgnoringCase(snippet.trigger, fields->first);
        })) {
        model_.operationMessage = libraryText("snippets.error.triggerTakenByOther");
        return;
    }
    // The iterator refers to this snippet only until the sort below moves the elements, so both
    // fields are set first.
    target->trigger = fields->first;
    target->content = fields->second;
    sortSnippets(list);
    snippets = std::move(list);
    saveLibrary();
    model_.operationMessage = libraryText("snippets.toast.updatedSimple");
}

void LibraryState::deleteSnippet(UUID id)
{
    model_.mainExecutor().assertCurrent();
    auto list = *snippets;
    std::erase_if(list, [&](auto const& snippet) { return snippet.id == id; });
    snippets = std::move(list);
    saveLibrary();
    model_.operationMessage = libraryText("snippets.toast.deletedSimple");
}

// --- Developer packs -------------------------------------------------------------------------------

namespace {

// The merge edits its arguments in place, so it gets copies and each value is published once.
// Neither saving nor setting the seeded flags happens here; both callers do that afterwards.
DeveloperPackCounts mergePacksInto(LumoraModel& model, bool includeSnippets)
{
    auto words = *model.library().dictionaryWords;
    auto aliases = *model.library().dictionaryAliases;
    auto list = *model.library().snippets;
    auto const counts = mergeDeveloperPacks(words, aliases, list, includeSnippets);
    model.library().dictionaryWords = std::move(words);
    model.library().dictionaryAliases = std::move(aliases);
    model.library().snippets = std::move(list);
    return counts;
}

} // namespace

void LibraryState::seedDeveloperPacks()
{
    model_.mainExecutor().assertCurrent();
    // A flag that was never stored counts as not seeded.
    bool const vocabularySeeded = model_.defaults().boolForKey(vocabularySeededKey).value_or(false);
    bool const snippetsSeeded = model_.defaults().boolForKey(snippetsSeededKey).value_or(false);
    // With developer mode off the flags stay unset, so the packs can still be seeded by a later
    // call once the mode is on.
    if (!*developerMode || (vocabularySeeded && snippetsSeeded)) {
        return;
    }
    mergePacksInto(model_, !snippetsSeeded);
    if (!vocabularySeeded) {
        model_.defaults().set(vocabularySeededKey, true);
    }
    if (!snippetsSeeded) {
        model_.defaults().set(snippetsSeededKey, true);
    }
    saveLibrary();
}

// The explicit request: unlike seedDeveloperPacks it ignores developer mode and the flags, always
// includes the snippets, and reports the result. Setting both flags keeps a later seeding from
// merging again.
DeveloperPackCounts LibraryState::addDeveloperPacks()
{
    model_.mainExecutor().assertCurrent();
    auto const counts = mergePacksInto(model_, true);
    model_.defaults().set(vocabularySeededKey, true);
    model_.defaults().set(snippetsSeededKey, true);
    saveLibrary();
    std::vector<std::string> parts;
    auto const addPart = [&](std::size_t count, std::string_view key) {
        // Zero counts are left out of the message: 3 terms, 0 aliases and 2 snippets give two
        // parts joined by a comma, and three zeros give the "up to date" text.
        if (count > 0) {
            parts.push_back(libraryText(key, { { "count", std::to_string(count) } }));
        }
    };
    addPart(counts.terms, "dictionary.count.developerPack");
    addPart(counts.aliases, "dictionary.count.pronunciations");
    addPart(counts.snippets, "snippets.count.developerPack");
    if (parts.empty()) {
        model_.authorizationMessage = libraryText("developer.pack.upToDate");
    } else {
        std::string joined = parts.front();
        for (std::size_t i = 1; i < parts.size(); ++i) {
            joined += ", " + parts[i];
        }
        model_.authorizationMessage = libraryText("developer.pack.added", { { "parts", joined } });
    }
    return counts;
}

// --- Dictionary and snippet files ------------------------------------------------------------------

namespace {

// Reads and parses the chosen file; nothing applied unless the whole file is good.
template <class Record>
std::optional<std::vector<Record>> readImportFile(LumoraModel& model, std::optional<std::filesystem::path> const& file,
    std::vector<Record> (*parse)(std::string_view))
{
    // No file means that none was chosen, so nothing is reported.
    if (!file) {
        return std::nullopt;
    }
    try {
        auto const bytes = files::readFile(*file);
        // The view points into the bytes just read, which live until this function returns. The
        // parser's records must therefore own their text.
        return parse(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    } catch (std::exception const& error) {
        model.operationMessage = std::string(error.what());
        return std::nullopt;
    }
}

// The outcome goes to operationMessage in both cases: the given text on success, or the error's
// own description.
void writeExportFile(
    LumoraModel& model, std::filesystem::path const& file, std::string const& bytes, char const* doneKey)
{
    try {
        files::atomicWrite(file, bytes, files::FileProtection::none);
        model.operationMessage = libraryText(doneKey);
    } catch (std::exception const& error) {
        model.operationMessage = std::string(error.what());
    }
}

} // namespace

void LibraryState::importDictionaryCSV(std::optional<std::filesystem::path> const& file)
{
    model_.mainExecutor().assertCurrent();
    if (auto const records = readImportFile<DictionaryImportRecord>(model_, file, &DictionaryImportRecord::records)) {
        applyImportedDictionaryRecords(*records);
    }
}

void LibraryState::importSnippetsJSON(std::optional<std::filesystem::path> const& file)
{
    model_.mainExecutor().assertCurrent();
    if (auto const records = readImportFile<SnippetImportRecord>(model_, file, &SnippetImportRecord::records)) {
        applyImportedSnippetRecords(*records);
    }
}

void LibraryState::exportDictionaryCSV(std::optional<std::filesystem::path> const& file)
{
    model_.mainExecutor().assertCurrent();
    if (file) {
        writeExportFile(model_, *file, DictionaryImportRecord::csvData(*dictionaryWords, *dictionaryAliases),
            "dictionary.toast.exported");
    }
}

void LibraryState::exportSnippetsJSON(std::optional<std::filesystem::path> const& file)
{
    model_.mainExecutor().assertCurrent();
    if (!file) {
        return;
    }
    std::vector<SnippetImportRecord> records;
    for (auto const& snippet : *snippets) {
        // Exported without its id, so a later import finds the matching snippet by trigger, in
        // this library or another.
        records.push_back({ std::nullopt, snippet.trigger, snippet.content });
    }
    writeExportFile(model_, *file, SnippetImportRecord::jsonData(records), "snippets.toast.exported");
}

// The records have already been parsed as a whole. Everything is merged into copies and published
// at the end, with one sort and one save for the whole file.
void LibraryState::applyImportedDictionaryRecords(std::vector<DictionaryImportRecord> const& records)
{
    model_.mainExecutor().assertCurrent();
    auto words = *dictionaryWords;
    auto aliases = *dictionaryAliases;
    std::size_t added = 0;
    for (auto const& record : records) {
        // Checked against the growing list, so a term that the file repeats is added once. Only
        // new words are counted: a file that just adds a pronunciation to a known word reports 0.
        if (!containsIgnoringCase(words, record.term)) {
            words.push_back(record.term);
            ++added;
        }
        if (!record.pronunciation) {
            continue;
        }
        auto const existing = std::find_if(aliases.begin(), aliases.end(),
            [&](auto const& alias) { return equalsIgnoringCase(alias.first, *record.pronunciation); });
        // An imported pronunciation replaces the existing alias, where addDictionaryAlias would
        // refuse it. The stored key keeps its casing, and when the file repeats a pronunciation
        // the last record wins.
        if (existing != aliases.end()) {
            existing->second = record.term;
        } else {
            aliases[*record.pronunciation] = record.term;
        }
    }
    library::sortIgnoringCase(words);
    dictionaryWords = std::move(words);
    dictionaryAliases = std::move(aliases);
    saveLibrary();
    model_.operationMessage = libraryText("dictionary.toast.imported", { { "count", std::to_string(added) } });
}

void LibraryState::applyImportedSnippetRecords(std::vector<SnippetImportRecord> const& records)
{
    model_.mainExecutor().assertCurrent();
    // All records are applied to this copy, so a refusal halfway through leaves the published
    // snippets exactly as they were.
    auto list = *snippets;
    for (auto const& record : records) {
        // The record's own snippet first; a trigger match only when the record names none of ours.
        auto match = record.id
            ? std::find_if(list.begin(), list.end(), [&](auto const& snippet) { return snippet.id == *record.id; })
            : list.end();
        // Reached both when the record has no id and when its id is unknown here.
        if (match == list.end()) {
            match = std::find_if(list.begin(), list.end(),
                [&](auto const& snippet) { return equalsIgnoringCase(snippet.trigger, record.trigger); });
        }
        // A clash is a snippet other than the match that holds the trigger. Suppose A has "sig"
        // and B has "addr": a record with A's id and the trigger "addr" matches A but clashes with
        // B. When nothing matched, the search above has already shown that the trigger is free.
        bool const clash = std::any_of(list.begin(), list.end(), [&](auto const& snippet) {
            return (match == list.end() || snippet.id != match->id)
                && equalsIgnoringCase(snippet.trigger, record.trigger);
        });
        if (clash) {
            // Taking a trigger another snippet holds would leave two snippets on one trigger or
            // overwrite the wrong one: refuse the file, as for any bad record.
            model_.operationMessage
                = localizedText("library.import.triggerClash", uiLanguageCode(), { record.trigger });
            return;
        }
        if (match != list.end()) {
            match->trigger = record.trigger;
            match->content = record.content;
        } else {
            // An unknown id is kept, so importing the same file again finds this snippet by id.
            // Adding may invalidate the iterator, which is why the match is looked up afresh for
            // each record.
            list.push_back({ record.id.value_or(UUID::random()), record.trigger, record.content });
        }
    }
    // Sorted once after the last record; the lookups above do not depend on order.
    sortSnippets(list);
    snippets = std::move(list);
    saveLibrary();
    // Counts every record, updates included, whereas the dictionary import counts only the words
    // it added.
    model_.operationMessage = libraryText("snippets.toast.imported", { { "count", std::to_string(records.size()) } });
}

} // namespace lumora
