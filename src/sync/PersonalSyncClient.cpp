/*
 * Pulls a workspace's resources page by page and pushes single mutations, both through request(),
 * which turns refused requests, transport failures and non-2xx statuses into the three error
 * kinds. A pull builds a page path, decodes the reply through from_json and follows the offset the
 * backend names until it names none. A push derives its idempotency key, then serialises a Body
 * through the two to_json overloads. Offsets and gathered results live in the running coroutine,
 * so separate pulls share nothing but the environment.
 */
#include "sync/PersonalSyncClient.hpp"

#include "account/BackendRequest.hpp"
#include "platform/json/JsonDates.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/net/HttpError.hpp"
#include "sync/PersonalSyncClientError.hpp"
#include "sync/PersonalSyncKeys.hpp"

namespace lumora {
namespace {

using SyncErrorKind = PersonalSyncClientError::Kind;

// The offset is the one named by the previous reply, not a count of what was received: a first
// page naming 500 leads to "&limit=500&offset=500".
std::string pagePath(UUID const& workspaceID, std::int64_t offset)
{
    return "api/personal-sync?workspace_id=" + workspaceID.uuidString()
        + "&limit=" + std::to_string(PersonalSyncClient::pageSize) + "&offset=" + std::to_string(offset);
}

} // namespace

void to_json(nlohmann::json& json, PersonalSyncClient::Mutation const& mutation)
{
    json = nlohmann::json { { "contract_version", mutation.contractVersion },
        { "resource_type", mutation.resourceType }, { "resource_id", mutation.resourceID },
        { "version", mutation.version }, { "device_id", mutation.deviceID },
        { "occurred_at", json::encodeDate(mutation.occurredAt, json::DateEncoding::iso8601) } };
    json::encodeIfPresent(json, "payload", mutation.payload);
    // Without a tombstone the key is left out, not written as null. Nothing here stops a mutation
    // from carrying both payload and tombstone, so the caller decides which it sends.
    if (mutation.tombstone) {
        json["tombstone"] = nlohmann::json { { "deleted_at",
            json::encodeDate(mutation.tombstone->deletedAt, json::DateEncoding::iso8601) } };
    }
}

void to_json(nlohmann::json& json, PersonalSyncClient::Body const& body)
{
    json = nlohmann::json { { "workspace_id", body.workspaceID.uuidString() }, { "mutation", body.mutation } };
}

void from_json(nlohmann::json const& json, PersonalSyncClient::Page& page)
{
    page.contractVersion = json::requiredField<std::int64_t>(json, "contract_version");
    page.resources = json::requiredField<std::vector<PersonalSyncResource>>(json, "resources");
    page.nextOffset = json::optionalField<std::int64_t>(json, "next_offset");
}

PersonalSyncClient::PersonalSyncClient(BackendEnvironment environment)
    : environment_(std::move(environment))
{
}

std::string PersonalSyncClient::encodedBody(Body const& body) { return json::serializeJson(nlohmann::json(body)); }

PersonalSyncClient::Page PersonalSyncClient::decodedPage(std::string const& bytes)
{
    return json::decodeValue<Page>(json::parseJson(bytes));
}

Task<std::string> PersonalSyncClient::request(std::string path, std::string method, std::optional<std::string> body,
    std::optional<std::string> idempotencyKey) const
{
    BackendRequest request { std::move(path), std::move(method), std::move(body), requestTimeoutSeconds };
    if (idempotencyKey) {
        request.headers.add("Idempotency-Key", *idempotencyKey);
    }
    net::HttpResponse response;
    try {
        response = co_await sendBackendRequest(environment_, std::move(request));
    } catch (BackendRequestRefused const&) {
        // Without an address or a session nothing is sent: both read as signed out.
        throw PersonalSyncClientError(SyncErrorKind::unauthenticated);
    } catch (net::HttpError const& error) {
        throw PersonalSyncClientError(error.kind() == net::HttpError::Kind::invalidURL ? SyncErrorKind::unauthenticated
                                                                                       : SyncErrorKind::unavailable);
    }
    if (response.status == 401) {
        throw PersonalSyncClientError(SyncErrorKind::unauthenticated);
    }
    if (response.status == 409) {
        throw PersonalSyncClientError(SyncErrorKind::superseded);
    }
    // 401 and 409 have already thrown, so this takes the other failures, a 304 as much as a 500.
    if (response.status < 200 || response.status > 299) {
        throw PersonalSyncClientError(SyncErrorKind::unavailable);
    }
    // A member of a local is not moved implicitly: without std::move the whole body would be
    // copied.
    co_return std::move(response.body);
}

Task<std::vector<PersonalSyncResource>> PersonalSyncClient::fetchResources(UUID workspaceID) const
{
    std::vector<PersonalSyncResource> result;
    std::int64_t offset = 0;
    while (true) {
        auto const bytes = co_await request(pagePath(workspaceID, offset), "GET", std::nullopt, std::nullopt);
        auto page = decodedPage(bytes);
        // Checked after decoding, so a page of another version whose fields do not fit fails with
        // the decode error instead.
        if (page.contractVersion != contractVersion) {
            throw PersonalSyncClientError(SyncErrorKind::unavailable);
        }
        // Checked before the end, so an oversized last page fails too.
        if (page.resources.size() > maximumResources - result.size()) {
            throw PersonalSyncClientError(SyncErrorKind::unavailable);
        }
        // The check above keeps the result at 10,000 or fewer, so its unsigned subtraction cannot
        // wrap. With 9,800 gathered, a page of 200 passes and one of 201 fails.
        result.insert(result.end(), std::make_move_iterator(page.resources.begin()),
            std::make_move_iterator(page.resources.end()));
        if (!page.nextOffset) {
            co_return result;
        }
        // Offsets must strictly increase: at offset 500, a next offset of 500 or 0 ends the pull.
        if (*page.nextOffset <= offset) {
            throw PersonalSyncClientError(SyncErrorKind::unavailable);
        }
        offset = *page.nextOffset;
    }
}

Task<void> PersonalSyncClient::push(Mutation mutation, UUID workspaceID) const
{
    // Must come before mutation is moved into the Body below, as its strings cannot be relied on
    // afterwards.
    auto const key = personalSyncIdempotencyKey(
        mutation.deviceID, personalSyncResourceKey(mutation.resourceType, mutation.resourceID), mutation.version);
    auto body = encodedBody(Body { workspaceID, std::move(mutation) });
    co_await request("api/personal-sync", "POST", std::move(body), key);
}

} // namespace lumora
