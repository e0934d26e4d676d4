/*
 * Applies pulled resources and tombstones to a model's library and checks what each leaves behind.
 * Most of the tests are tables: every row restores a known library, sends one payload through
 * apply() or remove() and compares whole collections, so an unwanted change elsewhere also fails.
 * The note date test is different, since its rows build on each other. Hot keys are followed
 * through a simulated desktop, and the last test compares applying resources one by one with
 * gathering them in a single merge before publishing.
 */
#include "library/LibraryModelFixture.hpp"

#include "insertion/InsertionState.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/events/SimulatedKeyboardLayouts.hpp"
#include "platform/text/DateFormats.hpp"
#include "sync/PersonalSyncKeys.hpp"
#include "sync/PersonalSyncLibrary.hpp"
#include "sync/PersonalSyncState.hpp"
#include "system/GlobalShortcutManager.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace lumora::test {
namespace {

// Fixed identifiers keep the tables readable. In the tests that use it as an item, third is one
// the library does not hold at the start.
UUID const first = *UUID::parse("1A2B3C4D-0000-4000-8000-000000000001");
UUID const second = *UUID::parse("1A2B3C4D-0000-4000-8000-000000000002");
UUID const third = *UUID::parse("1A2B3C4D-0000-4000-8000-000000000003");

// Resource identifiers and payload ids travel in small letters, while the constants above are
// written in capitals.
std::string lower(UUID const& id) { return lowerCaseUUIDText(id); }

// A model over the simulated desktop's hot keys, to which pulled resources are applied one at a time.
class PersonalSyncApplyTest : public LibraryModelFixture {
protected:
    // The handler records which transform a hot key fired, in place of running it. The model is
    // given no library store, so these tests work on the library in memory. It receives the
    // address of shortcuts, the same manager the tests question later.
    PersonalSyncApplyTest()
    {
        desktop.setApplicationActive(false);
        shortcuts.onTransformShortcut = [this](UUID const& id) { fired.push_back(id); };
        model = std::make_unique<LumoraModel>(
            LumoraModel::Services { defaults_, executor_, trustProvider_, AudioPlatform::standard(),
                &appkit::Pasteboard::general(), nullptr, &shortcuts },
            nullptr, nullptr, LocalUsageStore(defaults_), nullptr);
    }

    LibraryState& library() { return model->library(); }

    // The absent last field marks a live resource: a tombstone carries its deletion date there.
    // The empty second argument is the chosen payload, which only remove() fills. A test passes
    // occurredAt when a note's dates depend on it.
    void apply(PersonalSyncResourceType type, std::string id, std::optional<PersonalSyncPayload> payload,
        Date occurredAt = startDate())
    {
        model->personalSync().applyPersonalSyncResource(
            PersonalSyncResource { type, std::move(id), 2, "mac-autre", occurredAt, std::move(payload), std::nullopt },
            {});
    }

    // A tombstone, with the payload the pass chose for it.
    void remove(PersonalSyncResourceType type, std::string id, PersonalSyncPayload chosen)
    {
        model->personalSync().applyPersonalSyncResource(
            PersonalSyncResource { type, std::move(id), 3, "mac-autre", startDate(), std::nullopt, startDate() },
            chosen);
    }

    // Styles are found by what the payload says, by kind and then bundle or category, so one fixed
    // resource identifier serves every row.
    void applyStyle(PersonalSyncPayload payload)
    {
        apply(PersonalSyncResourceType::styleProfile, "profile", std::move(payload));
    }

    // The declaration order matters. The manager is built from the desktop and the layouts, and
    // the model holds a pointer to the manager; members are destroyed in reverse, so the model
    // goes first and its pointer stays valid until then.
    events::SimulatedDesktopEvents desktop { executor_ };
    events::SimulatedKeyboardLayouts layouts { events::SimulatedKeyboardLayouts::Layout::usANSI };
    GlobalShortcutManager shortcuts { desktop, layouts, defaults_, executor_ };
    std::vector<UUID> fired;
    std::unique_ptr<LumoraModel> model;
};

// Each row sets words, stars and aliases together, because one payload may touch all three. The
// identifier "term:x" is the same throughout: the word is taken from "term", not from the resource
// identifier.
TEST_F(PersonalSyncApplyTest, DictionaryAliases)
{
    using Words = std::vector<std::string>;
    using Starred = std::set<std::string>;
    using Aliases = std::map<std::string, std::string>;
    struct Case {
        char const* name;
        Words words;
        Starred starred;
        Aliases aliases;
        PersonalSyncPayload payload;
        bool tombstone;
        Words wantWords;
        Starred wantStarred;
        Aliases wantAliases;
    };
    // Case counts differently by operation. Adding compares words without case, so "Lumora" joins
    // no list that holds "lumora". Starring and unstarring use the exact spelling, so "LUMORA"
    // keeps its star when "Lumora" loses its own. Removal ignores case again and clears words,
    // stars and aliases alike. Only the exact text "true" stars a word; "TRUE" or a missing key
    // unstars it.
    Case const cases[] {
        { "a new word, starred, with its spoken form, sorted in", { "zèbre", "Alpha" }, {}, {},
            { { "term", "Lumora" }, { "starred", "true" }, { "pronunciation", "lou mora" }, { "language", "en-US" } },
            false, { "Alpha", "Lumora", "zèbre" }, { "Lumora" }, { { "lou mora", "Lumora" } } },
        { "the word in other case: no second word, star and alias in the payload's case", { "lumora" }, { "lumora" },
            {}, { { "term", "Lumora" }, { "starred", "true" }, { "pronunciation", "loumora" } }, false, { "lumora" },
            { "lumora", "Lumora" }, { { "loumora", "Lumora" } } },
        { "starred false unstars the exact term only", { "Lumora" }, { "Lumora", "LUMORA" }, {},
            { { "term", "Lumora" }, { "starred", "false" } }, false, { "Lumora" }, { "LUMORA" }, {} },
        { "starred in capitals is not true", { "Lumora" }, { "Lumora" }, {},
            { { "term", "Lumora" }, { "starred", "TRUE" } }, false, { "Lumora" }, {}, {} },
        { "no starred unstars", { "Lumora" }, { "Lumora" }, {}, { { "term", "Lumora" } }, false, { "Lumora" }, {}, {} },
        { "a second spoken form keeps the first", { "Lumora" }, {}, { { "lou", "Lumora" } },
            { { "term", "Lumora" }, { "pronunciation", "loumo" } }, false, { "Lumora" }, {},
            { { "lou", "Lumora" }, { "loumo", "Lumora" } } },
        { "an empty term changes nothing, not even the order", { "b", "a" }, { "a" }, { { "x", "a" } },
            { { "term", "" }, { "starred", "true" }, { "pronunciation", "y" } }, false, { "b", "a" }, { "a" },
            { { "x", "a" } } },
        { "a removal takes every case of the word, its stars and its aliases", { "Lumora", "lumora", "Velquor" },
            { "LUMORA", "Velquor" }, { { "x", "lumora" }, { "y", "Velquor" } }, { { "term", "Lumora" } }, true,
            { "Velquor" }, { "Velquor" }, { { "y", "Velquor" } } },
        { "a removal without a term removes nothing", { "Lumora" }, { "Lumora" }, {}, {}, true, { "Lumora" },
            { "Lumora" }, {} },
    };
    // All three collections are assigned anew, so no row sees what the row before it left.
    for (auto const& c : cases) {
        library().dictionaryWords = c.words;
        library().starredDictionaryWords = c.starred;
        library().dictionaryAliases = c.aliases;
        // A tombstone has no payload of its own here, so the word to remove is known only from the
        // chosen payload.
        if (c.tombstone) {
            remove(PersonalSyncResourceType::dictionaryAlias, "term:x", c.payload);
        } else {
            apply(PersonalSyncResourceType::dictionaryAlias, "term:x", c.payload);
        }
        EXPECT_EQ(*library().dictionaryWords, c.wantWords) << c.name;
        EXPECT_EQ(*library().starredDictionaryWords, c.wantStarred) << c.name;
        EXPECT_EQ(*library().dictionaryAliases, c.wantAliases) << c.name;
    }
}

// Snippets are looked up by the payload's "id", and by the resource identifier only when that key
// is absent. The rows let the two disagree to show which one is used.
TEST_F(PersonalSyncApplyTest, Snippets)
{
    // Held in trigger order, "adr" before "mer". Changing "adr" to "zut" therefore moves the
    // snippet to the end, and "Bonjour" lands between the two, which an ordering by bytes would
    // not do, since a capital B comes before a small a.
    std::vector<Snippet> const held { { first, "adr", "12 rue des Lilas" }, { second, "mer", "Merci beaucoup" } };
    struct Case {
        char const* name;
        std::string resourceID;
        std::optional<PersonalSyncPayload> payload;
        bool tombstone;
        std::vector<Snippet> want;
    };
    // A present but unreadable id stops the update, even though the resource identifier names a
    // held snippet: falling back would overwrite an item the payload did not name. The markup in
    // "Bonjour" must come through unescaped.
    Case const cases[] {
        { "an update is re-sorted", lower(third),
            PersonalSyncPayload { { "id", lower(first) }, { "trigger", "zut" }, { "content", "z" } }, false,
            { held[1], { first, "zut", "z" } } },
        { "an unknown identifier appends, sorted in", lower(third),
            PersonalSyncPayload {
                { "id", lower(third) }, { "trigger", "Bonjour" }, { "content", "<b>Bonjour</b> & bienvenue" } },
            false, { held[0], { third, "Bonjour", "<b>Bonjour</b> & bienvenue" }, held[1] } },
        { "without an id, the resource identifier", lower(first),
            PersonalSyncPayload { { "trigger", "adr" }, { "content", "3 place Bellecour" } }, false,
            { { first, "adr", "3 place Bellecour" }, held[1] } },
        { "an id that is no UUID does not fall back", lower(first),
            PersonalSyncPayload { { "id", "pas-un-uuid" }, { "trigger", "adr" }, { "content", "x" } }, false, held },
        { "without content nothing", lower(first), PersonalSyncPayload { { "trigger", "adr" } }, false, held },
        { "an empty tombstone removes by the resource identifier", lower(first), PersonalSyncPayload {}, true,
            { held[1] } },
        { "a tombstone's id comes first", lower(first), PersonalSyncPayload { { "id", lower(second) } }, true,
            { held[0] } },
    };
    for (auto const& c : cases) {
        library().snippets = held;
        if (c.tombstone) {
            // The payload is dereferenced here, so every tombstone row must supply one, if only an
            // empty one.
            remove(PersonalSyncResourceType::snippet, c.resourceID, *c.payload);
        } else {
            apply(PersonalSyncResourceType::snippet, c.resourceID, c.payload);
        }
        EXPECT_EQ(*library().snippets, c.want) << c.name;
    }
}

// The content is 10,025 characters and ends in markup: it must be neither cut nor escaped, because
// a snippet is text to insert exactly as written.
TEST_F(PersonalSyncApplyTest, ALongTextStaysAsItCame)
{
    std::string const content = std::string(10'000, 'a') + "<script>alert(1)</script>";
    apply(PersonalSyncResourceType::snippet, lower(first),
        PersonalSyncPayload { { "trigger", "long" }, { "content", content } });
    // Stops the test before front() if the snippet was not added, as front() on an empty vector is
    // undefined.
    ASSERT_EQ(library().snippets->size(), 1u);
    EXPECT_EQ(library().snippets->front().content, content);
}

// One resource type carries several kinds of style, told apart by "kind". Every row checks all
// three targets, so a payload for one kind that leaked into another would show.
TEST_F(PersonalSyncApplyTest, GlobalApplicationAndCategoryStyles)
{
    using Apps = std::vector<ApplicationStyleProfile>;
    using Categories = std::vector<CategoryStyleProfile>;
    // The names differ from the bundles on purpose. When the "com.Slack" payload brings no
    // application name, the stored "Slack" is replaced by the bundle text, not kept.
    Apps const apps { { "com.Slack", "Slack", WritingStyle::casual },
        { "com.apple.mail", "Mail", WritingStyle::clear } };
    Categories const categories { { ApplicationCategory::email, WritingStyle::clear } };
    struct Case {
        char const* name;
        PersonalSyncPayload payload;
        bool tombstone;
        WritingStyle wantGlobal;
        Apps wantApps;
        Categories wantCategories;
    };
    // Kinds, styles and categories are matched exactly: "Global", "formel" and "Notes" are unknown
    // and change nothing. Bundles are matched exactly too, so "com.slack" is appended beside
    // "com.Slack", and its removal leaves "com.Slack" alone. A known entry keeps its position and
    // a new one goes last. The global style can be replaced but not removed: its tombstone leaves
    // the current one in force.
    Case const cases[] {
        { "global Formel", { { "kind", "global" }, { "style", "Formel" } }, false, WritingStyle::formal, apps,
            categories },
        { "global formel in small letters", { { "kind", "global" }, { "style", "formel" } }, false, WritingStyle::clear,
            apps, categories },
        { "a global tombstone", { { "kind", "global" }, { "style", "Formel" } }, true, WritingStyle::clear, apps,
            categories },
        { "a kind in other case", { { "kind", "Global" }, { "style", "Formel" } }, false, WritingStyle::clear, apps,
            categories },
        { "an application without a name is named by its bundle",
            { { "kind", "application" }, { "bundle_id", "com.figma" }, { "style", "Concise" } }, false,
            WritingStyle::clear, { apps[0], apps[1], { "com.figma", "com.figma", WritingStyle::concise } },
            categories },
        { "an application is replaced in place",
            { { "kind", "application" }, { "bundle_id", "com.Slack" }, { "style", "Formel" } }, false,
            WritingStyle::clear, { { "com.Slack", "com.Slack", WritingStyle::formal }, apps[1] }, categories },
        { "a bundle in other case is another application",
            { { "kind", "application" }, { "bundle_id", "com.slack" }, { "application_name", "slack" },
                { "style", "Clair" } },
            false, WritingStyle::clear, { apps[0], apps[1], { "com.slack", "slack", WritingStyle::clear } },
            categories },
        { "a removal names its bundle exactly", { { "kind", "application" }, { "bundle_id", "com.slack" } }, true,
            WritingStyle::clear, apps, categories },
        { "an application without a style", { { "kind", "application" }, { "bundle_id", "com.figma" } }, false,
            WritingStyle::clear, apps, categories },
        { "Notes is no category", { { "kind", "category" }, { "category", "Notes" }, { "style", "Formel" } }, false,
            WritingStyle::clear, apps, categories },
        { "a new category is appended", { { "kind", "category" }, { "category", "notes" }, { "style", "Formel" } },
            false, WritingStyle::clear, apps, { categories[0], { ApplicationCategory::notes, WritingStyle::formal } } },
        { "a category is changed in place", { { "kind", "category" }, { "category", "email" }, { "style", "Naturel" } },
            false, WritingStyle::clear, apps, { { ApplicationCategory::email, WritingStyle::casual } } },
        { "a category is removed", { { "kind", "category" }, { "category", "email" } }, true, WritingStyle::clear, apps,
            {} },
    };
    for (auto const& c : cases) {
        // The starting style is clear, so a row that expects clear proves that nothing was
        // applied, and only "Formel" gives formal.
        library().activeStyle = WritingStyle::clear;
        library().applicationStyleProfiles = apps;
        library().categoryStyleProfiles = categories;
        if (c.tombstone) {
            remove(PersonalSyncResourceType::styleProfile, "profile", c.payload);
        } else {
            applyStyle(c.payload);
        }
        EXPECT_EQ(*library().activeStyle, c.wantGlobal) << c.name;
        EXPECT_EQ(*library().applicationStyleProfiles, c.wantApps) << c.name;
        EXPECT_EQ(*library().categoryStyleProfiles, c.wantCategories) << c.name;
    }
}

// A synced transform payload has no shortcut, so replacing the transform drops the local one. The
// registered hot key has to go as well, or the keys would still fire a transform that no longer
// shows a shortcut.
TEST_F(PersonalSyncApplyTest, ATransformTheSyncReplacesLosesItsShortcutAndItsHotKey)
{
    GlobalShortcut const commandD { { ShortcutModifier::command }, ShortcutKey::d };
    library().customTransforms = { CustomTransform { first, "Poli", "Rends-le poli.", commandD } };
    // The transform was put straight into the library, so its hot key must be registered by hand
    // before a press can reach it.
    model->insertion().syncCustomTransformHotKeys();
    // Key code 2 is D on the US ANSI layout. Clearing fired first makes each result cover this
    // press alone, and running the executor lets queued work finish before the list is read.
    auto const pressCommandD = [&] {
        fired.clear();
        desktop.keyDown(2, events::commandFlag);
        desktop.keyUp(2, events::commandFlag);
        executor_.runUntilIdle();
        return fired;
    };
    // Without this first press, the empty result after the update would prove nothing: the hot key
    // might never have worked.
    ASSERT_EQ(pressCommandD(), (std::vector<UUID> { first }));

    applyStyle({ { "kind", "transform" }, { "id", lower(first) }, { "name", "Courtois" },
        { "instruction", "Sois courtois." } });
    EXPECT_EQ(*library().customTransforms,
        (std::vector<CustomTransform> { { first, "Courtois", "Sois courtois.", std::nullopt } }));
    EXPECT_TRUE(pressCommandD().empty()) << "its hot key went with the shortcut";
    // The manager is asked directly as well, since a silent key press alone would not show that
    // the shortcut was forgotten.
    EXPECT_FALSE(shortcuts.transformShortcut(first).has_value());
}

// Transforms and samples differ from snippets: a payload without "id" is ignored, and the resource
// identifier is no substitute. Each row checks both collections, so a payload of one kind must
// leave the other untouched.
TEST_F(PersonalSyncApplyTest, TransformsAndSamplesNeedTheirOwnIdentifier)
{
    struct Case {
        char const* name;
        PersonalSyncPayload payload;
        bool tombstone;
        std::vector<CustomTransform> wantTransforms;
        std::vector<WritingSample> wantSamples;
    };
    // One held item of each kind, with different identifiers, so a row can tell which collection
    // was changed.
    CustomTransform const transform { first, "Poli", "Rends-le poli.", std::nullopt };
    WritingSample const sample { second, "Lettre", "Chère Ana," };
    Case const cases[] {
        { "a transform without id, whatever the resource",
            { { "kind", "transform" }, { "name", "N" }, { "instruction", "I" } }, false, { transform }, { sample } },
        { "a new transform is appended",
            { { "kind", "transform" }, { "id", lower(third) }, { "name", "N" }, { "instruction", "I" } }, false,
            { transform, { third, "N", "I", std::nullopt } }, { sample } },
        { "a transform without instruction", { { "kind", "transform" }, { "id", lower(first) }, { "name", "N" } },
            false, { transform }, { sample } },
        { "a transform is removed", { { "kind", "transform" }, { "id", lower(first) } }, true, {}, { sample } },
        { "a sample is replaced in place",
            { { "kind", "sample" }, { "id", lower(second) }, { "title", "Mot" }, { "text", "Bien à vous" } }, false,
            { transform }, { { second, "Mot", "Bien à vous" } } },
        { "a sample without id", { { "kind", "sample" }, { "title", "Mot" }, { "text", "x" } }, false, { transform },
            { sample } },
        { "a sample is removed", { { "kind", "sample" }, { "id", lower(second) } }, true, { transform }, {} },
    };
    for (auto const& c : cases) {
        library().customTransforms = { transform };
        library().writingSamples = { sample };
        if (c.tombstone) {
            // The identifier names third, which is not held, so a removal can only have found its
            // item through the payload's "id".
            remove(PersonalSyncResourceType::styleProfile, "transform:" + lower(third), c.payload);
        } else {
            // Here the identifier names first, the held transform. If the code fell back to it,
            // the row without an id would overwrite "Poli" and fail.
            apply(PersonalSyncResourceType::styleProfile, "transform:" + lower(first), c.payload);
        }
        EXPECT_EQ(*library().customTransforms, c.wantTransforms) << c.name;
        EXPECT_EQ(*library().writingSamples, c.wantSamples) << c.name;
    }
}

// A note's update date comes from "updated_at" when that can be read, and otherwise from the time
// the change occurred. Keys beyond the core ones are kept as extras, and each state replaces the
// whole set.
TEST_F(PersonalSyncApplyTest, NoteDatesAndExtras)
{
    // Five hours after startDate(), so the fallback date cannot be mistaken for the creation date,
    // which must stay as it was.
    auto const occurred = startDate() + std::chrono::hours(5);
    auto const instant = *text::parseISO8601("2024-03-05T14:07:09Z");
    struct Case {
        char const* name;
        PersonalSyncPayload payload;
        Date wantDate;
        std::optional<std::map<std::string, std::string>> wantExtras;
    };
    // 16:07:09 at +02:00 is 14:07:09 in UTC, hence the same instant as the first row. The value
    // with .250 is not rounded: it counts as unreadable and gives the occurrence time, as a
    // missing date does.
    Case const cases[] {
        { "whole seconds", { { "title", "T" }, { "text", "x" }, { "updated_at", "2024-03-05T14:07:09Z" } }, instant,
            std::nullopt },
        { "an offset", { { "title", "T" }, { "text", "x" }, { "updated_at", "2024-03-05T16:07:09+02:00" } }, instant,
            std::nullopt },
        { "fractional seconds are unreadable",
            { { "title", "T" }, { "text", "x" }, { "updated_at", "2024-03-05T14:07:09.250Z" } }, occurred,
            std::nullopt },
        { "an extra key is kept", { { "title", "T" }, { "text", "x" }, { "couleur", "bleu" } }, occurred,
            std::map<std::string, std::string> { { "couleur", "bleu" } } },
        { "a later state without extras removes them", { { "title", "T" }, { "text", "x" } }, occurred, std::nullopt },
    };
    // Set once before the loop, so the rows run in order on one note. The first row must drop
    // "ancien", and the last needs the "couleur" that the row before it left behind.
    library().scratchpadNotes = { ScratchpadNote { first, "Avant", "texte", startDate(), startDate(), {},
        std::map<std::string, std::string> { { "ancien", "1" } } } };
    for (auto const& c : cases) {
        apply(PersonalSyncResourceType::scratchpadNote, lower(first), c.payload, occurred);
        ASSERT_EQ(library().scratchpadNotes->size(), 1u) << c.name;
        auto const& note = library().scratchpadNotes->front();
        EXPECT_EQ(note.updatedAt, c.wantDate) << c.name;
        // Updates never move the creation date, whatever date the payload carries.
        EXPECT_EQ(note.createdAt, startDate()) << c.name;
        EXPECT_EQ(note.syncExtras, c.wantExtras) << c.name;
    }
}

// The editor's text is held apart from the notes, so applying a note must also decide whether the
// editor and the selection follow. This covers an update, a new note and removals, with the
// affected note open or not.
TEST_F(PersonalSyncApplyTest, NotesFollowTheOpenEditor)
{
    // The note starts with one older version, so the test can tell an untouched history from one
    // that was emptied or extended.
    ScratchpadNote const one { first, "Un", "premier", startDate(), startDate(),
        { ScratchpadVersion { third, startDate(), "Un", "ancien" } }, std::nullopt };
    ScratchpadNote const two { second, "Deux", "second", startDate(), startDate(), {}, std::nullopt };
    // Keeps the three parts consistent: the editor shows the selected note's text, or nothing when
    // no note is selected.
    auto const reset = [&](std::optional<UUID> selected) {
        library().scratchpadNotes = { one, two };
        library().selectedScratchpadNoteID = selected;
        library().scratchpad = selected == first ? "premier" : selected == second ? "second" : "";
    };

    reset(first);
    apply(PersonalSyncResourceType::scratchpadNote, lower(first),
        PersonalSyncPayload { { "title", "Un" }, { "text", "modifié" } });
    EXPECT_EQ(*library().scratchpad, "modifié") << "the open note's editor shows the new text";
    // A pulled change replaces the text without saving the previous one to the history, unlike the
    // ancien version already there.
    EXPECT_EQ(library().scratchpadNotes->front().versions, one.versions) << "no version is recorded";

    reset(second);
    apply(PersonalSyncResourceType::scratchpadNote, lower(first),
        PersonalSyncPayload { { "title", "Un" }, { "text", "modifié" } });
    EXPECT_EQ(*library().scratchpad, "second") << "another note's change leaves the editor alone";

    reset(first);
    auto const occurred = startDate() + std::chrono::minutes(3);
    // The payload names no date, so the new note takes the occurrence time, three minutes after
    // startDate(), as both its creation and its update date.
    apply(PersonalSyncResourceType::scratchpadNote, lower(third),
        PersonalSyncPayload { { "title", "Trois" }, { "text", "nouveau" } }, occurred);
    ASSERT_EQ(library().scratchpadNotes->size(), 3u);
    EXPECT_EQ(library().scratchpadNotes->back(),
        (ScratchpadNote { third, "Trois", "nouveau", occurred, occurred, {}, std::nullopt }))
        << "a new note comes last";
    EXPECT_EQ(*library().selectedScratchpadNoteID, first) << "and is not selected";

    struct Case {
        char const* name;
        std::optional<UUID> selected;
        std::vector<UUID> held;
        UUID removed;
        std::optional<UUID> wantSelected;
        std::string wantScratchpad;
    };
    // When the open note is removed, the first one left is selected and its text loaded; with none
    // left, the selection and the editor are both emptied. Removing a note that is not open, or
    // not held, changes neither.
    Case const cases[] {
        { "the selected note: the first remaining opens", first, { first, second }, first, second, "second" },
        { "the last note: nothing open", second, { second }, second, std::nullopt, "" },
        { "another note: the selection stays", first, { first, second }, second, first, "premier" },
        { "an unknown note", first, { first, second }, third, first, "premier" },
    };
    for (auto const& c : cases) {
        // The reset comes first because it sets the selection and the editor; the full list of
        // notes it also writes is then cut down to the ones the row holds.
        reset(c.selected);
        std::vector<ScratchpadNote> notes;
        for (auto const& note : { one, two }) {
            if (std::find(c.held.begin(), c.held.end(), note.id) != c.held.end()) {
                notes.push_back(note);
            }
        }
        library().scratchpadNotes = notes;
        // The chosen payload is empty, so the note is found by its resource identifier alone.
        remove(PersonalSyncResourceType::scratchpadNote, lower(c.removed), {});
        EXPECT_EQ(*library().selectedScratchpadNoteID, c.wantSelected) << c.name;
        EXPECT_EQ(*library().scratchpad, c.wantScratchpad) << c.name;
        // An unknown identifier removes nothing, so two notes stay two; any other row loses
        // exactly one, such as two held with first removed leaving one.
        EXPECT_EQ(library().scratchpadNotes->size(), c.held.size() - (c.removed == third ? 0 : 1)) << c.name;
    }
}

// Runs the same resources twice from the same start, once with a separate apply for each and once
// gathered in one PersonalSyncLibrary. The expected value is the first run's result, not a written
// list, so the test fixes that both ways agree.
TEST_F(PersonalSyncApplyTest, OneMergeOfManyResourcesEndsAsApplyingEachInTurn)
{
    // Pads the number to the twelve digits of the last group, so 5 gives an identifier ending in
    // 000000000005.
    auto const id = [](int n) { return *UUID::parse(fmt::format("1A2B3C4D-0000-4000-8000-{:012}", n)); };
    auto const snippet = [&](int n, std::string trigger) {
        return PersonalSyncResource { PersonalSyncResourceType::snippet, lower(id(n)), 2, "mac-autre", startDate(),
            PersonalSyncPayload { { "trigger", std::move(trigger) }, { "content", "c" + std::to_string(n) } },
            std::nullopt };
    };
    auto const word = [](std::string term) {
        return PersonalSyncResource { PersonalSyncResourceType::dictionaryAlias, "term:x", 2, "mac-autre", startDate(),
            PersonalSyncPayload { { "term", std::move(term) } }, std::nullopt };
    };
    // Setting the deletion date turns a resource into a tombstone; unlike those from remove(), it
    // still has its own payload.
    auto const removal = [&](PersonalSyncResource resource) {
        resource.deletedAt = startDate();
        return resource;
    };
    // Triggers and words that sort alike ignoring case, an unsorted start, one snippet changed twice.
    std::vector<PersonalSyncResource> const pulled { snippet(5, "Mer"), word("zèbre"), snippet(1, "mer"),
        snippet(6, "adr"), word("Alpha"), snippet(7, "MER"), snippet(2, "Adr"), removal(snippet(3, "")),
        snippet(8, "mer"), snippet(2, "mer"), word("ALPHA"), removal(word("Zèbre")), snippet(9, "Adr"),
        snippet(1, "adr"), word("beta") };
    // Both lists start out of order, and both runs must begin here, since the first one changes
    // the library.
    auto const start = [&] {
        library().snippets = { Snippet { id(1), "zut", "a" }, Snippet { id(2), "mer", "b" },
            Snippet { id(3), "Mer", "c" }, Snippet { id(4), "adr", "d" } };
        library().dictionaryWords = { "Zèbre", "gamma", "alpha" };
    };

    start();
    for (auto const& resource : pulled) {
        model->personalSync().applyPersonalSyncResource(resource, {});
    }
    // Copies, not references: the next start() overwrites the library they were read from.
    auto const wantSnippets = *library().snippets;
    auto const wantWords = *library().dictionaryWords;

    start();
    // The merge begins from the library as it is now, so it has to be built after start(). Its
    // outcome is put in the library by publish() below.
    PersonalSyncLibrary merge(library());
    for (auto const& resource : pulled) {
        merge.applyPersonalSyncResource(resource, {});
    }
    merge.publish(library());
    // The whole order is compared. "Mer", "mer" and "MER" tie when case is ignored, so their
    // places depend on how ties are settled at each step. Snippet 1 goes from "zut" to "mer" to
    // "adr", and its passing stop at "mer" must leave the same trace in both runs.
    EXPECT_EQ(*library().snippets, wantSnippets);
    EXPECT_EQ(*library().dictionaryWords, wantWords);
}

} // namespace
} // namespace lumora::test
