// Library files chosen in the open and save panels: the dictionary CSV, the snippet JSON and the backup file.
// Each operation runs its panel, then the operation that takes the chosen path. Main actor only.
#include "app/LumoraModel.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "library/LibraryState.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {
namespace {

using appkit::ContentType;

// Looked up at each call, so the message follows the interface language of that moment.
std::string noPanelsMessage() { return localizedText("library.panels.unavailable", uiLanguageCode()); }

std::string panelText(std::string_view key)
{
    return LocalizedCatalog::text(key, uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

// The one file chosen in an open panel of `type`; nothing when cancelled.
Task<std::optional<std::filesystem::path>> chooseFileToOpen(appkit::FilePanels& panels, ContentType type)
{
    appkit::OpenPanelRequest request;
    request.allowedContentTypes = { type };
    auto const files = co_await panels.runOpenPanel(std::move(request));
    // An empty list is tested first because front() on it would be undefined. Only the first entry
    // is passed on.
    co_return files.empty() ? std::nullopt : std::optional(files.front());
}

// The save-side counterpart of chooseFileToOpen. The coroutine holds `panels` by reference, so
// that object must live until the panel is answered; `name` is taken by value, so the coroutine
// owns its text.
Task<std::optional<std::filesystem::path>> chooseFileToSave(
    appkit::FilePanels& panels, ContentType type, std::string name)
{
    appkit::SavePanelRequest request;
    request.allowedContentTypes = { type };
    request.nameFieldValue = std::move(name);
    co_return co_await panels.runSavePanel(std::move(request));
}

} // namespace

Task<void> LibraryState::importDictionaryCSV()
{
    model_.mainExecutor().assertCurrent();
    // Without panels the operation ends here with a message, and the overload that takes a path is
    // never called.
    if (!model_.filePanels()) {
        model_.operationMessage = noPanelsMessage();
        co_return;
    }
    auto const file = co_await chooseFileToOpen(*model_.filePanels(), ContentType::commaSeparatedText);
    // The argument selects the overload that takes a path, so this is no recursion. A cancelled
    // panel is passed on as an empty optional, which that overload has to accept.
    importDictionaryCSV(file);
}

Task<void> LibraryState::importSnippetsJSON()
{
    model_.mainExecutor().assertCurrent();
    if (!model_.filePanels()) {
        model_.operationMessage = noPanelsMessage();
        co_return;
    }
    auto const file = co_await chooseFileToOpen(*model_.filePanels(), ContentType::json);
    importSnippetsJSON(file);
}

Task<void> LibraryState::exportDictionaryCSV()
{
    model_.mainExecutor().assertCurrent();
    if (!model_.filePanels()) {
        model_.operationMessage = noPanelsMessage();
        co_return;
    }
    // The proposed file name comes from the catalog, so it changes with the interface language.
    auto const file = co_await chooseFileToSave(
        *model_.filePanels(), ContentType::commaSeparatedText, panelText("dictionary.export.fileName"));
    exportDictionaryCSV(file);
}

Task<void> LibraryState::exportSnippetsJSON()
{
    model_.mainExecutor().assertCurrent();
    if (!model_.filePanels()) {
        model_.operationMessage = noPanelsMessage();
        co_return;
    }
    auto const file
        = co_await chooseFileToSave(*model_.filePanels(), ContentType::json, panelText("snippets.export.fileName"));
    exportSnippetsJSON(file);
}

Task<void> LibraryState::exportBackup()
{
    model_.mainExecutor().assertCurrent();
    if (!model_.filePanels()) {
        // The two backup operations report through authorizationMessage, while the dictionary and
        // snippet operations use operationMessage.
        model_.authorizationMessage = noPanelsMessage();
        co_return;
    }
    // This proposed name is fixed, unlike those of the other two exports.
    auto const file = co_await chooseFileToSave(*model_.filePanels(), ContentType::json, "orvalin-sauvegarde.json");
    exportBackup(file);
}

Task<void> LibraryState::importBackup()
{
    model_.mainExecutor().assertCurrent();
    if (!model_.filePanels()) {
        model_.authorizationMessage = noPanelsMessage();
        co_return;
    }
    // Backups and snippets share the JSON filter, so the panel lets the user pick either kind of
    // file here.
    auto const file = co_await chooseFileToOpen(*model_.filePanels(), ContentType::json);
    importBackup(file);
}

} // namespace lumora
