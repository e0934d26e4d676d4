/*
 * Takes a snapshot of the keyboard's symbols, active group and locked modifiers, and translates
 * key codes against it without asking the server again. A lookup applies the key's type first and
 * Caps Lock afterwards where the type ignored it. Separately, a symbol can be turned into UTF-8 by
 * way of UTF-16 units.
 */
#include "platform/x11/detail/XkbKeymap.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/accessibility/Utf16.hpp"

namespace lumora::x11 {

std::optional<XkbKeymap> XkbKeymap::fetch(Display* display)
{
    XkbStateRec state {};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) {
        return std::nullopt;
    }
    XkbDescPtr keymap = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (keymap == nullptr) {
        return std::nullopt;
    }
    // The result owns the keymap from here and frees it through Free.
    return XkbKeymap(keymap, state.group, state.locked_mods);
}

XkbKeymap::XkbKeymap(XkbDescPtr keymap, unsigned group, unsigned lockedModifiers)
    : keymap_(keymap)
    , group_(group)
    , lockedModifiers_(lockedModifiers)
{
}

void XkbKeymap::Free::operator()(XkbDescPtr keymap) const { XkbFreeKeyboard(keymap, 0, True); }

unsigned XkbKeymap::minimumKeyCode() const { return keymap_->min_key_code; }
unsigned XkbKeymap::maximumKeyCode() const { return keymap_->max_key_code; }

unsigned long XkbKeymap::keySym(unsigned keyCode, unsigned modifiers, bool withLocks) const
{
    // The range check comes first because the group count is looked up by key code.
    if (keyCode < minimumKeyCode() || keyCode > maximumKeyCode() || XkbKeyNumGroups(keymap_.get(), keyCode) == 0) {
        return NoSymbol;
    }
    unsigned const held = modifiers | (withLocks ? lockedModifiers_ : 0);
    unsigned consumed = 0;
    KeySym symbol = NoSymbol;
    // The group beyond the key's own is brought into range by the key's own rule.
    if (!XkbTranslateKeyCode(keymap_.get(), KeyCode(keyCode), XkbBuildCoreState(held, group_), &consumed, &symbol)) {
        return NoSymbol;
    }
    // Caps Lock that the key's type leaves unused still gives the capital, as the toolkits read it.
    if ((held & LockMask) && !(consumed & LockMask)) {
        // With Caps Lock on and a type that ignores it, XK_eacute becomes XK_Eacute; symbols
        // without case stay as they are.
        KeySym lower = NoSymbol;
        KeySym upper = NoSymbol;
        XConvertCase(symbol, &lower, &upper);
        symbol = upper;
    }
    return symbol;
}

std::optional<std::string> textOfKeySym(unsigned long keySym)
{
    char32_t character = 0;
    if ((keySym >= 0x20 && keySym <= 0x7E) || (keySym >= 0xA0 && keySym <= 0xFF)) {
        character = char32_t(keySym);
    } else if (keySym >= 0x01000100 && keySym <= 0x0110FFFF) {
        // Unicode symbols are the code point plus 0x01000000: 0x010020AC gives U+20AC. Those below
        // 0x01000100 are turned away.
        character = char32_t(keySym - 0x01000000);
    } else {
        return std::nullopt;
    }
    std::u16string units;
    if (character >= 0x10000) {
        // For U+1F600 the offset is 0xF600: its upper bits, 0x3D, give 0xD83D and its low ten,
        // 0x200, give 0xDE00.
        units.push_back(char16_t(0xD800 + ((character - 0x10000) >> 10)));
        units.push_back(char16_t(0xDC00 + ((character - 0x10000) & 0x3FF)));
    } else {
        units.push_back(char16_t(character));
    }
    return accessibility::toUtf8(units);
}

} // namespace lumora::x11
