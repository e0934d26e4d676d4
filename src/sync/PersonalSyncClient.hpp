#pragma once

#include "account/BackendEnvironment.hpp"
#include "platform/text/UUID.hpp"
#include "runtime/Clock.hpp"
#include "runtime/Task.hpp"
#include "sync/PersonalSyncPayload.hpp"
#include "sync/PersonalSyncResource.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumora {

// The backend's "api/personal-sync": the paged pull of a workspace's resources and the push of one mutation with
// its idempotency key. Stateless: every request reads the backend address and the stored session anew. Throws
// PersonalSyncClientError, and json::JsonDecodeError for a reply that does not decode; nothing is retried and a
// failed pull returns nothing of what it gathered. The work runs on the environment's background executor, so a
// caller on the main actor moves back with resumeOn. The client must outlive the tasks it returns.
class PersonalSyncClient {
public:
    static constexpr double requestTimeoutSeconds = 60;
    static constexpr std::int64_t pageSize = 500;
    static constexpr std::size_t maximumResources = 10'000;
    static constexpr std::int64_t contractVersion = 1;

    // One reply of the pull.
    struct Page {
        std::int64_t contractVersion = 0;
        std::vector<PersonalSyncResource> resources;
        std::optional<std::int64_t> nextOffset; // nothing: the last page
    };

    struct Tombstone {
        Date deletedAt;
    };

    // One change sent by the push; `version` is the version it creates.
    struct Mutation {
        std::int64_t contractVersion = PersonalSyncClient::contractVersion;
        PersonalSyncResourceType resourceType = PersonalSyncResourceType::dictionaryAlias;
        std::string resourceID;
        std::int64_t version = 0;
        std::string deviceID;
        Date occurredAt;
        std::optional<PersonalSyncPayload> payload;
        std::optional<Tombstone> tombstone;
    };

    // The push request's body.
    struct Body {
        UUID workspaceID;
        Mutation mutation;
    };

    explicit PersonalSyncClient(BackendEnvironment environment);

    // Every resource of the workspace, pages concatenated in the order received. A page of another contract
    // version, more than `maximumResources` in all, or a next offset that does not move past the current one
    // (a backend that would have the pull loop) end it with `unavailable`.
    Task<std::vector<PersonalSyncResource>> fetchResources(UUID workspaceID) const;
    // A 2xx reply accepts the mutation; its body is not read.
    Task<void> push(Mutation mutation, UUID workspaceID) const;

    // The wire forms, as the client writes and reads them.
    static std::string encodedBody(Body const& body);
    static Page decodedPage(std::string const& bytes);

private:
    // The step both operations share; `path` is relative to the backend address. Returns a 2xx reply's body.
    Task<std::string> request(std::string path, std::string method, std::optional<std::string> body,
        std::optional<std::string> idempotencyKey) const;

    BackendEnvironment environment_;
};

void to_json(nlohmann::json& json, PersonalSyncClient::Mutation const& mutation);
void to_json(nlohmann::json& json, PersonalSyncClient::Body const& body);
void from_json(nlohmann::json const& json, PersonalSyncClient::Page& page);

} // namespace lumora
