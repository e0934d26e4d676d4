#include "app/LocalizedCatalogStore.hpp"
#include "app/LumoraModel.hpp"
#include "platform/appkit/Pasteboard.hpp"
#include "runtime/MainExecutor.hpp"

namespace lumora {

void LumoraModel::copyTranscriptToPasteboard()
{
    mainExecutor().assertCurrent();
    auto& board = pasteboard();
    board.clearContents();
    board.setString(*transcript, appkit::plainTextType);
    authorizationMessage = std::string("Transcription copiée dans le presse-papiers.");
}

void LumoraModel::clearInsertionTests()
{
    mainExecutor().assertCurrent();
    insertionDiagnostics = std::vector<InsertionDiagnostic> {};
    saveLibrary();
    operationMessage = LocalizedCatalog::text(
        "diagnostics.toast.insertionTestsCleared", uiLanguageCode(), LocalizedCatalogStore::shared().catalog());
}

} // namespace lumora
