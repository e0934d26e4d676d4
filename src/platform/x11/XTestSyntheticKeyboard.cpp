#include "platform/x11/XTestSyntheticKeyboard.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>

#include "platform/x11/X11KeyCodes.hpp"
#include "platform/x11/detail/ConnectionLoss.hpp"
#include "platform/x11/detail/XkbKeymap.hpp"

namespace lumora::x11 {
namespace {

// Unicode characters outside Latin-1 have key symbols of their own range.
constexpr unsigned long unicodeKeySymBase = 0x01000000;

// A person who keeps a modifier down this long is not about to let go: the keys are not typed.
constexpr auto modifierReleaseLimit = std::chrono::seconds(2);
// The modifiers a held key adds to whatever is typed: Shift, Control, Alt, Super, AltGr.
constexpr unsigned heldModifierMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask | Mod5Mask;

// A target busy for a few seconds still reads its keys in the end; one silent this long is taken as hung.
constexpr auto pingTimeout = std::chrono::seconds(10);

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
    auto loss = std::make_unique<ConnectionLoss>(display);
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
    return std::unique_ptr<XTestSyntheticKeyboard>(
        new XTestSyntheticKeyboard(display, std::move(loss), std::move(spares)));
}

XTestSyntheticKeyboard::XTestSyntheticKeyboard(
    _XDisplay* display, std::unique_ptr<ConnectionLoss> loss, std::vector<SpareKey> spares)
    : display_(display)
    , loss_(std::move(loss))
    , spares_(std::move(spares))
{
}

XTestSyntheticKeyboard::~XTestSyntheticKeyboard()
{
    if (loss_->isLost()) {
        return;
    }
    if (uses_ > handledUses_) {
        awaitTarget();
    }
    for (auto const& spare : spares_) {
        if (spare.keySym != 0) {
            KeySym none[2] = { NoSymbol, NoSymbol };
            XChangeKeyboardMapping(display_, int(spare.keyCode), 2, none, 1);
        }
    }
    XSync(display_, False);
    XCloseDisplay(display_);
}

std::optional<events::KeyboardEvent> XTestSyntheticKeyboard::createKeyboardEvent(events::KeyCode keyCode, bool keyDown)
{
    // A key typed while the person still holds Control (the Fn stand-in, say) would arrive as a shortcut.
    if (!awaitModifiersReleased()) {
        return std::nullopt;
    }
    return events::KeyboardEvent { keyCode, keyDown, {} };
}

void XTestSyntheticKeyboard::onModifierWaitForTesting(std::function<void()> waiting)
{
    modifierWaitStarted_ = std::move(waiting);
}

bool XTestSyntheticKeyboard::awaitModifiersReleased()
{
    auto const held = [this] {
        XkbStateRec state {};
        return XkbGetState(display_, XkbUseCoreKbd, &state) == Success && (state.base_mods & heldModifierMask) != 0;
    };
    if (!held()) {
        return true;
    }
    // Each change of the keys held is told, so the wait ends when they go up rather than at the next look.
    XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbModifierBaseMask, XkbModifierBaseMask);
    XSync(display_, False);
    if (modifierWaitStarted_) {
        modifierWaitStarted_();
    }
    auto const deadline = std::chrono::steady_clock::now() + modifierReleaseLimit;
    bool stillHeld = held();
    while (stillHeld) {
        auto const left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        if (XPending(display_) == 0) {
            pollfd readable { ConnectionNumber(display_), POLLIN, 0 };
            ::poll(&readable, 1, int(left.count()));
        }
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
        }
        stillHeld = held();
    }
    XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbModifierBaseMask, 0);
    XSync(display_, True); // drops what the watch brought in
    return !stillHeld;
}

void XTestSyntheticKeyboard::post(events::KeyboardEvent const& event, Tap)
{
    if (loss_->isLost()) {
        return; // nothing reaches a display that has gone
    }
    if (!event.unicodeString.empty()) {
        if (event.keyDown) {
            // The keys as they type now: the active group of the layouts, Caps Lock as it stands.
            auto const keymap = XkbKeymap::fetch(display_);
            for (char32_t character : utf16CodePoints(event.unicodeString)) {
                if (!typeCharacter(character, keymap ? &*keymap : nullptr)) {
                    break; // the rest would reach a target that has not read the keys before it
                }
            }
        }
    } else if (auto code = x11KeyCode(event.keyCode)) {
        // Each event holds its own modifiers, so that none stays down whatever the caller posts next.
        auto const modifiers = modifierKeyCodes(event.flags);
        for (unsigned modifier : modifiers) {
            XTestFakeKeyEvent(display_, modifier, True, CurrentTime);
        }
        XTestFakeKeyEvent(display_, *code, event.keyDown ? True : False, CurrentTime);
        for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) {
            XTestFakeKeyEvent(display_, *modifier, False, CurrentTime);
        }
    }
    XSync(display_, False);
}

std::vector<unsigned> XTestSyntheticKeyboard::modifierKeyCodes(std::uint64_t flags) const
{
    std::vector<unsigned> codes;
    auto const add = [&](unsigned long keySym) {
        unsigned const code = XKeysymToKeycode(display_, keySym);
        if (code != 0 && std::find(codes.begin(), codes.end(), code) == codes.end()) {
            codes.push_back(code);
        }
    };
    // The desktop's shortcuts (copy, paste, select all) are on Control where the platform's are on Command.
    if (flags & (events::commandFlag | events::controlFlag)) {
        add(XK_Control_L);
    }
    if (flags & events::optionFlag) {
        add(XK_Alt_L);
    }
    if (flags & events::shiftFlag) {
        add(XK_Shift_L);
    }
    return codes;
}

bool XTestSyntheticKeyboard::typeCharacter(char32_t character, XkbKeymap const* keymap)
{
    unsigned long const keySym = keySymForCharacter(character);
    auto const isSpare = [this](unsigned code) {
        return std::any_of(spares_.begin(), spares_.end(), [&](SpareKey const& key) { return key.keyCode == code; });
    };
    if (auto const key = keymap ? keymap->keyFor(keySym, isSpare) : std::nullopt) {
        tap(key->first, key->second);
        return true;
    }
    if (spares_.empty()) {
        return true; // nothing can type it; the rest still can
    }
    // Caps Lock applies to a spare key too: a letter is bound with both its cases, so that Shift with the lock gives
    // the small one, as on the layout's own keys.
    KeySym lower = NoSymbol;
    KeySym upper = NoSymbol;
    XConvertCase(keySym, &lower, &upper);
    bool const cased = lower != upper;
    unsigned const bound = cased ? bindSpare(lower, upper) : bindSpare(keySym, keySym);
    if (bound != 0) {
        tap(bound, cased && ((keySym == upper) != (keymap && keymap->capsLocked())));
    }
    return bound != 0;
}

unsigned XTestSyntheticKeyboard::bindSpare(unsigned long keySym, unsigned long shiftedKeySym)
{
    if (spares_.empty()) {
        return 0;
    }
    auto spare
        = std::find_if(spares_.begin(), spares_.end(), [&](SpareKey const& key) { return key.keySym == keySym; });
    if (spare == spares_.end()) {
        spare = std::min_element(spares_.begin(), spares_.end(),
            [](SpareKey const& left, SpareKey const& right) { return left.lastUse < right.lastUse; });
        // Its present binding may not have been read yet: rebound now, the target would read the new symbol for
        // the earlier key.
        if (spare->lastUse > handledUses_ && !awaitTarget()) {
            return 0;
        }
        KeySym symbols[2] = { keySym, shiftedKeySym };
        XChangeKeyboardMapping(display_, int(spare->keyCode), 2, symbols, 1);
        spare->keySym = keySym;
        XSync(display_, False);
    }
    spare->lastUse = ++uses_;
    return spare->keyCode;
}

unsigned long XTestSyntheticKeyboard::pingTarget() const
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    Window const root = DefaultRootWindow(display_);
    Atom const ping = XInternAtom(display_, "_NET_WM_PING", False);
    for (Window window = focus; window != None && window != PointerRoot && window != root;) {
        Atom* protocols = nullptr;
        int count = 0;
        if (XGetWMProtocols(display_, window, &protocols, &count)) {
            bool const answers = std::find(protocols, protocols + count, ping) != protocols + count;
            XFree(protocols);
            if (answers) {
                return window;
            }
        }
        Window parent = None;
        Window top = None;
        Window* children = nullptr;
        unsigned childCount = 0;
        if (!XQueryTree(display_, window, &top, &parent, &children, &childCount)) {
            return 0;
        }
        if (children) {
            XFree(children);
        }
        window = parent;
    }
    return 0;
}

bool XTestSyntheticKeyboard::awaitTarget()
{
    std::uint64_t const typed = uses_;
    Window const target = pingTarget();
    if (target == 0) {
        handledUses_ = typed; // nothing to wait for: keep going as before
        return true;
    }
    // The answer goes to the root window, where any client may watch for it.
    Window const root = DefaultRootWindow(display_);
    Atom const protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    Atom const ping = XInternAtom(display_, "_NET_WM_PING", False);
    XSelectInput(display_, root, SubstructureNotifyMask);
    XEvent request {};
    request.xclient.type = ClientMessage;
    request.xclient.window = target;
    request.xclient.message_type = protocols;
    request.xclient.format = 32;
    request.xclient.data.l[0] = long(ping);
    request.xclient.data.l[1] = ++pings_;
    request.xclient.data.l[2] = long(target);
    XSendEvent(display_, target, False, NoEventMask, &request);
    XFlush(display_);

    auto const deadline = std::chrono::steady_clock::now() + pingTimeout;
    bool answered = false;
    while (!answered) {
        while (!answered && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            answered = event.type == ClientMessage && event.xclient.message_type == protocols
                && event.xclient.data.l[0] == long(ping) && event.xclient.data.l[1] == pings_;
        }
        auto const left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (answered || left.count() <= 0 || loss_->isLost()) {
            break;
        }
        pollfd readable { ConnectionNumber(display_), POLLIN, 0 };
        ::poll(&readable, 1, int(left.count()));
    }
    XSelectInput(display_, root, NoEventMask);
    XSync(display_, True); // drops what the watch brought in
    if (answered) {
        handledUses_ = typed;
    }
    return answered;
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
