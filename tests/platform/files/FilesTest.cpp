/*
 * Runs the file functions against real temporary folders and checks what is left on disk
 * afterwards as well as what they return. Most cases follow one pattern: prepare a folder, run an
 * operation, then compare content, permission bits and the sorted folder listing through the small
 * helpers at the top. Failures are compared by the kind of FileError, which keeps an absent file
 * apart from one that exists but cannot be read. Leftovers of interrupted writes are made by
 * crashing a write on purpose. The last cases cover path containment and the choice of application
 * folders.
 */
#include "platform/files/Files.hpp"
#include "platform/files/ApplicationSupport.hpp"
#include "platform/files/DamagedFile.hpp"
#include "platform/files/FileError.hpp"

#include "support/CrashDuringWrite.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::files {
namespace {

namespace fs = std::filesystem;
using test::TemporaryFolder;

std::string readText(fs::path const& path)
{
    auto bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Keeps the permission bits and drops the file type that st_mode also carries. stat follows links,
// so for a link this is the mode of its target.
mode_t modeOf(fs::path const& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Directory iteration has no fixed order, so the names are sorted to allow a direct comparison.
// Names starting with a dot are included, which is how a forgotten temporary would show up.
std::vector<std::string> entriesOf(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the operation and returns the kind of its FileError; an exception of another type passes
// through and fails the test. If nothing is thrown the failure is already recorded, and ioError is
// returned only because the function needs a value.
template <typename F>
FileError::Kind kindThrownBy(F&& operation)
{
    try {
        operation();
    } catch (FileError const& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no FileError thrown";
    return FileError::Kind::ioError;
}

TEST(AtomicWrite, ReplacesContentOwnerOnlyAndLeavesNoTemporary)
{
    TemporaryFolder folder;
    auto const path = folder / "library.json";
    {
        // The stream is a temporary object, so the file is written and closed at the end of this
        // statement. The old text is longer than the new one, so overwriting in place without
        // truncation would leave a visible tail.
        std::ofstream(path) << "old content that is longer";
    }
    ::chmod(path.c_str(), 0644);

    atomicWrite(path, std::string_view("new"));

    EXPECT_EQ(readText(path), "new");
    // The file had mode 0644 before the write, so 0600 shows that the new file does not inherit
    // the permissions of the one it replaces.
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string> { "library.json" });
}

TEST(AtomicWrite, FailedReplaceKeepsWhatWasThereAndRemovesTemporary)
{
    // A folder in the target's place makes the final rename fail after the temporary is written.
    TemporaryFolder folder;
    auto const path = folder / "library.json";
    fs::create_directory(path);
    std::ofstream(path / "inside") << "kept";

    // Written out instead of using kindThrownBy because the path and the message are checked as
    // well. The error must name the target the caller passed, not the temporary.
    try {
        atomicWrite(path, std::string_view("new"));
        FAIL() << "write over a folder succeeded";
    } catch (FileError const& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::isADirectory);
        EXPECT_EQ(error.path(), path);
        EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos);
    }
    EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string> { "library.json" });
    EXPECT_EQ(readText(path / "inside"), "kept");
}

TEST(AtomicWrite, ReadOnlyFolderKeepsPreviousFile)
{
    // Root ignores folder permissions, so the write below would succeed and the expected error
    // would never come.
    if (::geteuid() == 0) {
        GTEST_SKIP()
            << "running as root: folder permissions do not stop root (the folder-in-place case covers cleanup)";
    }
    TemporaryFolder folder;
    auto const sub = folder / "docs";
    fs::create_directory(sub);
    atomicWrite(sub / "a.json", std::string_view("previous"));
    ::chmod(sub.c_str(), 0500);

    // Mode 0500 allows listing and entering the folder but not creating entries, so the
    // replacement cannot be put in place while the previous file stays readable.
    EXPECT_EQ(kindThrownBy([&] { atomicWrite(sub / "a.json", std::string_view("next")); }),
        FileError::Kind::permissionDenied);

    ::chmod(sub.c_str(), 0700);
    EXPECT_EQ(readText(sub / "a.json"), "previous");
    EXPECT_EQ(entriesOf(sub), std::vector<std::string> { "a.json" });
}

TEST(AtomicWrite, ParentThatIsAFileFails)
{
    TemporaryFolder folder;
    std::ofstream(folder / "plain") << "x";
    EXPECT_EQ(kindThrownBy([&] { atomicWrite(folder / "plain" / "a.json", std::string_view("x")); }),
        FileError::Kind::notADirectory);
}

TEST(AtomicWrite, SymbolicLinkKeepsPointingToTheNewContent)
{
    TemporaryFolder folder;
    fs::create_directory(folder / "real");
    std::ofstream(folder / "real" / "doc.json") << "old";
    // The link's target is relative and is resolved from the folder that holds the link, not from
    // the working directory.
    fs::create_symlink("real/doc.json", folder / "doc.json");

    atomicWrite(folder / "doc.json", std::string_view("new"));

    // A plain rename onto the link's path would replace the link with a regular file and leave the
    // real document old. The link must survive and the content must change behind it.
    EXPECT_TRUE(fs::is_symlink(folder / "doc.json"));
    EXPECT_EQ(readText(folder / "real" / "doc.json"), "new");
    EXPECT_EQ(entriesOf(folder / "real"), std::vector<std::string> { "doc.json" });

    // A link to nothing is refused and stays as it was.
    fs::create_symlink("real/missing.json", folder / "dangling.json");
    EXPECT_EQ(kindThrownBy([&] { atomicWrite(folder / "dangling.json", std::string_view("x")); }),
        FileError::Kind::danglingLink);
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.json"));
    // The refusal must also not create the target, which an ordinary open for writing through the
    // link would do.
    EXPECT_FALSE(fs::exists(folder / "real" / "missing.json"));
}

TEST(AtomicWrite, NamesUpToTheSystemLimitWork)
{
    struct Case {
        char const* name;
        std::string fileName;
    };
    std::string const accented = "\u00E9"; // two bytes
    // The lengths include the five bytes of ".json", so 232 letters make 237 bytes. A temporary
    // name with a leading dot and a 17-byte ending like ".tmp-0123456789ab" would need 18 bytes
    // more: 237 just fits into 255, while 238 does not, so longer names need a shortened
    // temporary.
    Case const cases[] = {
        { "237 bytes", std::string(232, 'a') + ".json" },
        { "238 bytes", std::string(233, 'a') + ".json" },
        { "255 bytes", std::string(250, 'a') + ".json" },
        { "255 bytes of two-byte letters",
            [&] {
                std::string name;
                // The limit counts bytes, not letters. The loop adds two bytes while the result
                // plus ".json" still fits, stopping at 250 bytes or 125 letters. The padding on
                // return is then zero, and the name is exactly 255 bytes long.
                while (name.size() + accented.size() + 5 <= 255) {
                    name += accented;
                }
                return name + std::string(255 - 5 - name.size(), 'b') + ".json";
            }() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.fileName.size(), 255u);
        TemporaryFolder folder;
        atomicWrite(folder / c.fileName, std::string_view("one"));
        // The first write creates the file and the second replaces it, so both paths are tried
        // with each name length.
        atomicWrite(folder / c.fileName, std::string_view("two"));
        EXPECT_EQ(readText(folder / c.fileName), "two");
        EXPECT_EQ(entriesOf(folder.path()), std::vector<std::string> { c.fileName });
    }
}

TEST(RemoveStaleTemporaries, RemovesOnlyTheLeftoversOfCrashedWritesOfThatFile)
{
    struct Case {
        char const* name;
        std::string fileName;
        std::string sibling; // another file whose leftovers must stay
        std::string lookalike; // a name of the user's that merely looks like a temporary
    };
    // With "-one.json" or "-two.json" the names reach 249 bytes and differ only after byte 240.
    // Their temporaries cannot hold the full name, so a cleanup that matched by a shared beginning
    // alone would take the sibling's leftover too.
    std::string const longStart(240, 'l');
    Case const cases[] = {
        { "short name", "library.json", "library.json.bak", ".library.json.tmp-mine" },
        { "long names sharing their start", longStart + "-one.json", longStart + "-two.json",
            std::string(".").append(longStart, 0, 228).append(".tmp-0123456789ab") }, // a temporary of another, shorter
                                                                                      // name
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        atomicWrite(folder / c.fileName, std::string_view("kept"));
        test::crashDuringWrite([&] { atomicWrite(folder / c.fileName, std::string_view("lost")); });
        test::crashDuringWrite([&] { atomicWrite(folder / c.sibling, std::string_view("other")); });
        std::ofstream(folder / c.lookalike) << "not a temporary of ours";
        // The four entries are the finished file, its leftover, the sibling's leftover and the
        // lookalike. The sibling itself does not exist, because its only write was interrupted.
        ASSERT_EQ(entriesOf(folder.path()).size(), 4u) << "each crash left its temporary";

        // Exactly one of the three extra entries belongs to this file. Removing more would delete
        // another file's leftover or something the user put there.
        EXPECT_EQ(removeStaleTemporaries(folder / c.fileName), 1u);

        auto const left = entriesOf(folder.path());
        EXPECT_EQ(left.size(), 3u);
        EXPECT_EQ(std::count(left.begin(), left.end(), c.fileName), 1);
        EXPECT_EQ(std::count(left.begin(), left.end(), c.lookalike), 1);
        EXPECT_EQ(readText(folder / c.fileName), "kept");
        // Cleaning up for the sibling finds its leftover, which proves that the first cleanup had
        // left it alone.
        EXPECT_EQ(removeStaleTemporaries(folder / c.sibling), 1u);
    }
}

TEST(ReadFile, TellsAbsentFromUnreadable)
{
    TemporaryFolder folder;
    // The two readers differ only in how they treat absence: readFile throws notFound, while
    // readFileIfPresent answers with an empty optional.
    EXPECT_EQ(kindThrownBy([&] { readFile(folder / "missing"); }), FileError::Kind::notFound);
    EXPECT_EQ(readFileIfPresent(folder / "missing"), std::nullopt);

    // Present but not readable as a file: never reported as absent.
    fs::create_directory(folder / "folder");
    EXPECT_EQ(kindThrownBy([&] { readFileIfPresent(folder / "folder"); }), FileError::Kind::isADirectory);

    // Root can read a file of mode 0, so this part is left out for root while the rest of the test
    // still runs.
    if (::geteuid() != 0) {
        std::ofstream(folder / "locked") << "secret";
        ::chmod((folder / "locked").c_str(), 0);
        EXPECT_EQ(kindThrownBy([&] { readFileIfPresent(folder / "locked"); }), FileError::Kind::permissionDenied);
    }

    atomicWrite(folder / "present", std::string_view("abc"));
    EXPECT_EQ(readFileIfPresent(folder / "present"), (Bytes { 'a', 'b', 'c' }));
    fs::create_symlink("present", folder / "link");
    EXPECT_EQ(readFileIfPresent(folder / "link"), (Bytes { 'a', 'b', 'c' }));
}

TEST(ReadFile, LinksToNothingAndSpecialFilesAreUnreadableNotAbsent)
{
    TemporaryFolder folder;
    fs::create_symlink("missing", folder / "dangling");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    struct Case {
        char const* name;
        fs::path path;
        FileError::Kind kind;
    };
    Case const cases[] = {
        { "link to nothing", folder / "dangling", FileError::Kind::danglingLink },
        { "FIFO without a writer", folder / "fifo", FileError::Kind::notARegularFile }, // would block a plain open
        { "character device", "/dev/null", FileError::Kind::notARegularFile },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Both readers must agree here. The optional one may answer "absent" only when nothing
        // exists at the path, and in these cases there is an entry that cannot be read as a
        // regular file.
        EXPECT_EQ(kindThrownBy([&] { readFileIfPresent(c.path); }), c.kind);
        EXPECT_EQ(kindThrownBy([&] { readFile(c.path); }), c.kind);
    }
}

TEST(CreateDirectories, ProtectedFoldersAreOwnerOnly)
{
    TemporaryFolder folder;
    auto const leaf = folder / "a" / "b";
    createDirectories(leaf, FileProtection::complete);
    // Both levels were missing, so the owner-only mode must apply to the intermediate folder and
    // not just to the last one.
    EXPECT_EQ(modeOf(folder / "a"), 0700u);
    EXPECT_EQ(modeOf(leaf), 0700u);

    ::chmod(leaf.c_str(), 0755);
    // The folder exists by now with mode 0755. A second call is no error, and it tightens the mode
    // back to 0700.
    createDirectories(leaf, FileProtection::complete);
    EXPECT_EQ(modeOf(leaf), 0700u);

    std::ofstream(folder / "file") << "x";
    EXPECT_EQ(kindThrownBy([&] { createDirectories(folder / "file" / "c"); }), FileError::Kind::notADirectory);
}

TEST(MoveAndCopy, NeverReplaceAnExistingTarget)
{
    TemporaryFolder folder;
    atomicWrite(folder / "a", std::string_view("a"));
    atomicWrite(folder / "b", std::string_view("b"));

    EXPECT_EQ(kindThrownBy([&] { moveItem(folder / "a", folder / "b"); }), FileError::Kind::alreadyExists);
    EXPECT_EQ(kindThrownBy([&] { copyItem(folder / "a", folder / "b"); }), FileError::Kind::alreadyExists);
    // Both refused calls must leave the target's content alone. The source has to survive as well,
    // since the move below still needs it.
    EXPECT_EQ(readText(folder / "b"), "b");

    moveItem(folder / "a", folder / "c");
    EXPECT_FALSE(fileExists(folder / "a"));
    EXPECT_EQ(readText(folder / "c"), "a");

    createDirectories(folder / "tree" / "sub");
    atomicWrite(folder / "tree" / "sub" / "f", std::string_view("deep"));
    // A folder is copied with everything below it, and the nested file keeps its owner-only mode
    // in the copy.
    copyItem(folder / "tree", folder / "copy");
    EXPECT_EQ(readText(folder / "copy" / "sub" / "f"), "deep");
    EXPECT_EQ(modeOf(folder / "copy" / "sub" / "f"), 0600u);

    removeFile(folder / "c");
    // Removing a file that is already gone is an error, so callers that do not mind its absence
    // have to handle notFound.
    EXPECT_EQ(kindThrownBy([&] { removeFile(folder / "c"); }), FileError::Kind::notFound);
}

TEST(SetAsideDamaged, MovesTheFileUnderAFreeNameAndNeverReplacesOne)
{
    TemporaryFolder folder;
    auto const path = folder / "accounts.json";
    // 2024-03-05 06:07:08 UTC
    Date const now = Date(std::chrono::sys_days(std::chrono::year(2024) / 3 / 5)) + std::chrono::hours(6)
        + std::chrono::minutes(7) + std::chrono::seconds(8);

    atomicWrite(path, std::string_view("first"));
    // The name is built from the stem, "-damaged-", the UTC date and time, and the extension. The
    // time is passed in, so later calls in this test reach for the same name and collide on
    // purpose.
    EXPECT_EQ(setAsideDamaged(path, now), folder / "accounts-damaged-20240305-060708.json");
    EXPECT_FALSE(fileExists(path));

    // The numbered name after the first one is skipped too when something is there already.
    atomicWrite(folder / "accounts-damaged-20240305-060708-2.json", std::string_view("other"));
    atomicWrite(path, std::string_view("second"));
    // The plain name is taken by the first file and "-2" by the one just written, so the search
    // ends at "-3".
    EXPECT_EQ(setAsideDamaged(path, now), folder / "accounts-damaged-20240305-060708-3.json");
    EXPECT_EQ(readText(folder / "accounts-damaged-20240305-060708.json"), "first");
    EXPECT_EQ(readText(folder / "accounts-damaged-20240305-060708-2.json"), "other");
    EXPECT_EQ(readText(folder / "accounts-damaged-20240305-060708-3.json"), "second");

    // With every name taken it gives up, and the damaged file stays where it was.
    for (int attempt = 4; attempt <= 100; ++attempt) {
        // Together with the plain name, "-2" and "-3" from above, this fills the names up to
        // "-100", so the next attempt finds none free.
        atomicWrite(folder / ("accounts-damaged-20240305-060708-" + std::to_string(attempt) + ".json"),
            std::string_view("taken"));
    }
    atomicWrite(path, std::string_view("third"));
    EXPECT_EQ(kindThrownBy([&] { setAsideDamaged(path, now); }), FileError::Kind::alreadyExists);
    // Giving up must not cost data: the damaged file is still at its old path with its content
    // unchanged.
    EXPECT_EQ(readText(path), "third");

    EXPECT_EQ(kindThrownBy([&] { setAsideDamaged(folder / "absent.json", now); }), FileError::Kind::notFound);
}

TEST(IsInside, KeepsPathsInTheirFolder)
{
    TemporaryFolder folder;
    auto const base = folder / "base";
    createDirectories(base / "sub");
    // This link lies inside the base folder but leads to its parent, while "alias" below stays
    // within. Comparing path text alone could not tell them apart, so links have to be resolved.
    fs::create_directory_symlink(folder.path(), base / "escape");
    fs::create_directory_symlink(base / "sub", base / "alias");

    struct Case {
        char const* name;
        fs::path path;
        bool inside;
    };
    // Relative paths are taken from the base folder, and most of them name files that do not
    // exist. "sub/../../other/file" climbs out through the parent, and "base2" shares only the
    // first letters of the folder's name. The NUL case passes the length 3 explicitly, because the
    // literal would otherwise end after "a".
    Case const cases[] = {
        { "plain name", "file.json", true },
        { "nested", "sub/file.json", true },
        { "dot segments that stay", "sub/../file.json", true },
        { "absolute inside", base / "sub" / "x", true },
        { "link that stays inside", "alias/x", true },
        { "parent escape", "../file.json", false },
        { "deep parent escape", "sub/../../other/file", false },
        { "absolute elsewhere", "/etc/passwd", false },
        { "sibling with common prefix", folder / "base2" / "x", false },
        { "the folder itself", ".", false },
        { "empty", "", false },
        { "link out of the folder", "escape/secret", false },
        { "NUL character", fs::path(std::string("a\0b", 3)), false },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(isInside(base, c.path), c.inside) << c.name;
    }
}

TEST(ApplicationSupport, FoldersFollowTheEnvironment)
{
    struct Case {
        char const* name;
        std::map<std::string, std::string> environment;
        fs::path data;
        fs::path config;
    };
    Case const cases[] = {
        { "XDG variables", { { "HOME", "/home/u" }, { "XDG_DATA_HOME", "/d" }, { "XDG_CONFIG_HOME", "/c" } }, "/d",
            "/c" },
        { "home defaults", { { "HOME", "/home/u" } }, "/home/u/.local/share", "/home/u/.config" },
        { "relative XDG ignored", { { "HOME", "/home/u" }, { "XDG_DATA_HOME", "rel" }, { "XDG_CONFIG_HOME", "" } },
            "/home/u/.local/share", "/home/u/.config" },
        { "no home needed when both are set", { { "XDG_DATA_HOME", "/d" }, { "XDG_CONFIG_HOME", "/c" } }, "/d", "/c" },
    };
    for (auto const& c : cases) {
        // The environment is read through a function, so each case supplies its own map and the
        // process's real variables play no part. A name not in the map counts as unset.
        auto support = ApplicationSupport::fromEnvironment([&](char const* name) -> std::optional<std::string> {
            auto it = c.environment.find(name);
            return it == c.environment.end() ? std::nullopt : std::optional(it->second);
        });
        EXPECT_EQ(support.dataRoot(), c.data) << c.name;
        EXPECT_EQ(support.configRoot(), c.config) << c.name;
    }

    // With nothing set there is no home folder to derive the defaults from, and the result is an
    // error instead of a guessed path.
    EXPECT_EQ(kindThrownBy([] {
        ApplicationSupport::fromEnvironment([](char const*) { return std::optional<std::string>(); });
    }),
        FileError::Kind::notFound);

    // The roots can also be given directly. The application and model folders both hang under the
    // data root, next to each other, and only the configuration folder uses the second root.
    ApplicationSupport const support("/data", "/config");
    EXPECT_EQ(support.applicationFolder(), "/data/Lumora");
    EXPECT_EQ(support.engineModelsFolder(), "/data/Velquor/Models");
    EXPECT_EQ(support.applicationConfigFolder(), "/config/Lumora");
}

} // namespace
} // namespace lumora::files
