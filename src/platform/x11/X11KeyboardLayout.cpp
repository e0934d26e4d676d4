#include "platform/x11/X11KeyboardLayout.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "platform/x11/X11KeyCodes.hpp"
#include "platform/x11/detail/XkbKeymap.hpp"

namespace lumora::x11 {

std::unique_ptr<X11KeyboardLayout> X11KeyboardLayout::open(std::string const& displayName)
{
    int eventBase = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    Display* display = XkbOpenDisplay(displayName.empty() ? nullptr : const_cast<char*>(displayName.c_str()),
        &eventBase, &errorBase, &major, &minor, nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<X11KeyboardLayout>(new X11KeyboardLayout(display));
}

X11KeyboardLayout::X11KeyboardLayout(Display* display)
    : display_(display)
{
}

X11KeyboardLayout::~X11KeyboardLayout() { XCloseDisplay(display_); }

std::optional<std::string> X11KeyboardLayout::translate(events::KeyCode keyCode) const
{
    auto const code = x11KeyCode(keyCode);
    if (!code) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    auto const keymap = XkbKeymap::fetch(display_);
    if (!keymap) {
        return std::nullopt;
    }
    return textOfKeySym(keymap->keySym(*code, 0, false));
}

} // namespace lumora::x11
