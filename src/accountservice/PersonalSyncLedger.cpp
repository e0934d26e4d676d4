/*
 * Keeps the latest pushed state of each resource in memory and answers reads and pushes with
 * ready-made JSON bodies and status codes. apply() checks a mutation, reduces it to its stored
 * form and keeps it if its version is higher than the one held; page() later lists those stored
 * forms. Both bring the workspace identifier to one spelling first, so that they meet in the same
 * map entry. A single mutex covers the resources, the remembered answers and the page size.
 */
#include "accountservice/PersonalSyncLedger.hpp"

#include "platform/text/DateFormats.hpp"
#include "platform/text/UUID.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace lumora::accountservice {
namespace {

constexpr std::array<std::string_view, 4> resourceTypes { "dictionary_alias", "snippet", "style_profile",
    "scratchpad_note" };

PersonalSyncLedger::Answer badRequest(std::string const& message)
{
    return { 400, nlohmann::json { { "error", { { "code", "invalid_request" }, { "message", message } } } }.dump() };
}

// Parsing and writing the UUID back gives one spelling, so identifiers that differ only in letter
// case share a workspace. Text that is no UUID gives nothing.
std::optional<std::string> canonicalWorkspace(std::string const& text)
{
    auto const id = UUID::parse(text);
    return id ? std::optional(id->uuidString()) : std::nullopt;
}

std::optional<std::int64_t> nonNegative(std::string const& text)
{
    std::int64_t value = 0;
    // The whole text must be a number: "25" gives 25, while "12a" stops at the letter and is
    // refused. Empty text, a leading space or plus sign, and values beyond 64 bits are refused
    // too.
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

bool isDate(nlohmann::json const& value) { return value.is_string() && text::parseISO8601(value.get<std::string>()); }

bool isTextObject(nlohmann::json const& value)
{
    if (!value.is_object()) {
        return false;
    }
    // An empty object passes: a payload may have no fields, but each one it has must be a string.
    for (auto const& item : value) {
        if (!item.is_string()) {
            return false;
        }
    }
    return true;
}

// What is wrong with the mutation, or nothing.
std::optional<std::string> mutationFault(nlohmann::json const& mutation)
{
    if (!mutation.is_object()) {
        return "mutation manquante";
    }
    // The null default makes a missing field and an explicit null look alike, here and in the
    // checks below, so both are refused without an exception.
    if (mutation.value("contract_version", nlohmann::json()) != 1) {
        return "contract_version non pris en charge";
    }
    auto const type = mutation.value("resource_type", nlohmann::json());
    if (!type.is_string()
        || std::find(resourceTypes.begin(), resourceTypes.end(), type.get<std::string>()) == resourceTypes.end()) {
        return "resource_type inconnu";
    }
    auto const id = mutation.value("resource_id", nlohmann::json());
    if (!id.is_string() || id.get<std::string>().empty()) {
        return "resource_id manquant";
    }
    // Versions start at 1 and must be JSON integers: 0, "2" and 2.0 are all refused.
    auto const version = mutation.value("version", nlohmann::json());
    if (!version.is_number_integer() || version.get<std::int64_t>() < 1) {
        return "version invalide";
    }
    if (!mutation.value("device_id", nlohmann::json()).is_string()) {
        return "device_id manquant";
    }
    if (!isDate(mutation.value("occurred_at", nlohmann::json()))) {
        return "occurred_at invalide";
    }
    auto const payload = mutation.value("payload", nlohmann::json());
    auto const tombstone = mutation.value("tombstone", nlohmann::json());
    if (!payload.is_null() && !isTextObject(payload)) {
        return "payload invalide";
    }
    if (!tombstone.is_null() && !(tombstone.is_object() && isDate(tombstone.value("deleted_at", nlohmann::json())))) {
        return "tombstone invalide";
    }
    // At least one is required. Both together are accepted, and storedResource() then keeps only
    // the tombstone's date.
    if (payload.is_null() && tombstone.is_null()) {
        return "payload ou tombstone requis";
    }
    return std::nullopt;
}

// The state as pages list it: a tombstone keeps no payload.
nlohmann::json storedResource(nlohmann::json const& mutation)
{
    // Call only with a mutation that mutationFault() passed: operator[] on a const JSON object
    // requires the key to exist.
    nlohmann::json resource { { "resource_type", mutation["resource_type"] },
        { "resource_id", mutation["resource_id"] }, { "version", mutation["version"] },
        { "device_id", mutation["device_id"] }, { "occurred_at", mutation["occurred_at"] } };
    if (auto const tombstone = mutation.value("tombstone", nlohmann::json()); tombstone.is_object()) {
        resource["deleted_at"] = tombstone["deleted_at"];
    } else {
        resource["payload"] = mutation["payload"];
    }
    return resource;
}

std::string keyOf(nlohmann::json const& resource)
{
    // For example "snippet:42". The map sorts by this text, so pages group resources by type and
    // then order them by identifier as text, with "10" before "9".
    return resource.value("resource_type", "") + ":" + resource.value("resource_id", "");
}

} // namespace

PersonalSyncLedger::Answer PersonalSyncLedger::page(
    std::string const& workspaceID, std::string const& limit, std::string const& offset) const
{
    auto const workspace = canonicalWorkspace(workspaceID);
    auto const asked = nonNegative(limit);
    auto const start = nonNegative(offset);
    if (!workspace || !asked || *asked == 0 || !start) {
        return badRequest("workspace_id, limit ou offset invalide");
    }
    std::lock_guard lock(mutex_);
    // A set page size replaces the limit, but the limit in the query must still be valid.
    auto const size = pageSize_ ? static_cast<std::int64_t>(*pageSize_) : *asked;
    nlohmann::json resources = nlohmann::json::array();
    nlohmann::json next = nullptr;
    // An unknown workspace is not an error: it answers 200 with an empty list and a null
    // next_offset, as does an offset past the end.
    if (auto const found = workspaces_.find(*workspace); found != workspaces_.end()) {
        auto const& stored = found->second;
        auto const count = static_cast<std::int64_t>(stored.size());
        if (*start < count) {
            auto it = std::next(stored.begin(), *start);
            for (std::int64_t taken = 0; taken < size && it != stored.end(); ++taken, ++it) {
                resources.push_back(it->second);
            }
        }
        // Comparing with what remains avoids adding a huge limit to the offset, which could
        // overflow. With 5 stored and a size of 2, offset 2 leaves 3, so next is 4; offset 4
        // leaves 1, so next stays null and the listing ends.
        if (*start < count && size < count - *start) {
            next = *start + size;
        }
    }
    return { 200,
        nlohmann::json { { "contract_version", 1 }, { "resources", std::move(resources) }, { "next_offset", next } }
            .dump() };
}

PersonalSyncLedger::Answer PersonalSyncLedger::apply(std::string const& body, std::string const& idempotencyKey)
{
    if (idempotencyKey.empty()) {
        return badRequest("Idempotency-Key manquant");
    }
    // Held from the key lookup until the answer is recorded, so two simultaneous requests with the
    // same key cannot both apply.
    std::lock_guard lock(mutex_);
    // The body is not looked at for a known key: even a different one gets the first answer.
    if (auto const seen = answers_.find(idempotencyKey); seen != answers_.end()) {
        return seen->second;
    }
    // With exceptions off, unreadable JSON comes back as a discarded value, which is checked
    // below.
    auto const request = nlohmann::json::parse(body, nullptr, false);
    // The lambda brings each return to the one place that records the answer. Refusals are
    // therefore remembered too: a client that corrects its request after a 400 or 409 needs a new
    // key.
    auto answer = [&]() -> Answer {
        if (request.is_discarded() || !request.is_object()) {
            return badRequest("corps illisible");
        }
        auto const workspace = canonicalWorkspace(request.value("workspace_id", ""));
        if (!workspace) {
            return badRequest("workspace_id invalide");
        }
        auto const mutation = request.value("mutation", nlohmann::json());
        if (auto const fault = mutationFault(mutation)) {
            return badRequest(*fault);
        }
        auto resource = storedResource(mutation);
        auto& stored = workspaces_[*workspace];
        auto const key = keyOf(resource);
        // An equal version conflicts as well: with 3 held, 3 gets a 409 and 4 replaces it; gaps
        // are allowed. A tombstone keeps its version, so an older push cannot bring a deleted
        // resource back.
        if (auto const held = stored.find(key); held != stored.end()
            && held->second.value("version", std::int64_t { 0 }) >= resource["version"].get<std::int64_t>()) {
            return { 409,
                R"({"error":{"code":"version_conflict","message":"Une version plus récente existe déjà."}})" };
        }
        // Copied here because the answer below moves the resource away.
        stored[key] = resource;
        return { 200, nlohmann::json { { "contract_version", 1 }, { "resource", std::move(resource) } }.dump() };
    }();
    answers_.emplace(idempotencyKey, answer);
    return answer;
}

void PersonalSyncLedger::setPageSize(std::optional<std::size_t> size)
{
    // Takes effect from the next page() call, even partway through a client's listing.
    std::lock_guard lock(mutex_);
    pageSize_ = size;
}

void PersonalSyncLedger::store(std::string const& workspaceID, nlohmann::json resource)
{
    // Unlike apply(), this checks neither the fields nor the version, and replaces what is held
    // even if that is newer.
    auto const workspace = canonicalWorkspace(workspaceID).value_or(workspaceID);
    std::lock_guard lock(mutex_);
    // The key is taken first, since the resource it is read from is moved into the map next.
    auto key = keyOf(resource);
    workspaces_[workspace][std::move(key)] = std::move(resource);
}

} // namespace lumora::accountservice
