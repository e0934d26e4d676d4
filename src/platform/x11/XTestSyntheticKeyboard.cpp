#include "platform/x11/XTestSyntheticKeyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

#include "platform/x11/X11KeyCodes.hpp"

namespace lumora::x11 {
namespace {

// Unicode characters outside Latin-1 have key symbols of their own range.
constexpr unsigned long unicodeKeySymBase = 0x01000000;

unsigned long keySymForCharacter(char32_t character)
{
    if (character == U'\n' || character == U'\r') {
        return XK_Return;
    }
    if (character == U'\t') {
        return XK_Tab;
    }
    if ((character >= 0x20 && character <= 0x7E) || (character >= 0xA0 && character <= 0xFF)) {
        return character;
    }
    return unicodeKeySymBase | character;
}

std::u32string utf16CodePoints(std::u16string_view units)
{
    std::u32string characters;
    for (std::size_t at = 0; at < units.size(); ++at) {
        char32_t unit = units[at];
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < units.size() && units[at + 1] >= 0xDC00
            && units[at + 1] <= 0xDFFF) {
            unit = 0x10000 + ((unit - 0xD800) << 10) + (units[++at] - 0xDC00);
        }
        characters.push_back(unit);
    }
    return characters;
}

} // namespace

std::unique_ptr<XTestSyntheticKeyboard> XTestSyntheticKeyboard::open(std::string const& displayName)
{
    Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (!display) {
        return nullptr;
    }
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    int minimum = 0, maximum = 0, perKey = 0;
    XDisplayKeycodes(display, &minimum, &maximum);
    KeySym* map = XGetKeyboardMapping(display, KeyCode(minimum), maximum - minimum + 1, &perKey);
    std::vector<SpareKey> spares;
    for (int code = maximum; map && code >= minimum; --code) {
        KeySym const* symbols = map + (code - minimum) * perKey;
        if (std::all_of(symbols, symbols + perKey, [](KeySym symbol) { return symbol == NoSymbol; })) {
            spares.push_back({ unsigned(code), 0, 0 });
        }
    }
    if (map) {
        XFree(map);
    }
    return std::unique_ptr<XTestSyntheticKeyboard>(new XTestSyntheticKeyboard(display, std::move(spares)));
}

XTestSyntheticKeyboard::XTestSyntheticKeyboard(_XDisplay* display, std::vector<SpareKey> spares)
    : display_(display)
    , spares_(std::move(spares))
{
}

XTestSyntheticKeyboard::~XTestSyntheticKeyboard()
{
    for (auto const& spare : spares_) {
        if (spare.keySym != 0) {
            KeySym none[2] = { NoSymbol, NoSymbol };
            XChangeKeyboardMapping(display_, int(spare.keyCode), 2, none, 1);
        }
    }
    XSync(display_, False);
    XCloseDisplay(display_);
}

std::optional<events::KeyboardEvent> XTestSyntheticKeyboard::createKeyboardEvent(
    events::KeyCode keyCode, bool keyDown)
{
    return events::KeyboardEvent { keyCode, keyDown, {} };
}

void XTestSyntheticKeyboard::post(events::KeyboardEvent const& event, Tap)
{
    if (!event.unicodeString.empty()) {
        if (event.keyDown) {
            for (char32_t character : utf16CodePoints(event.unicodeString)) {
                typeCharacter(character);
            }
        }
    } else if (auto code = x11KeyCode(event.keyCode)) {
        XTestFakeKeyEvent(display_, *code, event.keyDown ? True : False, CurrentTime);
    }
    XSync(display_, False);
}

void XTestSyntheticKeyboard::typeCharacter(char32_t character)
{
    unsigned long const keySym = keySymForCharacter(character);
    KeyCode const code = XKeysymToKeycode(display_, keySym);
    bool const spare = std::any_of(spares_.begin(), spares_.end(), [&](SpareKey const& key) {
        return key.keyCode == code;
    });
    if (code != 0 && !spare) {
        for (int level : { 0, 1 }) {
            if (XkbKeycodeToKeysym(display_, code, 0, level) == keySym) {
                tap(code, level == 1);
                return;
            }
        }
    }
    if (unsigned const bound = bindSpare(keySym)) {
        tap(bound, false);
    }
}

unsigned XTestSyntheticKeyboard::bindSpare(unsigned long keySym)
{
    if (spares_.empty()) {
        return 0;
    }
    auto spare = std::find_if(spares_.begin(), spares_.end(), [&](SpareKey const& key) { return key.keySym == keySym; });
    if (spare == spares_.end()) {
        spare = std::min_element(spares_.begin(), spares_.end(),
            [](SpareKey const& left, SpareKey const& right) { return left.lastUse < right.lastUse; });
        // The same symbol on both levels: a Shift held by the person cannot change it.
        KeySym symbols[2] = { keySym, keySym };
        XChangeKeyboardMapping(display_, int(spare->keyCode), 2, symbols, 1);
        spare->keySym = keySym;
        XSync(display_, False);
    }
    spare->lastUse = ++uses_;
    return spare->keyCode;
}

void XTestSyntheticKeyboard::tap(unsigned keyCode, bool shifted)
{
    KeyCode const shift = shifted ? XKeysymToKeycode(display_, XK_Shift_L) : 0;
    if (shift) {
        XTestFakeKeyEvent(display_, shift, True, CurrentTime);
    }
    XTestFakeKeyEvent(display_, keyCode, True, CurrentTime);
    XTestFakeKeyEvent(display_, keyCode, False, CurrentTime);
    if (shift) {
        XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    }
}

} // namespace lumora::x11
