#pragma once

#include <stdexcept>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// A dictionary or snippet file that cannot be imported; what() is the text shown to the user.
class LibraryImportError : public std::runtime_error, public ComponentError {
public:
    enum class Kind { invalidRecord, invalidEncoding, malformedCSV, missingTermHeader };

    static LibraryImportError invalidRecord(std::string message);
    static LibraryImportError invalidEncoding();
    static LibraryImportError malformedCSV();
    static LibraryImportError missingTermHeader();

    Kind kind() const { return kind_; }

private:
    LibraryImportError(Kind kind, std::string const& description);
    Kind kind_;
};

} // namespace lumora
