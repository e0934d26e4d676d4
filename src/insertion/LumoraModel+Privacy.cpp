// The privacy settings' operations: exporting the processing log and clearing the local data. Main actor only.
#include "app/LumoraModel.hpp"

#include "app/LocalizedCatalogStore.hpp"
#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "library/LocalLibraryStore.hpp"
#include "meetings/MeetingStore.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "platform/files/Files.hpp"
#include "platform/json/JsonDocument.hpp"
#include "runtime/MainExecutor.hpp"

#include <nlohmann/json.hpp>

namespace lumora {
namespace {

// Exports the usage events as a JSON file and wipes the data kept on this device. Clearing empties
// the in-memory state first, then tries the usage events, the meetings and the library document
// separately, so one failure does not stop the others. The message is put together from those
// outcomes. A write-locked library is saved over only if its document has been copied aside.
constexpr char const* processingLogFileName = "lumora-processing-log.json";

// Only a document kept in a set-aside copy may be written over; one is made now when there was none.
bool libraryMayBeReplaced(LumoraModel& model)
{
    // Either the library is not locked or a copy of its document already exists, so nothing would
    // be lost by saving.
    if (!model.library().libraryWriteLocked || !model.library().libraryDocumentUncopied) {
        return true;
    }
    // Without a store, or when the copy fails, the answer is no and the caller leaves the lock on.
    if (!model.library().libraryStore
        || !model.library().libraryStore->setAsideDocument(model.mainExecutor().clock().now())) {
        return false;
    }
    // Reset only after the copy succeeded, so a later clearing does not make another one.
    model.library().libraryDocumentUncopied = false;
    return true;
}

// What was removed, then what could not be.
std::string clearedDataMessage(bool meetingsRemoved, bool measuresRemoved)
{
    if (meetingsRemoved && measuresRemoved) {
        return localizedText("privacy.cleared.all", uiLanguageCode());
    }
    if (measuresRemoved) {
        return localizedText("privacy.cleared.meetingsKept", uiLanguageCode());
    }
    if (meetingsRemoved) {
        return localizedText("privacy.cleared.measuresKept", uiLanguageCode());
    }
    return localizedText("privacy.cleared.bothKept", uiLanguageCode());
}

} // namespace

Task<void> InsertionState::exportProcessingLog()
{
    model_.mainExecutor().assertCurrent();
    if (!model_.filePanels()) {
        co_return;
    }
    appkit::SavePanelRequest request;
    request.nameFieldValue = processingLogFileName;
    auto const file = co_await model_.filePanels()->runSavePanel(std::move(request));
    // No chosen file ends the export without a message.
    if (!file) {
        co_return;
    }
    try {
        auto const events = model_.usageStore.loadEvents();
        // Loading, serializing and writing share one try, so success is announced only after the
        // write has returned. Otherwise the exception's own text is shown.
        files::atomicWrite(*file, json::serializeJson(nlohmann::json(events)));
        model_.operationMessage = localizedText("privacy.log.exported", uiLanguageCode());
    } catch (std::exception const& error) {
        model_.operationMessage = std::string(error.what());
    }
}

void InsertionState::clearLocalData()
{
    model_.mainExecutor().assertCurrent();
    // These fields are emptied whatever happens below, so the cleared view does not depend on the
    // disk.
    model_.library().history = std::vector<Transcript> {};
    model_.library().scratchpad = std::string();
    model_.library().scratchpadNotes = std::vector<ScratchpadNote> {};
    model_.library().selectedScratchpadNoteID = std::nullopt;
    insertionDiagnostics = std::vector<InsertionDiagnostic> {};
    transformationPreview = std::nullopt;
    bool measuresRemoved = true;
    try {
        model_.usageStore.defaults().remove(model_.usageStore.key());
    } catch (std::exception const&) {
        measuresRemoved = false; // a managed or unwritable defaults domain keeps its events
    }
    // Starts as true, so having no meeting store counts as nothing left to remove.
    bool meetingsRemoved = true;
    if (model_.meetingStore) {
        try {
            model_.meetingStore->removeAllData();
        } catch (std::exception const&) {
            meetingsRemoved = false;
        }
    }
    bool const unlocked = libraryMayBeReplaced(model_);
    if (unlocked) {
        // The lock is lifted before the save, which is meant to replace the document with the
        // emptied library. When replacing is refused, both steps are skipped and the lock stays.
        model_.library().libraryWriteLocked = false;
        model_.library().saveLibrary();
    }
    std::string message = clearedDataMessage(meetingsRemoved, measuresRemoved);
    // Added to the first message, not put in its place. If the meetings could not be removed and
    // the library is protected, the user reads the "meetingsKept" text followed by this one.
    if (!unlocked) {
        message += localizedText("privacy.cleared.libraryProtected", uiLanguageCode());
    }
    model_.operationMessage = std::move(message);
}

} // namespace lumora
