// The backup file: the whole library with four display and trigger preferences, exported to and
// imported from a file the user chose. Main actor only.
#include "app/LumoraModel.hpp"

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "library/BackupError.hpp"
#include "library/BackupPayload.hpp"
#include "library/LibraryText.hpp"
#include "library/LocalLibraryStore.hpp"
#include "library/detail/ApplyLibraryPayload.hpp"
#include "platform/files/Files.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

std::string backupText(std::string_view key)
{
    return LocalizedCatalog::text(key, uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

// The envelope's library as a document; a BackupError or any decoding failure propagates.
LibraryPayload readBackupFile(std::filesystem::path const& file)
{
    auto const bytes = files::readFile(file);
    auto const envelope
        = decodeBackupPayload(std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
    return decodeLibraryPayload(envelope.library);
}

} // namespace

std::map<std::string, std::string> LumoraModel::backupPreferences() const
{
    return {
        { "orvalin.appearance", std::string(rawValue(*appearanceMode)) },
        { "orvalin.mouse-trigger.button", std::to_string(*mouseTriggerButton) },
        { "orvalin.mouse-trigger.enabled", *mouseTriggerEnabled ? "true" : "false" },
        { "orvalin.sounds.enabled", *dictationSoundsEnabled ? "true" : "false" },
    };
}

void LumoraModel::exportBackup(std::optional<std::filesystem::path> const& file)
{
    mainExecutor().assertCurrent();
    if (!file) {
        return;
    }
    // The library in memory, whether or not saving is suspended.
    BackupPayload payload { BackupPayload::currentVersion, mainExecutor().clock().now(),
        encodeLibraryPayload(makeLibraryPayload()), backupPreferences() };
    try {
        files::atomicWrite(*file, encodeBackupPayload(payload), files::FileProtection::none);
    } catch (std::exception const& error) {
        authorizationMessage
            = library::replacingPlaceholder(backupText("backup.error.exportFailed"), "reason", error.what());
        return;
    }
    authorizationMessage = backupText("backup.toast.exported");
}

void LumoraModel::importBackup(std::optional<std::filesystem::path> const& file)
{
    mainExecutor().assertCurrent();
    if (!file) {
        return;
    }
    LibraryPayload library;
    try {
        library = readBackupFile(*file);
    } catch (BackupError const& error) {
        authorizationMessage = std::string(error.what());
        return;
    } catch (std::exception const&) {
        authorizationMessage = backupText("backup.error.invalidFile");
        return;
    }
    if (libraryWriteLocked && libraryDocumentUncopied) {
        // The save below replaces the locked document: it must survive somewhere first.
        if (!libraryStore || !libraryStore->setAsideDocument(mainExecutor().clock().now())) {
            authorizationMessage = backupText("backup.error.librarySetAsideFailed");
            return;
        }
        libraryDocumentUncopied = false;
    }
    applyLibraryPayload(*this, library);
    syncCustomTransformHotKeys();
    seedDeveloperPacks();
    // An imported file never turns back on what the administrator or the workspace turned off.
    applyManagedConfiguration();
    account().enforceTeamPolicy();
    libraryWriteLocked = false;
    // Set first so that a failing save replaces it with its own report.
    authorizationMessage = backupText("backup.toast.imported");
    saveLibrary();
}

} // namespace lumora
