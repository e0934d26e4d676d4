/*
 * Exercises the life of the library document on disk: first launch, loading, saving, failures and
 * migration from the older defaults keys. Each test prepares a file or defaults, builds a model,
 * calls loadLibrary() and then compares the model, the document and the audio files kept beside
 * it. Audio that the history does not name is deleted after a save, so many tests plant a
 * recording to see whether that deletion ran. It may run only when the history was really loaded
 * and the document really written. A second model built in the same test plays the next launch,
 * since it shares the folder and the defaults.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "dictation/DictationState.hpp"
#include "dictation/EngineState.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryFixtures.hpp"
#include "library/LibraryModelFixture.hpp"
#include "library/LibraryState.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives these tests a suite name of their own. GoogleTest builds a new fixture object for each
// one.
class LibraryLoadSave : public test::LibraryModelFixture { };

// Legacy snippets and history are stored as data, not as text. Setting a plain string instead
// would test the wrong-type case covered further down.
DefaultsValue::Data bytesOf(std::string const& text) { return { text.begin(), text.end() }; }

TEST_F(LibraryLoadSave, FirstLaunchWritesTheConstructionValues)
{
    auto model = makeModel();
    model->library().loadLibrary();

    auto const written = json::parse(readDocument());
    // Counts the top-level keys, so a setting added to or removed from the saved format has to be
    // reflected here.
    EXPECT_EQ(written.size(), 45u);
    EXPECT_EQ(written["version"], 26);
    EXPECT_EQ(written["dictionaryWords"], json::array());
    // A missing document is a normal first launch: no message is shown and writing stays allowed.
    EXPECT_FALSE(model->authorizationMessage->has_value());
    EXPECT_FALSE(model->library().libraryWriteLocked);
}

TEST_F(LibraryLoadSave, MinimalDocumentTakesEveryFallback)
{
    // The overlay style is the one fallback checked here that comes from the defaults and not from
    // a constant, so it is set before the model is built.
    defaults_.set("orvalin.overlay-style", std::string("halo"));
    writeDocument(test::minimalLibraryDocument);
    auto model = makeModel();
    model->library().loadLibrary();

    EXPECT_EQ(*model->library().activeStyle, WritingStyle::clear);
    EXPECT_EQ(*model->library().languageMode, LanguageMode::automatic);
    EXPECT_TRUE(*model->library().developerMode);
    EXPECT_FALSE(*model->insertion().translationEnabled);
    EXPECT_TRUE(*model->insertion().liveInsertionEnabled);
    EXPECT_TRUE(*model->insertion().autoInsert);
    EXPECT_TRUE(*model->insertion().autoFormat) << "older documents keep automatic punctuation on";
    EXPECT_EQ(*model->shortcutMode, ShortcutMode::toggle);
    EXPECT_EQ(*model->dictationOverlayStyle, DictationOverlayStyle::halo);
    EXPECT_EQ(*model->insertion().commandPreviewLifetimeMinutes, 10);
    EXPECT_EQ(*model->localRetentionMode, LocalRetentionMode::forever);
    EXPECT_EQ(*model->library().dictationAudioRetention, DictationAudioRetention::never);
    EXPECT_EQ(*model->insertion().translationTargetLanguage, LanguageMode::english);
    // The fallbacks live in memory until something saves. Loading leaves the file as it was, byte
    // for byte.
    EXPECT_EQ(readDocument(), test::minimalLibraryDocument) << "applying does not save";
}

TEST_F(LibraryLoadSave, FullDocumentIsAppliedAndSavedBackUnchanged)
{
    auto document = json::parse(test::fullLibraryDocument);
    // This second entry carries the application's own name, so one diagnostic should remain out of
    // the two in the file.
    document["insertionDiagnostics"].push_back({ { "id", "BC1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5" },
        { "application", { { "name", "LUMORA" } } }, { "date", 5.0 }, { "result", "unknown" } });
    document["languageMode"] = "Klingon"; // names no language: the default, not a rejected library
    writeDocument(document.dump());
    auto model = makeModel();
    model->library().loadLibrary();

    EXPECT_FALSE(model->authorizationMessage->has_value());
    EXPECT_EQ(*model->library().languageMode, LanguageMode::automatic);
    EXPECT_EQ(*model->library().starredDictionaryWords, (std::set<std::string> { "Orvalin" }));
    EXPECT_EQ(model->insertion().insertionDiagnostics->size(), 1u)
        << "entries about the application itself are dropped";
    EXPECT_FALSE(*model->insertion().liveInsertionEnabled);
    EXPECT_FALSE(*model->insertion().autoInsert);
    EXPECT_FALSE(*model->insertion().autoFormat);
    EXPECT_EQ(*model->engines().asrProviderPreference, ASRProviderPreference::cloudOnly);
    EXPECT_EQ(model->library().dictationModeRules->size(), 3u);

    model->library().saveLibrary();
    auto const saved = json::parse(readDocument());
    // Starts again from the original fixture and changes just the values that loading normalises.
    // The unknown language falls back to automatic and is saved as "Auto", and the word starred
    // twice becomes a set of one.
    auto expected = json::parse(test::fullLibraryDocument);
    expected["languageMode"] = "Auto";
    expected["starredDictionaryWords"] = json::array({ "Orvalin" });
    expected["scratchpad"] = "corps"; // loading makes the editor text follow the selected note
    // Both sides are decoded before being compared, so key order and number formatting do not
    // matter.
    EXPECT_EQ(decodeLibraryPayload(saved.dump()), decodeLibraryPayload(expected.dump()));
}

TEST_F(LibraryLoadSave, NewerDocumentStaysUntouchedAndKeepsAudio)
{
    // One format above the current 26. This version cannot know what such a document holds, so
    // saving over it could lose data.
    std::string const newer = R"({"version":27,"history":[],"dictionaryWords":[],"snippets":[]})";
    writeDocument(newer);
    // No history entry names this recording, so an ordinary save would delete it. Its survival
    // shows that the lock stops the pruning along with the write.
    auto const recording = retainedAudio(UUID::random());
    auto model = makeModel();
    model->library().loadLibrary();

    EXPECT_TRUE(model->library().libraryWriteLocked);
    ASSERT_TRUE(model->authorizationMessage->has_value());
    EXPECT_NE(model->authorizationMessage->value().find("(format 27)"), std::string::npos);
    model->dictation().transcript = std::string("dicté pendant le verrou");
    // Dictation goes on under the lock: the entry is added to the history in memory while the file
    // below stays as it was.
    EXPECT_TRUE(model->library().appendHistory(std::nullopt, std::nullopt).has_value()) << "kept in memory";
    EXPECT_EQ(readDocument(), newer);
    EXPECT_TRUE(fs::exists(recording));
}

// Follows one recording through two launches. The first sets the damaged file aside and starts a
// new document; the second loads that document without trouble, so its history counts for pruning,
// and the recording must then be protected by the copy alone.
TEST_F(LibraryLoadSave, DamagedDocumentIsCopiedAndItsHistoryAudioSurvivesTheNextSave)
{
    auto const id = UUID::random();
    // Damaged, and the identifier written in lower case: the copy is searched as text, whatever its state.
    writeDocument("{\"version\": 26, \"history\": [{\"id\": \"" + text::lowercased(id.uuidString()) + "\", \"te");
    auto const recording = retainedAudio(id);
    auto model = makeModel();
    model->library().loadLibrary();

    // Writing can go on because the unreadable content has been kept under another name, unlike
    // the documents that cannot be read at all, which lock writes.
    EXPECT_FALSE(model->library().libraryWriteLocked) << "the copy holds the bytes";
    EXPECT_TRUE(fs::exists(folder_ / "Lumora" / "library-corrompue-20250601-090000.json"));
    model->library().saveLibrary();
    EXPECT_EQ(json::parse(readDocument())["version"], 26);
    EXPECT_TRUE(fs::exists(recording)) << "an empty history after a failed load prunes nothing";

    // The next launch reads the new document, which does not name the entry: the set-aside copy still does.
    auto const orphan = retainedAudio(UUID::random());
    auto next = makeModel();
    next->library().loadLibrary();
    next->library().saveLibrary();
    EXPECT_TRUE(fs::exists(recording));
    EXPECT_FALSE(fs::exists(orphan));
}

// 9e999 is valid JSON syntax but exceeds the range of a double. The parser's range error has to be
// handled like a syntax error and must not escape loadLibrary().
TEST_F(LibraryLoadSave, NumberTooLargeForADoubleIsADamagedDocument)
{
    // One corrupted digit of an ignored key: the whole document is damaged, never an empty library.
    std::string const damaged
        = R"({"version":26,"history":[{"id":"0C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5",)"
          R"("date":736000000,"text":"gardé"}],"dictionaryWords":["Orvalin"],"snippets":[],"x":9e999})";
    writeDocument(damaged);
    auto model = makeModel();
    ASSERT_NO_THROW(model->library().loadLibrary());

    ASSERT_TRUE(model->authorizationMessage->has_value());
    EXPECT_TRUE(
        model->authorizationMessage->value().starts_with("Les données locales Orvalin sont illisibles. Une copie"));
    auto const copy = folder_ / "Lumora" / "library-corrompue-20250601-090000.json";
    ASSERT_TRUE(fs::exists(copy));
    auto const copied = files::readFile(copy);
    // The copy must equal the original byte for byte, since it is what remains of the user's data
    // once a new document is saved.
    EXPECT_EQ(std::string(copied.begin(), copied.end()), damaged);
}

// Here no bytes can be read, so no copy can be made and writing is locked instead. Neither case
// may pass for a first launch, or the save would put a new document in the place of the folder or
// link.
TEST_F(LibraryLoadSave, UnreadableDocumentLocksWrites)
{
    struct Case {
        char const* name;
        std::function<void(fs::path const&)> make;
        std::function<bool(fs::path const&)> stillThere;
    };
    // The link case needs both checks because exists() follows the link and reports its missing
    // target, while is_symlink() looks at the link itself.
    Case const cases[] = {
        { "folder", [](fs::path const& path) { fs::create_directories(path); },
            [](fs::path const& path) { return fs::is_directory(path); } },
        { "link to a file not there (an unmounted disk)",
            [](fs::path const& path) { fs::create_symlink("/nonexistent/library.json", path); },
            [](fs::path const& path) { return fs::is_symlink(path) && !fs::exists(path); } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty library folder. Removing the folder deletes the link
        // itself and does not follow it.
        fs::remove_all(folder_ / "Lumora");
        fs::create_directories(folder_ / "Lumora");
        c.make(documentPath());
        auto const recording = retainedAudio(UUID::random());
        auto model = makeModel();
        model->library().loadLibrary();

        EXPECT_TRUE(model->library().libraryWriteLocked);
        ASSERT_TRUE(model->authorizationMessage->has_value());
        EXPECT_TRUE(model->authorizationMessage->value().starts_with("Les données locales Orvalin sont illisibles."));
        // A change worth saving, so that an unlocked model would really try to write.
        model->library().dictionaryWords = std::vector<std::string> { "changed" };
        model->library().saveLibrary();
        EXPECT_TRUE(c.stillThere(documentPath()));
        EXPECT_TRUE(fs::exists(recording));
    }
}

// Compares three models: one loaded from its store prunes, one without a store does not, and one
// that saves before loading does not either. In the last two an empty history says nothing about
// which recordings are still wanted.
TEST_F(LibraryLoadSave, SavesPruneOnlyAudioOfATrustedHistoryAfterTheWrite)
{
    auto model = loadedModel();
    auto const orphan = retainedAudio(UUID::random());
    model->library().saveLibrary();
    EXPECT_FALSE(fs::exists(orphan));

    auto memoryOnly = makeModel(false);
    memoryOnly->library().loadLibrary();
    auto const kept = retainedAudio(UUID::random());
    memoryOnly->library().saveLibrary();
    EXPECT_TRUE(fs::exists(kept)) << "never pruned without a store";

    // Its history is empty because nothing was loaded, so pruning by it would delete recordings
    // that the document on disk may still name.
    auto notLoaded = makeModel();
    notLoaded->library().saveLibrary();
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(notLoaded->authorizationMessage->has_value());
}

TEST_F(LibraryLoadSave, FailedSaveKeepsThePreviousDocumentAndShowsTheError)
{
    auto model = loadedModel();
    auto const before = readDocument();
    auto const orphan = retainedAudio(UUID::random());
    // 400 words of 40 letters make at least 16,000 bytes, far more than the 16 extra bytes allowed
    // below.
    model->library().dictionaryWords = std::vector<std::string>(400, std::string(40, 'w'));
    {
        // The block lifts the limit before the checks run. A save that wrote straight into the old
        // document would leave it cut short, which the comparison after the block would reveal.
        test::FileSizeLimit limit(before.size() + 16);
        model->library().saveLibrary();
    }
    EXPECT_EQ(readDocument(), before);
    ASSERT_TRUE(model->authorizationMessage->has_value());
    EXPECT_FALSE(model->authorizationMessage->value().empty());
    EXPECT_TRUE(fs::exists(orphan)) << "no pruning when the write failed";
}

// In background mode a save is deferred to the end of the executor's turn, and several saves in
// one turn become one write with the latest state. The test checks the file before the turn ends,
// after the flush, and after a flush without a turn.
TEST_F(LibraryLoadSave, BackgroundSavesOfATurnMakeOneDocumentOnDiskOnceFlushed)
{
    auto model = loadedModel();
    model->library().writeLibraryInBackground();
    auto const before = readDocument();
    auto const orphan = retainedAudio(UUID::random());
    model->library().dictionaryWords = std::vector<std::string> { "Velquor" };
    model->library().saveLibrary();
    model->library().dictionaryWords = std::vector<std::string> { "Velquor", "Orvalin" };
    model->library().saveLibrary();
    // Two saves have been requested by now, yet the file is unchanged.
    EXPECT_EQ(readDocument(), before) << "written once the turn ends, not on the main actor";

    // The order matters: this run ends the turn and starts the write, the flush waits until the
    // document is on disk, and the second run lets the pruning that follows the write take place.
    executor_.runUntilIdle();
    model->library().flushLibrarySaves();
    EXPECT_EQ(nlohmann::json::parse(readDocument())["dictionaryWords"], (nlohmann::json { "Velquor", "Orvalin" }));
    executor_.runUntilIdle();
    EXPECT_FALSE(fs::exists(orphan)) << "pruned once the document that no longer names it is on disk";

    model->library().dictionaryWords = std::vector<std::string> { "Lumora" };
    model->library().saveLibrary();
    // The executor is not run here, so the flush itself has to write the pending change.
    model->library().flushLibrarySaves(); // a quit before the turn ends
    // A single string in braces builds an array of one element here, not a JSON string.
    EXPECT_EQ(nlohmann::json::parse(readDocument())["dictionaryWords"], (nlohmann::json { "Lumora" }));
}

// The background counterpart of the failed save above. The error reaches the model by way of the
// executor, so it is visible only after another run.
TEST_F(LibraryLoadSave, AFailedBackgroundSaveKeepsThePreviousDocumentAndShowsTheError)
{
    auto model = loadedModel();
    model->library().writeLibraryInBackground();
    auto const before = readDocument();
    auto const orphan = retainedAudio(UUID::random());
    model->library().dictionaryWords = std::vector<std::string>(400, std::string(40, 'w'));
    {
        test::FileSizeLimit limit(before.size() + 16);
        model->library().saveLibrary();
        // The flush has to stay inside the block, because the write must take place while the
        // limit applies.
        model->library().flushLibrarySaves();
    }
    executor_.runUntilIdle();
    EXPECT_EQ(readDocument(), before);
    ASSERT_TRUE(model->authorizationMessage->has_value());
    EXPECT_FALSE(model->authorizationMessage->value().empty());
    EXPECT_TRUE(fs::exists(orphan)) << "no pruning when the write failed";
}

// One of the three legacy values cannot be read. The other two still reach the new document, but
// all three keys stay in the defaults, so nothing is lost with the unreadable one.
TEST_F(LibraryLoadSave, MigrationKeepsLegacyKeysWhenAPartFails)
{
    defaults_.set("lumora.dictionary", DefaultsValue::Array { std::string("Kubernetes") });
    defaults_.set("lumora.snippets", bytesOf("not json"));
    defaults_.set(
        "lumora.history", bytesOf(R"([{"id":"0C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5","date":1.5,"text":"ancien"}])"));
    auto model = makeModel();
    model->library().loadLibrary();

    // The message names just the part that failed, the snippets.
    EXPECT_EQ(model->authorizationMessage->value_or(""),
        "Données locales illisibles (extraits) : elles ont été conservées telles quelles.");
    auto const written = json::parse(readDocument());
    EXPECT_EQ(written["dictionaryWords"], json::array({ "Kubernetes" }));
    EXPECT_EQ(written["history"][0]["text"], "ancien");
    EXPECT_TRUE(defaults_.isPresent("lumora.dictionary"));
    EXPECT_TRUE(defaults_.isPresent("lumora.snippets"));
    EXPECT_TRUE(defaults_.isPresent("lumora.history"));

    // The legacy keys are still there on this launch. Migrating them again would repeat the
    // message and could overwrite changes made since.
    auto next = makeModel();
    next->library().loadLibrary();
    EXPECT_FALSE(next->authorizationMessage->has_value()) << "the document is found: no second migration";
}

TEST_F(LibraryLoadSave, LegacyValuesOfAnotherTypeAreKeptNotDropped)
{
    std::string const unreadable = "Données locales illisibles (extraits) : elles ont été conservées telles quelles.";
    struct Case {
        char const* name;
        char const* key;
        DefaultsValue value;
        std::optional<std::string> message;
    };
    // The expected message also tells what happens to the other keys. A dictionary of the wrong
    // type is passed over silently and the history key is removed after its migration; unreadable
    // snippets show the message, and then the history key stays too.
    Case const cases[] = {
        { "dictionary as text", "lumora.dictionary", DefaultsValue("Kubernetes"), std::nullopt },
        { "dictionary holding a number", "lumora.dictionary", DefaultsValue::Array { "Kubernetes", 3 }, std::nullopt },
        { "snippets as text", "lumora.snippets", DefaultsValue(R"([{"id":"1C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5"}])"),
            unreadable },
    };
    std::string const history = R"([{"id":"0C1D2E3F-4A5B-4C6D-8E7F-A0B1C2D3E4F5","date":1.5,"text":"ancien"}])";
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the document written by the previous case would be found and no migration
        // would run.
        fs::remove_all(folder_ / "Lumora");
        defaults_.set("lumora.history", bytesOf(history));
        defaults_.set(c.key, c.value);
        auto model = makeModel();
        model->library().loadLibrary();

        EXPECT_EQ(defaults_.lookup(c.key), c.value) << "never migrated, so never removed";
        EXPECT_EQ(model->authorizationMessage->value_or(""), c.message.value_or(""));
        EXPECT_EQ(model->library().history->size(), 1u);
        EXPECT_EQ(defaults_.isPresent("lumora.history"), c.message.has_value()) << "a migrated value goes once written";
        // The defaults are shared by all the cases, so what this one left behind must not reach
        // the next.
        defaults_.remove(c.key);
        defaults_.remove("lumora.history");
    }
}

// Three launches share the same defaults: one whose write fails, one without a store, and one that
// succeeds. The first two leave no document behind, so the third still migrates, and it alone may
// remove the key.
TEST_F(LibraryLoadSave, LegacyKeysGoOnlyOnceTheDocumentIsOnDisk)
{
    defaults_.set("lumora.dictionary", DefaultsValue::Array { std::string("Kubernetes") });
    {
        // Eight bytes are fewer than any library document takes, so the write fails whatever the
        // migrated content is.
        test::FileSizeLimit limit(8); // the migrated document cannot be written
        makeModel()->library().loadLibrary();
    }
    EXPECT_TRUE(defaults_.isPresent("lumora.dictionary"));

    makeModel(false)->library().loadLibrary();
    EXPECT_TRUE(defaults_.isPresent("lumora.dictionary")) << "nothing written without a store";

    makeModel()->library().loadLibrary();
    EXPECT_FALSE(defaults_.isPresent("lumora.dictionary"));
    // The word is now in the document, so removing the legacy key has lost nothing.
    EXPECT_EQ(json::parse(readDocument())["dictionaryWords"], json::array({ "Kubernetes" }));
}

} // namespace
} // namespace lumora
