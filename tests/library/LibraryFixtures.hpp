/*
 * Supplies two library documents as JSON text and a guard that makes file writes fail on demand.
 * The full document mostly holds values that differ from the fallbacks, such as 12 preview minutes
 * where a missing key gives 10, so a key that is not read shows up in a comparison. It also has
 * deliberate irregularities: a starred word listed twice, a selected note identifier in lower
 * case, and a scratchpad text that differs from the selected note's. The guard changes state of
 * the whole process, so it belongs in a small block around the write under test.
 */
#pragma once

#include <csignal>
#include <string>
#include <sys/resource.h>

namespace lumora::test {

// A library document of the current format holding every key, written by hand.
inline std::string const fullLibraryDocument = R"({
  "version": 26,
  "history": [{"id": "0C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5", "date": 736000000.25, "text": "Bonjour à tous",
               "rawText": "bonjour a tous", "duration": 4, "targetApplication": {"name": "Notes", "bundleIdentifier": "com.example.notes"},
               "insertionResult": "pasted", "language": "fr-FR", "provider": "localWhisper", "qualityRating": "edited",
               "isFlagged": true, "failureMessage": "none"}],
  "dictionaryWords": ["Kubernetes", "Orvalin"],
  "starredDictionaryWords": ["Orvalin", "Orvalin"],
  "snippets": [{"id": "1C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5", "trigger": "sig", "content": "Cordialement"}],
  "activeStyle": "Formel",
  "applicationStyleProfiles": [{"bundleIdentifier": "com.example.mail", "applicationName": "Mail", "style": "Concise"}],
  "languageMode": "Français",
  "developerMode": false,
  "dictionaryAliases": {"kube": "Kubernetes"},
  "autoInsert": false,
  "liveInsertionEnabled": false,
  "liveInsertionUserDisabled": true,
  "translationEnabled": false,
  "translationTargetLanguage": "Deutsch",
  "restoreClipboard": false,
  "shortcutMode": "Maintenir pour parler",
  "scratchpad": "brouillon",
  "scratchpadNotes": [{"id": "2C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5", "title": "Note", "text": "corps", "createdAt": 700000000,
                       "updatedAt": 700000100.5, "versions": [{"id": "3C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5", "date": 700000050,
                       "title": "Note", "text": "ancien"}], "syncExtras": {"etag": "x1"}}],
  "selectedScratchpadNoteID": "2c1d2e3f-4a5b-4c6d-8e7f-a0b1c2d3e4f5",
  "insertionDiagnostics": [{"id": "4C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5", "application": {"name": "Notes"}, "date": 736000001,
                            "result": "notInserted"}],
  "customTransforms": [{"id": "5C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5", "name": "Résumer", "instruction": "Résume",
                        "shortcut": {"modifiers": ["command", "shift"], "key": "r"}}],
  "writingSamples": [{"id": "6C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5", "title": "Lettre", "text": "Madame,"}],
  "contextAwarenessEnabled": false,
  "asrProviderPreference": "cloudOnly",
  "voiceProfile": "singing",
  "localWhisperModelVariant": "accurate",
  "cloudTranscriptionConsent": false,
  "localRetentionMode": "twentyFourHours",
  "productMetricsEnabled": true,
  "aggregatedTelemetryEnabled": true,
  "personalSyncEnabled": true,
  "developerContextEnabled": true,
  "developerCloudContextConsent": true,
  "commandPreviewLifetimeMinutes": 12,
  "autoLearnDictionary": true,
  "dictationOverlayStyle": "halo",
  "categoryStyleProfiles": [{"category": "email", "style": "Professionnel"}],
  "autoToneEnabled": false,
  "commandTriggerWords": ["orvalin"],
  "dictationModeRules": [
    {"id": "7C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5", "name": "Code", "trigger": {"application": {"bundleIdentifier": "com.example.code"}},
     "writingStyle": "Concise", "automaticInsertion": false, "customInstruction": "bref", "fieldKind": "textArea"},
    {"id": "8C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5", "name": "Web", "trigger": {"browserURLHost": {"_0": "example.org"}}},
    {"id": "9C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5", "name": "Reste", "trigger": {"fallback": {}}}],
  "dictionaryCorrectionObservations": [{"spokenText": "kube", "dictionaryTerm": "Kubernetes", "occurrences": 3,
                                        "lastObservedAt": 736000002, "declined": false}],
  "dictionaryLearningHistory": [{"id": "AC1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5", "date": 736000003, "spokenText": "kube",
                                 "dictionaryTerm": "Kubernetes", "previousTerm": "Kube", "addedTerm": false, "source": "repeatedCorrection"}],
  "dictationAudioRetention": "sevenDays",
  "pressEnterEnabled": true,
  "autoFormat": false
})";

// The smallest document that loads.
inline std::string const minimalLibraryDocument
    = R"({"version": 26, "history": [], "dictionaryWords": [], "snippets": []})";

// Caps the size of files this process may write, so that writes fail as on a full disk (root ignores
// folder permissions, so a read-only folder proves nothing here). Restores the limit on destruction.
class FileSizeLimit {
public:
    // Takes the limit in bytes. A write that would start at or beyond it fails with an error, and
    // one that crosses it may be cut short, so a limit of 8 stops any longer document from being
    // completed. Every thread of the process is affected, including one that saves in the
    // background.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // By default SIGXFSZ ends the process. Ignoring it turns an oversized write into an
        // ordinary EFBIG error that the code under test can report, and this has to be in place
        // before the limit drops.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        // Lowers the soft limit alone. The hard limit stays as it was, because an unprivileged
        // process could not raise it again afterwards.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Runs at the end of the enclosing block, also when a failed assertion returns early, so later
    // tests can write files normally.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        // Put back after the limit, in the reverse order of the constructor, so the signal is
        // still ignored for as long as the low limit applies.
        std::signal(SIGXFSZ, previousHandler_);
    }
    // A copy would restore the limit and the handler a second time, possibly in the middle of
    // another guard's life.
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;

private:
    // Holds the soft and hard limits found at construction. Nested guards work because each puts
    // back what it found, the inner one first.
    rlimit previous_ {};
    void (*previousHandler_)(int) = SIG_DFL;
};

} // namespace lumora::test
