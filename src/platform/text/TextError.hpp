#pragma once

#include <exception>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora::text {

// Failure of the text, date or locale facility: an unknown time zone, or ICU
// refusing a request. Carries the offending value so callers can report it.
class TextError : public std::exception, public ComponentError {
public:
    enum class Kind {
        unknownTimeZone, // the time zone identifier names no zone
        textTooLong, // the text exceeds what ICU can address (2^31 UTF-16 units)
        icuFailure, // ICU reported an error (detail holds its code name)
        invalidPattern, // a regular expression does not compile (value: the pattern, detail: ICU's code name)
        invalidUtf8, // bytes read as text are not UTF-8 (value: where they came from, detail: the first bad offset)
    };

    TextError(Kind kind, std::string value, std::string detail = {});

    Kind kind() const noexcept { return kind_; }
    std::string const& value() const noexcept { return value_; }
    std::string const& detail() const noexcept { return detail_; }
    char const* what() const noexcept override { return message_.c_str(); }

private:
    Kind kind_;
    std::string value_;
    std::string detail_;
    std::string message_;
};

} // namespace lumora::text
