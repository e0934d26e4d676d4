#pragma once

#include <atomic>
#include <functional>
#include <set>
#include <string>

#include "platform/accessibility/SimulatedAccessibility.hpp"
#include "platform/appkit/SimulatedWorkspace.hpp"
#include "platform/events/SimulatedDesktopEvents.hpp"
#include "platform/events/SimulatedSyntheticKeyboard.hpp"
#include "platform/ui/Signal.hpp"

namespace lumora::appkit {

// The whole simulated desktop the application runs on when no real one is wired: its applications, their fields
// through Accessibility, synthetic keys, and the keyboard and mouse with their taps and monitors. Keeps the
// routing of physical input in step with the frontmost application. Scripting and `changed` are main thread
// only; `isTrusted` may be asked from any thread (the event taps ask it on theirs).
class SimulatedDesktop {
public:
    static constexpr events::KeyCode functionKeyCode = 63;

    explicit SimulatedDesktop(Executor& main);
    ~SimulatedDesktop();
    SimulatedDesktop(SimulatedDesktop const&) = delete;
    SimulatedDesktop& operator=(SimulatedDesktop const&) = delete;

    SimulatedWorkspace& workspace() { return workspace_; }
    accessibility::SimulatedAccessibility& accessibility() { return fields_; }
    events::SimulatedSyntheticKeyboard& keyboard() { return keyboard_; }
    events::SimulatedDesktopEvents& events() { return events_; }

    // Whether this process is trusted for Accessibility (and so may install event taps). Trusted at first.
    bool isTrusted() const { return trusted_.load(); }
    void setTrusted(bool trusted);
    std::function<bool()> trustProvider() const;

    // Emitted after any change of the applications, the frontmost one, a field or the focus.
    ui::Signal<>& changed() { return changed_; }

    // --- What a person does on the page, main thread
    // A click into a field: its application comes to the front with the field focused. False for an unknown
    // element or an application that has ended.
    bool clickInto(accessibility::Element element);
    // The field's text is now `text`, as typed by hand: the part that differs replaces the old one, caret after it.
    void editText(accessibility::Element element, std::string const& text);
    // Clamped to the field's text, in UTF-16 units.
    void select(accessibility::Element element, accessibility::Range range);
    // The Fn key and the extra mouse buttons (2…31), held down or let go; each change goes through the taps.
    void setFunctionKeyHeld(bool held);
    bool isFunctionKeyHeld() const { return functionKeyHeld_; }
    void setMouseButtonHeld(int buttonNumber, bool held);
    bool isMouseButtonHeld(int buttonNumber) const { return heldButtons_.contains(buttonNumber); }

    // A text editor, and a sign-in form with a secure password, so that a person on the page has fields to
    // dictate into.
    void launchSampleApplications();

private:
    void workspaceChanged();

    std::atomic<bool> trusted_ { true };
    SimulatedWorkspace workspace_;
    accessibility::SimulatedAccessibility fields_;
    events::SimulatedSyntheticKeyboard keyboard_;
    events::SimulatedDesktopEvents events_;
    ui::Signal<> changed_;
    bool functionKeyHeld_ = false;
    std::set<int> heldButtons_;
};

} // namespace lumora::appkit
