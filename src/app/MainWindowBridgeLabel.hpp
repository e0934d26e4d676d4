#pragma once

#include <memory>

#include "platform/ui/View.hpp"

namespace lumora {

class MainWindowBridge;

// The menu-bar extra's label. It shows whether a dictation is running and, while it is in the tree, answers the
// bridge's open requests with the scene's open-window action (the window "main").
struct MainWindowBridgeLabel {
    bool isRecording = false; // the model's value when the label was built
    std::shared_ptr<MainWindowBridge> bridge;

    ui::View body() const;
};

} // namespace lumora
