/*
 * Answers what a key types by turning its code into the server's and looking that up in a keymap
 * fetched for the call. Requests share one connection, so they are made one at a time under the
 * mutex.
 */
#include "platform/x11/X11KeyboardLayout.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "platform/x11/X11KeyCodes.hpp"
#include "platform/x11/detail/ConnectionLoss.hpp"
#include "platform/x11/detail/XkbKeymap.hpp"

namespace lumora::x11 {

std::unique_ptr<X11KeyboardLayout> X11KeyboardLayout::open(std::string const& displayName)
{
    // The versions go in as those this code was built with; an incompatible XKB makes the open
    // fail.
    int eventBase = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    Display* display = XkbOpenDisplay(displayName.empty() ? nullptr : const_cast<char*>(displayName.c_str()),
        &eventBase, &errorBase, &major, &minor, nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    auto loss = std::make_unique<ConnectionLoss>(display);
    return std::unique_ptr<X11KeyboardLayout>(new X11KeyboardLayout(display, std::move(loss)));
}

X11KeyboardLayout::X11KeyboardLayout(Display* display, std::unique_ptr<ConnectionLoss> loss)
    : display_(display)
    , loss_(std::move(loss))
{
}

X11KeyboardLayout::~X11KeyboardLayout()
{
    // A lost display stays locked by Xlib: closing it would wait for ever.
    if (!loss_->isLost()) {
        XCloseDisplay(display_);
    }
}

std::optional<std::string> X11KeyboardLayout::translate(events::KeyCode keyCode) const
{
    auto const code = x11KeyCode(keyCode);
    // Unmapped keys return before the lock and cost no request.
    if (!code) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    // Tested under the lock, since the connection may have broken while this call waited for
    // another.
    if (loss_->isLost()) {
        return std::nullopt;
    }
    auto const keymap = XkbKeymap::fetch(display_);
    if (!keymap) {
        return std::nullopt;
    }
    return textOfKeySym(keymap->keySym(*code, 0, false));
}

} // namespace lumora::x11
