/*
 * Checks what a library turns into when it is listed for personal sync: which resources appear, in
 * which order, under which identifiers and with which payloads. Each test fills the model's
 * library in memory, builds the list and compares it with a table of expected rows. The functions
 * that build a single resource are held to the same results as the full list. Notes that exceed a
 * limit are the exception to the listing: they must be missing from the resources and have their
 * keys reported apart.
 */
#include "library/LibraryModelFixture.hpp"

#include "platform/text/DateFormats.hpp"
#include "platform/text/TextFolding.hpp"
#include "sync/LocalPersonalSyncResources.hpp"
#include "sync/PersonalSyncKeys.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumora::test {
namespace {

// Reduces a payload to its key names, so that a test can require the exact set of keys: an
// unexpected one fails as surely as a missing one.
std::set<std::string> keysOf(PersonalSyncPayload const& payload)
{
    std::set<std::string> keys;
    for (auto const& entry : payload) {
        keys.insert(entry.first);
    }
    return keys;
}

// Repeats a piece that may be several bytes long, which std::string's fill constructor cannot do.
// The size limits need this for characters made of several code points.
std::string repeated(std::string_view piece, std::size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t index = 0; index < count; ++index) {
        text += piece;
    }
    return text;
}

class LocalPersonalSyncResourcesTest : public LibraryModelFixture {
protected:
    // The language mode decides the "language" of dictionary payloads, so it is fixed here: the
    // tables expect "fr-FR" from french.
    LocalPersonalSyncResourcesTest() { model->library().languageMode = LanguageMode::french; }

    LibraryState& library() { return model->library(); }
    LocalPersonalSyncResourceList build() { return localPersonalSyncResources(model->library()); }

    // Each note gets a random identifier, so expected rows must derive theirs from the note. Both
    // dates are startDate(), which the payload writes as 2025-06-01T09:00:00Z. Empty extras become
    // nullopt rather than an empty map.
    ScratchpadNote note(std::string title, std::string text, std::map<std::string, std::string> extras = {})
    {
        return { UUID::random(), std::move(title), std::move(text), startDate(), startDate(), {},
            extras.empty() ? std::nullopt : std::optional(std::move(extras)) };
    }

    std::unique_ptr<LumoraModel> model = makeModel(false);
};

// The size of one also shows that the empty collections add nothing of their own.
TEST_F(LocalPersonalSyncResourcesTest, AnEmptyLibraryStillSendsTheGlobalStyle)
{
    library().activeStyle = WritingStyle::veryCasual;
    auto const list = build();
    ASSERT_EQ(list.resources.size(), 1u);
    EXPECT_EQ(list.resources[0],
        (LocalPersonalSyncResource { PersonalSyncResourceType::styleProfile, "global-style",
            { { "kind", "global" }, { "style", "Très naturel" } } }));
    // "global-style" has twelve characters; the constant's size must not count a terminating zero.
    EXPECT_EQ(globalStyleResourceID.size(), 12u);
}

// Aliases map a spoken form to a word. The search compares without case and stops at the first
// match in key order, so "Lumora" gets "loumora", whose target is "lumora", although "zed" points
// to the exact spelling.
TEST_F(LocalPersonalSyncResourcesTest, DictionaryWordsTakeTheFirstAliasWrittenAsThemIgnoringCase)
{
    library().dictionaryWords = { "Lumora", "café", "Café", "plain", "ÉTÉ" };
    // In the map's own order: "kafé" comes before "loumora", which comes before "zed".
    library().dictionaryAliases
        = { { "zed", "Lumora" }, { "loumora", "lumora" }, { "kafé", "CAFÉ" }, { "été", "été" } };
    // Stars, unlike aliases, are matched by exact spelling: "lumora" is starred here, yet the word
    // "Lumora" is expected with "false".
    library().starredDictionaryWords = { "plain", "lumora" };

    struct Row {
        char const* name;
        std::string word;
        std::string pronunciation;
        std::string starred;
    };
    Row const rows[] {
        { "a capitalised word and its lower-case alias", "Lumora", "loumora", "false" },
        { "an accented word, alias in capitals", "café", "kafé", "false" },
        { "the same word in another case", "Café", "kafé", "false" },
        { "a starred word without alias", "plain", "", "true" },
        { "capitals folded beyond ASCII", "ÉTÉ", "été", "false" },
    };
    auto const list = build();
    // The extra resource is the global style, which is sent even if only the dictionary was
    // filled.
    ASSERT_EQ(list.resources.size(), std::size(rows) + 1);
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        auto const& row = rows[index];
        auto const& resource = list.resources[index];
        EXPECT_EQ(resource.resourceType, PersonalSyncResourceType::dictionaryAlias) << row.name;
        EXPECT_EQ(resource.resourceID, "term:" + sha256Hex(text::lowercased(row.word))) << row.name;
        EXPECT_EQ(resource.payload,
            (PersonalSyncPayload { { "term", row.word }, { "pronunciation", row.pronunciation },
                { "language", "fr-FR" }, { "starred", row.starred } }))
            << row.name;
        // The resource built for one word must equal the listed one, alias choice and star
        // included, or the two paths would describe the same word differently.
        EXPECT_EQ(dictionaryAliasResource(library(), row.word), resource) << row.name << ": built alone";
    }
    // "café" and "Café" both hash as "café", so the list holds two resources under one identifier;
    // their payloads still differ in "term".
    EXPECT_EQ(list.resources[1].resourceID, list.resources[2].resourceID) << "words that differ by case share a key";

    // The language is read from the library at each build and not stored with the word, so the
    // same words now travel as "en-US".
    library().languageMode = LanguageMode::english;
    for (auto const& resource : build().resources) {
        if (resource.resourceType == PersonalSyncResourceType::dictionaryAlias) {
            EXPECT_EQ(resource.payload.at("language"), "en-US") << "a language change reaches every alias";
        }
    }
}

// Puts one item in each family, so that position, identifier and payload can be compared row by
// row. UUIDs are held in capitals but travel in small letters, both in the identifier and in the
// payload's "id".
TEST_F(LocalPersonalSyncResourcesTest, EveryFamilyTravelsInTableOrderWithItsIdentifier)
{
    auto const snippetID = *UUID::parse("5E0F7B2A-9C1D-4E3F-8A7B-6C5D4E3F2A1B");
    auto const transformID = *UUID::parse("6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    auto const sampleID = *UUID::parse("7B2C3D4E-5F6A-4B7C-9D8E-0F1A2B3C4D5E");
    library().dictionaryWords = { "Lumora" };
    library().snippets = { Snippet { snippetID, "adr", "12 rue des Lilas" } };
    library().activeStyle = WritingStyle::formal;
    // The capitals in the bundle show two treatments: the identifier hashes "com.apple.mail",
    // while "bundle_id" keeps the spelling "com.Apple.Mail".
    library().applicationStyleProfiles
        = { ApplicationStyleProfile { "com.Apple.Mail", "Mail", WritingStyle::concise } };
    library().categoryStyleProfiles = { CategoryStyleProfile { ApplicationCategory::notes, WritingStyle::casual } };
    library().customTransforms = { CustomTransform { transformID, "Poli", "Rends-le poli.", std::nullopt } };
    library().writingSamples = { WritingSample { sampleID, "Lettre", "Chère Ana," } };
    auto kept = note("Courses", "lait");
    library().scratchpadNotes = { kept };

    struct Row {
        char const* name;
        PersonalSyncResourceType type;
        std::string id;
        PersonalSyncPayload payload;
    };
    // The note's identifier is random, so its row is computed from the note instead of being
    // written out.
    auto const lowerNote = text::lowercased(kept.id.uuidString());
    Row const rows[] {
        { "dictionary word", PersonalSyncResourceType::dictionaryAlias, "term:" + sha256Hex("lumora"),
            { { "term", "Lumora" }, { "pronunciation", "" }, { "language", "fr-FR" }, { "starred", "false" } } },
        { "snippet", PersonalSyncResourceType::snippet, "5e0f7b2a-9c1d-4e3f-8a7b-6c5d4e3f2a1b",
            { { "id", "5e0f7b2a-9c1d-4e3f-8a7b-6c5d4e3f2a1b" }, { "trigger", "adr" },
                { "content", "12 rue des Lilas" } } },
        { "global style", PersonalSyncResourceType::styleProfile, "global-style",
            { { "kind", "global" }, { "style", "Formel" } } },
        { "application style, hashed from the lower-case bundle", PersonalSyncResourceType::styleProfile,
            "app:" + sha256Hex("com.apple.mail"),
            { { "kind", "application" }, { "bundle_id", "com.Apple.Mail" }, { "application_name", "Mail" },
                { "style", "Concise" } } },
        { "category style", PersonalSyncResourceType::styleProfile, "category:" + sha256Hex("notes"),
            { { "kind", "category" }, { "category", "notes" }, { "style", "Naturel" } } },
        { "transform, no shortcut", PersonalSyncResourceType::styleProfile,
            "transform:6a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
            { { "kind", "transform" }, { "id", "6a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d" }, { "name", "Poli" },
                { "instruction", "Rends-le poli." } } },
        { "writing sample", PersonalSyncResourceType::styleProfile, "sample:7b2c3d4e-5f6a-4b7c-9d8e-0f1a2b3c4d5e",
            { { "kind", "sample" }, { "id", "7b2c3d4e-5f6a-4b7c-9d8e-0f1a2b3c4d5e" }, { "title", "Lettre" },
                { "text", "Chère Ana," } } },
        { "scratchpad note", PersonalSyncResourceType::scratchpadNote, lowerNote,
            { { "id", lowerNote }, { "title", "Courses" }, { "text", "lait" },
                { "updated_at", "2025-06-01T09:00:00Z" } } },
    };
    auto const list = build();
    // The sizes must agree before the loop, which indexes the list by the table's rows.
    ASSERT_EQ(list.resources.size(), std::size(rows));
    for (std::size_t index = 0; index < std::size(rows); ++index) {
        EXPECT_EQ(list.resources[index],
            (LocalPersonalSyncResource { rows[index].type, rows[index].id, rows[index].payload }))
            << rows[index].name;
    }
    EXPECT_TRUE(list.oversizedNoteKeys.empty());
}

// Extras are keys a note carries beyond the four core ones. When an extra has a core key's name,
// the note's own field wins: "Courses" is sent, not "autre titre".
TEST_F(LocalPersonalSyncResourcesTest, NoteExtrasJoinTheCoreKeysWithoutReplacingThem)
{
    auto const withExtras = note("Courses", "lait", { { "title", "autre titre" }, { "couleur", "bleu" } });
    auto const payload = scratchpadNoteSyncPayload(withExtras);
    EXPECT_EQ(payload.at("title"), "Courses") << "a \"title\" extra";
    EXPECT_EQ(payload.at("couleur"), "bleu") << "another extra, unchanged";
    EXPECT_EQ(keysOf(payload), (std::set<std::string> { "id", "title", "text", "updated_at", "couleur" }));
    EXPECT_EQ(scratchpadNoteCoreKeys(), (std::set<std::string> { "id", "title", "text", "updated_at" }));
}

// Tries each limit at its last accepted and first refused value: entries in the payload,
// characters in the text, and characters in all keys and values together.
TEST_F(LocalPersonalSyncResourcesTest, NotesOverALimitAreLeftOutAndNamed)
{
    // The four core keys count as entries too, so 16 extras make 20 and 17 make 21. Numbering from
    // 100 keeps the names distinct and equally long.
    auto extras = [](std::size_t count) {
        std::map<std::string, std::string> found;
        for (std::size_t index = 0; index < count; ++index) {
            found.emplace("extra" + std::to_string(100 + index), "v");
        }
        return found;
    };
    // Limits count characters as a reader sees them. The accented letter is 3 bytes and 2 code
    // points, the family 18 bytes and 5 code points, yet each counts as one. Counting bytes would
    // refuse 12,000 of either.
    std::string const accented = "e\xcc\x81"; // e and a combining acute: one character
    std::string const family = "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"; // ZWJ family
    struct Row {
        char const* name;
        ScratchpadNote note;
        bool kept;
    };
    Row const rows[] {
        { "20 entries", note("t", "x", extras(16)), true },
        { "21 entries", note("t", "x", extras(17)), false },
        { "a text of 12,000 characters", note("t", std::string(12'000, 'a')), true },
        { "a text of 12,001 characters", note("t", std::string(12'001, 'a')), false },
        { "12,000 accented characters", note("t", repeated(accented, 12'000)), true },
        { "12,000 family emoji", note("t", repeated(family, 12'000)), true },
        { "12,001 family emoji", note("t", repeated(family, 12'001)), false },
        // Keys 21 characters, id 36, date 20: with 12,000 of text the title brings the sum to 20,000.
        { "20,000 characters in all", note(std::string(7'923, 't'), std::string(12'000, 'a')), true },
        { "20,001 characters in all", note(std::string(7'924, 't'), std::string(12'000, 'a')), false },
    };
    std::vector<ScratchpadNote> notes;
    for (auto const& row : rows) {
        // Asked for a single note, the builder answers an oversized one with nullopt.
        EXPECT_EQ(scratchpadNoteResource(row.note).has_value(), row.kept) << row.name;
        notes.push_back(row.note);
    }
    // All the notes go in together, so a refused one must not take its accepted neighbours with
    // it.
    library().scratchpadNotes = notes;
    auto const list = build();
    for (auto const& row : rows) {
        auto const id = text::lowercased(row.note.id.uuidString());
        auto const listed = std::any_of(list.resources.begin(), list.resources.end(),
            [&](auto const& resource) { return resource.resourceID == id; });
        EXPECT_EQ(listed, row.kept) << row.name;
        // A note is in exactly one of the two places: listed as a resource, or named among the
        // oversized keys with its type before the identifier.
        EXPECT_EQ(list.oversizedNoteKeys.contains("scratchpad_note:" + id), !row.kept) << row.name;
    }
}

} // namespace
} // namespace lumora::test
