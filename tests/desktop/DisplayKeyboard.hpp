#pragma once

#include <string>

struct _XDisplay;

namespace lumora::test {

// The keyboard of the test display as a person sets it: its layouts (setxkbmap), the active group, Caps Lock, and
// keys held down (through XTest, as if pressed). Everything goes back to a plain US layout with nothing locked or held
// when the object goes away. A client of its own on the display.
class DisplayKeyboard {
public:
    explicit DisplayKeyboard(std::string const& display);
    ~DisplayKeyboard();
    DisplayKeyboard(DisplayKeyboard const&) = delete;
    DisplayKeyboard& operator=(DisplayKeyboard const&) = delete;

    // `layouts` as setxkbmap takes them ("us,ru"); `variant` may be empty.
    void setLayouts(std::string const& layouts, std::string const& variant = {});
    void lockGroup(unsigned group);
    void setCapsLock(bool locked);
    // The key of this X key symbol name ("Control_R") goes down, or up.
    void press(std::string const& keySymName, bool down);

private:
    std::string displayName_;
    _XDisplay* display_;
    std::string held_;
};

} // namespace lumora::test
