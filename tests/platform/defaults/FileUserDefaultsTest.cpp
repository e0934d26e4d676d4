/*
 * Checks the JSON file behind FileUserDefaults: what survives a reload, what happens to a file
 * that cannot be used, and how failed writes behave. Most tests change a store, then load the same
 * path again, so the second store can know only what reached the disk. A damaged user file is
 * moved aside and replaced, an unreadable one is reported and left in place, and a damaged managed
 * file is an error. Ordinary changes throw when the write fails, while best-effort ones stay
 * silent and are retried with a later change.
 */
#include "platform/defaults/FileUserDefaults.hpp"
#include "platform/defaults/DefaultsError.hpp"
#include "platform/files/Files.hpp"

#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace lumora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TemporaryFolder;

std::string readText(fs::path const& path)
{
    auto bytes = files::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next line runs. It replaces old content but does not create the parent folder.
void writeText(fs::path const& path, std::string const& text) { std::ofstream(path, std::ios::binary) << text; }

class FileUserDefaultsTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    // Built from folder, so it must be declared after it. The Lumora subfolder is not created
    // here; the store has to make it on the first write.
    fs::path const path = folder / "Lumora" / "defaults.json";
};

TEST_F(FileUserDefaultsTest, ChangesSurviveReloadInAnOwnerOnlyFile)
{
    // The bytes hold a NUL and a lone 0xC3, which is not valid UTF-8, so they could not pass
    // through the file as plain JSON text.
    DefaultsValue const snippets = DefaultsValue::Data { '[', '{', '}', ']', 0x00, 0xC3 };
    DefaultsValue const lookalike
        = DefaultsValue::Dictionary { { "$dictionary", DefaultsValue::Dictionary {} }, { "x", 1 } };
    {
        auto defaults = FileUserDefaults::load(path);
        defaults->set("lumora.snippets", snippets);
        defaults->set("lumora.tag", lookalike);
        defaults->set("orvalin.overlay-style", "classic");
        defaults->set("gone", 1.5);
        defaults->remove("gone");
    }
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto reloaded = FileUserDefaults::load(path);
    EXPECT_EQ(reloaded->lookup("lumora.snippets"), snippets);
    EXPECT_EQ(reloaded->lookup("lumora.tag"), lookalike);
    EXPECT_EQ(reloaded->stringForKey("orvalin.overlay-style"), "classic");
    EXPECT_FALSE(reloaded->isPresent("gone"));
}

TEST_F(FileUserDefaultsTest, DamagedFileIsSetAsideAndNeverOverwritten)
{
    struct Case {
        char const* name;
        std::string content;
    };
    // Damage is judged for the file as a whole: in the last row the appearance entry is readable,
    // but 1e400 exceeds the largest double, about 1.8e308, and the entire file is set aside.
    Case const cases[] = {
        { "truncated JSON", "{\"orvalin.appearance\": \"da" },
        { "not an object", "[1, 2]" },
        { "null value", "{\"a\": null}" },
        { "bad data tag", "{\"a\": {\"$data\": \"not base64!\"}}" },
        { "empty file", "" },
        { "number too large for a double", "{\"orvalin.appearance\": \"dark\", \"x\": 1e400}" },
    };
    for (auto const& c : cases) {
        // Every case uses the same clock time, so a copy left from the case before would already
        // hold the expected name and push this one to the "-2" name.
        fs::remove_all(path.parent_path());
        fs::create_directories(path.parent_path());
        writeText(path, c.content);
        // 2024-03-05 06:07:08 UTC
        ManualClock clock(Date(std::chrono::sys_days(std::chrono::year(2024) / 3 / 5)) + 6h + 7min + 8s);

        auto defaults = FileUserDefaults::load(path, {}, clock);

        auto const copy = path.parent_path() / "defaults-damaged-20240305-060708.json";
        ASSERT_EQ(defaults->setAsideCopy(), copy) << c.name;
        EXPECT_EQ(readText(copy), c.content) << c.name;
        EXPECT_FALSE(defaults->isPresent("a")) << c.name;
        defaults->set("orvalin.appearance", "light");
        EXPECT_EQ(readText(copy), c.content) << c.name;

        // A second damage in the same second gets its own name.
        writeText(path, c.content);
        auto again = FileUserDefaults::load(path, {}, clock);
        EXPECT_EQ(again->setAsideCopy(), path.parent_path() / "defaults-damaged-20240305-060708-2.json") << c.name;
    }
}

TEST_F(FileUserDefaultsTest, UnreadableFileIsLeftAloneAndReported)
{
    fs::create_directories(path); // something that exists but cannot be read as the file
    try {
        FileUserDefaults::load(path);
        FAIL() << "loaded an unreadable file";
    } catch (DefaultsError const& error) {
        EXPECT_EQ(error.kind(), DefaultsError::Kind::unreadable);
        EXPECT_EQ(error.subject(), path.string());
    }
    EXPECT_TRUE(fs::is_directory(path));
    // The folder holds just the one entry, so no set-aside copy or temporary file was left beside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(FileUserDefaultsTest, FailedWriteKeepsPreviousValueAndStaysQuiet)
{
    auto defaults = FileUserDefaults::load(path);
    defaults->set("orvalin.appearance", "dark");
    int notifications = 0;
    // Registered after the first set, so the counter sees only what the failing write would
    // announce.
    defaults->addObserver([&](std::string const&) { ++notifications; });
    fs::remove(path);
    fs::create_directory(path); // the rename over it fails

    try {
        defaults->set("orvalin.appearance", "light");
        FAIL() << "write over a folder succeeded";
    } catch (DefaultsError const& error) {
        EXPECT_EQ(error.kind(), DefaultsError::Kind::writeFailed);
    }
    // The failed set must not leave "light" in memory either; otherwise readers would see a value
    // that the file never got.
    EXPECT_EQ(defaults->stringForKey("orvalin.appearance"), "dark");
    EXPECT_EQ(notifications, 0);
}

TEST_F(FileUserDefaultsTest, BestEffortChangesReachTheFileInOrderWithTheOthers)
{
    {
        auto defaults = FileUserDefaults::load(path);
        for (std::int64_t i = 0; i < 50; ++i) {
            defaults->setBestEffort("lumora.usage-events", i);
        }
        // The values 0 to 49 may still be waiting here. Were an older one written after the later
        // changes, the reload would show it instead of 50.
        defaults->set("orvalin.appearance", "dark"); // writes the pending change with its own
        defaults->setBestEffort("lumora.usage-events", std::int64_t { 50 });
    } // closing writes what is still pending
    auto reloaded = FileUserDefaults::load(path);
    EXPECT_EQ(reloaded->integerForKey("lumora.usage-events"), 50);
    EXPECT_EQ(reloaded->stringForKey("orvalin.appearance"), "dark");
}

TEST_F(FileUserDefaultsTest, AFailedBestEffortWriteStaysQuietAndTheNextChangeWritesItAgain)
{
    auto defaults = FileUserDefaults::load(path);
    defaults->set("orvalin.appearance", "dark");
    fs::remove(path);
    fs::create_directory(path); // the rename over it fails
    defaults->setBestEffort("lumora.usage-events", std::int64_t { 1 });
    // The new value is readable although its write cannot succeed while a folder occupies the
    // path.
    EXPECT_EQ(defaults->integerForKey("lumora.usage-events"), 1);
    fs::remove(path);
    defaults->set("orvalin.appearance", "light");
    // The first store is still open, so the 1 must have reached the file with the set above and
    // not through the write on closing.
    auto const reloaded = FileUserDefaults::load(folder / "Lumora" / "defaults.json");
    EXPECT_EQ(reloaded->integerForKey("lumora.usage-events"), 1);
    EXPECT_EQ(reloaded->stringForKey("orvalin.appearance"), "light");
}

TEST_F(FileUserDefaultsTest, ManagedValuesComeOnlyFromTheManagedFile)
{
    fs::create_directories(path.parent_path());
    // A user who writes a managed key into their own file does not get to manage anything.
    writeText(path, R"({"orvalin.managed.disable-personal-sync": false, "lumora.backend-url": "https://a"})");
    auto const managedPath = folder / "managed.json";
    writeText(managedPath, R"({"orvalin.managed.disable-personal-sync": true, "lumora.backend-url": "https://b"})");

    auto defaults = FileUserDefaults::load(path, ManagedDefaults::load(managedPath));

    EXPECT_EQ(defaults->boolForKey("orvalin.managed.disable-personal-sync"), true);
    EXPECT_EQ(defaults->stringForKey("lumora.backend-url"), "https://a");
}

TEST(ManagedDefaultsLoad, AbsentIsEmptyAndDamagedIsAnError)
{
    TemporaryFolder folder;
    // A missing managed file is the normal unmanaged case and must not throw.
    EXPECT_TRUE(ManagedDefaults::load(folder / "managed.json").empty());

    writeText(folder / "managed.json", "{ nope");
    try {
        ManagedDefaults::load(folder / "managed.json");
        FAIL() << "damaged managed file accepted";
    } catch (DefaultsError const& error) {
        EXPECT_EQ(error.kind(), DefaultsError::Kind::damaged);
    }
    // Not ours to move: the administrator's file stays where it is.
    EXPECT_EQ(readText(folder / "managed.json"), "{ nope");
}

} // namespace
} // namespace lumora
