/*
 * Checks the JSON form of the library document: decoding, encoding, the values it tolerates, the
 * ones it rejects, and the rules that turn optional stored settings into usable ones. Most cases
 * start from a full or minimal fixture document, and the two member helpers change one key at a
 * time so that a result can be traced to that key. Some unknown values fall back to a default,
 * while broken structure or an unknown value of a stricter setting throws JsonDecodeError. Reading
 * the version alone is a separate path that needs none of the rest to be valid.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "library/LibraryFixtures.hpp"
#include "library/LibraryPayload.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "platform/text/DateFormats.hpp"

namespace lumora {
namespace {

using nlohmann::json;

// Adds the key or replaces its value in a parsed copy. The dump may order keys differently from
// the input, which does not matter because decoding goes by key.
std::string withMember(std::string const& document, std::string const& key, json const& value)
{
    auto object = json::parse(document);
    object[key] = value;
    return object.dump();
}

// Erasing a key that is not there changes nothing, so a misspelt key would quietly return an
// equivalent document.
std::string withoutMember(std::string const& document, std::string const& key)
{
    auto object = json::parse(document);
    object.erase(key);
    return object.dump();
}

TEST(LibraryDocument, FullDocumentReadsEveryKey)
{
    auto const payload = decodeLibraryPayload(test::fullLibraryDocument);

    EXPECT_EQ(payload.version, 26);
    ASSERT_EQ(payload.history.size(), 1u);
    EXPECT_EQ(payload.history[0].text, "Bonjour à tous");
    // The quarter second has an exact binary form, so this shows that fractions of a second
    // survive decoding.
    EXPECT_DOUBLE_EQ(text::secondsSinceReferenceDate(payload.history[0].date), 736000000.25);
    EXPECT_EQ(payload.history[0].qualityRating, QualityRating::edited);
    // The repeated word is intended: decoding keeps the list as stored and does not remove
    // duplicates.
    EXPECT_EQ(payload.starredDictionaryWords, (std::vector<std::string> { "Orvalin", "Orvalin" }));
    EXPECT_EQ(payload.activeStyle, WritingStyle::formal);
    EXPECT_EQ(payload.languageMode, LanguageMode::french);
    // The field is optional, so comparing with false also requires that a value was present; an
    // absent setting would not be equal.
    EXPECT_EQ(payload.developerMode, false);
    EXPECT_EQ(payload.translationTargetLanguage, LanguageMode::german);
    EXPECT_EQ(payload.shortcutMode, ShortcutMode::hold);
    ASSERT_TRUE(payload.selectedScratchpadNoteID);
    EXPECT_EQ(payload.selectedScratchpadNoteID->uuidString(), "2C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5");
    ASSERT_EQ(payload.insertionDiagnostics->size(), 1u);
    EXPECT_EQ((*payload.insertionDiagnostics)[0].result, InsertionDiagnosticResult::notInserted);
    EXPECT_EQ(payload.asrProviderPreference, ASRProviderPreference::cloudOnly);
    EXPECT_EQ(payload.voiceProfile, VoiceProfile::singing);
    EXPECT_EQ(payload.localWhisperModelVariant, LocalWhisperModelVariant::accurate);
    EXPECT_EQ(payload.localRetentionMode, LocalRetentionMode::twentyFourHours);
    EXPECT_EQ(payload.commandPreviewLifetimeMinutes, 12);
    EXPECT_EQ(payload.dictationOverlayStyle, DictationOverlayStyle::halo);
    ASSERT_EQ(payload.dictationModeRules->size(), 3u);
    EXPECT_EQ((*payload.dictationModeRules)[0].fieldKind, FocusedFieldKind::textArea);
    EXPECT_EQ((*payload.dictationModeRules)[1].trigger.value,
        (decltype(DictationModeTrigger::value) { DictationModeTrigger::BrowserURLHost { "example.org" } }));
    EXPECT_EQ((*payload.dictionaryLearningHistory)[0].source, DictionaryLearningEntry::Source::repeatedCorrection);
    EXPECT_EQ((*payload.dictionaryLearningHistory)[0].previousTerm, "Kube");
    EXPECT_EQ(payload.dictationAudioRetention, DictationAudioRetention::sevenDays);
    EXPECT_EQ(payload.pressEnterEnabled, true);
    EXPECT_EQ(payload.autoFormat, false);
}

TEST(LibraryDocument, WritingKeepsFieldOrderAndRoundTrips)
{
    auto const payload = decodeLibraryPayload(test::fullLibraryDocument);
    auto const bytes = encodeLibraryPayload(payload);

    EXPECT_EQ(bytes.find('\n'), std::string::npos) << "compact output";
    // ordered_json keeps the members in the order they were written. Plain json sorts its keys and
    // would hide a change of field order.
    auto const written = nlohmann::ordered_json::parse(bytes);
    EXPECT_EQ(written.size(), 46u);
    std::vector<std::string> keys;
    for (auto const& item : written.items()) {
        keys.push_back(item.key());
    }
    EXPECT_EQ(keys.front(), "version");
    EXPECT_EQ(keys[1], "history");
    EXPECT_EQ(keys[4], "snippets");
    EXPECT_EQ(keys.back(), "autoFormat");
    EXPECT_EQ(written["selectedScratchpadNoteID"], "2C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5");
    EXPECT_EQ(decodeLibraryPayload(bytes), payload);

    // An empty optional is left out rather than written as null, so the document goes from 46
    // members to 45.
    auto withoutSelection = payload;
    withoutSelection.selectedScratchpadNoteID.reset();
    EXPECT_EQ(json::parse(encodeLibraryPayload(withoutSelection)).size(), 45u);
}

TEST(LibraryDocument, HistoryIsWrittenAsItsRecordsEncode)
{
    auto payload = decodeLibraryPayload(test::fullLibraryDocument);
    auto tricky = payload.history.front();
    // Mixes what JSON string escaping has to handle: quotes, backslashes, control characters
    // including one with no short escape, and characters that take two and four bytes in UTF-8.
    tricky.text = "quote \" backslash \\ controls \n\t\x01 accents é 😀 slash /";
    tricky.rawText.reset();
    tricky.targetApplication = FocusedApplication { "Notes", std::nullopt };
    tricky.isFlagged = false;
    // A negative value is a moment before the reference date, here with a fraction down to the
    // microsecond, and it must survive the round trip below.
    tricky.date = text::dateFromReferenceSeconds(-1234.000123).value();
    payload.history.push_back(tricky);

    auto const written = json::parse(encodeLibraryPayload(payload));
    // The history part must equal what encoding the records on their own gives. Comparing parsed
    // values leaves formatting out of it.
    EXPECT_EQ(written["history"], json(payload.history));
    EXPECT_EQ(decodeLibraryPayload(encodeLibraryPayload(payload)), payload);

    auto damaged = tricky;
    // 0xC3 opens a two-byte UTF-8 sequence, but a space follows it, so the text is invalid.
    // Encoding must replace the stray byte with U+FFFD instead of failing, or one bad entry would
    // block the whole document.
    damaged.text = "bad \xC3 byte";
    payload.history = { damaged };
    EXPECT_EQ(decodeLibraryPayload(encodeLibraryPayload(payload)).history.front().text, "bad \uFFFD byte");
}

TEST(LibraryDocument, UnknownKeysAndNullsAreIgnored)
{
    // An unknown key is accepted on reading but not carried along, so writing the payload back
    // loses it. A null optional reads as absent.
    auto document = withMember(test::minimalLibraryDocument, "futureSetting", json { { "a", 1 } });
    document = withMember(document, "selectedScratchpadNoteID", nullptr);
    document = withMember(document, "activeStyle", nullptr);

    auto const payload = decodeLibraryPayload(document);
    EXPECT_FALSE(payload.selectedScratchpadNoteID);
    EXPECT_FALSE(payload.activeStyle);
    EXPECT_EQ(encodeLibraryPayload(payload).find("futureSetting"), std::string::npos);
}

// One row of the tolerance table: the value put under the key of a minimal document, and the check
// to run on the decoded payload.
struct TolerantCase {
    char const* name;
    char const* key;
    json value;
    std::function<void(LibraryPayload const&)> check;
};

TEST(LibraryDocument, TolerantValuesReadAsTheirDefault)
{
    // Tolerance takes two forms. An unknown style or shortcut mode becomes a concrete default,
    // while an unknown or non-text language is left empty. A translation target is checked through
    // translationTarget, which resolves it to English. The last row shows that the style rule also
    // holds inside a nested mode rule.
    std::vector<TolerantCase> const cases {
        { "style", "activeStyle", "Baroque", [](auto const& p) { EXPECT_EQ(p.activeStyle, WritingStyle::clear); } },
        { "shortcut", "shortcutMode", "Triple",
            [](auto const& p) { EXPECT_EQ(p.shortcutMode, ShortcutMode::toggle); } },
        { "language", "languageMode", "Klingon", [](auto const& p) { EXPECT_FALSE(p.languageMode); } },
        { "language not text", "languageMode", 3, [](auto const& p) { EXPECT_FALSE(p.languageMode); } },
        { "target not text", "translationTargetLanguage", json::array({ "English" }),
            [](auto const& p) { EXPECT_EQ(translationTarget(p.translationTargetLanguage), LanguageMode::english); } },
        { "target", "translationTargetLanguage", "Klingon",
            [](auto const& p) { EXPECT_EQ(translationTarget(p.translationTargetLanguage), LanguageMode::english); } },
        { "ruleStyle", "dictationModeRules",
            json::array({ { { "id", "7C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5" }, { "name", "x" },
                { "trigger", { { "fallback", json::object() } } }, { "writingStyle", "Baroque" } } }),
            [](auto const& p) { EXPECT_EQ((*p.dictationModeRules)[0].writingStyle, WritingStyle::clear); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(decodeLibraryPayload(withMember(test::minimalLibraryDocument, c.key, c.value)));
    }
}

TEST(LibraryDocument, RejectsDocumentsThatBreakTheFormat)
{
    auto const minimal = test::minimalLibraryDocument;
    // Each row breaks one thing in an otherwise valid document, apart from the first two, which
    // are not usable documents at all. Retention, provider, overlay, audio retention, diagnostic
    // result and learning source have no fallback, unlike the styles and languages above. A
    // trigger must have exactly one member, so two known ones together are refused.
    std::vector<std::pair<char const*, std::string>> const cases {
        { "not an object", "[1, 2]" },
        { "not JSON", "{\"version\": 26," },
        { "no history", withoutMember(minimal, "history") },
        { "null snippets", withMember(minimal, "snippets", nullptr) },
        { "no version", withoutMember(minimal, "version") },
        { "fractional version", withMember(minimal, "version", 26.5) },
        { "string for boolean", withMember(minimal, "developerMode", "true") },
        { "unknown retention", withMember(minimal, "localRetentionMode", "weekly") },
        { "unknown provider", withMember(minimal, "asrProviderPreference", "bestEffort") },
        { "unknown overlay", withMember(minimal, "dictationOverlayStyle", "neon") },
        { "unknown audio retention", withMember(minimal, "dictationAudioRetention", "yearly") },
        { "bad UUID", withMember(minimal, "selectedScratchpadNoteID", "not-a-uuid") },
        { "history entry without text",
            withMember(minimal, "history",
                json::array({ { { "id", "0C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5" }, { "date", 1.0 } } })) },
        { "unknown diagnostic result",
            withMember(minimal, "insertionDiagnostics",
                json::array({ { { "id", "4C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5" },
                    { "application", { { "name", "A" } } }, { "date", 1.0 }, { "result", "maybe" } } })) },
        { "two-member trigger",
            withMember(minimal, "dictationModeRules",
                json::array({ { { "id", "7C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5" }, { "name", "x" },
                    { "trigger", { { "fallback", json::object() }, { "application", json::object() } } } } })) },
        { "unknown learning source",
            withMember(minimal, "dictionaryLearningHistory",
                json::array(
                    { { { "id", "AC1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5" }, { "date", 1.0 }, { "spokenText", "a" },
                        { "dictionaryTerm", "b" }, { "addedTerm", true }, { "source", "guess" } } })) },
    };
    for (auto const& [name, document] : cases) {
        // The full qualification is needed because json alone names the nlohmann type here.
        // Malformed JSON throws this same type, so a caller has one exception to handle.
        EXPECT_THROW(decodeLibraryPayload(document), lumora::json::JsonDecodeError) << name;
    }
}

TEST(LibraryDocument, InsertionRule)
{
    struct Case {
        char const* name;
        std::optional<bool> translation, live, userDisabled, autoInsert;
        InsertionPreferences expected;
    };
    // The expected values are positional. The second is true only where the opt-out is stored as
    // true, and the third tells whether live insertion ends up on. A stored live value of false
    // counts only when the opt-out key is present too; without it, row three still ends with live
    // on. The fourth comes out true despite a stored autoInsert of false when translation is on or
    // live ends up on, and otherwise keeps the stored false.
    std::vector<Case> const cases {
        { "nothing stored", {}, {}, {}, {}, { false, false, true, true } },
        { "translation wins", true, true, {}, false, { true, false, false, true } },
        { "live off without opt-out key", {}, false, {}, false, { false, false, true, true } },
        { "live off with opt-out false", {}, false, false, false, { false, false, false, false } },
        { "opt-out true", {}, true, true, false, { false, true, false, false } },
        { "live on forces auto insert", {}, true, false, false, { false, false, true, true } },
    };
    for (auto const& c : cases) {
        LibraryPayload payload;
        payload.translationEnabled = c.translation;
        payload.liveInsertionEnabled = c.live;
        payload.liveInsertionUserDisabled = c.userDisabled;
        payload.autoInsert = c.autoInsert;
        EXPECT_EQ(insertionPreferences(payload), c.expected) << c.name;
    }
}

TEST(LibraryDocument, CommandPreviewLifetimeIsClamped)
{
    // Stored minutes are held between 1 and 30, so 45 gives 30, and both 0 and -5 give 1. A
    // missing value is not clamped but becomes 10.
    std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>> const cases {
        { std::nullopt, 10 },
        { 0, 1 },
        { 45, 30 },
        { -5, 1 },
        { 12, 12 },
        { 1, 1 },
        { 30, 30 },
    };
    for (auto const& [stored, expected] : cases) {
        EXPECT_EQ(commandPreviewLifetime(stored), expected);
    }
    // Automatic and detect name no actual language to translate into, so both resolve to English,
    // while a concrete language passes through.
    EXPECT_EQ(translationTarget(LanguageMode::automatic), LanguageMode::english);
    EXPECT_EQ(translationTarget(LanguageMode::detect), LanguageMode::english);
    EXPECT_EQ(translationTarget(LanguageMode::french), LanguageMode::french);
}

TEST(LibraryDocument, PeekFindsNewerVersionEvenWhenTheRestIsUnreadable)
{
    // Here history is a string, which the full decoder would refuse, yet the version is still
    // found. A caller can thus recognise a newer document it cannot read.
    EXPECT_EQ(peekLibraryVersion(R"({"version": 31, "history": "changed shape"})"), 31);
    // Unreadable input gives an empty result instead of throwing, and the text "31" is not
    // converted to a number.
    EXPECT_EQ(peekLibraryVersion("not json"), std::nullopt);
    EXPECT_EQ(peekLibraryVersion(R"({"version": "31"})"), std::nullopt);
}

} // namespace
} // namespace lumora
