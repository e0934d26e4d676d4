/*
 * Pushes a library holding every kind of resource through the real client, pulls it back in pages
 * and compares fingerprints. Equal fingerprints mean that no text changed on the way, which is
 * what keeps a later pass from pushing everything again.
 */
#include "library/LibraryModelFixture.hpp"
#include "sync/PersonalSyncPeer.hpp"

#include "sync/LocalPersonalSyncResources.hpp"
#include "sync/PersonalSyncFingerprint.hpp"
#include "sync/PersonalSyncKeys.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace lumora::test {
namespace {

// A library with every family, as the model holds it.
class PersonalSyncRoundTripTest : public LibraryModelFixture {
protected:
    // The model is a member with an initializer, so it already exists when this body fills its
    // library.
    PersonalSyncRoundTripTest()
    {
        peers.signIn();
        auto& library = model->library();
        library.languageMode = LanguageMode::french;
        library.dictionaryWords = { "Lumora", "Velquor" };
        library.dictionaryAliases = { { "loumora", "lumora" } };
        library.starredDictionaryWords = { "Velquor" };
        library.snippets = { Snippet { UUID::random(), "adr", "12 rue des Lilas" } };
        library.activeStyle = WritingStyle::professional;
        library.applicationStyleProfiles
            = { ApplicationStyleProfile { "com.tinyspeck.Slack", "Slack", WritingStyle::casual } };
        library.categoryStyleProfiles = { CategoryStyleProfile { ApplicationCategory::email, WritingStyle::formal } };
        library.customTransforms = { CustomTransform { UUID::random(), "Poli", "Rends-le poli.", std::nullopt } };
        library.writingSamples = { WritingSample { UUID::random(), "Lettre", "Chère Ana," } };
        library.scratchpadNotes = { ScratchpadNote { UUID::random(), "Courses", "lait, pain", startDate(), startDate(),
            {}, std::map<std::string, std::string> { { "couleur", "bleu" } } } };
    }

    std::unique_ptr<LumoraModel> model = makeModel(false);
    AccountPeers peers;
    UUID workspaceID = *UUID::parse(syncWorkspace);
};

TEST_F(PersonalSyncRoundTripTest, ALibraryPushedToThePeerComesBackWithTheSameFingerprints)
{
    auto const local = localPersonalSyncResources(model->library()).resources;
    // Nine: two words, with the alias and the star folded into them, one snippet, three styles
    // (active, application, category), one transform, one writing sample and one note.
    ASSERT_EQ(local.size(), 9u);
    PersonalSyncClient const client(peers.environment());
    auto const deviceID = std::string("mac-3f0c1e2d-4b5a-4c6d-8e7f-9a0b1c2d3e4f");
    for (auto const& resource : local) {
        PersonalSyncClient::Mutation mutation;
        mutation.resourceType = resource.resourceType;
        mutation.resourceID = resource.resourceID;
        mutation.version = 1;
        mutation.deviceID = deviceID;
        mutation.occurredAt = startDate();
        mutation.payload = resource.payload;
        // Each push is awaited before the next begins, so the requests stand in the same order as
        // `local`.
        syncWait(client.push(std::move(mutation), workspaceID));
    }
    auto requests = peers.backend.requests();
    // Stops the test on a mismatch, because the loop below reads requests by the index of `local`.
    ASSERT_EQ(requests.size(), local.size()) << "one POST per resource";
    std::set<std::string> keys;
    for (std::size_t index = 0; index < local.size(); ++index) {
        auto const body = nlohmann::json::parse(requests[index].body);
        EXPECT_EQ(body["mutation"]["version"], 1);
        auto const key = personalSyncResourceKey(local[index].resourceType, local[index].resourceID);
        // The key follows from device, resource and version alone, so repeating the same push
        // yields the same key, while another resource gets a different one.
        EXPECT_EQ(requests[index].header("Idempotency-Key"), personalSyncIdempotencyKey(deviceID, key, 1)) << key;
        keys.insert(*requests[index].header("Idempotency-Key"));
    }
    EXPECT_EQ(keys.size(), local.size()) << "each its own key";

    // Nine resources in pages of four make 4 + 4 + 1, hence three GETs after the nine POSTs,
    // twelve requests in all.
    peers.backend.personalSync().setPageSize(4);
    auto const pulled = syncWait(client.fetchResources(workspaceID));
    EXPECT_EQ(peers.backend.requests().size(), local.size() + 3) << "three pages";
    // Keyed by resource, so the order in which the pages deliver them does not matter.
    std::map<std::string, std::string> remote;
    for (auto const& resource : pulled) {
        ASSERT_TRUE(resource.payload) << resource.resourceID;
        EXPECT_EQ(resource.version, 1);
        EXPECT_EQ(resource.deviceID, deviceID);
        remote[personalSyncResourceKey(resource.resourceType, resource.resourceID)]
            = personalSyncFingerprint(*resource.payload);
    }
    ASSERT_EQ(remote.size(), local.size());
    for (auto const& resource : local) {
        auto const key = personalSyncResourceKey(resource.resourceType, resource.resourceID);
        // A missing key yields an empty text here, which matches no fingerprint and fails the
        // comparison instead of throwing.
        EXPECT_EQ(remote[key], personalSyncFingerprint(resource.payload)) << key;
    }
}

} // namespace
} // namespace lumora::test
