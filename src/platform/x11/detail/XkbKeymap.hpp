#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

struct _XDisplay;
struct _XkbDesc;

namespace lumora::x11 {

// The display's XKB keymap as the keyboard stands at the moment it is fetched: the key symbols of every group, the
// active group and the locked modifiers (Caps Lock, Num Lock). Fetched anew by each user, so that a switch of layout or
// group applies at once.
class XkbKeymap {
public:
    // Nothing when the server has no XKB or cannot send the keymap.
    static std::optional<XkbKeymap> fetch(_XDisplay* display);

    // The symbol the key gives in the active group with `modifiers` (ShiftMask …) held, and the locks as they are
    // when `withLocks`; NoSymbol for none.
    unsigned long keySym(unsigned keyCode, unsigned modifiers, bool withLocks = true) const;
    // A key that types `keySym` in the active group with the locks as they are, and whether Shift must be held
    // with it; keys for which `skip` is true are left out.
    template <class Skip>
    std::optional<std::pair<unsigned, bool>> keyFor(unsigned long keySym, Skip skip) const
    {
        for (unsigned code = minimumKeyCode(); code <= maximumKeyCode(); ++code) {
            if (skip(code)) {
                continue;
            }
            for (bool const shifted : { false, true }) {
                if (this->keySym(code, shifted ? shiftMask : 0) == keySym) {
                    return std::pair(code, shifted);
                }
            }
        }
        return std::nullopt;
    }

    bool capsLocked() const { return (lockedModifiers_ & lockMask) != 0; }

private:
    struct Free {
        void operator()(_XkbDesc* keymap) const;
    };
    static constexpr unsigned shiftMask = 1; // ShiftMask and LockMask, without Xlib's macros in this header
    static constexpr unsigned lockMask = 2;

    XkbKeymap(_XkbDesc* keymap, unsigned group, unsigned lockedModifiers);
    unsigned minimumKeyCode() const;
    unsigned maximumKeyCode() const;

    std::unique_ptr<_XkbDesc, Free> keymap_;
    unsigned group_;
    unsigned lockedModifiers_;
};

// The text (UTF-8) a key symbol stands for: Latin-1 and Unicode symbols; nothing for other symbols and for dead keys.
std::optional<std::string> textOfKeySym(unsigned long keySym);

} // namespace lumora::x11
