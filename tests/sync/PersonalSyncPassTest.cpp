/*
 * Runs whole sync passes of an application against a loopback ledger and checks what each pass
 * leaves behind: the message, the requests, the recorded metadata and the library. A test fills
 * the library, records metadata for what was agreed before, stores the peer's resources, then
 * calls sync() and reads the results. Recording and storing go to the workspace selected at that
 * moment, so the selection comes first. Tests with several passes take mark() before a pass, so
 * that pushed() and syncRequests() count only what that pass sent.
 */
#include "sync/PersonalSyncApplication.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "support/TemporaryFolder.hpp"
#include "sync/PersonalSyncClientError.hpp"
#include "sync/PersonalSyncFingerprint.hpp"
#include "sync/PersonalSyncKeys.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <mutex>

namespace lumora::test {
namespace {

using Step = accountservice::BackendService::PersonalSyncStep;

UUID const snippetID = *UUID::parse("5E0F7B2A-9C1D-4E3F-8A7B-000000000001");

// Absent parts are left out of the JSON instead of being written as null. A tombstone is therefore
// std::nullopt with deleted set to true: it carries deleted_at and no payload.
nlohmann::json wire(std::string const& type, std::string const& id, std::int64_t version,
    std::optional<PersonalSyncPayload> payload, bool deleted = false)
{
    nlohmann::json resource { { "resource_type", type }, { "resource_id", id }, { "version", version },
        { "device_id", "mac-autre" }, { "occurred_at", "2024-03-05T14:07:09Z" } };
    if (payload) {
        resource["payload"] = *payload;
    }
    if (deleted) {
        resource["deleted_at"] = "2024-03-05T14:07:09Z";
    }
    return resource;
}

// The identifier is repeated inside the payload, so its spelling counts in the fingerprint. Lower
// case is the form the library itself yields, as the version table below relies on.
PersonalSyncPayload snippetPayload(UUID const& id, std::string trigger, std::string content)
{
    return { { "id", lowerCaseUUIDText(id) }, { "trigger", std::move(trigger) }, { "content", std::move(content) } };
}

std::string snippetKey(UUID const& id) { return "snippet:" + lowerCaseUUIDText(id); }

// One application over the loopback backend's personal-sync ledger.
class PersonalSyncPassTest : public PersonalSyncDevicesTest {
protected:
    // The peer's and this application's state, in the workspace the application works in.
    void store(nlohmann::json resource)
    {
        // Needs a selected workspace, and files the resource under that workspace alone.
        peers.backend.personalSync().store(app->workspace().uuidString(), std::move(resource));
    }
    void record(PersonalSyncStateStore::MetadataMap metadata)
    {
        app->model().personalSyncStateStore.saveMetadata(metadata, app->workspace());
    }

    // The requests to the personal-sync endpoint since `from`, by method.
    std::vector<RecordedRequest> syncRequests(std::string const& method, std::size_t from = 0) const
    {
        // `from` indexes the list of all backend requests, whatever their path, so the filter runs
        // after the offset. An offset counted from an already filtered list would point at the
        // wrong place.
        auto const all = peers.backend.requests();
        std::vector<RecordedRequest> found;
        for (auto index = from; index < all.size(); ++index) {
            if (all[index].path == "/api/personal-sync" && all[index].method == method) {
                found.push_back(all[index]);
            }
        }
        return found;
    }
    // The mutations pushed since `from`.
    std::vector<nlohmann::json> pushed(std::size_t from = 0) const
    {
        // Keeps the order of sending, so front() is the first mutation the pass pushed.
        std::vector<nlohmann::json> found;
        for (auto const& request : syncRequests("POST", from)) {
            found.push_back(nlohmann::json::parse(request.body)["mutation"]);
        }
        return found;
    }
    // Counts every request to the backend, the same numbering that `from` uses.
    std::size_t mark() const { return peers.backend.requests().size(); }

    // Answers the POSTs with the steps given, in order, then normally.
    void scriptPushes(std::vector<Step> steps)
    {
        // The hook outlives this call and is copied into the backend, so the remaining steps and
        // their lock live in shared pointers that it keeps alive.
        auto shared = std::make_shared<std::vector<Step>>(std::move(steps));
        auto mutex = std::make_shared<std::mutex>();
        peers.backend.setPersonalSyncHook([shared, mutex](std::string const& method, std::string const&) {
            std::lock_guard lock(*mutex);
            // The method is tested before a step is taken, so a pull uses up none. With { answer,
            // conflict } the first POST is answered, the second conflicts and the third is
            // answered normally again.
            if (method != "POST" || shared->empty()) {
                return Step::answer;
            }
            auto const step = shared->front();
            shared->erase(shared->begin());
            return step;
        });
    }

    // Built after the inherited folder, peers and executor that it works with, and destroyed
    // before them.
    std::unique_ptr<PersonalSyncApplication> app
        = std::make_unique<PersonalSyncApplication>(folder.path() / "a", peers, executor);
};

// A missing workspace ends the pass before any pull or push, yet the session is still verified
// with the authentication peer, which keeps its own request list.
TEST_F(PersonalSyncPassTest, WithoutAWorkspaceOnlyTheSessionIsChecked)
{
    app->model().account().selectedWorkspaceID = std::nullopt;
    app->sync();
    EXPECT_EQ(app->teamMessage(), PersonalSyncState::noWorkspaceText());
    EXPECT_TRUE(syncRequests("GET").empty() && syncRequests("POST").empty());
    auto const checks = peers.auth.requests();
    EXPECT_TRUE(std::any_of(
        checks.begin(), checks.end(), [](RecordedRequest const& request) { return request.path == "/auth/v1/user"; }));
}

TEST_F(PersonalSyncPassTest, TheButtonStartsOnePassAndReturnsAtOnce)
{
    app->model().personalSyncEnabled = false;
    app->sync();
    EXPECT_EQ(app->teamMessage(), PersonalSyncState::disabledText());
    // Looks at all backend requests, not just those to the sync endpoint: while sync is disabled,
    // the pass must not reach the backend at all.
    EXPECT_TRUE(peers.backend.requests().empty());

    app->model().personalSyncEnabled = true;
    // Started directly and not through sync(), which returns with the pass already finished. That
    // leaves a moment in which the pass is running but has sent nothing; settle() then carries it
    // through.
    app->model().personalSync().syncPersonalResources();
    EXPECT_TRUE(*app->model().personalSync().personalSyncRunning);
    EXPECT_TRUE(peers.backend.requests().empty()) << "nothing is sent before the call returns";
    app->model().personalSync().syncPersonalResources();
    app->settle();
    EXPECT_EQ(syncRequests("GET").size(), 1u) << "a start while a pass runs starts nothing";
    EXPECT_FALSE(*app->model().personalSync().personalSyncRunning);
    EXPECT_EQ(app->teamMessage(), completed);
}

// With no record and an empty ledger every local resource is new, so each goes out at version 1.
// The second pass finds equal fingerprints under the recorded versions and has nothing to send.
TEST_F(PersonalSyncPassTest, AFirstPassPushesEverythingAtVersionOneAndTheNextSendsNothing)
{
    app->library().dictionaryWords = { "Lumora" };
    app->library().snippets = { Snippet { snippetID, "adr", "12 rue des Lilas" } };
    app->library().customTransforms = { CustomTransform { snippetID, "Poli", "Rends-le poli.", std::nullopt } };
    // The expected set is derived from the library and not counted by hand, since it can hold more
    // than the three items set here. It is taken before the pass, so it shows the state to be
    // pushed.
    auto const local = localPersonalSyncResources(app->library()).resources;
    // Moves the clock away from the setup time, so that lastSync can equal now() only if the pass
    // itself set it.
    clock.advance(std::chrono::hours(1));
    app->sync();
    EXPECT_EQ(app->teamMessage(), completed);
    auto const first = pushed();
    ASSERT_EQ(first.size(), local.size());
    for (auto const& mutation : first) {
        EXPECT_EQ(mutation["version"], 1);
        EXPECT_FALSE(mutation.contains("tombstone"));
    }
    auto const metadata = app->metadata();
    ASSERT_EQ(metadata.size(), local.size());
    for (auto const& resource : local) {
        // A successful push records the version sent, the fingerprint and the full payload. The
        // next pass compares against exactly these.
        auto const& entry = metadata.at(personalSyncResourceKey(resource.resourceType, resource.resourceID));
        EXPECT_EQ(
            entry, (PersonalSyncMetadata { 1, personalSyncFingerprint(resource.payload), resource.payload, false }));
    }
    EXPECT_EQ(*app->model().account().syncEngine.lastSync, clock.now());

    auto const before = mark();
    app->sync();
    EXPECT_TRUE(pushed(before).empty());
    EXPECT_EQ(app->metadata(), metadata);
    EXPECT_EQ(app->teamMessage(), completed);
}

// The remote state is applied only when its version is above the recorded one, and a missing
// record counts as 0. Afterwards the local form is compared with the record, and a difference is
// pushed as recorded version plus one. In the third row remote 2 is under 4 and skipped, then the
// local edit goes out as 4 + 1 = 5. In the last row remote 1 is over 0 and applied, then the
// differing local form goes out as 2.
TEST_F(PersonalSyncPassTest, VersionsDecideBetweenTheRemoteAndTheLocalState)
{
    struct Case {
        char const* name;
        std::string type;
        std::string id;
        std::optional<std::int64_t> recorded; // the version agreed before, with the local payload's old state
        std::int64_t remoteVersion;
        PersonalSyncPayload remote;
        // The version of the mutation expected for this resource, or none if it must not be
        // pushed.
        std::optional<std::int64_t> wantPushed;
        std::int64_t wantRecorded;
    };
    // Completes the last group of the UUID with one digit, so n must lie between 0 and 9.
    auto const id = [](int n) { return *UUID::parse("5E0F7B2A-9C1D-4E3F-8A7B-00000000001" + std::to_string(n)); };
    // The same snippet with its identifier in capitals. Once applied, the library writes it in
    // lower case again, so the fingerprints differ and the pass pushes 5 + 1 = 6.
    auto const upper = [&](int n) {
        auto payload = snippetPayload(id(n), "adr", "distant");
        payload["id"] = id(n).uuidString();
        return payload;
    };
    Case const cases[] {
        { "5 over 3, the same afterwards: nothing to push", "snippet", lowerCaseUUIDText(id(1)), 3, 5,
            snippetPayload(id(1), "adr", "distant"), std::nullopt, 5 },
        { "5 over 3, another form afterwards: pushed as 6", "snippet", lowerCaseUUIDText(id(2)), 3, 5, upper(2), 6, 6 },
        { "2 under 4: skipped, the local edit pushed as 5", "snippet", lowerCaseUUIDText(id(3)), 4, 2,
            snippetPayload(id(3), "adr", "distant"), 5, 5 },
        { "another language: applied, then pushed back", "dictionary_alias", "term:" + sha256Hex("velquor"),
            std::nullopt, 1,
            { { "term", "Velquor" }, { "pronunciation", "" }, { "language", "en-US" }, { "starred", "false" } }, 2, 2 },
    };
    int row = 0;
    for (auto const& c : cases) {
        // A workspace of its own for each row: the peer keeps what earlier rows pushed.
        app->model().account().selectedWorkspaceID = *UUID::parse(fmt::format("0F8E6A1C-2B3D-4E5F-8A9B-{:012}", ++row));
        // The rows share one library, so each sets the language, words and snippets again instead
        // of inheriting what the previous pass left.
        app->library().languageMode = LanguageMode::french;
        app->library().dictionaryWords = {};
        // Also tells the kinds of row apart: "term:" and a hash is no UUID, so the dictionary row
        // gets no snippet.
        auto const snippet = UUID::parse(c.id);
        app->library().snippets
            = snippet ? std::vector<Snippet> { { *snippet, "adr", "modifié ici" } } : std::vector<Snippet> {};
        PersonalSyncStateStore::MetadataMap metadata;
        auto const key = c.type + ":" + c.id;
        // A row with a recorded version must have a UUID as its identifier, because *snippet is
        // dereferenced here.
        if (c.recorded) {
            // The content "avant" differs from the "modifié ici" in the library, so the snippet
            // counts as edited since the last agreement.
            auto const old = snippetPayload(*snippet, "adr", "avant");
            metadata[key] = { *c.recorded, personalSyncFingerprint(old), old, false };
        }
        // Runs after the workspace was switched, so the metadata lands in this row's own
        // workspace, as does the peer's resource.
        record(metadata);
        store(wire(c.type, c.id, c.remoteVersion, c.remote));
        auto const before = mark();
        app->sync();
        EXPECT_EQ(app->teamMessage(), completed) << c.name;
        std::optional<std::int64_t> sent;
        for (auto const& mutation : pushed(before)) {
            // Each workspace is new, so the pass may push other local resources too. Only the
            // row's own resource is of interest.
            if (mutation["resource_type"] == c.type && mutation["resource_id"] == c.id) {
                sent = mutation["version"].get<std::int64_t>();
            }
        }
        EXPECT_EQ(sent, c.wantPushed) << c.name;
        EXPECT_EQ(app->metadata().at(key).version, c.wantRecorded) << c.name;
        if (snippet) {
            // The same rule as in the pass: strictly greater wins. For 5 over 3 the content
            // becomes "distant"; for 2 under 4 the local edit stays.
            bool const remoteWon = c.remoteVersion > c.recorded.value_or(0);
            EXPECT_EQ(app->library().snippets->front().content, remoteWon ? "distant" : "modifié ici") << c.name;
        }
    }
}

// Three snippets meet a remote tombstone at version 2. The first exists here without a record, so
// it is removed. The second was never here and is only recorded. The third already has that
// tombstone on record, so the equal version is skipped and the living local snippet goes out as 2
// + 1 = 3.
TEST_F(PersonalSyncPassTest, TombstonesAndResurrection)
{
    auto const gone = *UUID::parse("5E0F7B2A-9C1D-4E3F-8A7B-000000000021");
    auto const never = *UUID::parse("5E0F7B2A-9C1D-4E3F-8A7B-000000000022");
    auto const back = *UUID::parse("5E0F7B2A-9C1D-4E3F-8A7B-000000000023");
    auto const gonePayload = snippetPayload(gone, "adr", "ici");
    app->library().snippets = { Snippet { gone, "adr", "ici" }, Snippet { back, "bis", "revenu" } };
    // The word "deleted" stands where a living resource has its hash, so no living payload can
    // match this record.
    record({ { snippetKey(back), { 2, "deleted", {}, true } } });
    store(wire("snippet", lowerCaseUUIDText(gone), 2, std::nullopt, true));
    store(wire("snippet", lowerCaseUUIDText(never), 2, std::nullopt, true));
    store(wire("snippet", lowerCaseUUIDText(back), 2, std::nullopt, true));
    app->sync();
    EXPECT_EQ(app->teamMessage(), completed);
    auto const metadata = app->metadata();
    EXPECT_EQ(metadata.at(snippetKey(gone)), (PersonalSyncMetadata { 2, "deleted", gonePayload, true }))
        << "recorded with the local payload it removed";
    // There was no local item to remember, so the recorded payload stays empty.
    EXPECT_EQ(metadata.at(snippetKey(never)), (PersonalSyncMetadata { 2, "deleted", {}, true }));
    ASSERT_EQ(app->library().snippets->size(), 1u);
    EXPECT_EQ(app->library().snippets->front().id, back) << "an equal tombstone already recorded is skipped";
    std::vector<std::string> sent;
    for (auto const& mutation : pushed()) {
        // Other resource types are pushed in this pass as well and would disturb the exact list
        // compared below.
        if (mutation["resource_type"] == "snippet") {
            sent.push_back(mutation["resource_id"].get<std::string>() + " v" + mutation["version"].dump());
            EXPECT_TRUE(mutation.contains("payload"));
        }
    }
    EXPECT_EQ(sent, (std::vector<std::string> { lowerCaseUUIDText(back) + " v3" })) << "resurrected with a payload";
}

// A recorded key with no local item becomes a deletion at recorded version plus one, here 4 + 1 =
// 5. The deletion is held back when the key cannot be split into a known type and an identifier,
// or when the item still exists here, even if it is not among the resources to push.
TEST_F(PersonalSyncPassTest, WhichRecordedResourcesAreDeleted)
{
    auto const held = *UUID::parse("5E0F7B2A-9C1D-4E3F-8A7B-000000000031");
    auto const note = *UUID::parse("5E0F7B2A-9C1D-4E3F-8A7B-000000000032");
    app->library().snippets = { Snippet { held, "adr", "ici" } };
    // The note is long enough to be left out of the pushed resources. Its absence there must not
    // be taken for a deletion, or an oversized note would vanish from the peer.
    app->library().scratchpadNotes
        = { ScratchpadNote { note, "Long", std::string(12'001, 'a'), clock.now(), clock.now(), {}, std::nullopt } };
    PersonalSyncPayload const old { { "trigger", "x" } };
    struct Case {
        char const* name;
        std::string key;
        std::optional<std::string> wantDeleted; // "type id" of the deletion sent
    };
    // A key is split at its first colon, so "snippet:abc:def" gives the type "snippet" and the
    // identifier "abc:def".
    Case const cases[] {
        { "an item that exists no more", "snippet:5e0f7b2a-9c1d-4e3f-8a7b-000000000039",
            "snippet 5e0f7b2a-9c1d-4e3f-8a7b-000000000039" },
        { "an identifier with a colon", "snippet:abc:def", "snippet abc:def" },
        { "an unknown prefix stays", "widget:abc", std::nullopt },
        { "no colon stays", "snippet", std::nullopt },
        { "a key in capitals whose item exists here", "snippet:" + held.uuidString(), std::nullopt },
        { "a note left out for its size", "scratchpad_note:" + lowerCaseUUIDText(note), std::nullopt },
    };
    PersonalSyncStateStore::MetadataMap metadata;
    for (auto const& c : cases) {
        // Every row starts at version 4 and not deleted, so the version alone shows afterwards
        // whether the pass touched it.
        metadata[c.key] = { 4, personalSyncFingerprint(old), old, false };
    }
    record(metadata);
    app->sync();
    EXPECT_EQ(app->teamMessage(), completed);
    std::set<std::string> deleted;
    for (auto const& mutation : pushed()) {
        if (mutation.contains("tombstone")) {
            EXPECT_FALSE(mutation.contains("payload"));
            EXPECT_EQ(mutation["version"], 5);
            deleted.insert(
                mutation["resource_type"].get<std::string>() + " " + mutation["resource_id"].get<std::string>());
        }
    }
    auto const after = app->metadata();
    for (auto const& c : cases) {
        EXPECT_EQ(deleted.contains(c.wantDeleted.value_or("")), c.wantDeleted.has_value()) << c.name;
        auto const& entry = after.at(c.key);
        EXPECT_EQ(entry.deleted, c.wantDeleted.has_value()) << c.name;
        EXPECT_EQ(entry.version, c.wantDeleted ? 5 : 4) << c.name;
        // A deletion keeps the last known payload in the record, although the mutation sent
        // carries none.
        EXPECT_EQ(entry.payload, old) << c.name;
    }
    // Guards against deletions that no row asked for.
    EXPECT_EQ(deleted.size(), 2u);

    auto const before = mark();
    app->sync();
    EXPECT_TRUE(pushed(before).empty()) << "no second deletion";
}

// The resource identifier hashes the lower-cased term, so both spellings name one resource. The
// later word replaces the earlier one, and only that one is sent and recorded. Were both pushed,
// they would compete for the same version and never settle.
TEST_F(PersonalSyncPassTest, TwoWordsWithOneKeyArePushedOnce)
{
    app->library().dictionaryWords = { "Lumora", "lumora" };
    app->sync();
    std::vector<std::string> terms;
    for (auto const& mutation : pushed()) {
        if (mutation["resource_type"] == "dictionary_alias") {
            terms.push_back(mutation["payload"]["term"]);
        }
    }
    EXPECT_EQ(terms, (std::vector<std::string> { "lumora" })) << "the item the local index keeps";
    auto const before = mark();
    app->sync();
    EXPECT_TRUE(pushed(before).empty());
}

TEST_F(PersonalSyncPassTest, AConflictStopsThePushesAndTheNextPassTakesUpWhatWasAccepted)
{
    app->library().snippets = { Snippet { snippetID, "adr", "ici" } };
    app->library().dictionaryWords = { "Lumora" };
    // Both steps are used up by the first pass, so the second is answered normally.
    scriptPushes({ Step::answer, Step::conflict });
    app->sync();
    EXPECT_EQ(app->teamMessage(), superseded);
    EXPECT_EQ(pushed().size(), 2u) << "nothing after the conflict";
    // The ledger was empty at the pull, so the merge had nothing to record. The accepted push is
    // missing from the record too, because the pass stopped before saving it.
    EXPECT_TRUE(app->metadata().empty()) << "the state saved after the merge";
    // The first mutation got the normal answer, so the ledger holds it at version 1. The next pass
    // sees 1 over no record and takes it up from there.
    auto const accepted = pushed().front();
    EXPECT_FALSE(app->model().account().syncEngine.lastSync->has_value());

    auto const before = mark();
    app->sync();
    EXPECT_EQ(app->teamMessage(), completed);
    for (auto const& mutation : pushed(before)) {
        EXPECT_FALSE(mutation["resource_type"] == accepted["resource_type"]
            && mutation["resource_id"] == accepted["resource_id"])
            << "pulled back and recorded, not pushed again";
    }
    EXPECT_EQ(app->metadata().size(), localPersonalSyncResources(app->library()).resources.size());
}

// Each case ends the pass before its first push. The metadata must then stay as it was, and
// lastSync must remain unset.
TEST_F(PersonalSyncPassTest, WhatAPassThatStopsLeaves)
{
    PersonalSyncStateStore::MetadataMap const recorded { { snippetKey(snippetID), { 1, "f", {}, true } } };
    struct Case {
        char const* name;
        std::function<void()> arrange;
        bool pulled;
    };
    // The highest version has no successor, so the changed style cannot be pushed. The word
    // "Lumora" could be, yet is not sent either: the versions are settled before the first POST.
    // The locked library stops the pass even before the pull.
    Case const cases[] {
        { "a pull whose connection drops",
            [&] {
                peers.backend.setPersonalSyncHook(
                    [](std::string const&, std::string const&) { return Step::dropBeforeApplying; });
            },
            true },
        { "a version that cannot go higher",
            [&] {
                record({ { "style_profile:global-style",
                    { std::numeric_limits<std::int64_t>::max(), "autre", {}, false } } });
            },
            true },
        { "a library locked against writes", [&] { app->library().libraryWriteLocked = true; }, false },
    };
    for (auto const& c : cases) {
        record(recorded);
        c.arrange();
        // Read after arrange(), since the second case records metadata of its own.
        auto const expected = app->metadata();
        // Gives the pass something it would push if it went on, so that an empty list of pushes
        // means something.
        app->library().dictionaryWords = { "Lumora" };
        auto const before = mark();
        app->sync();
        EXPECT_EQ(app->teamMessage(), unavailable) << c.name;
        EXPECT_TRUE(pushed(before).empty()) << c.name << ": nothing is sent";
        EXPECT_EQ(syncRequests("GET", before).size(), c.pulled ? 1u : 0u) << c.name;
        EXPECT_EQ(app->metadata(), expected) << c.name;
        EXPECT_FALSE(app->model().account().syncEngine.lastSync->has_value()) << c.name;
        // The arrangements act on shared objects, so they are undone here before the next case
        // runs.
        peers.backend.setPersonalSyncHook(nullptr);
        app->library().libraryWriteLocked = false;
    }
}

// The pull is merged before the pushes begin, so a later conflict must not leave metadata without
// the matching library file. If the record said version 3 and the file lacked the snippet, the
// next pass would take it for deleted here and send a tombstone at version 4.
TEST_F(PersonalSyncPassTest, AfterAFailedPushTheLibraryFileHoldsWhatTheMetadataRecords)
{
    auto const remote = *UUID::parse("5E0F7B2A-9C1D-4E3F-8A7B-000000000041");
    store(wire("snippet", lowerCaseUUIDText(remote), 3, snippetPayload(remote, "mer", "Merci beaucoup")));
    // Makes sure there is a push to answer with the conflict.
    app->library().dictionaryWords = { "Lumora" };
    scriptPushes({ Step::conflict });
    app->sync();
    ASSERT_EQ(app->teamMessage(), superseded);
    app->restart(); // a quit before any other save
    EXPECT_EQ(app->metadata().at(snippetKey(remote)).version, 3);
    EXPECT_EQ(*app->library().snippets, (std::vector<Snippet> { { remote, "mer", "Merci beaucoup" } }));
}

// A payload with an unknown kind, one with a missing field and one whose identifier is no UUID
// cannot become library items. They do not fail the pass, which still completes.
TEST_F(PersonalSyncPassTest, UnusablePayloadsChangeNothingAndAreRecorded)
{
    store(wire("style_profile", "profile:x", 2, PersonalSyncPayload { { "kind", "inconnu" }, { "style", "Formel" } }));
    store(wire("snippet", lowerCaseUUIDText(snippetID), 2, PersonalSyncPayload { { "trigger", "adr" } }));
    store(wire("scratchpad_note", "pas-un-uuid", 2, PersonalSyncPayload { { "title", "T" }, { "text", "x" } }));
    app->sync();
    EXPECT_EQ(app->teamMessage(), completed);
    EXPECT_TRUE(app->library().snippets->empty());
    EXPECT_TRUE(app->library().scratchpadNotes->empty());
    EXPECT_EQ(*app->library().activeStyle, WritingStyle::clear);
    auto const metadata = app->metadata();
    // The first key is the type followed by the identifier "profile:x", which has a colon of its
    // own.
    for (auto const* key : { "style_profile:profile:x", "scratchpad_note:pas-un-uuid" }) {
        ASSERT_TRUE(metadata.contains(key)) << key;
        EXPECT_EQ(metadata.at(key).version, 2) << key;
        EXPECT_FALSE(metadata.at(key).deleted) << key;
    }
}

TEST_F(PersonalSyncPassTest, ASignOutDropsTheLateResultsOfAPass)
{
    // Gives the pull something that would be applied if the late answer were accepted.
    store(wire("snippet", lowerCaseUUIDText(snippetID), 2, snippetPayload(snippetID, "adr", "distant")));
    HeldPull pull(peers);
    app->model().personalSync().syncPersonalResources();
    // The sign-out must fall between the request and its answer. Without this wait it could come
    // before the pull was sent, and no late result would exist.
    pull.waitUntilHeld(executor);
    app->model().account().signOut();
    pull.release();
    app->settle();
    EXPECT_FALSE(app->teamMessage().has_value());
    EXPECT_TRUE(app->library().snippets->empty()) << "nothing applied";
    EXPECT_TRUE(app->metadata().empty()) << "nothing recorded";
    EXPECT_TRUE(pushed().empty());
    // The running flag is cleared even when the results are dropped; otherwise no later pass could
    // start.
    EXPECT_FALSE(*app->model().personalSync().personalSyncRunning);
}

} // namespace
} // namespace lumora::test
