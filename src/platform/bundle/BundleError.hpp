#pragma once

#include <stdexcept>
#include <string>

#include "runtime/ComponentError.hpp"

namespace lumora {

// The application's information file, or another file it reads at run time, could not be found or used.
class BundleError : public std::runtime_error, public ComponentError {
public:
    enum class Kind {
        notFound, // no information file at the given path or any searched place
        unreadable, // it exists but cannot be read
        malformed, // not a JSON object, or a required key is missing or not a text
        runtimeFileMissing, // a file the build places beside the executable is absent or unreadable
        runtimeFileDamaged, // such a file differs from what the build placed
    };

    BundleError(Kind kind, std::string where, std::string const& detail);

    Kind kind() const { return kind_; }
    // The file, or the places searched.
    std::string const& where() const { return where_; }

private:
    Kind kind_;
    std::string where_;
};

} // namespace lumora
