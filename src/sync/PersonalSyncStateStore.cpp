/*
 * Keeps the sync state that outlives a pass in the user defaults: one device identifier, shared by
 * all workspaces, and for each workspace a map of agreed states, stored as JSON bytes. Failed
 * writes and undecodable maps are logged instead of thrown, so the caller carries on with a fresh
 * identifier or an empty map.
 */
#include "sync/PersonalSyncStateStore.hpp"

#include "platform/defaults/DefaultsError.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/json/JsonDocument.hpp"
#include "platform/json/JsonFields.hpp"
#include "platform/log/Logger.hpp"
#include "platform/text/TextFolding.hpp"
#include "sync/PersonalSyncKeys.hpp"

namespace lumora {
namespace {

Logger const& syncLog()
{
    static Logger const instance("com.orvalin.desktop", "PersonalSync");
    return instance;
}

} // namespace

std::string PersonalSyncStateStore::deviceID() const
{
    // An empty stored text counts as none and is replaced by a new identifier.
    if (auto stored = defaults_->stringForKey(deviceIDKey); stored && !stored->empty()) {
        return std::move(*stored);
    }
    auto made = "mac-" + lowerCaseUUIDText(UUID::random());
    try {
        defaults_->set(deviceIDKey, DefaultsValue(made));
    } catch (DefaultsError const& error) {
        // The identifier still serves this pass; the next read makes another.
        syncLog().error(fmt::format("The sync device identifier was not stored: {}", error.what()));
    }
    return made;
}

std::string PersonalSyncStateStore::metadataKey(UUID const& workspaceID)
{
    // Reading and saving both build their key here; a different spelling would leave the states
    // already saved out of reach.
    return metadataKeyPrefix + lowerCaseUUIDText(workspaceID);
}

PersonalSyncStateStore::MetadataMap PersonalSyncStateStore::metadata(UUID const& workspaceID) const
{
    auto const bytes = defaults_->dataForKey(metadataKey(workspaceID));
    if (!bytes) {
        return {};
    }
    try {
        return json::decodeValue<MetadataMap>(
            json::parseJson(std::string_view(reinterpret_cast<char const*>(bytes->data()), bytes->size())));
    } catch (json::JsonDecodeError const&) {
        // The detail may quote the user's words: it stays out of the log.
        syncLog().error("The sync state of a workspace did not decode and reads as empty");
        // The caller sees the same result as for a workspace with nothing saved. The undecodable
        // bytes stay stored until the next successful save replaces them.
        return {};
    }
}

void PersonalSyncStateStore::saveMetadata(MetadataMap const& metadata, UUID const& workspaceID) const
{
    auto const text = json::serializeJson(nlohmann::json(metadata));
    try {
        // The whole map is replaced, so an entry absent from `metadata` is gone afterwards. It is
        // stored as data because metadata() reads it with dataForKey.
        defaults_->set(metadataKey(workspaceID), DefaultsValue(DefaultsValue::Data(text.begin(), text.end())));
    } catch (DefaultsError const& error) {
        syncLog().error(fmt::format("The sync state of a workspace was not stored: {}", error.what()));
    }
}

} // namespace lumora
