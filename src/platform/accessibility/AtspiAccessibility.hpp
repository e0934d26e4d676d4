#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/accessibility/Accessibility.hpp"

namespace lumora::accessibility {

// Accessibility of the applications on the desktop's AT-SPI bus (libatspi).
//
// Applications are found by their process identifier; an application's focused element is the element of its
// windows whose state says it has the focus. AT-SPI roles are given under the names the application reads ("AXRole",
// "AXSubrole"): an entry is a text field, a multi-line text a text area, a password text a secure text field. Texts
// are counted in UTF-16 units, as Accessibility counts them, and converted from AT-SPI's character offsets. A
// password field's text is never read and never written: AT-SPI itself would allow both, so the refusal is ours.
//
// Every call is a synchronous D-Bus request to the owning application. Main thread only.
class AtspiAccessibility final : public Accessibility {
public:
    // Nothing when no accessibility bus can be reached (no session bus, or no desktop registry on it).
    static std::unique_ptr<AtspiAccessibility> connect();
    ~AtspiAccessibility() override;
    AtspiAccessibility(AtspiAccessibility const&) = delete;
    AtspiAccessibility& operator=(AtspiAccessibility const&) = delete;

    // AT-SPI has no per-process trust: a connected bus answers everyone.
    bool isProcessTrusted() const override { return true; }
    Element applicationElement(appkit::ProcessIdentifier pid) override;
    Answer<Value> copyAttributeValue(Element element, std::string_view attribute) override;
    Answer<Value> copyParameterizedAttributeValue(
        Element element, std::string_view attribute, Value const& parameter) override;
    Answer<bool> isAttributeSettable(Element element, std::string_view attribute) override;
    AXError setAttributeValue(Element element, std::string_view attribute, Value const& value) override;

private:
    class Objects;

    explicit AtspiAccessibility(std::unique_ptr<Objects> objects);

    std::unique_ptr<Objects> objects_;
};

} // namespace lumora::accessibility
