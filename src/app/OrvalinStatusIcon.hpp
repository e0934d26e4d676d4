#pragma once

#include <functional>

#include "platform/ui/Signal.hpp"

namespace lumora {

class LumoraModel;
namespace tray {
class StatusIcon;
}

// The menu-bar extra's icon in the desktop's tray: its menu opens the main window and the menu-bar extra's page, and
// it shows while a dictation records. Main thread only.
class OrvalinStatusIcon {
public:
    OrvalinStatusIcon(LumoraModel& model, tray::StatusIcon& icon, std::function<void()> openMainWindow,
        std::function<void()> openMenuPage);
    ~OrvalinStatusIcon();
    OrvalinStatusIcon(OrvalinStatusIcon const&) = delete;
    OrvalinStatusIcon& operator=(OrvalinStatusIcon const&) = delete;

private:
    LumoraModel& model_;
    tray::StatusIcon& icon_;
    bool recording_ = false;
    ui::Connection changed_;
};

} // namespace lumora
