/*
 * Tracks windows in one front-to-back list, along with the key and main windows and whether the
 * application is active or hidden. On-screen floating windows come first, then ordinary ones, then
 * miniaturized ones; placeInFront() and miniaturize() keep that order. When a window closes or is
 * miniaturized, passRolesFrom() finds successors for the roles it held. Signals are emitted after
 * the state they report has changed.
 */
#include "platform/appkit/WindowRegistry.hpp"

#include <algorithm>

#include "platform/appkit/AppKitError.hpp"

namespace lumora::appkit {

WindowNumber WindowRegistry::open(WindowStyle style)
{
    WindowInfo info;
    info.number = next_++;
    info.style = std::move(style);
    // Put at the very front only to give placeInFront() an index; an ordinary window then drops
    // behind the floating ones.
    order_.insert(order_.begin(), info);
    placeInFront(0);
    if (info.canBecomeKey())
        setKey(info.number);
    return info.number;
}

void WindowRegistry::close(WindowNumber number)
{
    // indexOf() throws for an unknown number before anything changes. The close signal comes last,
    // when the roles have already passed on.
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(indexOf(number)));
    passRolesFrom(number);
    windowClosed_.emit(number);
}

bool WindowRegistry::isOpen(WindowNumber number) const
{
    return std::any_of(order_.begin(), order_.end(), [&](WindowInfo const& w) { return w.number == number; });
}

WindowInfo WindowRegistry::window(WindowNumber number) const { return order_[indexOf(number)]; }

std::vector<WindowInfo> WindowRegistry::windows() const { return order_; }

bool WindowRegistry::makeKeyAndOrderFront(WindowNumber number)
{
    std::size_t index = indexOf(number);
    // A miniaturized window is not restored here: the call fails and the order stays as it was.
    if (!order_[index].canBecomeKey() || order_[index].miniaturized)
        return false;
    placeInFront(index);
    setKey(number);
    return true;
}

void WindowRegistry::orderFront(WindowNumber number)
{
    std::size_t index = indexOf(number);
    if (!order_[index].miniaturized)
        placeInFront(index);
}

void WindowRegistry::miniaturize(WindowNumber number)
{
    std::size_t index = indexOf(number);
    if (order_[index].miniaturized)
        return;
    WindowInfo info = order_[index];
    info.miniaturized = true;
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(index));
    // Going to the end keeps it behind every window on screen, where the scan in placeInFront()
    // does not meet it before them.
    order_.push_back(std::move(info));
    passRolesFrom(number);
}

void WindowRegistry::deminiaturize(WindowNumber number)
{
    std::size_t index = indexOf(number);
    if (!order_[index].miniaturized)
        return;
    order_[index].miniaturized = false;
    // Only the order changes; key and main stay with the windows that have them.
    placeInFront(index);
}

void WindowRegistry::activate()
{
    hidden_ = false;
    if (active_)
        return;
    active_ = true;
    activeChanged_.emit(true);
}

void WindowRegistry::deactivate()
{
    if (!active_)
        return;
    active_ = false;
    activeChanged_.emit(false);
}

void WindowRegistry::hide()
{
    // Set before deactivating, so listeners to the active change already see the application as
    // hidden.
    hidden_ = true;
    deactivate();
}

std::size_t WindowRegistry::indexOf(WindowNumber number) const
{
    auto it = std::find_if(order_.begin(), order_.end(), [&](WindowInfo const& w) { return w.number == number; });
    if (it == order_.end())
        throw AppKitError(AppKitError::Kind::noSuchWindow, std::to_string(number));
    return static_cast<std::size_t>(it - order_.begin());
}

// Moves the window at `index` (on screen) to the front of its level: floating windows first, then ordinary ones.
void WindowRegistry::placeInFront(std::size_t index)
{
    WindowInfo info = order_[index];
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(index));
    // A floating window goes to 0. An ordinary one goes after the floating windows on screen:
    // moving B in [F1, F2, A, B] stops at 2 and gives [F1, F2, B, A].
    std::size_t target = 0;
    if (!info.style.floating) {
        while (target < order_.size() && order_[target].style.floating && !order_[target].miniaturized)
            ++target;
    }
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(target), std::move(info));
}

void WindowRegistry::setKey(std::optional<WindowNumber> key)
{
    if (key) {
        // Runs before the early return, so a window that is already key can still take main back.
        // A key window that cannot be main leaves main unchanged.
        if (window(*key).canBecomeMain())
            main_ = key;
    }
    if (key == key_)
        return;
    key_ = key;
    keyWindowChanged_.emit(key_);
}

// A window left the screen: the frontmost window still on screen takes over the roles it held.
void WindowRegistry::passRolesFrom(WindowNumber leaving)
{
    auto frontmost = [&](auto eligible) -> std::optional<WindowNumber> {
        for (const auto& w : order_) {
            if (!w.miniaturized && w.number != leaving && eligible(w))
                return w.number;
        }
        return std::nullopt;
    };
    // The roles are filled separately: if the front window can be key but not main, it gets key
    // while main goes to the next one that can hold it.
    if (main_ == leaving)
        main_ = frontmost([](WindowInfo const& w) { return w.canBecomeMain(); });
    if (key_ == leaving)
        setKey(frontmost([](WindowInfo const& w) { return w.canBecomeKey(); }));
}

} // namespace lumora::appkit
