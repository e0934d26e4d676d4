#pragma once

#include "sync/PersonalSyncPayload.hpp"
#include "sync/PersonalSyncResourceType.hpp"

#include <string>

namespace lumora {

// One resource as the local library presents it; built on demand, never stored.
struct LocalPersonalSyncResource {
    PersonalSyncResourceType resourceType = PersonalSyncResourceType::dictionaryAlias;
    std::string resourceID;
    PersonalSyncPayload payload;

    friend bool operator==(LocalPersonalSyncResource const&, LocalPersonalSyncResource const&) = default;
};

} // namespace lumora
