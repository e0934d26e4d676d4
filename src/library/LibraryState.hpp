#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/ApplicationStyleProfile.hpp"
#include "app/CategoryStyleProfile.hpp"
#include "app/CustomTransform.hpp"
#include "app/LanguageMode.hpp"
#include "app/ModelTopic.hpp"
#include "app/ScratchpadNote.hpp"
#include "app/Snippet.hpp"
#include "app/Transcript.hpp"
#include "app/WritingSample.hpp"
#include "app/WritingStyle.hpp"
#include "audio/DictationAudioRetention.hpp"
#include "insertion/InsertionDiagnostic.hpp"
#include "library/DeveloperPacks.hpp"
#include "library/DictationModeEditing.hpp"
#include "library/DictationModeRule.hpp"
#include "library/DictionaryImportRecord.hpp"
#include "library/LibraryPayload.hpp"
#include "library/LinkTitleFetcher.hpp"
#include "library/SnippetImportRecord.hpp"
#include "platform/text/UUID.hpp"
#include "platform/ui/Observable.hpp"
#include "runtime/Spawn.hpp"
#include "runtime/Task.hpp"
#include "system/FocusedApplication.hpp"
#include "text/DictionaryLearningEntry.hpp"
#include "ui/pages/ApplicationCategory.hpp"

namespace lumora {

class LumoraModel;
class LibraryDocumentWriter;
class HistoryWordCounts;
class LocalLibraryStore;
class DictationAudioStore;
struct PolishRequest;
namespace audio {
class AudioOutput;
class AudioPlayer;
class NowPlaying;
} // namespace audio

// The personal library (history, dictionary, snippets, scratchpad, styles, transforms, modes), its document on disk
// and the kept dictation audio: the model's library topic. Main actor only, like the model that owns it.
class LibraryState : public ModelTopic {
public:
    LibraryState(LumoraModel& model, std::shared_ptr<LocalLibraryStore> libraryStore,
        std::shared_ptr<DictationAudioStore> dictationAudioStore);
    ~LibraryState();

    // --- Library and dictation audio --------------------------------------------------------------
    ui::Published<std::string> scratchpad { owner_, {} };
    ui::Published<std::vector<ScratchpadNote>> scratchpadNotes { owner_, {} };
    ui::Published<std::optional<UUID>> selectedScratchpadNoteID { owner_, std::nullopt };
    ui::Published<std::vector<Transcript>> history { owner_, {} };
    ui::Published<std::vector<std::string>> dictionaryWords { owner_, {} };
    ui::Published<std::set<std::string>> starredDictionaryWords { owner_, {} };
    ui::Published<bool> autoLearnDictionary { owner_, false };
    ui::Published<std::vector<CustomTransform>> customTransforms { owner_, {} };
    ui::Published<std::vector<WritingSample>> writingSamples { owner_, {} };
    ui::Published<bool> contextAwarenessEnabled { owner_, true };
    ui::Published<std::optional<UUID>> playingDictationAudioID { owner_, std::nullopt };
    ui::Published<std::set<UUID>> rawTextRevealedTranscriptIDs { owner_, {} };
    ui::Published<std::string> newDictionaryWord { owner_, {} };
    ui::Published<std::string> newDictionaryAlias { owner_, {} };
    ui::Published<std::map<std::string, std::string>> dictionaryAliases { owner_, {} };
    ui::Published<std::vector<Snippet>> snippets { owner_, {} };
    ui::Published<std::string> newSnippetTrigger { owner_, {} };
    ui::Published<std::string> newSnippetContent { owner_, {} };
    ui::Published<WritingStyle> activeStyle { owner_, WritingStyle::clear };
    ui::Published<std::vector<ApplicationStyleProfile>> applicationStyleProfiles { owner_, {} };
    ui::Published<std::vector<CategoryStyleProfile>> categoryStyleProfiles { owner_, {} };
    ui::Published<bool> autoToneEnabled { owner_, true };
    ui::Published<LanguageMode> languageMode { owner_, LanguageMode::automatic };
    ui::Published<std::optional<std::string>> detectedLanguage { owner_, std::nullopt };
    ui::Published<bool> developerMode { owner_, true };
    ui::Published<std::optional<UUID>> selectedDictationModeRuleID { owner_, std::nullopt };
    std::shared_ptr<LocalLibraryStore> const libraryStore;
    bool libraryWriteLocked = false;
    std::shared_ptr<DictationAudioStore> const dictationAudioStore;

    // Stores the spoken language; a different one refreshes the speech assets for it.
    void setLanguageMode(LanguageMode mode);

    // --- Library store (src/library/LumoraModel+Library.cpp) --------------------------------------
    using LibraryPayload = lumora::LibraryPayload;
    ui::Published<std::vector<DictationModeRule>> dictationModeRules { owner_, {} };
    // Swaps the first rule with this identifier with its neighbour in that direction; a rule not found or already
    // at that end stays. The library is saved in every case.
    void moveDictationModeRule(UUID const& id, DictationModeEditing::Move direction);
    // The first rule named by `selectedDictationModeRuleID`, if any.
    std::optional<DictationModeRule> selectedDictationModeRule() const;
    // Appends and selects a new mode (named "Nouveau mode" in French), a fallback for all fields, unchecked; saves.
    void addDictationModeRule();
    // Removes every rule with this id, clearing the selection when it named it; saves.
    void deleteDictationModeRule(UUID id);
    // Checks the rule against the list: a refusal goes to `operationMessage` and stores nothing; otherwise replaces
    // the rule with its id in place (or appends it), says "Mode enregistré." and saves.
    void saveDictationModeRule(DictationModeRule rule);
    ui::Published<DictationAudioRetention> dictationAudioRetention { owner_, DictationAudioRetention::never };
    // True once `history` holds a loaded or newly created document's entries: only then may a save
    // delete retained audio that no entry names (after a failed load the history is merely empty).
    bool libraryHistoryTrusted = false;
    // Retained recordings whose entry a set-aside copy of the library still names: that copy may yet be
    // restored, so its audio is never treated as orphaned.
    std::set<UUID> audioNamedBySetAsideCopies;
    // Set by loadLibrary: until the document has been looked at, no save may replace it.
    bool libraryLoadAttempted = false;
    // Set by loadLibrary when the write lock guards a document of which no copy could be set aside: the
    // lock may only be lifted once such a copy exists.
    bool libraryDocumentUncopied = false;

    // The document of the current library; "selectedScratchpadNoteID" only when a note is selected.
    LibraryPayload makeLibraryPayload() const;
    // Rewrites the document (nothing while write-locked); a failure goes to `authorizationMessage`. Once saves go
    // to the background, the saves of one main-loop turn make one document, written on the writer's thread.
    void saveLibrary();
    // From now on the document is written on a thread of its own (the application; tests keep saves synchronous).
    void writeLibraryInBackground();
    // Hands over a save still waiting for the end of its turn and waits until the document is on disk (a quit).
    void flushLibrarySaves();
    // Start-up: applies the document, or migrates the legacy keys, or sets a bad document aside.
    void loadLibrary();
    // The four insertion and translation settings of a payload, by the insertion rule.
    void applyInsertionPreferences(LibraryPayload const& payload);

    // Changes the entry with this id where it stands, without copying the other entries, and publishes the history
    // once; false, and nothing published, when no entry has the id.
    bool editHistoryEntry(UUID id, std::function<void(Transcript&)> const& change);
    // While editHistoryEntry publishes, the place of the entry it changed; none otherwise, so that an observer of
    // `history` can tell an edit of one entry from any other change.
    std::optional<std::size_t> historyEntryBeingEdited() const { return historyEntryBeingEdited_; }
    // The history's word counts and the week they are summed from, kept here so that they outlive the pages that
    // show them: a page shown again counts nothing it counted before.
    HistoryWordCounts& historyWordCounts() { return *historyWordCounts_; }

    // Offers the dictation that just ended to the history. `insertionResult` is the outcome's case
    // name or a text such as "recognition_failed". The entry added, or nothing.
    std::optional<Transcript> appendHistory(
        std::optional<std::string> insertionResult, std::optional<std::string> failureMessage);
    void recordInsertionDiagnostic(FocusedApplication const& application, InsertionDiagnosticResult result);

    // Arguments are taken by value: views pass elements of the very lists these operations replace.
    void addDictionaryWord();
    void addDictionaryAlias();
    void toggleStarredDictionaryWord(std::string term);
    void removeDictionaryWord(std::string term);
    void removeDictionaryAlias(std::string spoken);
    void acceptDictionarySuggestion();
    void learnDictionaryAlias(std::string spoken, std::string term, DictionaryLearningEntry::Source source);
    void confirmDictionaryLearning();
    void declineDictionaryLearning();
    void undoDictionaryLearning(DictionaryLearningEntry entry);

    void addSnippet();
    void updateSnippet(UUID id, std::string trigger, std::string content);
    void deleteSnippet(UUID id);

    void seedDeveloperPacks();
    DeveloperPackCounts addDeveloperPacks();

    // File import and export, with the file the user chose (nothing: the panel was cancelled).
    void importDictionaryCSV(std::optional<std::filesystem::path> const& file);
    void importSnippetsJSON(std::optional<std::filesystem::path> const& file);
    void exportDictionaryCSV(std::optional<std::filesystem::path> const& file);
    void exportSnippetsJSON(std::optional<std::filesystem::path> const& file);
    void applyImportedDictionaryRecords(std::vector<DictionaryImportRecord> const& records);
    void applyImportedSnippetRecords(std::vector<SnippetImportRecord> const& records);

    // --- Library features: scratchpad, styles, translation, backup, link titles (src/library) ----------
    void reconcileScratchpadNotes();
    void createScratchpadNote();
    void selectScratchpadNote(UUID id);
    void renameSelectedScratchpadNote(std::string const& title);
    void setScratchpadText(std::string const& text);
    void saveScratchpadVersion();
    void restoreScratchpadVersion(UUID id);
    void deleteSelectedScratchpadNote();

    WritingStyle writingStyleForApplication(std::optional<FocusedApplication> const& application) const;
    std::optional<WritingStyle> categoryStyle(ApplicationCategory category) const;
    void setCategoryStyle(WritingStyle style, ApplicationCategory category);
    void removeCategoryStyle(ApplicationCategory category);
    std::optional<WritingStyle> applicationStyle(std::optional<FocusedApplication> const& application) const;
    void setApplicationStyle(WritingStyle style, FocusedApplication const& application);
    void removeApplicationStyle(FocusedApplication const& application);

    void setTranslationEnabled(bool on);
    void setTranslationTargetLanguage(LanguageMode mode);

    // The four display and trigger preferences a backup carries.
    std::map<std::string, std::string> backupPreferences() const;
    // With the file the user chose (nothing: the panel was cancelled).
    void exportBackup(std::optional<std::filesystem::path> const& file);
    void importBackup(std::optional<std::filesystem::path> const& file);

    // --- Library files through the panels (src/library/LumoraModel+LibraryPanels.cpp) -----------------
    // Each runs `filePanels()` with its file type (and proposed name), then the path-taking operation of the same
    // name; a cancelled panel changes nothing. Without panels the operation's message says no file can be chosen.
    // A page keeps the running one in `libraryFileTask`, so that it ends with the model.
    Task<void> importDictionaryCSV();
    Task<void> importSnippetsJSON();
    Task<void> exportDictionaryCSV();
    Task<void> exportSnippetsJSON();
    Task<void> exportBackup();
    Task<void> importBackup();
    std::optional<TaskHandle> libraryFileTask;

    // Rewrites the links of a history entry as their page titles; `load` fetches one request.
    Task<void> fetchLinkTitles(UUID transcriptID, LinkLoad load);
    // How the pages fetch link titles (set by the application; none: they offer no fetch), and the fetch a page
    // started, which ends with the model rather than with the row that started it.
    LinkLoad linkLoad;
    std::optional<TaskHandle> linkTitlesTask;

    // --- Retained dictation audio and history-entry AI actions (src/dictation/LumoraModel+DictationAudio.cpp) ---
    // Where dictation playback sounds; none: silent, the position still follows the clock.
    std::shared_ptr<audio::AudioOutput> dictationAudioOutput;
    // The player of the audio being played; kept after a stop until replaced.
    std::shared_ptr<audio::AudioPlayer> dictationAudioPlayer;
    // Where the page shows what plays (the recording's file name); none: not shown.
    std::shared_ptr<audio::NowPlaying> dictationNowPlaying;
    // Not with the choice `never`, nor under a team policy that keeps no local history or data.
    bool retainsDictationAudio() const;
    // Start-up: the recording a run left when it ended while recording is kept, with an entry of the history that
    // says so, when audio and history are retained; otherwise it is deleted.
    void recoverLeftoverDictationAudio();
    // After the settings changed the choice: the retention step, a save, and the notice of what is kept.
    void dictationAudioRetentionDidChange();
    bool hasDictationAudio(UUID id) const;
    // Stops the entry that plays, else plays this one (replacing any other); the mark clears 0.2 s after its end.
    void toggleDictationAudioPlayback(UUID id);
    void stopDictationAudioPlayback();
    // Asks where to write the entry's audio ("dictee-" and the first 8 characters of the id, ".wav") and writes it
    // there; an existing file is replaced only once the copy is complete.
    Task<void> exportDictationAudio(UUID id);
    void toggleRawTextReveal(UUID id);
    // Puts back the recognised text of an entry the AI edited.
    void restoreRawText(UUID id);
    // Polishes the entry's recognised text again in a task; the answer becomes the entry's text.
    void reapplyAI(UUID id);

private:
    std::optional<std::size_t> historyEntryBeingEdited_;
    std::unique_ptr<HistoryWordCounts> historyWordCounts_;
    Task<void> runReapplyAI(UUID id, PolishRequest request);
    void handLibraryToWriter();
    void libraryWritten(std::exception_ptr const& error);

    std::vector<TaskHandle> dictationAudioPlaybackEnds_;
    std::unique_ptr<LibraryDocumentWriter> documentWriter_;
    bool librarySaveScheduled_ = false;
    // The writer's answers and the end of a turn reach the topic only through this weak self.
    std::shared_ptr<LibraryState*> saveSelf_ = std::make_shared<LibraryState*>(this);
};

} // namespace lumora
