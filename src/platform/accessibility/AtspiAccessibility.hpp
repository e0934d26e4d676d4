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
// Applications are found by their process identifier; an application's focused element is the element it last
// reported gaining the focus, checked with a request or two, as long as it is alive and showing. Only where no report
// names one (before any came, or a report went missing) is the application's tree searched for the element whose
// state says focused, on a thread and connection of the search's own, and never longer than a bound: a call waits a
// moment for it, then answers with what is known while the search goes on. While no element is focused, as while a
// held hot key's keyboard grab keeps the focus from every window, the answer is the element that last gained the
// focus (before any, the one that reported losing it).
// AT-SPI roles are given under the names the application reads ("AXRole", "AXSubrole"): an entry is a text field, a
// multi-line text a text area, a password text a secure text field. Texts are counted in UTF-16 units, as
// Accessibility counts them, and converted from AT-SPI's character offsets. A password field's text is never read and
// never written: AT-SPI itself would allow both, so the refusal is ours.
//
// Every call is a synchronous D-Bus request to the owning application. Main thread only: the focus reports of the
// applications and the end of a search are read there too, at each call and at a turn on `main` every second, so
// that they never pile up while nothing is asked.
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

    // Test seam: how many searches of an application's tree for its focused element have begun.
    std::uint64_t focusSearchesForTesting() const;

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
