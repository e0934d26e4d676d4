#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/accessibility/Accessibility.hpp"

namespace lumora {
class MainExecutor;
class RepeatingTimer;
} // namespace lumora

namespace lumora::accessibility {

// Accessibility of the applications on the desktop's AT-SPI bus (libatspi).
//
// Applications are found by their process identifier; an application's focused element is the element of its
// windows whose state says it has the focus. While none says so, as while a held hot key's keyboard grab keeps the
// focus from every window, it is the element that last gained the focus, as the application's focus reports and the
// earlier searches tell (before any, the one that reported losing it), as long as that element is alive and showing.
// AT-SPI roles are given under the names the application reads ("AXRole", "AXSubrole"): an entry is a text field, a
// multi-line text a text area, a password text a secure text field. Texts are counted in UTF-16 units, as
// Accessibility counts them, and converted from AT-SPI's character offsets. A password field's text is never read and
// never written: AT-SPI itself would allow both, so the refusal is ours.
//
// Every call is a synchronous D-Bus request to the owning application. Main thread only: the focus reports of the
// applications are read there too, at each call and at a turn on `main` every second, so that they never pile up
// while nothing is asked.
class AtspiAccessibility final : public Accessibility {
public:
    // Nothing when no accessibility bus can be reached (no session bus, or no desktop registry on it).
    static std::unique_ptr<AtspiAccessibility> connect(MainExecutor& main);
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
    class FocusHistory;

    AtspiAccessibility(
        MainExecutor& main, std::unique_ptr<Objects> objects, std::unique_ptr<FocusHistory> focusHistory);

    std::unique_ptr<Objects> objects_;
    std::unique_ptr<FocusHistory> focusHistory_;
    std::unique_ptr<RepeatingTimer> turn_; // last: no turn outlives what it reads
};

} // namespace lumora::accessibility
