#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/TranscribeFileQueue.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

class LumoraModel;

// The file transcription page: the queue with its add, start and cancel actions, the feedback line and one row per
// file. A plain value: every action calls back into the model.
struct TranscribeFileView {
    std::vector<TranscribeFileItem> éléments;
    std::optional<std::string> message;
    std::function<void()> onPick;
    std::function<void(TranscribeFileItem const&)> onRemove;
    std::function<void()> onStart;
    std::function<void()> onCancel;
    std::function<void(TranscribeFileItem const&)> onCopy;
    std::function<void(TranscribeFileItem const&)> onExport;

    // Start and cancel are enabled only while a file waits or runs.
    bool hasPendingWork() const;
    ui::View body() const;
};

// The page over the model's queue and operations, as the main window shows it.
TranscribeFileView transcribeFileView(LumoraModel& model);

} // namespace lumora
