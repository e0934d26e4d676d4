#include "platform/x11/X11DesktopEvents.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <array>
#include <map>
#include <set>
#include <utility>

#include "platform/x11/X11KeyCodes.hpp"
#include "platform/x11/detail/DisplayThread.hpp"
#include "runtime/Executor.hpp"

namespace lumora::x11 {

using events::HotKeyEventKind;
using events::HotKeyRef;
using events::InputEvent;

namespace {

constexpr unsigned combinationMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned xModifiers(std::uint32_t hotKeyMask)
{
    unsigned mask = 0;
    if (hotKeyMask & events::hotKeyCommandMask) {
        mask |= Mod4Mask;
    }
    if (hotKeyMask & events::hotKeyOptionMask) {
        mask |= Mod1Mask;
    }
    if (hotKeyMask & events::hotKeyControlMask) {
        mask |= ControlMask;
    }
    if (hotKeyMask & events::hotKeyShiftMask) {
        mask |= ShiftMask;
    }
    return mask;
}

// X buttons 1 to 3 are left, middle and right, 4 to 7 the wheel, 8 and above the extra buttons. Nothing for the
// left and right buttons and the wheel, which no monitor of other buttons sees.
std::optional<int> otherButtonNumber(int xButton)
{
    if (xButton == 2) {
        return 2;
    }
    if (xButton >= 8 && xButton - 5 <= 31) {
        return xButton - 5;
    }
    return std::nullopt;
}

} // namespace

// The display and the thread that reads it.
class X11DesktopEvents::Connection {
public:
    struct Callbacks {
        std::function<void(HotKeyRef, HotKeyEventKind)> hotKey; // on the X thread
        std::function<void(InputEvent const&)> input; // on the X thread
        std::function<void()> lost; // on the X thread, once
        std::function<void()> layoutChanged; // on the X thread: another keymap or another group
    };

    static std::unique_ptr<Connection> open(std::string const& name)
    {
        installXErrorHandler();
        Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (display == nullptr) {
            return nullptr;
        }
        auto thread = DisplayThread::create(display);
        if (!thread) {
            XCloseDisplay(display);
            return nullptr;
        }
        return std::unique_ptr<Connection>(new Connection(display, std::move(thread)));
    }

    ~Connection()
    {
        thread_->stop();
        if (!dead()) {
            for (auto const& [ref, grab] : grabs_) {
                ungrabVariants(grab.keyCode, grab.modifiers);
            }
            XCloseDisplay(display_);
        }
    }

    void start(Callbacks callbacks)
    {
        callbacks_ = std::move(callbacks);
        thread_->onLost(callbacks_.lost);
        thread_->start({ [this] { readEvents(); }, nullptr, nullptr });
    }

    // Runs `f` on the X thread and waits for its result.
    template <class F>
    auto run(F f) -> decltype(f())
    {
        return thread_->run(std::move(f));
    }

    bool rawEvents() const { return xiOpcode_ >= 0; }

    // --- X thread
    std::int32_t grab(HotKeyRef ref, unsigned keyCode, unsigned modifiers)
    {
        if (dead()) {
            return events::eventNotHandledError;
        }
        lastXError() = Success;
        for (unsigned locks : lockVariants()) {
            XGrabKey(display_, int(keyCode), modifiers | locks, root_, False, GrabModeAsync, GrabModeAsync);
        }
        XSync(display_, False);
        if (lastXError() != Success) {
            int const error = lastXError();
            ungrabVariants(keyCode, modifiers);
            XSync(display_, False);
            return error == BadAccess ? events::hotKeyExistsError : -error;
        }
        grabs_[ref] = { keyCode, modifiers };
        return events::hotKeyNoError;
    }

    void ungrab(HotKeyRef ref)
    {
        auto found = grabs_.find(ref);
        if (found == grabs_.end()) {
            return;
        }
        if (!dead()) {
            ungrabVariants(found->second.keyCode, found->second.modifiers);
            XSync(display_, False);
        }
        for (auto it = pressed_.begin(); it != pressed_.end();) {
            it = it->second == ref ? pressed_.erase(it) : std::next(it);
        }
        grabs_.erase(found);
    }

    // Reads and routes everything the server sent before now.
    void drain()
    {
        if (!dead()) {
            XSync(display_, False);
            readEvents();
        }
    }

private:
    struct Grab {
        unsigned keyCode = 0;
        unsigned modifiers = 0;
    };

    Connection(Display* display, std::unique_ptr<DisplayThread> thread)
        : display_(display)
        , root_(DefaultRootWindow(display))
        , thread_(std::move(thread))
    {
        Bool detectable = False;
        XkbSetDetectableAutoRepeat(display_, True, &detectable);
        numLockMask_ = findNumLockMask();
        selectRawEvents();
        selectLayoutEvents();
        XSync(display_, False);
    }

    // A new keymap also comes as the core MappingNotify, but a switch of group (a second layout, Alt+Shift) only as
    // an XKB state event, which must be selected.
    void selectLayoutEvents()
    {
        int opcode = 0;
        int error = 0;
        int major = XkbMajorVersion;
        int minor = XkbMinorVersion;
        if (!XkbQueryExtension(display_, &opcode, &xkbEventBase_, &error, &major, &minor)) {
            xkbEventBase_ = -1;
            return;
        }
        unsigned const keymaps = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(display_, XkbUseCoreKbd, keymaps, keymaps);
        XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
    }

    // The keys' symbols and the lock modifiers are read again before anyone asks which key types what.
    void layoutChanged()
    {
        numLockMask_ = findNumLockMask();
        callbacks_.layoutChanged();
    }

    bool dead() const { return thread_->isDead(); }

    unsigned findNumLockMask()
    {
        unsigned mask = 0;
        KeyCode const numLock = XKeysymToKeycode(display_, XStringToKeysym("Num_Lock"));
        XModifierKeymap* map = XGetModifierMapping(display_);
        if (map == nullptr) {
            return Mod2Mask;
        }
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                if (numLock != 0 && map->modifiermap[modifier * map->max_keypermod + k] == numLock) {
                    mask = 1u << modifier;
                }
            }
        }
        XFreeModifiermap(map);
        return mask != 0 ? mask : Mod2Mask;
    }

    std::array<unsigned, 4> lockVariants() const { return { 0u, LockMask, numLockMask_, LockMask | numLockMask_ }; }

    void ungrabVariants(unsigned keyCode, unsigned modifiers)
    {
        for (unsigned locks : lockVariants()) {
            XUngrabKey(display_, int(keyCode), modifiers | locks, root_);
        }
    }

    void selectRawEvents()
    {
        int event = 0;
        int error = 0;
        int opcode = 0;
        if (!XQueryExtension(display_, "XInputExtension", &opcode, &event, &error)) {
            return;
        }
        int major = 2;
        int minor = 1; // raw events reach their listener even while another client grabs the device
        if (XIQueryVersion(display_, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
            return;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XIEventMask mask { XIAllMasterDevices, int(sizeof bits), bits };
        XISelectEvents(display_, root_, &mask, 1);
        xiOpcode_ = opcode;
    }

    void readEvents()
    {
        while (!dead() && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyPress || event.type == KeyRelease) {
                routeGrabbedKey(event.xkey);
            } else if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                if (event.xmapping.request != MappingPointer) {
                    layoutChanged();
                }
            } else if (xkbEventBase_ >= 0 && event.type == xkbEventBase_) {
                auto const& xkb = reinterpret_cast<XkbEvent const&>(event);
                if (xkb.any.xkb_type == XkbNewKeyboardNotify || xkb.any.xkb_type == XkbMapNotify) {
                    if (xkb.any.xkb_type == XkbMapNotify) {
                        XkbRefreshKeyboardMapping(const_cast<XkbMapNotifyEvent*>(&xkb.map));
                    }
                    layoutChanged();
                } else if (xkb.any.xkb_type == XkbStateNotify && (xkb.state.changed & XkbGroupStateMask)) {
                    layoutChanged();
                }
            } else if (event.type == GenericEvent && event.xcookie.extension == xiOpcode_
                && XGetEventData(display_, &event.xcookie)) {
                routeRawEvent(event.xcookie.evtype, *static_cast<XIRawEvent const*>(event.xcookie.data));
                XFreeEventData(display_, &event.xcookie);
            }
        }
    }

    void routeGrabbedKey(XKeyEvent const& key)
    {
        if (key.type == KeyRelease) {
            auto pressed = pressed_.find(key.keycode);
            if (pressed != pressed_.end()) {
                auto const ref = pressed->second;
                pressed_.erase(pressed);
                callbacks_.hotKey(ref, HotKeyEventKind::released);
            }
            return;
        }
        if (pressed_.contains(key.keycode)) {
            return; // auto-repeat
        }
        for (auto const& [ref, grab] : grabs_) {
            if (grab.keyCode == key.keycode && grab.modifiers == (key.state & combinationMask)) {
                pressed_[key.keycode] = ref;
                callbacks_.hotKey(ref, HotKeyEventKind::pressed);
                return;
            }
        }
    }

    // Raw events carry no modifier state: the flags come from the modifier keys seen going down and up.
    void routeRawEvent(int type, XIRawEvent const& raw)
    {
        if (type == XI_RawButtonPress || type == XI_RawButtonRelease) {
            if (auto button = otherButtonNumber(raw.detail)) {
                callbacks_.input(
                    { type == XI_RawButtonPress ? InputEvent::Type::otherMouseDown : InputEvent::Type::otherMouseUp, 0,
                        0, *button });
            }
            return;
        }
        auto key = virtualKeyCode(unsigned(raw.detail));
        if (!key) {
            return;
        }
        bool const down = type == XI_RawKeyPress;
        std::uint64_t const flags = heldFlags();
        if (events::modifierFlagOf(*key) != 0) {
            if (down) {
                heldModifiers_.insert(*key);
            } else {
                heldModifiers_.erase(*key);
            }
        }
        // A hot key's press and release reach only its handler, as the grab takes them from everyone else.
        if (down ? takenByHotKey(unsigned(raw.detail), flags) : rawHotKeyDown_.erase(unsigned(raw.detail)) > 0) {
            return;
        }
        callbacks_.input({ down ? InputEvent::Type::keyDown : InputEvent::Type::keyUp, *key, flags, 0 });
    }

    bool takenByHotKey(unsigned keyCode, std::uint64_t flags)
    {
        unsigned modifiers = 0;
        modifiers |= flags & events::commandFlag ? Mod4Mask : 0;
        modifiers |= flags & events::optionFlag ? Mod1Mask : 0;
        modifiers |= flags & events::controlFlag ? ControlMask : 0;
        modifiers |= flags & events::shiftFlag ? ShiftMask : 0;
        for (auto const& [ref, grab] : grabs_) {
            if (grab.keyCode == keyCode && grab.modifiers == modifiers) {
                rawHotKeyDown_.insert(keyCode);
                return true;
            }
        }
        return rawHotKeyDown_.contains(keyCode); // auto-repeat of a held hot key
    }

    std::uint64_t heldFlags() const
    {
        std::uint64_t flags = 0;
        for (auto key : heldModifiers_) {
            flags |= events::modifierFlagOf(key);
        }
        return flags;
    }

    Display* display_;
    Window root_;
    std::unique_ptr<DisplayThread> thread_;
    int xiOpcode_ = -1;
    int xkbEventBase_ = -1;
    unsigned numLockMask_ = Mod2Mask;
    Callbacks callbacks_;

    // X thread only.
    std::map<HotKeyRef, Grab> grabs_;
    std::map<unsigned, HotKeyRef> pressed_; // X key code held down → the hot key its press fired
    std::set<unsigned> rawHotKeyDown_;
    std::set<events::KeyCode> heldModifiers_;
};

std::unique_ptr<X11DesktopEvents> X11DesktopEvents::open(Executor& main, std::string const& displayName)
{
    auto connection = Connection::open(displayName);
    if (!connection) {
        return nullptr;
    }
    return std::unique_ptr<X11DesktopEvents>(new X11DesktopEvents(main, std::move(connection)));
}

X11DesktopEvents::X11DesktopEvents(Executor& main, std::unique_ptr<Connection> connection)
    : main_(main)
    , connection_(std::move(connection))
    , self_(std::make_shared<X11DesktopEvents*>(this))
{
    std::weak_ptr<X11DesktopEvents*> weak = self_;
    Connection::Callbacks callbacks;
    callbacks.hotKey = [this, weak](HotKeyRef ref, HotKeyEventKind kind) {
        main_.post([weak, ref, kind] {
            if (auto self = weak.lock(); self && *self) {
                auto found = (*self)->active_.find(ref);
                if (found != (*self)->active_.end()) {
                    (*self)->deliverHotKey(ref, found->second, kind);
                }
            }
        });
    };
    callbacks.input = [this, weak](InputEvent const& event) {
        main_.post([weak, event] {
            if (auto self = weak.lock(); self && *self) {
                (*self)->deliverToMonitors(event);
            }
        });
    };
    callbacks.layoutChanged = [this, weak] {
        // A switch sends several events: the ones that come while one is waiting on `main` make no other.
        if (layoutChangePending_.exchange(true)) {
            return;
        }
        main_.post([weak] {
            if (auto self = weak.lock(); self && *self) {
                (*self)->layoutChangePending_ = false;
                if ((*self)->layoutChanged_) {
                    (*self)->layoutChanged_();
                }
            }
        });
    };
    callbacks.lost = [this, weak] {
        main_.post([weak] {
            if (auto self = weak.lock(); self && *self && (*self)->displayLost_) {
                auto const handler = std::move((*self)->displayLost_);
                handler();
            }
        });
    };
    connection_->start(std::move(callbacks));
}

X11DesktopEvents::~X11DesktopEvents()
{
    *self_ = nullptr;
    connection_.reset(); // joins the X thread before the members it posts for go away
}

bool X11DesktopEvents::hasRawEvents() const { return connection_->rawEvents(); }

void X11DesktopEvents::setDisplayLostHandler(std::function<void()> handler) { displayLost_ = std::move(handler); }

void X11DesktopEvents::setKeyboardLayoutChangeHandler(std::function<void()> handler)
{
    layoutChanged_ = std::move(handler);
}

void X11DesktopEvents::syncForTesting()
{
    connection_->run([this] { connection_->drain(); });
}

X11DesktopEvents::Installation X11DesktopEvents::installHandler(Handler handler)
{
    handler_ = std::move(handler);
    return { events::hotKeyNoError, ++handlerToken_ };
}

void X11DesktopEvents::removeHandler(HandlerToken token)
{
    if (token == handlerToken_) {
        handler_ = nullptr;
    }
}

events::HotKeyRegistration X11DesktopEvents::registerHotKey(
    std::uint32_t keyCode, std::uint32_t modifierMask, events::HotKeyID id)
{
    auto const code = x11KeyCode(events::KeyCode(keyCode));
    if (!code || keyCode > 0xFFFF) {
        return { events::eventNotHandledError, std::nullopt };
    }
    HotKeyRef const ref = nextRef_++;
    auto const status = connection_->run(
        [this, ref, code, modifierMask] { return connection_->grab(ref, *code, xModifiers(modifierMask)); });
    if (status != events::hotKeyNoError) {
        return { status, std::nullopt };
    }
    active_[ref] = id;
    return { events::hotKeyNoError, ref };
}

void X11DesktopEvents::unregisterHotKey(HotKeyRef ref)
{
    if (active_.erase(ref) == 0) {
        return;
    }
    connection_->run([this, ref] { connection_->ungrab(ref); });
}

void X11DesktopEvents::deliverHotKey(HotKeyRef, events::HotKeyID id, HotKeyEventKind kind)
{
    if (handler_) {
        handler_(id, kind);
    }
}

std::optional<X11DesktopEvents::Token> X11DesktopEvents::addLocalMonitor(std::uint64_t mask, LocalHandler)
{
    Token const token = nextMonitor_++;
    monitors_[token] = { mask, nullptr };
    return token;
}

std::optional<X11DesktopEvents::Token> X11DesktopEvents::addGlobalMonitor(std::uint64_t mask, GlobalHandler handler)
{
    if (!connection_->rawEvents()) {
        return std::nullopt;
    }
    Token const token = nextMonitor_++;
    monitors_[token] = { mask, std::move(handler) };
    return token;
}

void X11DesktopEvents::removeMonitor(Token token) { monitors_.erase(token); }

void X11DesktopEvents::deliverToMonitors(InputEvent const& event)
{
    // A handler may remove monitors: walk a copy of the tokens and look each up again.
    std::vector<Token> tokens;
    for (auto const& [token, monitor] : monitors_) {
        tokens.push_back(token);
    }
    for (auto token : tokens) {
        auto found = monitors_.find(token);
        if (found != monitors_.end() && found->second.global && (found->second.mask & event.mask())) {
            auto handler = found->second.global;
            handler(event);
        }
    }
}

} // namespace lumora::x11
