#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/ComponentError.hpp"

namespace lumora::process {

// A child process that could not be started or talked to: what was tried and the system's reason.
class ProcessError : public std::runtime_error, public ComponentError {
public:
    enum class Kind {
        launchFailed, // the program could not be started
        pipeFailed, // a pipe or descriptor could not be made
        writeFailed, // writing to the child's input failed (it closed it, or ended)
        readFailed, // reading the child's output failed
    };

    ProcessError(Kind kind, std::string detail);

    Kind kind() const { return kind_; }
    // The system's reason, as the system words it.
    std::string const& detail() const { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

std::string_view kindName(ProcessError::Kind kind);

} // namespace lumora::process
