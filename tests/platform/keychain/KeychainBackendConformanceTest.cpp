/*
 * Runs one set of expectations against several keychain backends, so that code written for one can
 * rely on the same status codes from another. Each parameterized test gets a fresh folder and a
 * backend made by the factory under test. The Secret Service joins only when an environment
 * variable allows it. The last tests concern the file backend alone: permissions, persistence, and
 * a store that is damaged or cannot be read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/files/Files.hpp"
#include "platform/keychain/BlockingKeychainBackend.hpp"
#include "platform/keychain/FailingKeychainBackend.hpp"
#include "platform/keychain/FileKeychainBackend.hpp"
#include "platform/keychain/SecretServiceKeychainBackend.hpp"
#include "support/TemporaryFolder.hpp"

namespace lumora::keychain {
namespace {

namespace fs = std::filesystem;

struct BackendFactory {
    // Becomes the suffix of the test name, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    std::string name;
    // Receives the test's own folder; backends that keep nothing there ignore it.
    std::function<std::shared_ptr<KeychainBackend>(fs::path const& folder)> make;
};

class KeychainConformance : public ::testing::TestWithParam<BackendFactory> {
protected:
    // Must stay declared before the backend: members are initialized in order, and the factory
    // needs the folder's path. Destruction runs in reverse, so the folder also outlives the
    // fixture's hold on the backend.
    test::TemporaryFolder folder_;
    std::shared_ptr<KeychainBackend> backend_ = GetParam().make(folder_.path());
    GenericPasswordQuery const session_ { "svc", "supabase-session" };
};

TEST_P(KeychainConformance, ItemLifecycle)
{
    // On an empty store all three calls report the missing item; update does not create it, and
    // remove does not count as a success.
    EXPECT_EQ(backend_->copyMatching(session_).status, statusItemNotFound);
    EXPECT_EQ(backend_->update(session_, "x"), statusItemNotFound);
    EXPECT_EQ(backend_->remove(session_), statusItemNotFound);

    // The explicit length of 6 keeps the NUL in the middle, which proves that secrets are handled
    // as bytes and not as C strings.
    EXPECT_EQ(backend_->add(session_, std::string("tok\0en", 6), ItemAccessibility::whenUnlockedThisDeviceOnly),
        statusSuccess);
    // A second add is refused and must leave the first value alone, which the copy below confirms.
    EXPECT_EQ(backend_->add(session_, "again", ItemAccessibility::whenUnlockedThisDeviceOnly), statusDuplicateItem);
    auto copied = backend_->copyMatching(session_);
    EXPECT_EQ(copied.status, statusSuccess);
    EXPECT_EQ(copied.data, std::string("tok\0en", 6));

    EXPECT_EQ(backend_->update(session_, "refreshed"), statusSuccess);
    EXPECT_EQ(backend_->copyMatching(session_).data, "refreshed");

    EXPECT_EQ(backend_->remove(session_), statusSuccess);
    EXPECT_EQ(backend_->copyMatching(session_).status, statusItemNotFound);
}

TEST_P(KeychainConformance, ItemsAreKeyedByServiceAndAccount)
{
    // Each of these differs from the session in one part only, so a backend that ignored the
    // account or the service would report a duplicate on add.
    GenericPasswordQuery const otherAccount { "svc", "slack-webhook" };
    GenericPasswordQuery const otherService { "other", "supabase-session" };
    ASSERT_EQ(backend_->add(session_, "a", ItemAccessibility::whenUnlockedThisDeviceOnly), statusSuccess);
    ASSERT_EQ(backend_->add(otherAccount, "b", ItemAccessibility::whenUnlockedThisDeviceOnly), statusSuccess);
    ASSERT_EQ(backend_->add(otherService, "c", ItemAccessibility::whenUnlockedThisDeviceOnly), statusSuccess);

    EXPECT_EQ(backend_->remove(otherAccount), statusSuccess);
    EXPECT_EQ(backend_->copyMatching(session_).data, "a");
    EXPECT_EQ(backend_->copyMatching(otherService).data, "c");
}

INSTANTIATE_TEST_SUITE_P(Backends, KeychainConformance,
    ::testing::Values(
        BackendFactory { "file", [](fs::path const& folder) { return std::make_shared<FileKeychainBackend>(folder); } },
        BackendFactory { "failingDouble", [](fs::path const&) { return std::make_shared<FailingKeychainBackend>(); } },
        BackendFactory { "blockingDouble",
            [](fs::path const& folder) {
                // This double needs a backend to wrap, so it is run over a file store in the same
                // folder.
                return std::make_shared<BlockingKeychainBackend>(std::make_shared<FileKeychainBackend>(folder));
            } }),
    [](auto const& info) { return info.param.name; });

// The desktop's Secret Service, only inside the private session bus that SecretServiceKeychainBackendTest
// starts: anywhere else these tests would write into the user's own keychain.
std::vector<BackendFactory> secretServiceFactories()
{
    // Only the variable's presence counts, not its value. An empty list gives the suite below no
    // tests to run.
    if (std::getenv("LUMORA_TEST_PRIVATE_SECRET_SERVICE") == nullptr) {
        return {};
    }
    return { BackendFactory { "secretService", [](fs::path const&) {
                                 auto backend = std::make_shared<SecretServiceKeychainBackend>();
                                 // The bus's keyring outlives one test: start each from no items.
                                 for (auto const& query : { GenericPasswordQuery { "svc", "supabase-session" },
                                          GenericPasswordQuery { "svc", "slack-webhook" },
                                          GenericPasswordQuery { "other", "supabase-session" } }) {
                                     // The status is ignored because the item is often not there.
                                     // The list must name each item the shared tests add: a new
                                     // key missing from it would survive into the next test and
                                     // make its add a duplicate.
                                     backend->remove(query);
                                 }
                                 return backend;
                             } } };
}

INSTANTIATE_TEST_SUITE_P(SecretService, KeychainConformance, ::testing::ValuesIn(secretServiceFactories()),
    [](auto const& info) { return info.param.name; });

TEST(FileKeychainBackend, StoreIsOwnerOnlyAndSurvivesANewInstance)
{
    test::TemporaryFolder folder;
    {
        // The inner scope destroys this instance, so the secret read at the end can only come from
        // disk.
        FileKeychainBackend backend(folder.path());
        ASSERT_EQ(backend.add({ "svc", "a" }, "secret", ItemAccessibility::whenUnlockedThisDeviceOnly), statusSuccess);
    }
    auto const keychainFolder = folder / "Keychain";
    // The mask keeps the permission bits and drops setuid, setgid and sticky. The folder must be
    // 0700 and the file 0600.
    EXPECT_EQ(fs::status(keychainFolder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(keychainFolder / "items.json").permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);
    // Just items.json may remain, so a temporary file left over from writing would raise the count
    // to 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(keychainFolder), fs::directory_iterator {}), 1)
        << "no temporary left";

    FileKeychainBackend reopened(folder.path());
    EXPECT_EQ(reopened.copyMatching({ "svc", "a" }).data, "secret");
}

TEST(FileKeychainBackend, DamagedStoreFailsEveryCallAndIsNotReplaced)
{
    test::TemporaryFolder folder;
    FileKeychainBackend backend(folder.path());
    // Nothing has been stored yet, and ofstream does not create missing folders.
    files::createDirectories(folder / "Keychain", files::FileProtection::complete);
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // first call reads it.
    std::ofstream(backend.fileURL()) << "{ damaged";

    EXPECT_EQ(backend.copyMatching({ "svc", "a" }).status, statusDecodeError);
    // Starting over with an empty store here would wipe out whatever the damaged file still holds;
    // the last check makes sure its bytes are unchanged.
    EXPECT_EQ(backend.add({ "svc", "a" }, "x", ItemAccessibility::whenUnlockedThisDeviceOnly), statusDecodeError);
    EXPECT_EQ(backend.remove({ "svc", "a" }), statusDecodeError);
    std::ifstream in(backend.fileURL());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{ damaged");
}

TEST(FileKeychainBackend, UnreadableStoreIsAnErrorNotAMissingItem)
{
    test::TemporaryFolder folder;
    FileKeychainBackend backend(folder.path());
    // A folder in the file's place fails to read even for root, which permission bits would not
    // stop.
    fs::create_directories(backend.fileURL()); // exists but cannot be read as a file

    // Reporting a missing item here would tell the caller that nothing was ever stored, when the
    // store simply could not be read.
    EXPECT_EQ(backend.copyMatching({ "svc", "a" }).status, statusIOError);
    EXPECT_EQ(backend.remove({ "svc", "a" }), statusIOError);
}

} // namespace
} // namespace lumora::keychain
