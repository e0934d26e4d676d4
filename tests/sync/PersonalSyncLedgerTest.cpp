#include "accountservice/PersonalSyncLedger.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lumora::test {
namespace {

using accountservice::PersonalSyncLedger;

constexpr char const* ledgerWorkspace = "0F8E6A1C-2B3D-4E5F-8A9B-0C1D2E3F4A5B";

nlohmann::json mutation(std::int64_t version = 1)
{
    return { { "contract_version", 1 }, { "resource_type", "snippet" }, { "resource_id", "abc" },
        { "version", version }, { "device_id", "mac-x" }, { "occurred_at", "2024-03-05T14:07:09Z" },
        { "payload", { { "trigger", "adr" } } } };
}

std::string body(nlohmann::json change, std::string const& workspaceID = ledgerWorkspace)
{
    return nlohmann::json { { "workspace_id", workspaceID }, { "mutation", std::move(change) } }.dump();
}

nlohmann::json resources(PersonalSyncLedger const& ledger, std::string const& workspaceID = ledgerWorkspace)
{
    return nlohmann::json::parse(ledger.page(workspaceID, "500", "0").body)["resources"];
}

TEST(PersonalSyncLedger, AMutationThatCannotBeKeptIsRefused)
{
    auto without = [](char const* key) {
        auto json = mutation();
        json.erase(key);
        return json;
    };
    auto with = [](char const* key, nlohmann::json value) {
        auto json = mutation();
        json[key] = std::move(value);
        return json;
    };
    struct Row {
        char const* name;
        std::string body;
    };
    Row const rows[] {
        { "a body that is not JSON", "{" },
        { "no workspace", body(mutation(), "") },
        { "contract version 2", body(with("contract_version", 2)) },
        { "an unknown resource type", body(with("resource_type", "Snippet")) },
        { "no resource identifier", body(without("resource_id")) },
        { "version 0", body(with("version", 0)) },
        { "a numeric date", body(with("occurred_at", 1709647629)) },
        { "a payload value that is not text", body(with("payload", { { "trigger", 3 } })) },
        { "neither payload nor tombstone", body(without("payload")) },
        { "a tombstone without its date", body(with("tombstone", nlohmann::json::object())) },
    };
    PersonalSyncLedger ledger;
    for (auto const& row : rows) {
        EXPECT_EQ(ledger.apply(row.body, std::string("sync:") + row.name).status, 400) << row.name;
    }
    EXPECT_EQ(ledger.apply(body(mutation()), "").status, 400) << "no idempotency key";
    EXPECT_TRUE(resources(ledger).empty());
}

TEST(PersonalSyncLedger, AKeySeenBeforeGetsItsFirstAnswerAndAppliesOnce)
{
    PersonalSyncLedger ledger;
    auto const first = ledger.apply(body(mutation(1)), "sync:a");
    EXPECT_EQ(first.status, 200);
    auto const again = ledger.apply(body(mutation(2)), "sync:a");
    EXPECT_EQ(again.status, first.status);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(resources(ledger)[0]["version"], 1) << "the second body was not applied";

    EXPECT_EQ(ledger.apply(body(mutation(1)), "sync:b").status, 409) << "a version not above the stored one";
    auto tombstone = mutation(2);
    tombstone.erase("payload");
    tombstone["tombstone"] = { { "deleted_at", "2024-03-06T08:00:00Z" } };
    EXPECT_EQ(ledger.apply(body(tombstone), "sync:c").status, 200);
    auto const stored = resources(ledger)[0];
    EXPECT_EQ(stored["deleted_at"], "2024-03-06T08:00:00Z");
    EXPECT_FALSE(stored.contains("payload"));
    EXPECT_TRUE(resources(ledger, "11111111-1111-4111-8111-111111111111").empty()) << "another workspace";
    EXPECT_EQ(resources(ledger, "0f8e6a1c-2b3d-4e5f-8a9b-0c1d2e3f4a5b").size(), 1u) << "the lower-case form";
}

TEST(PersonalSyncLedger, PagesListResourcesInKeyOrder)
{
    PersonalSyncLedger ledger;
    for (auto const* id : { "c", "a", "b" }) {
        auto change = mutation();
        change["resource_id"] = id;
        ASSERT_EQ(ledger.apply(body(change), std::string("sync:") + id).status, 200);
    }
    auto const first = nlohmann::json::parse(ledger.page(ledgerWorkspace, "2", "0").body);
    EXPECT_EQ(first["resources"][0]["resource_id"], "a");
    EXPECT_EQ(first["resources"][1]["resource_id"], "b");
    EXPECT_EQ(first["next_offset"], 2);
    auto const last = nlohmann::json::parse(ledger.page(ledgerWorkspace, "2", "2").body);
    EXPECT_EQ(last["resources"][0]["resource_id"], "c");
    EXPECT_TRUE(last["next_offset"].is_null());
    EXPECT_EQ(ledger.page(ledgerWorkspace, "500", "-1").status, 400);
    EXPECT_EQ(ledger.page("espace", "500", "0").status, 400);
}

} // namespace
} // namespace lumora::test
