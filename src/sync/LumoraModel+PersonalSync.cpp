// The personal sync pass: on the user's request, bring the library and the backend into step for the active
// workspace. Main actor only; the pass gives up the main actor only while it awaits the session check, the pull
// and each push.
#include "account/AccountServices.hpp"

#include "account/AccountState.hpp"
#include "account/AccountTasks.hpp"
#include "account/detail/AccountFlow.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/log/Logger.hpp"
#include "platform/text/TextFolding.hpp"
#include "runtime/Errors.hpp"
#include "runtime/MainExecutor.hpp"
#include "sync/LocalPersonalSyncResources.hpp"
#include "sync/PersonalSyncClient.hpp"
#include "sync/PersonalSyncClientError.hpp"
#include "sync/PersonalSyncFingerprint.hpp"
#include "sync/PersonalSyncKeys.hpp"
#include "sync/PersonalSyncLibrary.hpp"
#include "sync/PersonalSyncState.hpp"

#include <fmt/format.h>

#include <limits>
#include <set>
#include <unordered_map>

namespace lumora {
namespace {

using MetadataMap = PersonalSyncStateStore::MetadataMap;

Logger const& syncLogger()
{
    static Logger const instance("com.orvalin.desktop", "PersonalSync");
    return instance;
}

std::string syncUnavailableText() { return PersonalSyncClientError(PersonalSyncClientError::Kind::unavailable).what(); }

// Resource keys as the deletions compare them: a key that differs only in case names the same item here.
std::string comparedKey(std::string const& key) { return text::lowercased(key); }

// The merge of the pulled resources into a copy of the library, with the local resources built only when a
// tombstone without a recorded state asks for one, and again only after the library changed.
class Merge {
public:
    Merge(LibraryState const& library, MetadataMap& metadata)
        : library_(library)
        , metadata_(metadata)
    {
    }

    PersonalSyncLibrary& library() { return library_; }
    // Whether an agreed state changed.
    bool recorded() const { return recorded_; }
    // The keys, compared, of pulled states that this version cannot make an item of.
    std::set<std::string> const& unusable() const { return unusable_; }

    void merge(PersonalSyncResource const& remote)
    {
        auto const key = personalSyncResourceKey(remote.resourceType, remote.resourceID);
        if (remote.payload && !remote.deletedAt
            && !PersonalSyncLibrary::accepts(remote.resourceType, *remote.payload, remote.resourceID)) {
            unusable_.insert(comparedKey(key));
        }
        auto const entry = metadata_.find(key);
        bool const recorded = entry != metadata_.end();
        std::string fingerprint;
        PersonalSyncPayload payload;
        bool apply = !recorded;
        if (remote.payload) {
            fingerprint = personalSyncFingerprint(*remote.payload);
            payload = *remote.payload;
        } else if (recorded) {
            fingerprint = entry->second.fingerprint;
            payload = entry->second.payload;
        } else {
            fingerprint = "deleted";
            payload = localPayload(key);
        }
        if (recorded) {
            auto const& agreed = entry->second;
            if (agreed.version != remote.version) {
                apply = agreed.version < remote.version;
            } else {
                apply = fingerprint != agreed.fingerprint || remote.deletedAt.has_value() != agreed.deleted;
            }
        }
        if (!apply) {
            return;
        }
        library_.applyPersonalSyncResource(remote, payload);
        recorded_ = true;
        metadata_[key] = PersonalSyncMetadata { remote.version, std::move(fingerprint), std::move(payload),
            remote.deletedAt.has_value() };
    }

private:
    PersonalSyncPayload localPayload(std::string const& key)
    {
        if (!firstByKey_ || builtAt_ != library_.revision()) {
            local_ = localPersonalSyncResources(library_.content()).resources;
            firstByKey_.emplace();
            for (std::size_t index = 0; index < local_.size(); ++index) {
                firstByKey_->try_emplace(
                    personalSyncResourceKey(local_[index].resourceType, local_[index].resourceID), index);
            }
            builtAt_ = library_.revision();
        }
        auto const found = firstByKey_->find(key);
        return found == firstByKey_->end() ? PersonalSyncPayload {} : local_[found->second].payload;
    }

    PersonalSyncLibrary library_;
    MetadataMap& metadata_;
    std::set<std::string> unusable_;
    bool recorded_ = false;
    std::vector<LocalPersonalSyncResource> local_;
    std::optional<std::unordered_map<std::string, std::size_t>> firstByKey_;
    std::uint64_t builtAt_ = 0;
};

// One mutation the pass will send.
struct PlannedPush {
    std::string key;
    PersonalSyncResourceType type;
    std::string resourceID;
    std::int64_t version;
    std::optional<PersonalSyncPayload> payload; // nothing: a deletion
};

std::optional<std::int64_t> versionAfter(std::int64_t version)
{
    if (version == std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return version + 1;
}

// The upserts, each key once: the local resource the index keeps (the later of two with one key). Nothing when a
// version would pass the largest value.
std::optional<std::vector<PlannedPush>> plannedUpserts(LocalPersonalSyncResourceList const& local,
    MetadataMap const& metadata, std::unordered_map<std::string, std::size_t> const& index)
{
    std::vector<PlannedPush> planned;
    for (std::size_t position = 0; position < local.resources.size(); ++position) {
        auto const& resource = local.resources[position];
        auto key = personalSyncResourceKey(resource.resourceType, resource.resourceID);
        if (index.at(comparedKey(key)) != position) {
            continue;
        }
        std::int64_t version = 1;
        if (auto const entry = metadata.find(key); entry != metadata.end()) {
            auto const& agreed = entry->second;
            if (!agreed.deleted && personalSyncFingerprint(resource.payload) == agreed.fingerprint) {
                continue;
            }
            auto const next = versionAfter(agreed.version);
            if (!next) {
                return std::nullopt;
            }
            version = *next;
        }
        planned.push_back(
            PlannedPush { std::move(key), resource.resourceType, resource.resourceID, version, resource.payload });
    }
    return planned;
}

// The deletions: agreed resources that exist here no more, in the metadata's order. A key of no known type stays as
// it is; a note left out for its size still exists; a pulled state this version cannot hold never was an item here,
// and deleting it would take it from the devices that can. Nothing when a version would pass the largest value.
std::optional<std::vector<PlannedPush>> plannedDeletions(LocalPersonalSyncResourceList const& local,
    MetadataMap const& metadata, std::unordered_map<std::string, std::size_t> const& index,
    std::set<std::string> const& unusable)
{
    std::set<std::string> oversized;
    for (auto const& key : local.oversizedNoteKeys) {
        oversized.insert(comparedKey(key));
    }
    std::vector<PlannedPush> planned;
    for (auto const& [key, agreed] : metadata) {
        auto const compared = comparedKey(key);
        if (agreed.deleted || index.contains(compared) || oversized.contains(compared) || unusable.contains(compared)) {
            continue;
        }
        auto const colon = key.find(':');
        auto const type = colon == std::string::npos
            ? std::nullopt
            : fromRawValue<PersonalSyncResourceType>(std::string_view(key).substr(0, colon));
        if (!type) {
            continue;
        }
        auto const next = versionAfter(agreed.version);
        if (!next) {
            return std::nullopt;
        }
        planned.push_back(PlannedPush { key, *type, key.substr(colon + 1), *next, std::nullopt });
    }
    return planned;
}

Task<void> runPass(PersonalSyncState& state)
{
    co_await state.performPersonalSync();
    state.personalSyncRunning = false;
}

} // namespace

std::string PersonalSyncState::disabledText() { return localizedText("sync.personal.disabled", uiLanguageCode()); }

std::string PersonalSyncState::noWorkspaceText()
{
    return localizedText("sync.personal.noWorkspace", uiLanguageCode());
}

std::string PersonalSyncState::completedText() { return localizedText("sync.personal.completed", uiLanguageCode()); }

PersonalSyncState::PersonalSyncState(LumoraModel& model)
    : ModelTopic(model)
{
}

void PersonalSyncState::syncPersonalResources()
{
    model_.mainExecutor().assertCurrent();
    if (!*model_.personalSyncEnabled) {
        model_.account().teamMessage = disabledText();
        return;
    }
    if (*personalSyncRunning) {
        return;
    }
    personalSyncRunning = true;
    passGeneration = model_.account().sessionGeneration;
    model_.account().accountTasks().start(runPass(*this));
}

void PersonalSyncState::applyPersonalSyncResource(
    PersonalSyncResource const& resource, PersonalSyncPayload const& payload)
{
    model_.mainExecutor().assertCurrent();
    PersonalSyncLibrary library(model_.library());
    library.applyPersonalSyncResource(resource, payload);
    library.publish(model_.library());
    if (library.transformsChanged()) {
        model_.insertion().syncCustomTransformHotKeys();
    }
}

Task<void> PersonalSyncState::performPersonalSync()
{
    auto& model = model_;
    auto& account = model.account();
    auto& executor = model.mainExecutor();
    auto const generation = passGeneration;
    // After a sign-out the pass's results belong to an account that is gone: they are dropped.
    auto const current = [&] { return account.sessionGeneration == generation; };
    auto const fail = [&](std::string message) { account.teamMessage = std::move(message); };
    auto const* services = account.accountServices();
    if (!services) {
        fail(syncUnavailableText());
        co_return;
    }
    try {
        // 1. Whatever the check finds, the pass goes on: the backend decides.
        co_await account.syncEngine.check(services->backendEnvironment(model.defaults()), executor);
        if (!current()) {
            co_return;
        }
        auto const workspaceID = *account.selectedWorkspaceID;
        if (!workspaceID) {
            fail(noWorkspaceText());
            co_return;
        }
        // A newer document that this version may not rewrite: applied changes could never be saved.
        if (model.library().libraryWriteLocked) {
            syncLogger().error("Personal sync: the library document is locked against writes, nothing is pulled");
            fail(syncUnavailableText());
            co_return;
        }
        PersonalSyncClient const client(services->backendEnvironment(model.defaults()));
        auto& store = model.personalSyncStateStore;
        auto metadata = store.metadata(*workspaceID);

        auto pulled = co_await detail::attempt(client.fetchResources(*workspaceID), executor);
        if (!current()) {
            co_return;
        }
        if (pulled.error) {
            fail(detail::describeAccountError(pulled.error));
            co_return;
        }

        // The merge runs without a wait: the user's edits come before or after it, never inside.
        Merge merge(model.library(), metadata);
        for (auto const& remote : *pulled.value) {
            merge.merge(remote);
        }
        bool const applied = merge.library().revision() > 0;
        if (applied) {
            merge.library().publish(model.library());
            if (merge.library().transformsChanged()) {
                model.insertion().syncCustomTransformHotKeys();
            }
            // The library first: agreed states that the file lacks would be pushed over by its older content.
            model.library().saveLibrary();
            model.library().flushLibrarySaves();
        }
        // Nothing later in the pass changes the library: this is its one save.
        if (merge.recorded()) {
            store.saveMetadata(metadata, *workspaceID);
        }

        auto const local = localPersonalSyncResources(model.library());
        std::unordered_map<std::string, std::size_t> index;
        for (std::size_t position = 0; position < local.resources.size(); ++position) {
            auto const& resource = local.resources[position];
            index[comparedKey(personalSyncResourceKey(resource.resourceType, resource.resourceID))] = position;
        }
        auto const deviceID = store.deviceID();
        auto upserts = plannedUpserts(local, metadata, index);
        auto deletions = plannedDeletions(local, metadata, index, merge.unusable());
        if (!upserts || !deletions) {
            syncLogger().error("Personal sync: a resource's version cannot go higher, nothing is sent");
            fail(syncUnavailableText());
            co_return;
        }

        auto const send = [&](PlannedPush const& push) -> Task<bool> {
            PersonalSyncClient::Mutation mutation;
            mutation.resourceType = push.type;
            mutation.resourceID = push.resourceID;
            mutation.version = push.version;
            mutation.deviceID = deviceID;
            if (push.payload) {
                mutation.occurredAt = executor.clock().now();
                mutation.payload = push.payload;
            } else {
                auto const deletedAt = executor.clock().now();
                mutation.occurredAt = executor.clock().now();
                mutation.tombstone = PersonalSyncClient::Tombstone { deletedAt };
            }
            auto error = co_await detail::attemptVoid(client.push(std::move(mutation), *workspaceID), executor);
            if (!current()) {
                co_return false;
            }
            if (error) {
                fail(detail::describeAccountError(error));
                co_return false;
            }
            co_return true;
        };
        for (auto const& push : *upserts) {
            if (!co_await send(push)) {
                co_return;
            }
            metadata[push.key]
                = PersonalSyncMetadata { push.version, personalSyncFingerprint(*push.payload), *push.payload, false };
        }
        for (auto const& push : *deletions) {
            if (!co_await send(push)) {
                co_return;
            }
            auto& agreed = metadata[push.key];
            agreed.version = push.version;
            agreed.deleted = true;
        }

        if (!upserts->empty() || !deletions->empty()) {
            store.saveMetadata(metadata, *workspaceID);
        }
        account.syncEngine.markSynced(executor.clock());
        account.teamMessage = completedText();
    } catch (CancelledError const&) {
        throw;
    } catch (std::exception const& error) {
        // Nothing below throws by design; should it, the pass still ends with a line, and the detail is logged.
        syncLogger().error(fmt::format("Personal sync: the pass stopped ({})", error.what()));
        if (current()) {
            fail(syncUnavailableText());
        }
    }
}

} // namespace lumora
