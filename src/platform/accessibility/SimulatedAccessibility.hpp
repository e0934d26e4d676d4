#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/accessibility/Accessibility.hpp"

namespace lumora::accessibility {

// How an element of the simulated desktop starts out.
struct SimulatedElementSpec {
    std::optional<Element> parent;
    std::string role = "AXTextField";
    std::optional<std::string> subrole = "AXTextField";
    // The text; absent for an element that exposes no value.
    std::optional<std::string> value = std::string();
    Range selection;
    bool reportsNumberOfCharacters = true;
    bool valueSettable = true;
    bool selectedTextSettable = true;
    bool selectedRangeSettable = true;
    // Anything else, such as "AXURL" and "AXDocument".
    std::map<std::string, Value> attributes;

    static SimulatedElementSpec textField(std::optional<std::string> value, Range selection = {});
    static SimulatedElementSpec secureField(std::string value);
    // Not editable: a label or a button.
    static SimulatedElementSpec staticText(std::string value);
    // A container without text, such as a window or a web area.
    static SimulatedElementSpec container(std::string role, std::optional<Element> parent = std::nullopt);
};

// The faults an application shows through Accessibility.
struct SimulatedElementFaults {
    std::set<std::string> readErrors; // reads and settable questions answer cannotComplete
    std::map<std::string, Value> wrongTyped; // reads answer this value instead
    bool writesIgnored = false; // setters answer success and change nothing
};

// Accessibility of the simulated desktop: per application its elements and focused element. A text element's
// selected text is the part of its value in its selection; writing the selected text replaces the selection and
// leaves the caret after it. An element without a value shows the last text written as its selected text.
// Secure fields ("AXSecureTextField") never expose their text. Main thread only.
class SimulatedAccessibility final : public Accessibility {
public:
    static constexpr char const* secureSubrole = "AXSecureTextField";

    void setTrusted(bool trusted) { trusted_ = trusted; }

    Element addElement(appkit::ProcessIdentifier pid, SimulatedElementSpec spec);
    // Focus moves inside the application; an absent element leaves it without focus.
    void focus(appkit::ProcessIdentifier pid, std::optional<Element> element);
    std::optional<Element> focusedElement(appkit::ProcessIdentifier pid) const;
    std::vector<Element> elements(appkit::ProcessIdentifier pid) const;

    // Scripting and reading back, by the tests and the page (not through Accessibility, so never refused).
    SimulatedElementSpec& state(Element element);
    SimulatedElementSpec const& state(Element element) const;
    SimulatedElementFaults& faults(Element element);
    bool isSecure(Element element) const;
    // Called after every change of an element's text or selection, and of focus.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

    // What a keyboard does to the focused element of `pid`: text replaces the selection; a backspace removes the
    // selection or the character before the caret. False when no text element has the focus.
    bool typeText(appkit::ProcessIdentifier pid, std::u16string const& text);
    bool deleteBackward(appkit::ProcessIdentifier pid);
    // Replaces the selection of an element, caret after the text.
    void replaceSelection(Element element, std::u16string const& text);

    // Accessibility
    bool isProcessTrusted() const override { return trusted_; }
    Element applicationElement(appkit::ProcessIdentifier pid) override;
    Answer<Value> copyAttributeValue(Element element, std::string_view attribute) override;
    Answer<Value> copyParameterizedAttributeValue(
        Element element, std::string_view attribute, Value const& parameter) override;
    Answer<bool> isAttributeSettable(Element element, std::string_view attribute) override;
    AXError setAttributeValue(Element element, std::string_view attribute, Value const& value) override;

private:
    struct Node {
        appkit::ProcessIdentifier pid = 0;
        SimulatedElementSpec spec;
        SimulatedElementFaults faults;
        std::optional<std::string> shownSelected; // element without a value: what was last written
    };

    Node* find(Element element);
    Answer<Value> read(Node& node, std::string_view attribute);
    Answer<Value> readText(Node& node, std::string_view attribute);
    void announce();

    bool trusted_ = true;
    std::map<std::uint64_t, Node> nodes_;
    std::map<appkit::ProcessIdentifier, Element> applicationElements_;
    std::map<appkit::ProcessIdentifier, Element> focused_;
    std::uint64_t nextIdentity_ = 1;
    std::function<void()> changed_;
};

} // namespace lumora::accessibility
