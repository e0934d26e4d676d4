#pragma once

#include "platform/appkit/Pasteboard.hpp"
#include "platform/ui/State.hpp"
#include "platform/ui/View.hpp"

namespace lumora::appkit {

// The pasteboard on the local page: the text this process last copied, shown as selectable text so that the person can
// take it into another application (which cannot read this process's pasteboard). Follows every change of the
// pasteboard, which must outlive the view. Main thread only.
struct PasteboardView {
    Pasteboard* pasteboard = nullptr;
    ui::State<std::int64_t> shownChange = 0; // re-renders the view when the pasteboard changes

    ui::View body() const;
};

} // namespace lumora::appkit
