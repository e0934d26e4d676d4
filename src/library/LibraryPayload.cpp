/*
 * Turns the library payload into JSON text and back, and settles the values to use when stored
 * preferences are absent or conflict. Encoding writes the top-level fields in a fixed order into
 * one string: the history goes in directly as text, the other fields by way of small JSON values.
 * Decoding parses the whole text into a tree and picks fields by key, so their order does not
 * matter there. Both directions share the enum name tables and must spell each key alike. Optional
 * fields stay absent after decoding; the functions at the end supply defaults for some of them.
 */
#include "library/LibraryPayload.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "library/detail/StrictEnum.hpp"
#include "platform/json/JsonDates.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"
#include "platform/text/DateFormats.hpp"

namespace lumora {
namespace {

using json::DateEncoding;
using json::Json;
using library::detail::decodeEnum;
using library::detail::enumName;
using library::detail::EnumNames;

// The strings in these tables are what the document holds, for writing and reading alike, so
// changing one means that documents saved under the old name no longer match. The number beside
// the enum is the size of the table and has to grow with it when a case is added.
constexpr EnumNames<ASRProviderPreference, 3> preferenceProviderNames { {
    { ASRProviderPreference::localOnly, "localOnly" },
    { ASRProviderPreference::automatic, "automatic" },
    { ASRProviderPreference::cloudOnly, "cloudOnly" },
} };
constexpr EnumNames<VoiceProfile, 2> voiceNames { {
    { VoiceProfile::speech, "speech" },
    { VoiceProfile::singing, "singing" },
} };
constexpr EnumNames<LocalWhisperModelVariant, 3> whisperNames { {
    { LocalWhisperModelVariant::fast, "fast" },
    { LocalWhisperModelVariant::balanced, "balanced" },
    { LocalWhisperModelVariant::accurate, "accurate" },
} };
constexpr EnumNames<LocalRetentionMode, 3> retentionNames { {
    { LocalRetentionMode::forever, "forever" },
    { LocalRetentionMode::twentyFourHours, "twentyFourHours" },
    { LocalRetentionMode::never, "never" },
} };
constexpr EnumNames<InsertionDiagnosticResult, 3> diagnosticResultNames { {
    { InsertionDiagnosticResult::confirmedInserted, "confirmedInserted" },
    { InsertionDiagnosticResult::notInserted, "notInserted" },
    { InsertionDiagnosticResult::unknown, "unknown" },
} };
constexpr EnumNames<DictionaryLearningEntry::Source, 2> learningSourceNames { {
    { DictionaryLearningEntry::Source::suggestion, "suggestion" },
    { DictionaryLearningEntry::Source::repeatedCorrection, "repeatedCorrection" },
} };

// The one date form of the document. The decoders below ask for the same encoding, and
// appendTranscript writes the same kind of number by hand, so a change here has to be made in
// those places too.
Json date(Date value) { return json::encodeDate(value, DateEncoding::referenceSeconds); }

// --- Records of other areas, in the form the document holds them ---------------------------------

Json encodeDiagnostic(InsertionDiagnostic const& diagnostic)
{
    return { { "id", diagnostic.id }, { "application", diagnostic.application }, { "date", date(diagnostic.date) },
        { "result", enumName(diagnosticResultNames, diagnostic.result) } };
}

// Every field is required, so a single incomplete diagnostic fails its list and with it the whole
// document. Fields are read one after the other, and the first that fails decides the error.
InsertionDiagnostic decodeDiagnostic(Json const& value)
{
    InsertionDiagnostic diagnostic;
    diagnostic.id = json::requiredField<UUID>(value, "id");
    diagnostic.application = json::requiredField<FocusedApplication>(value, "application");
    diagnostic.date = json::requiredDate(value, "date", DateEncoding::referenceSeconds);
    // Fetched as a raw JSON value because the enum is mapped by name through the table; atKey gets
    // the key so that a failure inside the mapping is tied to "result".
    diagnostic.result = json::detail::atKey(
        "result", [&] { return decodeEnum(diagnosticResultNames, json::requiredField<Json>(value, "result")); });
    return diagnostic;
}

Json encodeObservation(DictionaryCorrectionObservation const& observation)
{
    return { { "spokenText", observation.spokenText }, { "dictionaryTerm", observation.dictionaryTerm },
        { "occurrences", observation.occurrences }, { "lastObservedAt", date(observation.lastObservedAt) },
        { "declined", observation.declined } };
}

DictionaryCorrectionObservation decodeObservation(Json const& value)
{
    DictionaryCorrectionObservation observation;
    observation.spokenText = json::requiredField<std::string>(value, "spokenText");
    observation.dictionaryTerm = json::requiredField<std::string>(value, "dictionaryTerm");
    observation.occurrences = json::requiredField<std::int64_t>(value, "occurrences");
    observation.lastObservedAt = json::requiredDate(value, "lastObservedAt", DateEncoding::referenceSeconds);
    observation.declined = json::requiredField<bool>(value, "declined");
    return observation;
}

Json encodeLearningEntry(DictionaryLearningEntry const& entry)
{
    Json value = { { "id", entry.id }, { "date", date(entry.date) }, { "spokenText", entry.spokenText },
        { "dictionaryTerm", entry.dictionaryTerm } };
    // The only optional field of an entry: decodeLearningEntry reads it with optionalField, while
    // the others are required and have to be written each time.
    json::encodeIfPresent(value, "previousTerm", entry.previousTerm);
    value["addedTerm"] = entry.addedTerm;
    value["source"] = enumName(learningSourceNames, entry.source);
    return value;
}

DictionaryLearningEntry decodeLearningEntry(Json const& value)
{
    DictionaryLearningEntry entry;
    entry.id = json::requiredField<UUID>(value, "id");
    entry.date = json::requiredDate(value, "date", DateEncoding::referenceSeconds);
    entry.spokenText = json::requiredField<std::string>(value, "spokenText");
    entry.dictionaryTerm = json::requiredField<std::string>(value, "dictionaryTerm");
    entry.previousTerm = json::optionalField<std::string>(value, "previousTerm");
    entry.addedTerm = json::requiredField<bool>(value, "addedTerm");
    entry.source = json::detail::atKey(
        "source", [&] { return decodeEnum(learningSourceNames, json::requiredField<Json>(value, "source")); });
    return entry;
}

// Keeps the order of the values, and an empty vector gives an empty array. An absent list is a
// different thing and is handled by the caller, which then writes no key.
template <class T, class Encode>
Json encodeList(std::vector<T> const& values, Encode encode)
{
    Json list = Json::array();
    for (auto const& value : values) {
        list.push_back(encode(value));
    }
    return list;
}

// Reads a list whose elements have their own decoder. A missing key gives nothing, while an empty
// array gives an empty vector, so the two remain distinct through a save and a load. A value that
// is not an array is an error, not an absence.
template <class T, class Decode>
std::optional<std::vector<T>> decodeOptionalList(Json const& object, std::string_view key, Decode decode)
{
    auto const list = json::optionalField<Json>(object, key);
    if (!list) {
        return std::nullopt;
    }
    return json::detail::atKey(key, [&] {
        if (!list->is_array()) {
            throw json::JsonDecodeError::typeMismatch("tableau", *list);
        }
        std::vector<T> values;
        values.reserve(list->size());
        for (std::size_t index = 0; index < list->size(); ++index) {
            // One bad element ends the whole list: nothing is skipped, and atIndex gets the
            // position of the element that failed.
            values.push_back(json::detail::atIndex(index, [&] { return decode((*list)[index]); }));
        }
        return values;
    });
}

// Only a missing field counts as absent here. A value that is present goes to decodeEnum whatever
// it holds, unlike the languages below, where an unusable value is dropped.
template <class Enum, std::size_t Count>
std::optional<Enum> optionalEnum(Json const& object, std::string_view key, EnumNames<Enum, Count> const& names)
{
    auto const value = json::optionalField<Json>(object, key);
    if (!value) {
        return std::nullopt;
    }
    return json::detail::atKey(key, [&] { return decodeEnum(names, *value); });
}

// A language that names no case, or a value that is no text at all, is read as absent so that the
// document still loads with the default language.
std::optional<LanguageMode> tolerantLanguage(Json const& object, std::string_view key)
{
    auto const value = json::optionalField<Json>(object, key);
    // The text check has to come before get_ref, which needs a string value. For the translation
    // language, the absence returned here later becomes English in translationTarget.
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return languageModeFromRaw(value->get_ref<std::string const&>());
}

// --- The history, written straight to text ------------------------------------------------------
// The history is nearly all of the document and is rewritten at every change; building a JSON tree
// of it first costs several times the write itself.

void appendNumber(std::string& out, auto value)
{
    // The shortest decimal text that reads back as the same number, independent of the locale: 0.5
    // gives "0.5" and 3.0 gives "3". The longest results, about 24 characters for a double and 20
    // for a 64-bit integer, fit the buffer, so the error code is not looked at.
    char buffer[32];
    auto const end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// Length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i)
{
    auto const lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length. Continuation bytes (0x80 to 0xBF) cannot start a sequence,
    // and 0xC0 and 0xC1 could only start overlong ones, so all of these give 0. The size check
    // keeps the loop below from reading past the end of a truncated text.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (lead > 0xF4 || length == 0 || i + length > text.size()) {
        return 0;
    }
    // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four. For C3 A9, 0xC3 leaves 3, and adding the six bits 0x29 of the second byte
    // gives 0xE9, the letter é.
    std::uint32_t codePoint = lead & (0xFF >> (length + 1));
    for (std::size_t k = 1; k < length; ++k) {
        auto const next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. It refuses overlong
    // forms, as E0 80 80 decodes to 0, below 0x800. The other tests refuse surrogates (ED A0 80 is
    // 0xD800) and values past the Unicode range (F4 90 80 80 is 0x110000).
    constexpr std::uint32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
    bool const valid
        = codePoint >= smallest[length] && codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
    return valid ? length : 0;
}

// A JSON string; ill-formed UTF-8 is written as U+FFFD, as the document serializer does.
void appendString(std::string& out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // The loop has no step of its own, because a character takes one to four bytes; each branch
    // moves the index itself.
    for (std::size_t i = 0; i < text.size();) {
        auto const c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            auto const length = utf8SequenceLength(text, i);
            if (length == 0) {
                out += "\xEF\xBF\xBD";
                // Moves on by one byte only, so the next byte is judged afresh and good text after
                // a bad byte survives: FF 41 becomes U+FFFD followed by "A".
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
}

// Writes the comma as well, so it may only follow a field already written in the same object. The
// key is not escaped and has to be plain text.
void appendKey(std::string& out, std::string_view key)
{
    out += ",\"";
    out += key;
    out += "\":";
}

void appendOptionalString(std::string& out, std::string_view key, std::optional<std::string> const& value)
{
    if (value) {
        appendKey(out, key);
        appendString(out, *value);
    }
}

// Writes one history entry as an object. Decoding goes through the JSON conversion of Transcript
// instead, so a field added, renamed or dropped here needs the same change there, or it is lost or
// refused on the next load.
void appendTranscript(std::string& out, Transcript const& entry)
{
    // The id comes first and is always present, which is what lets every later field start with a
    // comma through appendKey.
    out += "{\"id\":\"";
    out += entry.id.uuidString();
    out += "\",\"date\":";
    appendNumber(out, text::secondsSinceReferenceDate(entry.date));
    appendKey(out, "text");
    appendString(out, entry.text);
    appendOptionalString(out, "rawText", entry.rawText);
    if (entry.duration) {
        appendKey(out, "duration");
        appendNumber(out, *entry.duration);
    }
    if (entry.targetApplication) {
        appendKey(out, "targetApplication");
        // The nested object starts again without a comma, so its name is written by hand;
        // bundleIdentifier can then use the comma form.
        out += "{\"name\":";
        appendString(out, entry.targetApplication->name);
        appendOptionalString(out, "bundleIdentifier", entry.targetApplication->bundleIdentifier);
        out += '}';
    }
    appendOptionalString(out, "insertionResult", entry.insertionResult);
    appendOptionalString(out, "language", entry.language);
    appendOptionalString(out, "provider", entry.provider);
    if (entry.qualityRating) {
        appendKey(out, "qualityRating");
        appendString(out, rawValue(*entry.qualityRating));
    }
    // Three states are kept: an absent flag writes no key, while a flag set to false is written as
    // false.
    if (entry.isFlagged) {
        appendKey(out, "isFlagged");
        out += *entry.isFlagged ? "true" : "false";
    }
    appendOptionalString(out, "failureMessage", entry.failureMessage);
    out += '}';
}

// --- Writing in field order ----------------------------------------------------------------------

class DocumentWriter {
public:
    // Opens the object at once; finish has to be called after the last field, since nothing else
    // closes it.
    explicit DocumentWriter(std::string& out)
        : out_(out)
    {
        out_ += '{';
    }

    void field(std::string_view key, Json const& value)
    {
        // A comma goes before every field but the first, so an optional field that is left out
        // leaves no stray comma behind.
        if (!first_) {
            out_ += ',';
        }
        first_ = false;
        out_ += '"';
        out_ += key; // our own keys: plain ASCII, nothing to escape
        out_ += "\":";
        out_ += json::serializeJson(value);
    }

    // Writes no key for an absent value, which decoding then reads as absent again. The field's
    // own type must have a JSON conversion; types without one use the two methods below with an
    // encoder or a name table.
    template <class T>
    void optional(std::string_view key, std::optional<T> const& value)
    {
        if (value) {
            field(key, Json(*value));
        }
    }

    template <class T, class Encode>
    void optionalList(std::string_view key, std::optional<std::vector<T>> const& values, Encode encode)
    {
        if (values) {
            field(key, encodeList(*values, encode));
        }
    }

    template <class Enum, std::size_t Count>
    void optionalEnum(std::string_view key, std::optional<Enum> const& value, EnumNames<Enum, Count> const& names)
    {
        if (value) {
            field(key, enumName(names, *value));
        }
    }

    // Does the comma handling of field itself, because the entries are appended straight to the
    // output and never exist as a JSON value.
    void history(std::vector<Transcript> const& entries)
    {
        out_ += first_ ? "" : ",";
        first_ = false;
        out_ += "\"history\":[";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i > 0) {
                out_ += ',';
            }
            appendTranscript(out_, entries[i]);
        }
        out_ += ']';
    }

    void finish() { out_ += '}'; }

private:
    // The caller's string, which must outlive the writer.
    std::string& out_;
    bool first_ = true;
};

} // namespace

std::string encodeLibraryPayload(LibraryPayload const& p)
{
    std::string out;
    // A starting guess of 256 bytes for each entry plus 256 for the rest, so 100 entries reserve
    // 25,856 bytes. Longer text still fits, at the price of the string growing.
    out.reserve(256 + p.history.size() * 256);
    DocumentWriter w(out);
    // The calls below fix the order of the keys in the document. Each key needs its counterpart in
    // decodeLibraryPayload: a field only written here would be dropped at the next load, one only
    // read there would never be saved.
    w.field("version", p.version);
    w.history(p.history);
    w.field("dictionaryWords", Json(p.dictionaryWords));
    w.optional("starredDictionaryWords", p.starredDictionaryWords);
    w.field("snippets", Json(p.snippets));
    w.optional("activeStyle", p.activeStyle);
    w.optional("applicationStyleProfiles", p.applicationStyleProfiles);
    w.optional("languageMode", p.languageMode);
    w.optional("developerMode", p.developerMode);
    w.optional("dictionaryAliases", p.dictionaryAliases);
    w.optional("autoInsert", p.autoInsert);
    w.optional("liveInsertionEnabled", p.liveInsertionEnabled);
    w.optional("liveInsertionUserDisabled", p.liveInsertionUserDisabled);
    w.optional("translationEnabled", p.translationEnabled);
    w.optional("translationTargetLanguage", p.translationTargetLanguage);
    w.optional("restoreClipboard", p.restoreClipboard);
    w.optional("shortcutMode", p.shortcutMode);
    w.optional("scratchpad", p.scratchpad);
    w.optional("scratchpadNotes", p.scratchpadNotes);
    w.optional("selectedScratchpadNoteID", p.selectedScratchpadNoteID);
    w.optionalList("insertionDiagnostics", p.insertionDiagnostics, encodeDiagnostic);
    w.optional("customTransforms", p.customTransforms);
    w.optional("writingSamples", p.writingSamples);
    w.optional("contextAwarenessEnabled", p.contextAwarenessEnabled);
    w.optionalEnum("asrProviderPreference", p.asrProviderPreference, preferenceProviderNames);
    w.optionalEnum("voiceProfile", p.voiceProfile, voiceNames);
    w.optionalEnum("localWhisperModelVariant", p.localWhisperModelVariant, whisperNames);
    w.optional("cloudTranscriptionConsent", p.cloudTranscriptionConsent);
    w.optionalEnum("localRetentionMode", p.localRetentionMode, retentionNames);
    w.optional("productMetricsEnabled", p.productMetricsEnabled);
    w.optional("aggregatedTelemetryEnabled", p.aggregatedTelemetryEnabled);
    w.optional("personalSyncEnabled", p.personalSyncEnabled);
    w.optional("developerContextEnabled", p.developerContextEnabled);
    w.optional("developerCloudContextConsent", p.developerCloudContextConsent);
    w.optional("commandPreviewLifetimeMinutes", p.commandPreviewLifetimeMinutes);
    w.optional("autoLearnDictionary", p.autoLearnDictionary);
    w.optional("dictationOverlayStyle", p.dictationOverlayStyle);
    w.optional("categoryStyleProfiles", p.categoryStyleProfiles);
    w.optional("autoToneEnabled", p.autoToneEnabled);
    w.optional("commandTriggerWords", p.commandTriggerWords);
    w.optional("dictationModeRules", p.dictationModeRules);
    w.optionalList("dictionaryCorrectionObservations", p.dictionaryCorrectionObservations, encodeObservation);
    w.optionalList("dictionaryLearningHistory", p.dictionaryLearningHistory, encodeLearningEntry);
    w.optional("dictationAudioRetention", p.dictationAudioRetention);
    w.optional("pressEnterEnabled", p.pressEnterEnabled);
    w.optional("autoFormat", p.autoFormat);
    w.finish();
    return out;
}

LibraryPayload decodeLibraryPayload(std::string_view bytes)
{
    auto const document = json::parseJson(bytes);
    // Checked before any field is looked up, so that an array or a bare value is reported as the
    // wrong type and not as a missing field.
    if (!document.is_object()) {
        throw json::JsonDecodeError::typeMismatch("objet", document);
    }
    auto const& d = document;
    LibraryPayload p;
    // Only version, history, dictionaryWords and snippets are required. A field added later should
    // be read as optional, or documents saved before it existed would be refused. The version is
    // stored as found and not compared with anything here.
    p.version = json::requiredField<std::int64_t>(d, "version");
    p.history = json::requiredField<std::vector<Transcript>>(d, "history");
    p.dictionaryWords = json::requiredField<std::vector<std::string>>(d, "dictionaryWords");
    p.starredDictionaryWords = json::optionalField<std::vector<std::string>>(d, "starredDictionaryWords");
    p.snippets = json::requiredField<std::vector<Snippet>>(d, "snippets");
    p.activeStyle = json::optionalField<WritingStyle>(d, "activeStyle");
    p.applicationStyleProfiles
        = json::optionalField<std::vector<ApplicationStyleProfile>>(d, "applicationStyleProfiles");
    // Both languages take the tolerant path; a wrongly typed value in a field read with
    // optionalField does not get that treatment.
    p.languageMode = tolerantLanguage(d, "languageMode");
    p.developerMode = json::optionalField<bool>(d, "developerMode");
    p.dictionaryAliases = json::optionalField<std::map<std::string, std::string>>(d, "dictionaryAliases");
    p.autoInsert = json::optionalField<bool>(d, "autoInsert");
    p.liveInsertionEnabled = json::optionalField<bool>(d, "liveInsertionEnabled");
    p.liveInsertionUserDisabled = json::optionalField<bool>(d, "liveInsertionUserDisabled");
    p.translationEnabled = json::optionalField<bool>(d, "translationEnabled");
    p.translationTargetLanguage = tolerantLanguage(d, "translationTargetLanguage");
    p.restoreClipboard = json::optionalField<bool>(d, "restoreClipboard");
    p.shortcutMode = json::optionalField<ShortcutMode>(d, "shortcutMode");
    p.scratchpad = json::optionalField<std::string>(d, "scratchpad");
    p.scratchpadNotes = json::optionalField<std::vector<ScratchpadNote>>(d, "scratchpadNotes");
    p.selectedScratchpadNoteID = json::optionalField<UUID>(d, "selectedScratchpadNoteID");
    p.insertionDiagnostics = decodeOptionalList<InsertionDiagnostic>(d, "insertionDiagnostics", decodeDiagnostic);
    p.customTransforms = json::optionalField<std::vector<CustomTransform>>(d, "customTransforms");
    p.writingSamples = json::optionalField<std::vector<WritingSample>>(d, "writingSamples");
    p.contextAwarenessEnabled = json::optionalField<bool>(d, "contextAwarenessEnabled");
    p.asrProviderPreference = optionalEnum(d, "asrProviderPreference", preferenceProviderNames);
    p.voiceProfile = optionalEnum(d, "voiceProfile", voiceNames);
    p.localWhisperModelVariant = optionalEnum(d, "localWhisperModelVariant", whisperNames);
    p.cloudTranscriptionConsent = json::optionalField<bool>(d, "cloudTranscriptionConsent");
    p.localRetentionMode = optionalEnum(d, "localRetentionMode", retentionNames);
    p.productMetricsEnabled = json::optionalField<bool>(d, "productMetricsEnabled");
    p.aggregatedTelemetryEnabled = json::optionalField<bool>(d, "aggregatedTelemetryEnabled");
    p.personalSyncEnabled = json::optionalField<bool>(d, "personalSyncEnabled");
    p.developerContextEnabled = json::optionalField<bool>(d, "developerContextEnabled");
    p.developerCloudContextConsent = json::optionalField<bool>(d, "developerCloudContextConsent");
    p.commandPreviewLifetimeMinutes = json::optionalField<std::int64_t>(d, "commandPreviewLifetimeMinutes");
    p.autoLearnDictionary = json::optionalField<bool>(d, "autoLearnDictionary");
    p.dictationOverlayStyle = json::optionalField<DictationOverlayStyle>(d, "dictationOverlayStyle");
    p.categoryStyleProfiles = json::optionalField<std::vector<CategoryStyleProfile>>(d, "categoryStyleProfiles");
    p.autoToneEnabled = json::optionalField<bool>(d, "autoToneEnabled");
    p.commandTriggerWords = json::optionalField<std::vector<std::string>>(d, "commandTriggerWords");
    p.dictationModeRules = json::optionalField<std::vector<DictationModeRule>>(d, "dictationModeRules");
    p.dictionaryCorrectionObservations
        = decodeOptionalList<DictionaryCorrectionObservation>(d, "dictionaryCorrectionObservations", decodeObservation);
    p.dictionaryLearningHistory
        = decodeOptionalList<DictionaryLearningEntry>(d, "dictionaryLearningHistory", decodeLearningEntry);
    p.dictationAudioRetention = json::optionalField<DictationAudioRetention>(d, "dictationAudioRetention");
    p.pressEnterEnabled = json::optionalField<bool>(d, "pressEnterEnabled");
    p.autoFormat = json::optionalField<bool>(d, "autoFormat");
    return p;
}

// Reads nothing but the version, so a document whose other fields decodeLibraryPayload would
// refuse can still tell its version. Text that does not parse, a top level that is no object and a
// version that cannot be read all give nothing, the same answer as a missing version.
std::optional<std::int64_t> peekLibraryVersion(std::string_view bytes)
{
    try {
        auto const document = json::parseJson(bytes);
        if (!document.is_object()) {
            return std::nullopt;
        }
        return json::optionalField<std::int64_t>(document, "version");
    } catch (std::exception const&) {
        return std::nullopt;
    }
}

// Resolves the stored switches into a consistent set: translation turns live insertion off, and
// either of the two forces automatic insertion on. With nothing stored, translation is off and
// both live and automatic insertion are on.
InsertionPreferences insertionPreferences(LibraryPayload const& payload)
{
    InsertionPreferences result;
    result.translationEnabled = payload.translationEnabled.value_or(false);
    result.liveInsertionUserDisabled = payload.liveInsertionUserDisabled.value_or(false);
    if (result.translationEnabled) {
        result.liveInsertionEnabled = false;
    } else if (!payload.liveInsertionUserDisabled) {
        // Without a recorded choice by the user, the stored liveInsertionEnabled is not consulted:
        // even a stored false gives true here.
        result.liveInsertionEnabled = true;
    } else if (*payload.liveInsertionUserDisabled) {
        result.liveInsertionEnabled = false;
    } else {
        // The user has explicitly not disabled it, and only in this case does the stored value
        // count.
        result.liveInsertionEnabled = payload.liveInsertionEnabled.value_or(true);
    }
    // A stored false survives only when translation and live insertion are both off. With
    // liveInsertionUserDisabled true and autoInsert false, both results are false; with live
    // insertion on, the same autoInsert becomes true below.
    result.autoInsert = payload.autoInsert.value_or(true);
    if (result.translationEnabled) {
        result.liveInsertionEnabled = false;
        result.autoInsert = true;
    } else if (result.liveInsertionEnabled) {
        result.autoInsert = true;
    }
    return result;
}

std::int64_t commandPreviewLifetime(std::optional<std::int64_t> stored)
{
    // The limit applies when the value is used, not when it is decoded, so the payload keeps the
    // stored number. 0 gives 1, 45 gives 30, and an absent value gives 10 minutes.
    return stored ? std::clamp<std::int64_t>(*stored, 1, 30) : 10;
}

LanguageMode translationTarget(std::optional<LanguageMode> stored)
{
    // A target has to be one definite language, so the two modes that leave the choice open count
    // as no choice, just like an absent value.
    if (!stored || *stored == LanguageMode::automatic || *stored == LanguageMode::detect) {
        return LanguageMode::english;
    }
    return *stored;
}

} // namespace lumora
