// The backup file: the whole library with four display and trigger preferences, exported to and
// imported from a file the user chose. Main actor only.
#include "app/LumoraModel.hpp"

#include "account/AccountState.hpp"
#include "app/LocalizedCatalogStore.hpp"
#include "insertion/InsertionState.hpp"
#include "library/BackupError.hpp"
#include "library/BackupPayload.hpp"
#include "library/LibraryState.hpp"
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

std::map<std::string, std::string> LibraryState::backupPreferences() const
{
    return {
        { "orvalin.appearance", std::string(rawValue(*model_.appearanceMode)) },
        { "orvalin.mouse-trigger.button", std::to_string(*model_.mouseTriggerButton) },
        { "orvalin.mouse-trigger.enabled", *model_.mouseTriggerEnabled ? "true" : "false" },
        { "orvalin.sounds.enabled", *model_.dictationSoundsEnabled ? "true" : "false" },
    };
}

void LibraryState::exportBackup(std::optional<std::filesystem::path> const& file)
{
    model_.mainExecutor().assertCurrent();
    if (!file) {
        return;
    }
    // The library in memory, whether or not saving is suspended.
    BackupPayload payload { BackupPayload::currentVersion, model_.mainExecutor().clock().now(),
        encodeLibraryPayload(makeLibraryPayload()), backupPreferences() };
    try {
        files::atomicWrite(*file, encodeBackupPayload(payload), files::FileProtection::none);
    } catch (std::exception const& error) {
        model_.authorizationMessage
            = library::replacingPlaceholder(backupText("backup.error.exportFailed"), "reason", error.what());
        return;
    }
    model_.authorizationMessage = backupText("backup.toast.exported");
}

void LibraryState::importBackup(std::optional<std::filesystem::path> const& file)
{
    model_.mainExecutor().assertCurrent();
    if (!file) {
        return;
    }
    LibraryPayload library;
    try {
        library = readBackupFile(*file);
    } catch (BackupError const& error) {
        model_.authorizationMessage = std::string(error.what());
        return;
    } catch (std::exception const&) {
        model_.authorizationMessage = backupText("backup.error.invalidFile");
        return;
    }
    if (libraryWriteLocked && libraryDocumentUncopied) {
        // The save below replaces the locked document: it must survive somewhere first.
        if (!libraryStore || !libraryStore->setAsideDocument(model_.mainExecutor().clock().now())) {
            model_.authorizationMessage = backupText("backup.error.librarySetAsideFailed");
            return;
        }
        libraryDocumentUncopied = false;
    }
    applyLibraryPayload(model_, library);
    model_.insertion().syncCustomTransformHotKeys();
    seedDeveloperPacks();
    // An imported file never turns back on what the administrator or the workspace turned off.
    model_.applyManagedConfiguration();
    model_.account().enforceTeamPolicy();
    libraryWriteLocked = false;
    // Set first so that a failing save replaces it with its own report.
    model_.authorizationMessage = backupText("backup.toast.imported");
    saveLibrary();
}

} // namespace lumora
