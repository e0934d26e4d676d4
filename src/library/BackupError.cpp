/*
 * Makes the two kinds of backup failure, looking up the message when the error is created, so a
 * later change of interface language does not alter it.
 */
#include "library/BackupError.hpp"

#include "app/LocalizedCatalogStore.hpp"

namespace lumora {

BackupError::BackupError(Kind kind, std::string const& description, std::int64_t found, std::int64_t supported)
    : std::runtime_error(description)
    , kind_(kind)
    , found_(found)
    , supported_(supported)
{
}

BackupError BackupError::futureVersion(std::int64_t found, std::int64_t supported)
{
    return BackupError(Kind::futureVersion,
        localizedText(
            "error.backup.futureVersion", uiLanguageCode(), { std::to_string(found), std::to_string(supported) }),
        found, supported);
}

BackupError BackupError::corrupted()
{
    // No version belongs to this kind, so both numbers are 0 and mean nothing here.
    return BackupError(Kind::corrupted,
        LocalizedCatalog::text("error.backup.corrupted", uiLanguageCode(), LocalizedCatalogStore::shared().catalog()),
        0, 0);
}

} // namespace lumora
