/*
 * Signs in to a loopback backend and runs the sync client against it, turning its asynchronous
 * calls into blocking ones. Tests fill the ledger directly or through push(), read it with pull(),
 * and use outcome() to compare failures as plain text.
 */
#pragma once

#include "account/AccountTestEnvironment.hpp"
#include "platform/json/JsonDecodeError.hpp"
#include "runtime/SyncWait.hpp"
#include "sync/PersonalSyncClient.hpp"
#include "sync/PersonalSyncClientError.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace lumora::test {

// The ledger files resources under this text, while the client gets the UUID parsed from it. Both
// must name the same workspace, or stored resources would not be pulled.
inline constexpr char const* syncWorkspace = "0f8e6a1c-2b3d-4e5f-8a9b-0c1d2e3f4a5b";
inline constexpr char const* syncPath = "/api/personal-sync";

// A resource in its wire form.
inline nlohmann::json wireResource(std::string const& id, std::string const& occurredAt = "2024-03-05T14:07:09Z")
{
    return { { "resource_type", "snippet" }, { "resource_id", id }, { "version", 1 }, { "device_id", "mac-autre" },
        { "occurred_at", occurredAt }, { "payload", { { "trigger", "bonjour" } } } };
}

// The personal sync client over the loopback backend, signed in.
class PersonalSyncPeerTest : public testing::Test {
protected:
    // Signs in before any test body asks for a client.
    PersonalSyncPeerTest() { peers.signIn(); }

    PersonalSyncClient client() { return PersonalSyncClient(peers.environment()); }

    std::vector<PersonalSyncResource> pull()
    {
        auto const syncClient = client();
        return syncWait(syncClient.fetchResources(workspaceID));
    }

    void push(PersonalSyncClient::Mutation mutation)
    {
        auto const syncClient = client();
        syncWait(syncClient.push(std::move(mutation), workspaceID));
    }

    // How a call ended: "ok", the client error's case, or "decoding: " and the decoder's description.
    template <class Call>
    static std::string outcome(Call&& call)
    {
        try {
            call();
            return "ok";
        } catch (PersonalSyncClientError const& error) {
            // There is no default branch, so an unlisted kind ends as "?". Exceptions of other
            // types pass through to the test.
            switch (error.kind()) {
            case PersonalSyncClientError::Kind::unauthenticated:
                return "unauthenticated";
            case PersonalSyncClientError::Kind::unavailable:
                return "unavailable";
            case PersonalSyncClientError::Kind::superseded:
                return "superseded";
            }
        } catch (json::JsonDecodeError const& error) {
            return std::string("decoding: ") + error.what();
        }
        return "?";
    }

    std::vector<RecordedRequest> syncRequests() const
    {
        std::vector<RecordedRequest> found;
        for (auto& request : peers.backend.requests()) {
            if (request.path == syncPath) {
                found.push_back(std::move(request));
            }
        }
        return found;
    }

    void storeSnippets(std::size_t count, std::size_t first = 0)
    {
        // Room for "s", the up to 20 digits of a 64-bit count and the closing zero.
        char id[32];
        for (auto index = first; index < first + count; ++index) {
            // Padding to six digits makes text order equal number order: s000009 comes before
            // s000010. A count of 3 from first = 5 gives s000005 to s000007.
            std::snprintf(id, sizeof id, "s%06zu", index);
            peers.backend.personalSync().store(syncWorkspace, wireResource(id));
        }
    }

    UUID workspaceID = *UUID::parse(syncWorkspace);
    AccountPeers peers;
};

} // namespace lumora::test
