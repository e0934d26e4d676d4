#pragma once

#include <memory>

#include "platform/appkit/Panel.hpp"
#include "platform/ui/View.hpp"

namespace lumora {

class LumoraModel;

// The scratchpad's notes list beside its editor, read from the model and changed only through its scratchpad
// operations.
struct ScratchpadFloatingView {
    std::shared_ptr<LumoraModel> model;
    ui::View body() const;
};

// Shows the scratchpad in a floating utility panel, created on the first show and then kept: closing only hides
// it, and the next show brings back the same panel where the user left it. Main thread only.
class ScratchpadOverlayController final : public appkit::PanelDelegate {
public:
    static constexpr ui::Size contentSize { 620, 440 };
    static constexpr ui::Size minimumSize { 480, 320 };

    ScratchpadOverlayController(appkit::WindowRegistry& windows, appkit::Screens& screens, MainExecutor& main);

    void show(std::shared_ptr<LumoraModel> model);
    appkit::Panel* panel() const { return panel_.get(); }
    // Emitted once, when the panel is made, so that the desktop can show it.
    ui::Signal<appkit::Panel*>& panelCreated() { return panelCreated_; }

    void windowDidMove(appkit::Panel&) override { }

private:
    appkit::WindowRegistry& windows_;
    appkit::Screens& screens_;
    MainExecutor& main_;
    std::unique_ptr<appkit::Panel> panel_;
    ui::Signal<appkit::Panel*> panelCreated_;
};

} // namespace lumora
