/*
 * Changes the keyboard state of an X display through one connection, except for the layouts, which
 * the setxkbmap program sets. Requests made on the connection are followed by XSync, so the server
 * has handled them when the method returns. The destructor uses the same methods to undo what a
 * test did.
 */
#include "desktop/DisplayKeyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <stdexcept>

#include "support/ChildProcess.hpp"

namespace lumora::test {

DisplayKeyboard::DisplayKeyboard(std::string const& display)
    : displayName_(display)
    , display_(XOpenDisplay(display.c_str()))
{
    if (display_ == nullptr) {
        throw std::runtime_error("cannot open display " + display + " to set its keyboard");
    }
}

DisplayKeyboard::~DisplayKeyboard()
{
    // Released before the layouts change, because press() looks the key code up in the current
    // layout.
    if (!held_.empty()) {
        press(held_, false);
    }
    setCapsLock(false);
    lockGroup(0);
    try {
        setLayouts("us");
    } catch (std::exception const&) {
        // the next test's own arrangement says what went wrong
    }
    XCloseDisplay(display_);
}

void DisplayKeyboard::setLayouts(std::string const& layouts, std::string const& variant)
{
    std::vector<std::string> arguments { requireProgram("setxkbmap", "x11-xkb-utils"), "-display", displayName_,
        "-layout", layouts };
    if (!variant.empty()) {
        arguments.insert(arguments.end(), { "-variant", variant });
    }
    ChildProcess setter({ arguments, {}, false, false, std::nullopt, true });
    if (setter.wait(std::chrono::seconds(20)) != 0) {
        throw std::runtime_error("setxkbmap could not set the layouts " + layouts);
    }
    XSync(display_, False);
}

void DisplayKeyboard::lockGroup(unsigned group)
{
    XkbLockGroup(display_, XkbUseCoreKbd, group);
    XSync(display_, False);
}

void DisplayKeyboard::setCapsLock(bool locked)
{
    // The mask limits the change to the Lock bit; other locked modifiers stay as they are.
    XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, locked ? LockMask : 0);
    XSync(display_, False);
}

void DisplayKeyboard::press(std::string const& keySymName, bool down)
{
    KeyCode const code = XKeysymToKeycode(display_, XStringToKeysym(keySymName.c_str()));
    // Zero covers both an unknown name and a symbol that the current layouts have on no key.
    if (code == 0) {
        throw std::runtime_error("no key for " + keySymName);
    }
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    XSync(display_, False);
    // Assigned last, since the destructor passes held_ itself as the name.
    held_ = down ? keySymName : std::string();
}

} // namespace lumora::test
