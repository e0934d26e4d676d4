#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ApplicationStyleProfile.hpp"
#include "app/CategoryStyleProfile.hpp"
#include "app/CustomTransform.hpp"
#include "app/LanguageMode.hpp"
#include "app/ScratchpadNote.hpp"
#include "app/ShortcutMode.hpp"
#include "app/Snippet.hpp"
#include "app/Transcript.hpp"
#include "app/WritingSample.hpp"
#include "app/WritingStyle.hpp"
#include "audio/DictationAudioRetention.hpp"
#include "diagnostics/ASRProviderPreference.hpp"
#include "diagnostics/LocalRetentionMode.hpp"
#include "diagnostics/LocalWhisperModelVariant.hpp"
#include "insertion/InsertionDiagnostic.hpp"
#include "library/DictationModeRule.hpp"
#include "overlay/DictationOverlayStyle.hpp"
#include "text/DictionaryCorrectionObservation.hpp"
#include "text/DictionaryLearningEntry.hpp"
#include "text/VoiceProfile.hpp"

namespace lumora {

// The library document in memory: what "library.json" says, field for field. Optional fields stay
// empty when the document lacks them; the fallbacks are the model's to apply.
struct LibraryPayload {
    static constexpr std::int64_t currentVersion = 26;

    std::int64_t version = currentVersion;
    std::vector<Transcript> history;
    std::vector<std::string> dictionaryWords;
    std::optional<std::vector<std::string>> starredDictionaryWords;
    std::vector<Snippet> snippets;
    std::optional<WritingStyle> activeStyle;
    std::optional<std::vector<ApplicationStyleProfile>> applicationStyleProfiles;
    std::optional<LanguageMode> languageMode;
    std::optional<bool> developerMode;
    std::optional<std::map<std::string, std::string>> dictionaryAliases;
    std::optional<bool> autoInsert;
    std::optional<bool> liveInsertionEnabled;
    std::optional<bool> liveInsertionUserDisabled;
    std::optional<bool> translationEnabled;
    std::optional<LanguageMode> translationTargetLanguage;
    std::optional<bool> restoreClipboard;
    std::optional<ShortcutMode> shortcutMode;
    std::optional<std::string> scratchpad;
    std::optional<std::vector<ScratchpadNote>> scratchpadNotes;
    std::optional<UUID> selectedScratchpadNoteID;
    std::optional<std::vector<InsertionDiagnostic>> insertionDiagnostics;
    std::optional<std::vector<CustomTransform>> customTransforms;
    std::optional<std::vector<WritingSample>> writingSamples;
    std::optional<bool> contextAwarenessEnabled;
    std::optional<ASRProviderPreference> asrProviderPreference;
    std::optional<VoiceProfile> voiceProfile;
    std::optional<LocalWhisperModelVariant> localWhisperModelVariant;
    std::optional<bool> cloudTranscriptionConsent;
    std::optional<LocalRetentionMode> localRetentionMode;
    std::optional<bool> productMetricsEnabled;
    std::optional<bool> aggregatedTelemetryEnabled;
    std::optional<bool> personalSyncEnabled;
    std::optional<bool> developerContextEnabled;
    std::optional<bool> developerCloudContextConsent;
    std::optional<std::int64_t> commandPreviewLifetimeMinutes;
    std::optional<bool> autoLearnDictionary;
    std::optional<DictationOverlayStyle> dictationOverlayStyle;
    std::optional<std::vector<CategoryStyleProfile>> categoryStyleProfiles;
    std::optional<bool> autoToneEnabled;
    std::optional<std::vector<std::string>> commandTriggerWords;
    std::optional<std::vector<DictationModeRule>> dictationModeRules;
    std::optional<std::vector<DictionaryCorrectionObservation>> dictionaryCorrectionObservations;
    std::optional<std::vector<DictionaryLearningEntry>> dictionaryLearningHistory;
    std::optional<DictationAudioRetention> dictationAudioRetention;
    std::optional<bool> pressEnterEnabled;
    std::optional<bool> autoFormat;

    friend bool operator==(LibraryPayload const&, LibraryPayload const&) = default;
};

// The document's bytes: compact UTF-8 JSON, keys in field order, optional fields only when present,
// dates as seconds since 2001. Does not fail.
std::string encodeLibraryPayload(LibraryPayload const& payload);

// Throws json::JsonDecodeError when the bytes are no library document: not a JSON object, a required
// key missing or null, a value of the wrong type, a malformed UUID or an enumeration value that names
// no case. Unknown keys and nulls of optional keys are ignored; an unknown writing style reads as
// clear, an unknown shortcut mode as toggle and an unknown language as absent.
LibraryPayload decodeLibraryPayload(std::string_view bytes);

// The "version" of bytes that hold a JSON object with an integer version, whatever the rest holds;
// nothing otherwise. Lets a newer document be recognised even when this version cannot read it.
std::optional<std::int64_t> peekLibraryVersion(std::string_view bytes);

// The four insertion and translation settings a payload gives, by the insertion rule.
struct InsertionPreferences {
    bool translationEnabled = false;
    bool liveInsertionUserDisabled = false;
    bool liveInsertionEnabled = true;
    bool autoInsert = true;

    friend bool operator==(InsertionPreferences const&, InsertionPreferences const&) = default;
};
InsertionPreferences insertionPreferences(LibraryPayload const& payload);

// Command previews last 1 to 30 minutes; 10 when the document says nothing.
std::int64_t commandPreviewLifetime(std::optional<std::int64_t> stored);
// The translation target: english when absent or when it names no single language.
LanguageMode translationTarget(std::optional<LanguageMode> stored);

} // namespace lumora
