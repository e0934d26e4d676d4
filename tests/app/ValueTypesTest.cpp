/*
 * Fixes the stored form of the app's small records and settings values: what they look like as
 * JSON, which fields may be missing, and how bad input is reported or absorbed. Shared helpers
 * build a minimal transcript, send a value through JSON text and back, and turn a failed decode
 * into its error kind. Records reject missing or mistyped required fields, while styles, shortcut
 * modes and the stored appearance turn unknown strings into a default. The last tests cover
 * transcript flags derived from stored strings.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/AppearanceMode.hpp"
#include "app/ApplicationStyleProfile.hpp"
#include "app/CategoryStyleProfile.hpp"
#include "app/CustomTransform.hpp"
#include "app/ScratchpadNote.hpp"
#include "app/ShortcutMode.hpp"
#include "app/Snippet.hpp"
#include "app/Transcript.hpp"
#include "app/WritingSample.hpp"
#include "platform/json/JsonDecodeError.hpp"

namespace lumora {
namespace {

using nlohmann::json;
using Kind = lumora::json::JsonDecodeError::Kind;

// Dereferenced without a check while globals are initialised, so the literal must stay a valid
// UUID.
UUID const sampleID = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
// The half second is deliberate input: a date format that dropped fractions would fail the round
// trips.
Date const sampleDate = *text::dateFromReferenceSeconds(700000000.5);

// Sets just the identifier, date and text; the other fields keep their defaults, so a test can add
// the single one it is about.
Transcript makeTranscript(std::string text)
{
    Transcript transcript;
    transcript.id = sampleID;
    transcript.date = sampleDate;
    transcript.text = std::move(text);
    return transcript;
}

// Goes through dumped text rather than converting the JSON value straight back, so string escaping
// and number formatting are part of the trip.
template <class T>
T roundTrip(T const& value)
{
    json encoded = value;
    return json::parse(encoded.dump()).get<T>();
}

// Returns the kind of the decode error. If decoding succeeds, the test is marked as failed before
// the final return, so that placeholder kind cannot let a caller expecting dataCorrupted pass.
// Exceptions of other types are not caught here.
template <class T>
Kind decodeFailure(json const& document)
{
    try {
        (void)document.get<T>();
    } catch (lumora::json::JsonDecodeError const& error) {
        return error.kind();
    }
    ADD_FAILURE() << "decoded: " << document.dump();
    return Kind::dataCorrupted;
}

TEST(ValueTypes, RecordsSurviveAJsonRoundTrip)
{
    // Values are given by position, so their order has to follow the order in which the fields are
    // declared.
    Transcript full { sampleID, sampleDate, "texte", "brut", 12, FocusedApplication { "Notes", "com.apple.Notes" },
        "pasted", "fr-FR", "localParakeet", QualityRating::edited, true, "échec" };
    EXPECT_EQ(roundTrip(full), full);
    auto const minimal = makeTranscript("texte");
    EXPECT_EQ(roundTrip(minimal), minimal);
    EXPECT_EQ(json(minimal).size(), 3u); // absent optionals are left out

    ScratchpadNote note { sampleID, "titre", "corps", sampleDate, sampleDate,
        { ScratchpadVersion { sampleID, sampleDate, "v1", "ancien" } },
        std::map<std::string, std::string> { { "k", "v" } } };
    EXPECT_EQ(roundTrip(note), note);

    CustomTransform transform { sampleID, "Résumé", "Résume",
        GlobalShortcut { { ShortcutModifier::command, ShortcutModifier::shift }, ShortcutKey::seven } };
    EXPECT_EQ(roundTrip(transform), transform);
    // Array order counts in this comparison: command is written before shift.
    EXPECT_EQ(json(transform)["shortcut"], json::parse(R"({"modifiers": ["command", "shift"], "key": "seven"})"));

    EXPECT_EQ(roundTrip(Snippet { sampleID, "sig", "Cordialement" }), (Snippet { sampleID, "sig", "Cordialement" }));
    EXPECT_EQ(roundTrip(WritingSample { sampleID, "t", "x" }), (WritingSample { sampleID, "t", "x" }));
    ApplicationStyleProfile app { "com.tinyspeck.slackmacgap", "Slack", WritingStyle::veryCasual };
    EXPECT_EQ(roundTrip(app), app);
    // The style is stored under its French title, not its enumerator name, so changing that string
    // would alter what is saved. The category below is stored as a plain identifier.
    EXPECT_EQ(json(app)["style"], "Très naturel");
    CategoryStyleProfile category { ApplicationCategory::email, WritingStyle::formal };
    EXPECT_EQ(roundTrip(category), category);
    EXPECT_EQ(json(category)["category"], "email");
}

TEST(ValueTypes, OptionalFieldsMayBeLeftOut)
{
    auto const transcript
        = json::parse(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "date": 0, "text": "t"})").get<Transcript>();
    EXPECT_FALSE(transcript.rawText || transcript.duration || transcript.targetApplication || transcript.qualityRating
        || transcript.isFlagged || transcript.failureMessage);
    auto const transform = json::parse(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "name": "n",
        "instruction": "i"})")
                               .get<CustomTransform>();
    EXPECT_FALSE(transform.shortcut);
    // Empty strings and an empty versions array are present values and decode normally; leaving
    // out versions is an error, as the next test shows.
    auto const note = json::parse(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "title": "", "text": "",
        "createdAt": 1, "updatedAt": 2, "versions": []})")
                          .get<ScratchpadNote>();
    EXPECT_FALSE(note.syncExtras);
}

// Three failures are told apart: an absent key gives keyNotFound, a number where a string belongs
// gives typeMismatch, and a string outside the known values, such as "Edited" or "hyper", gives
// dataCorrupted.
TEST(ValueTypes, MissingOrMistypedRequiredFieldsFail)
{
    EXPECT_EQ(decodeFailure<Transcript>(json::parse(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "date": 0})")),
        Kind::keyNotFound);
    EXPECT_EQ(decodeFailure<ScratchpadNote>(json::parse(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "title": "", "text": "", "createdAt": 1, "updatedAt": 2})")),
        Kind::keyNotFound);
    EXPECT_EQ(decodeFailure<Snippet>(json::parse(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "trigger": 3,
        "content": ""})")),
        Kind::typeMismatch);
    EXPECT_EQ(decodeFailure<Transcript>(json::parse(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "date": 0,
        "text": "t", "qualityRating": "Edited"})")),
        Kind::dataCorrupted);
    EXPECT_EQ(decodeFailure<CustomTransform>(json::parse(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
        "name": "n", "instruction": "i", "shortcut": {"modifiers": ["hyper"], "key": "a"}})")),
        Kind::dataCorrupted);
}

// An unknown style reads as clear and an unknown shortcut mode as toggle instead of failing the
// whole record. The English titles are such unknown strings. QualityRating has no such default:
// the previous test sees "Edited" rejected.
TEST(ValueTypes, UnknownStylesAndShortcutModesReadAsTheirDefaults)
{
    EXPECT_EQ(json("Très naturel").get<WritingStyle>(), WritingStyle::veryCasual);
    EXPECT_EQ(json("Very casual").get<WritingStyle>(), WritingStyle::clear);
    EXPECT_EQ(json("Maintenir pour parler").get<ShortcutMode>(), ShortcutMode::hold);
    EXPECT_EQ(json("Hold to talk").get<ShortcutMode>(), ShortcutMode::toggle);
    EXPECT_EQ(json("edited").get<QualityRating>(), QualityRating::edited);
    // Only the value's kind is checked strictly.
    EXPECT_EQ(decodeFailure<WritingStyle>(json(3)), Kind::typeMismatch);
}

TEST(ValueTypes, TranscriptDerivedFlags)
{
    struct Case {
        std::optional<std::string> insertionResult;
        bool failure;
    };
    // The result is matched as a whole, case-sensitive string: "translation_failed" ends like a
    // failure but is not counted as one.
    for (auto const& c : { Case { "recognition_failed", true }, Case { "failed", true },
             Case { "translation_failed", false }, Case { "Failed", false }, Case { std::nullopt, false } }) {
        auto transcript = makeTranscript("t");
        transcript.insertionResult = c.insertionResult;
        EXPECT_EQ(transcript.isFailure(), c.failure) << c.insertionResult.value_or("absent");
    }

    struct RawCase {
        std::optional<std::string> rawText;
        bool edited;
    };
    // Raw text counts as edited only if something remains after trimming and it differs from the
    // text "bonjour". So "  bonjour\n" is unedited, and blank or absent raw text is too.
    for (auto const& c : { RawCase { std::nullopt, false }, RawCase { " \n\t ", false },
             RawCase { "  bonjour\n", false }, RawCase { "bonjour toi", true } }) {
        auto transcript = makeTranscript("bonjour");
        transcript.rawText = c.rawText;
        EXPECT_EQ(transcript.hasEditedRawText(), c.edited) << c.rawText.value_or("absent");
    }
}

TEST(ValueTypes, StoredAppearanceAcceptsFormerTitles)
{
    struct Case {
        std::optional<std::string_view> stored;
        AppearanceMode expected;
    };
    // Both identifiers and French titles are accepted, with exact case. Absent, empty or unknown
    // values end up dark, so "Light" gives dark although "light" gives light.
    for (auto const& c : { Case { std::nullopt, AppearanceMode::dark }, Case { "", AppearanceMode::dark },
             Case { "light", AppearanceMode::light }, Case { "system", AppearanceMode::system },
             Case { "Sombre", AppearanceMode::dark }, Case { "Jour", AppearanceMode::light },
             Case { "Système", AppearanceMode::system }, Case { "Light", AppearanceMode::dark } }) {
        EXPECT_EQ(appearanceModeFromStored(c.stored), c.expected) << c.stored.value_or("absent");
    }
}

} // namespace
} // namespace lumora
