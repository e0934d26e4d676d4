#pragma once

#include <stdexcept>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// A refused or failed user-defaults operation, with the key or file it concerns.
class DefaultsError : public std::runtime_error, public ComponentError {
public:
    enum class Kind {
        managedKeyReadOnly, // a key of the administrator's managed store cannot be changed
        invalidValue, // no file form: a NaN or infinite double, text that is not UTF-8
        unreadable, // the file exists but could not be read
        damaged, // the file's content is not a defaults document
        writeFailed, // the change could not be saved; the previous value stays
    };

    DefaultsError(Kind kind, std::string subject, std::string const& detail);

    Kind kind() const { return kind_; }
    // The key for a refused change, the file for the rest.
    std::string const& subject() const { return subject_; }

private:
    Kind kind_;
    std::string subject_;
};

} // namespace lumora
