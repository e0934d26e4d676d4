#pragma once

namespace lumora {

namespace appkit {
class Workspace;
}
namespace accessibility {
class Accessibility;
}
namespace events {
class SyntheticKeyboard;
}

// The parts of the desktop through which dictation reads and writes other applications' fields. Main thread.
struct DesktopAccess {
    appkit::Workspace& workspace;
    accessibility::Accessibility& accessibility;
    events::SyntheticKeyboard& keyboard;
};

} // namespace lumora
