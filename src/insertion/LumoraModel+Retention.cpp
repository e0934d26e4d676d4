// Local retention: what the privacy setting lets this machine keep about the user's dictations.
// Run by the start-up sequence, the managed configuration and the workspace policy whenever the
// setting may have changed. Main actor only.
#include "app/LumoraModel.hpp"

#include "insertion/InsertionState.hpp"
#include "library/LibraryState.hpp"
#include "platform/defaults/UserDefaults.hpp"
#include "runtime/MainExecutor.hpp"

#include <algorithm>
#include <chrono>

namespace lumora {
namespace {

constexpr std::chrono::seconds localRetentionWindow { 86400 };

} // namespace

void InsertionState::enforceLocalRetention()
{
    model_.mainExecutor().assertCurrent();
    switch (*model_.localRetentionMode) {
    case LocalRetentionMode::forever:
        return;
    case LocalRetentionMode::twentyFourHours: {
        // An entry exactly at the limit is still inside the window.
        auto const limit = model_.mainExecutor().clock().now() - localRetentionWindow;
        auto kept = *model_.library().history;
        if (std::erase_if(kept, [&](Transcript const& entry) { return entry.date < limit; }) > 0) {
            model_.library().history = std::move(kept);
        }
        model_.usageStore.prune(limit);
        return;
    }
    case LocalRetentionMode::never:
        // The transformation preview and the meetings are not local history: they stay.
        model_.library().history = std::vector<Transcript> {};
        model_.library().scratchpad = std::string();
        model_.library().scratchpadNotes = std::vector<ScratchpadNote> {};
        model_.library().selectedScratchpadNoteID = std::nullopt;
        insertionDiagnostics = std::vector<InsertionDiagnostic> {};
        try {
            model_.usageStore.defaults().remove(model_.usageStore.key());
        } catch (std::exception const&) {
            // A managed or unwritable defaults domain keeps its events; the store reports its own failure.
        }
        return;
    }
}

} // namespace lumora
