#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "platform/appkit/RunningApplication.hpp"

namespace lumora::accessibility {

// An element of another application's interface. Equal handles name the same element.
struct Element {
    std::uint64_t identity = 0;
    friend bool operator==(Element const&, Element const&) = default;
};

// A range of text in UTF-16 units.
struct Range {
    std::int64_t location = 0;
    std::int64_t length = 0;
    friend bool operator==(Range const&, Range const&) = default;
};

// An address object (as opposed to a string that may hold one).
struct Address {
    std::string absoluteString;
    friend bool operator==(Address const&, Address const&) = default;
};

using Value = std::variant<std::string, std::int64_t, bool, Range, Element, Address>;

enum class AXError {
    success,
    failure,
    illegalArgument,
    invalidElement,
    attributeUnsupported,
    noValue,
    cannotComplete,
    apiDisabled,
};

template <typename T>
struct Answer {
    AXError error = AXError::success;
    T value {};
    bool ok() const { return error == AXError::success; }
};

// Attribute names the application reads and writes.
namespace attribute {
inline constexpr char const* focusedUIElement = "AXFocusedUIElement";
inline constexpr char const* parent = "AXParent";
inline constexpr char const* role = "AXRole";
inline constexpr char const* subrole = "AXSubrole";
inline constexpr char const* value = "AXValue";
inline constexpr char const* selectedText = "AXSelectedText";
inline constexpr char const* selectedTextRange = "AXSelectedTextRange";
inline constexpr char const* numberOfCharacters = "AXNumberOfCharacters";
inline constexpr char const* url = "AXURL";
inline constexpr char const* document = "AXDocument";
inline constexpr char const* stringForRange = "AXStringForRange"; // parameterized by a Range
} // namespace attribute

// The interfaces of other applications, read and written as attributes of elements. Every call is a synchronous
// request to the owning application and may fail; a value may be of another type than expected. Main thread only.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether this process may use the calls below; untrusted, every call answers apiDisabled.
    virtual bool isProcessTrusted() const = 0;
    virtual Element applicationElement(appkit::ProcessIdentifier pid) = 0;

    virtual Answer<Value> copyAttributeValue(Element element, std::string_view attribute) = 0;
    virtual Answer<Value> copyParameterizedAttributeValue(
        Element element, std::string_view attribute, Value const& parameter)
        = 0;
    virtual Answer<bool> isAttributeSettable(Element element, std::string_view attribute) = 0;
    virtual AXError setAttributeValue(Element element, std::string_view attribute, Value const& value) = 0;
};

} // namespace lumora::accessibility
