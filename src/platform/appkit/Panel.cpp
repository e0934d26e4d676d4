/*
 * Keeps a panel's frame, opacity, content and animations in memory and mirrors its ordering as a
 * window of the registry. Changes emit `changed_`, and moves also reach the delegate. An animation
 * stores only its targets and a timer; they are applied in one step when the timer fires, unless a
 * direct set or a newer animation has dropped them.
 */
#include "platform/appkit/Panel.hpp"

#include <algorithm>
#include <chrono>

namespace lumora::appkit {
namespace {

// Shared area of two rectangles, or 0 when they are apart or only touch. Both sides are tested
// because two negative ones would multiply to a positive area.
double overlap(ui::Rect const& a, ui::Rect const& b)
{
    double const w = std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x);
    double const h = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

} // namespace

Panel::Panel(WindowRegistry& windows, Screens& screens, MainExecutor& main, ui::Rect contentRect, unsigned styleMask)
    : windows_(windows)
    , screens_(screens)
    , main_(main)
    , styleMask_(styleMask)
    , frame_(contentRect)
    , self_(std::make_shared<Panel*>(this))
{
    // `isVisible` depends on whether the application is active, so such a change is passed on as a
    // change of the panel.
    activeConnection_ = windows_.activeChanged().connect([this](bool) { changed_.emit(); });
}

// Cancelled timers mean that the completions of groups still running are never called.
Panel::~Panel()
{
    for (auto const& [id, animation] : animations_) {
        main_.cancel(animation.timer);
    }
    if (window_ && windows_.isOpen(*window_)) {
        windows_.close(*window_);
    }
}

// The size is raised to `minSize` first. Only a change of origin ends origin animations and
// reaches the delegate, while `changed_` is emitted even for an equal frame.
void Panel::setFrame(ui::Rect frame, bool display)
{
    frame.width = std::max(frame.width, minSize.width);
    frame.height = std::max(frame.height, minSize.height);
    bool const moved = frame.x != frame_.x || frame.y != frame_.y;
    if (moved) {
        endOriginAnimations();
    }
    frame_ = frame;
    if (display) {
        ++redraws_;
    }
    changed_.emit();
    if (moved && delegate_) {
        delegate_->windowDidMove(*this);
    }
}

void Panel::setFrameOrigin(ui::Point origin)
{
    endOriginAnimations();
    moveTo(origin);
}

// Moves without ending origin animations, which lets `finishAnimation` apply its target through
// it.
void Panel::moveTo(ui::Point origin)
{
    if (origin.x == frame_.x && origin.y == frame_.y) {
        return;
    }
    frame_.x = origin.x;
    frame_.y = origin.y;
    changed_.emit();
    if (delegate_) {
        delegate_->windowDidMove(*this);
    }
}

void Panel::center()
{
    auto const main = screens_.mainScreen();
    if (!main) {
        return;
    }
    // With a visible frame of 1000 by 800 at (0, 0) and a panel of 200 by 200, the origin becomes
    // (400, 400); y grows upwards, so that is above the middle, 300.
    auto const& v = main->visibleFrame;
    // A little above the middle, as desktops place new windows.
    setFrameOrigin({ v.x + (v.width - frame_.width) / 2, v.y + (v.height - frame_.height) * 2 / 3 });
}

// The limits come from the screen that holds most of the panel before the move; off every screen,
// the origin is taken as given.
void Panel::userMove(ui::Point origin)
{
    auto const area = screen();
    if (area) {
        auto const& v = area->frame;
        // On a screen from 0 to 1000, a panel 200 wide dragged to 950 stops at 800. `std::max`
        // keeps the upper limit from falling below the lower, which `std::clamp` requires; a panel
        // wider than the screen stays at its left edge.
        origin.x = std::clamp(origin.x, v.x, std::max(v.x, v.maxX() - frame_.width));
        origin.y = std::clamp(origin.y, v.y, std::max(v.y, v.maxY() - frame_.height));
    }
    setFrameOrigin(origin);
}

void Panel::setAlphaValue(double alpha)
{
    // Done before the equality test, so setting the current value still stops a running fade.
    endAlphaAnimations();
    if (alpha == alpha_) {
        return;
    }
    alpha_ = alpha;
    changed_.emit();
}

// Opens a new window if there is none or the old one was closed elsewhere. The title and level are
// read only at that point.
void Panel::orderFrontRegardless()
{
    if (window_ && windows_.isOpen(*window_)) {
        windows_.orderFront(*window_);
    } else {
        window_ = windows_.open({ "panel", title, true, level > windowLevel::normal, isNonActivating() });
    }
    changed_.emit();
}

void Panel::makeKeyAndOrderFront()
{
    orderFrontRegardless();
    windows_.makeKeyAndOrderFront(*window_);
}

void Panel::orderOut()
{
    if (!window_) {
        return;
    }
    auto const number = *window_;
    // Cleared before closing, so anyone told of the close already sees the panel as ordered out.
    window_.reset();
    if (windows_.isOpen(number)) {
        windows_.close(number);
    }
    changed_.emit();
}

void Panel::close() { orderOut(); }

bool Panel::isVisible() const
{
    if (!window_) {
        return false;
    }
    return isNonActivating() || !hidesOnDeactivate || windows_.isActive();
}

bool Panel::isKeyWindow() const { return window_ && windows_.keyWindow() == window_; }

std::optional<Screen> Panel::screen() const
{
    std::optional<Screen> best;
    double bestArea = 0;
    for (auto const& candidate : screens_.screens()) {
        double const area = overlap(frame_, candidate.frame);
        // The strict comparison gives a tie to the first screen listed and leaves the result empty
        // when no screen overlaps.
        if (area > bestArea) {
            bestArea = area;
            best = candidate;
        }
    }
    return best;
}

void Panel::setContentView(ui::View view)
{
    content_ = std::move(view);
    ++contentViewsSet_;
    changed_.emit();
}

void Panel::runAnimationGroup(AnimationGroup group, PanelAnimationTargets targets, std::function<void()> completion)
{
    // A newer animation of a property takes it over from an older one.
    if (targets.alpha) {
        endAlphaAnimations();
    }
    if (targets.origin) {
        endOriginAnimations();
    }
    auto const id = nextAnimation_++;
    std::weak_ptr<Panel*> weak = self_;
    auto const delay
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(group.durationSeconds));
    Animation animation { 0, group, targets, std::move(completion) };
    // The timer carries an id because positions in `animations_` shift as groups end.
    animation.timer = main_.postAfter(delay, [weak, id] {
        if (auto self = weak.lock()) {
            (*self)->finishAnimation(id);
        }
    });
    animations_.emplace_back(id, std::move(animation));
}

std::vector<Panel::RunningAnimation> Panel::runningAnimations() const
{
    std::vector<RunningAnimation> running;
    for (auto const& [id, animation] : animations_) {
        running.push_back({ animation.group, animation.targets });
    }
    return running;
}

void Panel::finishAnimation(std::uint64_t id)
{
    auto const found
        = std::find_if(animations_.begin(), animations_.end(), [id](auto const& a) { return a.first == id; });
    if (found == animations_.end()) {
        return;
    }
    // Taken out of the list before anything is emitted, since a listener or the completion may
    // start another animation and invalidate `found`. The completion runs last, after both targets
    // are applied.
    Animation animation = std::move(found->second);
    animations_.erase(found);
    if (animation.targets.alpha && *animation.targets.alpha != alpha_) {
        alpha_ = *animation.targets.alpha;
        changed_.emit();
    }
    if (animation.targets.origin) {
        moveTo(*animation.targets.origin);
    }
    if (animation.completion) {
        animation.completion();
    }
}

// The group keeps running (its completion still comes at its end); only this property stops animating.
void Panel::endAlphaAnimations()
{
    for (auto& [id, animation] : animations_) {
        animation.targets.alpha.reset();
    }
}

void Panel::endOriginAnimations()
{
    for (auto& [id, animation] : animations_) {
        animation.targets.origin.reset();
    }
}

} // namespace lumora::appkit
