/*
 * Joins the simulated workspace, text fields, keyboard and input events into one desktop that can
 * be driven as a person would. Changes in the workspace and the fields come back through handlers
 * and leave as the single changed signal. The frontmost application decides whether events count
 * this application as active, and one trust flag feeds both the events and the fields.
 */
#include "platform/appkit/SimulatedDesktop.hpp"

#include <algorithm>

#include "platform/accessibility/Utf16.hpp"
#include "platform/text/Locale.hpp"

namespace lumora::appkit {

// The keyboard is handed the workspace and fields, so these are built before it. The closing call
// sets the events' active state from the initial workspace, without waiting for a first change.
SimulatedDesktop::SimulatedDesktop(Executor& main)
    : workspace_(main)
    , fields_()
    , keyboard_(workspace_, fields_)
    , events_(main)
{
    events_.setTrustProvider([this] { return trusted_.load(); });
    workspace_.setChangeHandler([this] { workspaceChanged(); });
    fields_.setChangeHandler([this] { changed_.emit(); });
    workspaceChanged();
}

SimulatedDesktop::~SimulatedDesktop()
{
    // The taps' threads may still ask while the events go.
    events_.setTrustProvider(nullptr);
    // These handlers capture this object, so they are detached before its members are destroyed.
    workspace_.setChangeHandler(nullptr);
    fields_.setChangeHandler(nullptr);
}

// The flag and the fields are both updated before the signal, so listeners never see them
// disagree.
void SimulatedDesktop::setTrusted(bool trusted)
{
    trusted_ = trusted;
    fields_.setTrusted(trusted);
    changed_.emit();
}

// The returned function reads the flag at each call, so it follows later changes; it must not be
// called once the desktop is gone.
std::function<bool()> SimulatedDesktop::trustProvider() const
{
    return [this] { return trusted_.load(); };
}

void SimulatedDesktop::workspaceChanged()
{
    // Physical input reaches this application's windows only while it is in front.
    events_.setApplicationActive(workspace_.frontmostApplication() == workspace_.currentApplication());
    changed_.emit();
}

// Looks for the application that owns the element. False when none does or when the owner has
// ended; focus and activation are then left alone.
bool SimulatedDesktop::clickInto(accessibility::Element element)
{
    for (auto const& application : workspace_.applications()) {
        auto const pid = application->processIdentifier();
        auto const owned = fields_.elements(pid);
        if (std::find(owned.begin(), owned.end(), element) == owned.end()) {
            continue;
        }
        if (application->isTerminated()) {
            return false;
        }
        // Focus moves first, so the element already has it when its application comes to the
        // front.
        fields_.focus(pid, element);
        workspace_.activate(application);
        return true;
    }
    return false;
}

// Replaces only the part that differs, as typing would, by selecting it and writing over it. From
// "hello world" to "hello brave world", the common prefix is 6 and the common suffix 5, so the
// selection is { 6, 0 } and "brave " is inserted. Lengths are in UTF-16 units, as selections are.
void SimulatedDesktop::editText(accessibility::Element element, std::string const& text)
{
    auto const before = accessibility::toUtf16(fields_.state(element).value.value_or(""));
    auto const after = accessibility::toUtf16(text);
    std::size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    // The suffix may not reach into the prefix. From "aa" to "aaa" the prefix takes both old
    // units, so the suffix stays 0 and one "a" is inserted; an overlap would make the selection's
    // length negative.
    while (suffix < before.size() - prefix && suffix < after.size() - prefix
        && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    auto& state = fields_.state(element);
    state.selection = { std::int64_t(prefix), std::int64_t(before.size() - prefix - suffix) };
    fields_.replaceSelection(element, after.substr(prefix, after.size() - prefix - suffix));
}

// The location is clamped first, then the length to what remains after it. In a text of 5 units, {
// 3, 10 } becomes { 3, 2 } and { 9, 1 } becomes { 5, 0 }.
void SimulatedDesktop::select(accessibility::Element element, accessibility::Range range)
{
    auto& state = fields_.state(element);
    auto const length = accessibility::utf16Length(state.value.value_or(""));
    auto const location = std::clamp<std::int64_t>(range.location, 0, length);
    state.selection = { location, std::clamp<std::int64_t>(range.length, 0, length - location) };
    changed_.emit();
}

// Repeating the current state sends no event, so each press is matched by one release. Letting go
// sends the same key code with no flags.
void SimulatedDesktop::setFunctionKeyHeld(bool held)
{
    if (held == functionKeyHeld_) {
        return;
    }
    functionKeyHeld_ = held;
    events_.flagsChanged(functionKeyCode, held ? events::functionFlag : 0);
    changed_.emit();
}

// Each button is tracked on its own, so several can be held at once, and a repeated press or
// release sends nothing.
void SimulatedDesktop::setMouseButtonHeld(int buttonNumber, bool held)
{
    if (held == isMouseButtonHeld(buttonNumber)) {
        return;
    }
    if (held) {
        events_.otherMouseDown(buttonNumber);
        heldButtons_.insert(buttonNumber);
    } else {
        events_.otherMouseUp(buttonNumber);
        heldButtons_.erase(buttonNumber);
    }
    changed_.emit();
}

// Each window is added before its fields, which need it as their parent. Each application gets one
// focused field, so typing has a target as soon as it is in front.
void SimulatedDesktop::launchSampleApplications()
{
    using accessibility::SimulatedElementSpec;
    auto const notes = workspace_.launch({ "com.example.notes", "Notes", ApplicationActivationPolicy::regular });
    auto const window = fields_.addElement(notes->processIdentifier(), SimulatedElementSpec::container("AXWindow"));
    // Starts from a text field's description and changes the role, so the editor keeps the other
    // properties of a text field.
    auto editor = SimulatedElementSpec::textField(std::string());
    editor.role = "AXTextArea";
    editor.subrole = std::nullopt;
    editor.parent = window;
    fields_.focus(notes->processIdentifier(), fields_.addElement(notes->processIdentifier(), std::move(editor)));

    auto const signIn = workspace_.launch(
        { "com.example.signin", text::sessionWording("Connexion", "Sign-in"), ApplicationActivationPolicy::regular });
    auto const form = fields_.addElement(signIn->processIdentifier(), SimulatedElementSpec::container("AXWindow"));
    auto login = SimulatedElementSpec::textField(std::string());
    login.parent = form;
    auto password = SimulatedElementSpec::secureField("motdepasse");
    password.parent = form;
    fields_.focus(signIn->processIdentifier(), fields_.addElement(signIn->processIdentifier(), std::move(login)));
    fields_.addElement(signIn->processIdentifier(), std::move(password));
}

} // namespace lumora::appkit
