/*
 * Tests the store that keeps the library in a single JSON file, against real files in temporary
 * folders. A load either yields a payload, reports that there is no document, or explains in a
 * message why the content cannot be used, setting a copy aside where it can. The rule running
 * through the tests is that user data survives: loading leaves the document's bytes alone, a
 * failed save leaves the previous document, and writes are locked when the document is newer or
 * could not be copied. Most tests write raw bytes, load at a fixed time so that copy names are
 * predictable, then compare the result and the folder's contents.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

#include "library/LibraryFixtures.hpp"
#include "library/LocalLibraryStore.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/Files.hpp"
#include "support/CrashDuringWrite.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using Kind = LibraryLoadResult::Kind;

// 2 March 2024 00:30 at UTC+2 is 1 March 22:30:00 UTC.
Date const loadTime = std::chrono::sys_days { std::chrono::year { 2024 } / 3 / 1 } + std::chrono::hours { 22 }
    + std::chrono::minutes { 30 };

// Replaces any earlier content. The stream is a temporary, closed at the end of the statement, so
// the bytes can be read back as soon as this returns.
void writeBytes(fs::path const& path, std::string const& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string readBytes(fs::path const& path)
{
    auto const bytes = files::readFile(path);
    return { bytes.begin(), bytes.end() };
}

// Directory order is unspecified, hence the sort. Names starting with a dot are listed too, which
// is how leftover temporaries become visible to the tests.
std::vector<std::string> folderEntries(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class LocalLibraryStoreTest : public ::testing::Test {
protected:
    // Must stay before store_, whose initializer uses this folder's path.
    test::TemporaryFolder folder_;
    LocalLibraryStore store_ = LocalLibraryStore::inDirectory(folder_ / "Lumora");
};

// Obtaining the store creates the directory only. A missing document has its own kind, distinct
// from a damaged one, and loading does not create it.
TEST_F(LocalLibraryStoreTest, CreatesItsFolderButNoDocument)
{
    EXPECT_TRUE(fs::is_directory(folder_ / "Lumora"));
    EXPECT_EQ(store_.fileURL(), folder_ / "Lumora" / "library.json");
    EXPECT_FALSE(fs::exists(store_.fileURL()));
    EXPECT_EQ(store_.load(loadTime).kind, Kind::noDocument);
}

TEST_F(LocalLibraryStoreTest, DocumentsLoadOrAreSetAsideWithNothingLost)
{
    struct Case {
        char const* name;
        std::string bytes;
        Kind kind;
        // Despite its name, this holds the full name of the expected copy, which is compared
        // whole.
        char const* copyPrefix; // nullptr: no copy expected
        bool locked;
    };
    // Older versions load, while 27 counts as newer. Version 40 has a history of another shape and
    // must still be reported as newer, so the version has to be judged before the rest. Damaged
    // documents that were copied leave writes unlocked; newer ones lock them even with a copy. An
    // empty file is damaged, not absent. In the NUL case the bytes before the NUL form a complete
    // document, so a reader stopping there would silently lose the remainder. 1e400 exceeds the
    // largest double, about 1.8e308, and counts as damage even under a key that is ignored.
    std::vector<Case> const cases {
        { "minimal", test::minimalLibraryDocument, Kind::loaded, nullptr, false },
        { "full", test::fullLibraryDocument, Kind::loaded, nullptr, false },
        { "version 0", R"({"version":0,"history":[],"dictionaryWords":[],"snippets":[]})", Kind::loaded, nullptr,
            false },
        { "version 25", R"({"version":25,"history":[],"dictionaryWords":[],"snippets":[]})", Kind::loaded, nullptr,
            false },
        { "newer", R"({"version":27,"history":[],"dictionaryWords":[],"snippets":[]})", Kind::newerVersion,
            "library-version-future-20240301-223000.json", true },
        { "newer of another shape", R"({"version":40,"history":{"pages":[]}})", Kind::newerVersion,
            "library-version-future-20240301-223000.json", true },
        { "damaged JSON", "{\"version\": 26, \"hist", Kind::damaged, "library-corrompue-20240301-223000.json", false },
        { "empty file", "", Kind::damaged, "library-corrompue-20240301-223000.json", false },
        { "cut by a NUL byte",
            std::string(R"({"version":26,"history":[],"dictionaryWords":[],"snippets":[]})") + std::string(1, '\0')
                + "{\"hist",
            Kind::damaged, "library-corrompue-20240301-223000.json", false },
        { "bad value", R"({"version":26,"history":[],"dictionaryWords":[],"snippets":[],"autoInsert":"yes"})",
            Kind::damaged, "library-corrompue-20240301-223000.json", false },
        { "number too large for a double under an ignored key",
            R"({"version":26,"history":[],"dictionaryWords":[],"snippets":[],"unknown":[1e400]})", Kind::damaged,
            "library-corrompue-20240301-223000.json", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so copies made by earlier cases cannot disturb the
        // listing below.
        test::TemporaryFolder folder;
        auto const store = LocalLibraryStore::inDirectory(folder.path());
        writeBytes(store.fileURL(), c.bytes);

        auto const result = store.load(loadTime);

        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.writeLocked, c.locked);
        EXPECT_EQ(readBytes(store.fileURL()), c.bytes) << "the document itself is never touched by loading";
        if (c.copyPrefix) {
            EXPECT_EQ(result.setAsideFileName, c.copyPrefix);
            EXPECT_EQ(readBytes(folder / c.copyPrefix), c.bytes);
            // The mask keeps only the nine read, write and execute bits. The copy holds the same
            // private content as the document, so it must be readable and writable by its owner
            // alone (0600).
            EXPECT_EQ(fs::status(folder / c.copyPrefix).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
        } else {
            EXPECT_FALSE(result.setAsideFileName);
            EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string> { "library.json" });
        }
        // Payload and message exclude each other: a loaded document has just the payload, any
        // other outcome in this table just the message.
        EXPECT_EQ(result.payload.has_value(), c.kind == Kind::loaded);
        EXPECT_EQ(result.message.has_value(), c.kind != Kind::loaded);
    }
}

TEST_F(LocalLibraryStoreTest, MessagesNameTheCopyAndTheFormat)
{
    writeBytes(store_.fileURL(), "");
    EXPECT_EQ(store_.load(loadTime).message,
        "Les données locales Orvalin sont illisibles. Une copie intacte a été mise de côté sous "
        "«\u00A0library-corrompue-20240301-223000.json\u00A0».");

    // Overwrites the damaged document in the same folder. The number 27 in the expected message
    // comes from this document's version field.
    writeBytes(store_.fileURL(), R"({"version":27,"history":[],"dictionaryWords":[],"snippets":[]})");
    EXPECT_EQ(store_.load(loadTime).message,
        "Cette bibliothèque a été écrite par une version plus récente de Orvalin (format 27). Elle n'a pas été "
        "modifiée, pour ne rien perdre. Mettez Orvalin à jour pour la rouvrir. Une copie a été mise de côté sous "
        "« library-version-future-20240301-223000.json ».");
}

// Copy names are precise to the second, so two loads at the same loadTime want the same name. The
// second gets "-2" before the extension, and the first copy keeps its bytes.
TEST_F(LocalLibraryStoreTest, SecondSetAsideInTheSameSecondKeepsTheFirst)
{
    writeBytes(store_.fileURL(), "first damage");
    EXPECT_EQ(store_.load(loadTime).setAsideFileName, "library-corrompue-20240301-223000.json");
    writeBytes(store_.fileURL(), "second damage");
    EXPECT_EQ(store_.load(loadTime).setAsideFileName, "library-corrompue-20240301-223000-2.json");
    EXPECT_EQ(readBytes(store_.directory() / "library-corrompue-20240301-223000.json"), "first damage");
}

TEST_F(LocalLibraryStoreTest, UnreadableDocumentLocksWritesInsteadOfLookingAbsent)
{
    struct Case {
        char const* name;
        std::function<void(fs::path const&)> make; // puts something that exists but cannot be read at the path
    };
    // In all three cases something occupies the document's path. The link needs particular care:
    // an existence check that follows links reports false for it, and treating that as "no
    // document" would leave writes open. A FIFO opened for reading normally blocks until a writer
    // appears.
    Case const cases[] = {
        { "folder", [](fs::path const& path) { fs::create_directory(path); } },
        { "link to nothing", [](fs::path const& path) { fs::create_symlink("moved-away.json", path); } },
        { "FIFO", [](fs::path const& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); } }, // must not hang the load
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryFolder folder;
        auto const store = LocalLibraryStore::inDirectory(folder.path());
        c.make(store.fileURL());

        auto const result = store.load(loadTime);

        EXPECT_EQ(result.kind, Kind::damaged);
        // With no copy made, the lock is what keeps a later save from replacing whatever is there.
        EXPECT_TRUE(result.writeLocked);
        EXPECT_FALSE(result.setAsideFileName);
        ASSERT_TRUE(result.message);
        EXPECT_TRUE(result.message->starts_with("Les données locales Orvalin sont illisibles. Aucune copie"));
        // The listing shows the entry itself, even a link whose target does not exist, so this
        // proves that it was neither removed nor joined by a partial copy.
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string> { "library.json" });
    }
}

// Covers a document that is a link into another folder. Saving must update the target and keep the
// link: renaming a new file over the link would turn it into a regular file and leave the target
// stale.
TEST_F(LocalLibraryStoreTest, LinkedDocumentLoadsAndIsSavedThroughToItsTarget)
{
    fs::create_directories(folder_ / "synced");
    writeBytes(folder_ / "synced" / "library.json", test::minimalLibraryDocument);
    fs::create_symlink(folder_ / "synced" / "library.json", store_.fileURL());
    auto result = store_.load(loadTime);
    ASSERT_EQ(result.kind, Kind::loaded);

    result.payload->dictionaryWords = { "Orvalin" };
    store_.save(*result.payload);

    EXPECT_TRUE(fs::is_symlink(store_.fileURL()));
    // Reads the target by its own path, not through the link, to prove that the new words arrived
    // there.
    EXPECT_EQ(decodeLibraryPayload(readBytes(folder_ / "synced" / "library.json")).dictionaryWords,
        std::vector<std::string> { "Orvalin" });
}

TEST_F(LocalLibraryStoreTest, LoadRemovesTheTemporariesOfCrashedSaves)
{
    writeBytes(store_.fileURL(), test::minimalLibraryDocument);
    // The payload is loaded first and the crash is then provoked during its save, leaving a real
    // temporary beside the document.
    test::crashDuringWrite([&] { store_.save(*store_.load(loadTime).payload); });
    // Belongs to a file named "library.json.bak". It shares the beginning ".library.json" with the
    // document's name, so a cleanup matching on that prefix alone would delete it wrongly.
    writeBytes(store_.directory() / ".library.json.bak.tmp-0123456789ab", "another file's");
    // The three entries are the document, the crashed save's temporary and the other file's
    // temporary. Without this check the test could pass with nothing to clean up.
    ASSERT_EQ(folderEntries(store_.directory()).size(), 3u) << "the crash left its temporary";

    EXPECT_EQ(store_.load(loadTime).kind, Kind::loaded);

    EXPECT_EQ(folderEntries(store_.directory()),
        (std::vector<std::string> { ".library.json.bak.tmp-0123456789ab", "library.json" }));
}

TEST_F(LocalLibraryStoreTest, DamagedDocumentWithoutCopyLocksWrites)
{
    // 8192 bytes of invalid JSON, eight times the limit set below, so the copy cannot fit.
    std::string const damaged(8192, '{');
    writeBytes(store_.fileURL(), damaged);

    // Declared outside the block so that the limit is lifted before the checks run.
    LibraryLoadResult result;
    {
        test::FileSizeLimit limit(1024); // the copy cannot be written
        result = store_.load(loadTime);
    }

    EXPECT_EQ(result.kind, Kind::damaged);
    // Damaged documents in the table above stay writable because a copy exists. Here none could be
    // made, so the document is the only remaining trace of the data and must not be overwritten.
    EXPECT_TRUE(result.writeLocked);
    EXPECT_FALSE(result.setAsideFileName);
    // The half-written copy must be gone too, or it could be mistaken for an intact one.
    EXPECT_EQ(folderEntries(store_.directory()), std::vector<std::string> { "library.json" });
    EXPECT_EQ(readBytes(store_.fileURL()), damaged);
}

TEST_F(LocalLibraryStoreTest, SaveIsOwnerOnlyAndReadsBack)
{
    auto payload = decodeLibraryPayload(test::fullLibraryDocument);
    store_.save(payload);

    EXPECT_EQ(
        fs::status(store_.fileURL()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    auto const result = store_.load(loadTime);
    ASSERT_EQ(result.kind, Kind::loaded);
    // Compares whole payloads, so a field lost or altered between saving and loading would fail
    // here.
    EXPECT_EQ(result.payload, payload);
    EXPECT_EQ(folderEntries(store_.directory()), std::vector<std::string> { "library.json" }) << "no temporary left";
}

TEST_F(LocalLibraryStoreTest, FailedWriteLeavesThePreviousDocument)
{
    writeBytes(store_.fileURL(), test::minimalLibraryDocument);
    auto payload = decodeLibraryPayload(test::fullLibraryDocument);
    // Fills the history up to 200 entries with copies of the first one, which requires the fixture
    // document to have at least one entry.
    payload.history.resize(200, payload.history.front()); // larger than the limit below

    {
        test::FileSizeLimit limit(4096);
        // The failure must reach the caller as a FileError, since a silent return would look like
        // a successful save.
        EXPECT_THROW(store_.save(payload), files::FileError);
    }

    // The old bytes survive complete, so the new content cannot have been written over them in
    // place, and the next check shows that the unfinished temporary was removed.
    EXPECT_EQ(readBytes(store_.fileURL()), test::minimalLibraryDocument);
    EXPECT_EQ(folderEntries(store_.directory()), std::vector<std::string> { "library.json" });
}

} // namespace
} // namespace lumora
