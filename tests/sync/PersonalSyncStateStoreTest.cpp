/*
 * Checks the two things a sync pass relies on between runs: the stored state and the fingerprint
 * of a payload. The store tests write through the store and look at the raw defaults, or plant raw
 * values and read them through the store. The fingerprint tests spell out the exact text that is
 * hashed, because a change in that text would make every recorded resource look edited.
 */
#include "sync/PersonalSyncStateStore.hpp"
#include "platform/crypto/Sha256.hpp"
#include "platform/defaults/InMemoryUserDefaults.hpp"
#include "sync/PersonalSyncFingerprint.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace lumora::test {
namespace {

auto const workspace = *UUID::parse("0F8E6A1C-2B3D-4E5F-8A9B-0C1D2E3F4A5B");
// The workspace above is given in capitals, but the store writes its identifier in lower case.
constexpr char const* metadataKey = "lumora.personal-sync.0f8e6a1c-2b3d-4e5f-8a9b-0c1d2e3f4a5b";

// The store keeps its document as bytes, not as a string value; the two are different types in the
// defaults.
DefaultsValue bytes(std::string const& text) { return DefaultsValue(DefaultsValue::Data(text.begin(), text.end())); }

std::string storedText(UserDefaults const& defaults, std::string const& key)
{
    auto const data = defaults.dataForKey(key);
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

TEST(PersonalSyncStateStore, TheDeviceIdentifierIsMadeOnceAndKeptAsStored)
{
    InMemoryUserDefaults defaults;
    PersonalSyncStateStore const store(defaults);
    auto const made = store.deviceID();
    // "mac-" and a lower-case UUID: the 4 marks a random one, and [89ab] is its variant digit.
    EXPECT_TRUE(
        std::regex_match(made, std::regex("mac-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << made;
    EXPECT_EQ(defaults.stringForKey("lumora.sync-device-id"), made) << "stored on the first read";
    EXPECT_EQ(store.deviceID(), made) << "the second read";

    struct Row {
        char const* name;
        std::string stored;
        bool kept;
    };
    // Any text that is not empty is kept, whatever its form. An empty one is replaced by a new
    // identifier, which is stored at once.
    for (auto const& row : { Row { "another form", "poste-de-marie", true }, Row { "an empty one", "", false } }) {
        defaults.set("lumora.sync-device-id", row.stored);
        auto const read = store.deviceID();
        EXPECT_EQ(read == row.stored, row.kept) << row.name;
        EXPECT_EQ(defaults.stringForKey("lumora.sync-device-id"), read) << row.name;
        // 40 is the 4 characters of "mac-" plus the 36 of a UUID.
        EXPECT_EQ(read.size(), row.kept ? row.stored.size() : 40u) << row.name;
    }
}

TEST(PersonalSyncStateStore, MetadataRoundTripsUnderTheLowerCaseWorkspaceKey)
{
    InMemoryUserDefaults defaults;
    PersonalSyncStateStore const store(defaults);
    EXPECT_TRUE(store.metadata(workspace).empty()) << "a workspace never saved";

    // An empty map is still written, as "{}", although it reads the same as a workspace never
    // saved.
    store.saveMetadata({}, workspace);
    EXPECT_EQ(storedText(defaults, metadataKey), "{}");
    EXPECT_TRUE(store.metadata(workspace).empty());

    // One living entry with a hash of full length and one tombstone without payload, so that both
    // forms make the round trip.
    PersonalSyncStateStore::MetadataMap const map {
        { "snippet:abc", { 3, std::string(64, 'a'), { { "trigger", "adr" } }, false } },
        { "scratchpad_note:x", { 9, "deleted", {}, true } },
    };
    store.saveMetadata(map, workspace);
    EXPECT_EQ(store.metadata(workspace), map);
    EXPECT_TRUE(store.metadata(*UUID::parse("11111111-1111-4111-8111-111111111111")).empty())
        << "documents of other workspaces stay apart";
}

// A document is accepted whole or not at all. Reading never writes, so the damaged value is still
// there afterwards.
TEST(PersonalSyncStateStore, ADamagedDocumentReadsEmptyAndKeepsItsBytes)
{
    struct Row {
        char const* name;
        DefaultsValue stored;
    };
    // Builds two entries and removes one field from the second. The intact "snippet:ok" must be
    // dropped along with it, since a half-read state would pass for a complete one.
    auto const entry = [](char const* without) {
        nlohmann::json json { { "version", 1 }, { "fingerprint", "deleted" }, { "payload", nlohmann::json::object() },
            { "deleted", true } };
        json.erase(without);
        return nlohmann::json {
            { "snippet:ok",
                { { "version", 2 }, { "fingerprint", "f" }, { "payload", nlohmann::json::object() },
                    { "deleted", false } } },
            { "snippet:abc", json }
        }.dump();
    };
    Row const rows[] {
        { "damaged JSON", bytes(R"({"snippet:abc":{"version":)") },
        { "one entry without deleted", bytes(entry("deleted")) },
        { "one entry without payload", bytes(entry("payload")) },
        { "a version that is text",
            bytes(R"({"a:b":{"version":"1","fingerprint":"f","payload":{},"deleted":false}})") },
        { "a text instead of bytes", DefaultsValue(std::string("{}")) },
    };
    for (auto const& row : rows) {
        InMemoryUserDefaults defaults;
        defaults.set(metadataKey, row.stored);
        PersonalSyncStateStore const store(defaults);
        EXPECT_TRUE(store.metadata(workspace).empty()) << row.name;
        // Compares the raw value, type included, so a string must not have been turned into bytes.
        EXPECT_EQ(defaults.lookup(metadataKey), row.stored) << row.name << ": the stored value is left as it is";
    }
}

TEST(PersonalSyncFingerprint, HashesSortedEntriesJoinedByTheUnitSeparator)
{
    struct Row {
        char const* name;
        PersonalSyncPayload payload;
        std::string hashed;
    };
    // Filled in reverse order, to show that the hash depends on the sorted keys and not on
    // insertion.
    PersonalSyncPayload reversed;
    reversed.emplace("b", "2");
    reversed.emplace("a", "1");
    // The first two texts are split after \x1f because a hex escape takes in all following hex
    // digits, and "b" is one. Before "w" or "z" no split is needed. In the last row Z comes before
    // z and é last, as their code points do.
    Row const rows[] {
        { "two entries", { { "a", "1" }, { "b", "2" } },
            "a=1\x1f"
            "b=2" },
        { "inserted in the other order", reversed,
            "a=1\x1f"
            "b=2" },
        { "an equals sign and a separator kept as they stand", { { "k=", "v=\x1fw" } }, "k==v=\x1fw" },
        { "an empty payload", {}, "" },
        { "keys in code-point order", { { "é", "1" }, { "z", "2" }, { "Z", "3" } }, "Z=3\x1fz=2\x1fé=1" },
    };
    for (auto const& row : rows) {
        auto const fingerprint = personalSyncFingerprint(row.payload);
        EXPECT_EQ(fingerprint, crypto::Sha256::hexDigest(row.hashed)) << row.name;
        EXPECT_TRUE(std::regex_match(fingerprint, std::regex("[0-9a-f]{64}"))) << row.name;
    }
    // The SHA-256 of no input at all, so an empty payload adds neither a separator nor an equals
    // sign.
    EXPECT_EQ(personalSyncFingerprint({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Value and key both count: changing either one alone gives another fingerprint.
    EXPECT_NE(personalSyncFingerprint({ { "a", "1" } }), personalSyncFingerprint({ { "a", "2" } }));
    EXPECT_NE(personalSyncFingerprint({ { "a", "1" } }), personalSyncFingerprint({ { "b", "1" } }));
}

} // namespace
} // namespace lumora::test
