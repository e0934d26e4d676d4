#pragma once

#include "platform/text/UUID.hpp"
#include "sync/PersonalSyncMetadata.hpp"

#include <map>
#include <string>

namespace lumora {

class UserDefaults;

// This device's identifier and, per workspace, the last state agreed with the backend for each resource, kept in
// the user defaults. It stores and loads; the sync pass decides. None of its calls fails: a damaged document reads
// as empty and keeps its bytes until the next save replaces them. Main actor, like the pass that uses it.
class PersonalSyncStateStore {
public:
    // By resource key (personalSyncResourceKey).
    using MetadataMap = std::map<std::string, PersonalSyncMetadata>;

    static constexpr char const* deviceIDKey = "lumora.sync-device-id";
    static constexpr char const* metadataKeyPrefix = "lumora.personal-sync.";

    explicit PersonalSyncStateStore(UserDefaults& defaults)
        : defaults_(&defaults)
    {
    }

    UserDefaults& defaults() const { return *defaults_; }

    // "mac-" and a lower-case UUID, made and stored on the first read (or when the stored text is empty), then
    // returned as stored whatever its form.
    std::string deviceID() const;

    MetadataMap metadata(UUID const& workspaceID) const;
    // Replaces the workspace's whole document.
    void saveMetadata(MetadataMap const& metadata, UUID const& workspaceID) const;

    // The defaults key of a workspace's document: the prefix and the identifier in lower case.
    static std::string metadataKey(UUID const& workspaceID);

private:
    UserDefaults* defaults_;
};

} // namespace lumora
