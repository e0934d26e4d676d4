/*
 * Checks the keychain wrapper's cache and error handling against a backend whose operations can be
 * made to fail and whose calls are counted. Values and definite absences are cached, while failed
 * reads are not, and the count of copyMatching calls shows which reads reached the backend. Saving
 * tries an update first and adds only when no item exists. Failures of save and delete surface as
 * KeychainError. The last test wraps the counting backend in a blocking one to overlap two first
 * reads.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "app/LocalizedCatalogStore.hpp"
#include "library/KeychainError.hpp"
#include "library/KeychainItems.hpp"
#include "platform/keychain/BlockingKeychainBackend.hpp"
#include "platform/keychain/FailingKeychainBackend.hpp"

namespace lumora::keychain {
namespace {

using Op = FailingKeychainBackend::Operation;

constexpr char const* session = KeychainItems::sessionAccount;
constexpr char const* savedNowhereFr
    = "Impossible d’enregistrer la session dans le trousseau de clés. Vérifiez qu’il est déverrouillé, puis réessayez.";

class KeychainItemsTest : public ::testing::Test {
protected:
    // Must stay declared before items_: members are initialised in declaration order, and items_
    // is built from this pointer.
    std::shared_ptr<FailingKeychainBackend> backend_ = std::make_shared<FailingKeychainBackend>();
    KeychainItems items_ { backend_ };

    // Writes to the backend directly, so the cache in items_ learns nothing of it. A failed
    // ASSERT_EQ leaves only this helper, not the calling test.
    void storeBehindTheCache(std::string const& data)
    {
        ASSERT_EQ(
            backend_->add({ KeychainItems::service, session }, data, ItemAccessibility::whenUnlockedThisDeviceOnly),
            statusSuccess);
    }
};

TEST_F(KeychainItemsTest, DefiniteAbsenceIsRememberedUntilSaved)
{
    // This read caches the absence. The item created behind it stays unseen, and the query count
    // stays at 1.
    EXPECT_EQ(items_.readKeychainValue(session), std::nullopt);
    storeBehindTheCache("made by another process");
    EXPECT_EQ(items_.readKeychainValue(session), std::nullopt);
    EXPECT_EQ(backend_->calls(Op::copyMatching), 1u);

    // Saving replaces the remembered absence with the new value, so the next read is answered
    // without another query.
    items_.saveKeychainValue("mine", session);
    EXPECT_EQ(items_.readKeychainValue(session), "mine");
    EXPECT_EQ(backend_->calls(Op::copyMatching), 1u);
}

TEST_F(KeychainItemsTest, ReadErrorIsNotCached)
{
    storeBehindTheCache("token");
    // A failed read looks like absence to the caller but is not remembered. Of the three reads,
    // the failed one and the first good one reach the backend, and the third comes from the cache.
    backend_->failing(Op::copyMatching, statusInteractionNotAllowed);
    EXPECT_EQ(items_.readKeychainValue(session), std::nullopt);

    backend_->failing(Op::copyMatching, std::nullopt);
    EXPECT_EQ(items_.readKeychainValue(session), "token");
    EXPECT_EQ(items_.readKeychainValue(session), "token");
    EXPECT_EQ(backend_->calls(Op::copyMatching), 2u);
}

TEST_F(KeychainItemsTest, SaveCreatesThenUpdates)
{
    items_.saveKeychainValue("first", session);
    EXPECT_EQ(backend_->calls(Op::add), 1u);
    auto const created = backend_->item(KeychainItems::service, session);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->second, ItemAccessibility::whenUnlockedThisDeviceOnly);

    items_.saveKeychainValue("second", session);
    EXPECT_EQ(backend_->calls(Op::add), 1u) << "an existing item is updated, not added";
    EXPECT_EQ(backend_->item(KeychainItems::service, session)->first, "second");
}

TEST_F(KeychainItemsTest, FailedSaveThrowsItsStatusAndKeepsTheCache)
{
    items_.saveKeychainValue("kept", session);
    // The status must reach the caller unchanged. The cache may change only after the backend
    // accepts the value, so "kept" is still what a read returns.
    backend_->failing(Op::update, -25293);
    try {
        items_.saveKeychainValue("lost", session);
        FAIL() << "expected KeychainError";
    } catch (KeychainError const& error) {
        EXPECT_EQ(error.status(), -25293);
        EXPECT_EQ(error.operation(), KeychainError::Operation::save);
        EXPECT_STREQ(error.what(), savedNowhereFr);
    }
    EXPECT_EQ(backend_->calls(Op::add), 1u) << "no add after a failed update other than not-found";
    EXPECT_EQ(items_.readKeychainValue(session), "kept");

    // Nothing is stored under this account, so the update finds no item and the save goes on to
    // the add, which then fails with its own status.
    backend_->failing(Op::update, std::nullopt);
    backend_->failing(Op::add, -61);
    try {
        items_.saveKeychainValue("x", KeychainItems::slackWebhookAccount);
        FAIL() << "expected KeychainError";
    } catch (KeychainError const& error) {
        EXPECT_EQ(error.status(), -61);
        EXPECT_STREQ(error.what(), savedNowhereFr) << "the same text whatever the account";
    }
}

TEST_F(KeychainItemsTest, AFailureIsToldInThePersonsLanguageAndNamesNoOtherPlatform)
{
    // No item exists, so the save fails at the add. Nothing gets stored, and the second language
    // starts from the same state as the first.
    backend_->failing(Op::add, statusInteractionNotAllowed);
    for (auto const& [language, expected] : std::vector<std::pair<std::string, std::string>> { { "fr", savedNowhereFr },
             { "en", "The session could not be saved in the keyring. Check that it is unlocked, then try again." } }) {
        LanguageOverrideBox::shared().setStored(language);
        try {
            items_.saveKeychainValue("token", session);
            ADD_FAILURE() << "expected KeychainError";
        } catch (KeychainError const& error) {
            EXPECT_EQ(error.what(), expected) << language;
            EXPECT_EQ(std::string(error.what()).find("macOS"), std::string::npos) << language;
        }
    }
    // The override is shared by the whole process and must be reset for later tests. The loop uses
    // ADD_FAILURE because FAIL would return from the test before reaching this line.
    LanguageOverrideBox::shared().setStored(std::nullopt);
}

TEST_F(KeychainItemsTest, DeleteCachesAbsenceOnlyWhenTheItemIsGone)
{
    items_.saveKeychainValue("token", session);
    // A failed delete drops the cached value without recording an absence. The next read therefore
    // makes the first query and finds the token still there.
    backend_->failing(Op::remove, statusInteractionNotAllowed);
    EXPECT_THROW(items_.deleteKeychainValue(session), KeychainError);
    EXPECT_EQ(items_.readKeychainValue(session), "token") << "a failed delete is not cached as absent";
    EXPECT_EQ(backend_->calls(Op::copyMatching), 1u) << "and the stale entry was dropped";

    backend_->failing(Op::remove, std::nullopt);
    // A successful delete caches the absence, so the last read adds no query to the count of 1.
    items_.deleteKeychainValue(session);
    items_.deleteKeychainValue(session); // already gone: not an error
    EXPECT_EQ(items_.readKeychainValue(session), std::nullopt);
    EXPECT_EQ(backend_->calls(Op::copyMatching), 1u);
}

TEST(KeychainItemsConcurrency, FirstReadsAreSerialisedAndQueryOnce)
{
    // Calls are counted on the inner backend. The token is added there directly, before the
    // blocking wrapper holds anything.
    auto inner = std::make_shared<FailingKeychainBackend>();
    ASSERT_EQ(inner->add({ KeychainItems::service, session }, "token", ItemAccessibility::whenUnlockedThisDeviceOnly),
        statusSuccess);
    auto blocking = std::make_shared<BlockingKeychainBackend>(inner);
    KeychainItems items(blocking);
    blocking->hold();

    auto first = std::async(std::launch::async, [&] { return items.readKeychainValue(session); });
    // Waiting here makes sure the first read is already inside the backend before the second
    // starts. Whether the second arrives before or after the release, it must use the first one's
    // result, so one query is counted.
    blocking->waitForBlockedCalls(1);
    auto second = std::async(std::launch::async, [&] { return items.readKeychainValue(session); });
    blocking->release();

    EXPECT_EQ(first.get(), "token");
    EXPECT_EQ(second.get(), "token");
    EXPECT_EQ(inner->calls(Op::copyMatching), 1u);
}

} // namespace
} // namespace lumora::keychain
