/*
 * Turns an error kind and the system's reason into a readable message and a stable short name. The
 * exception keeps the bare reason beside the full message, so callers can use either.
 */
#include "platform/process/ProcessError.hpp"

namespace lumora::process {
namespace {

std::string describeProcessError(ProcessError::Kind kind, std::string const& detail)
{
    using Kind = ProcessError::Kind;
    switch (kind) {
    case Kind::launchFailed:
        return "The program could not be started: " + detail;
    case Kind::pipeFailed:
        return "A pipe to the program could not be made: " + detail;
    case Kind::writeFailed:
        return "Writing to the program failed: " + detail;
    case Kind::readFailed:
        return "Reading from the program failed: " + detail;
    }
    // Reached only by a value outside the enumerators, which then yields the bare detail.
    return detail;
}

} // namespace

// The base class is initialised before detail_, so the message is built before `detail` is moved
// from.
ProcessError::ProcessError(Kind kind, std::string detail)
    : std::runtime_error(describeProcessError(kind, detail))
    , kind_(kind)
    , detail_(std::move(detail))
{
}

std::string_view kindName(ProcessError::Kind kind)
{
    using Kind = ProcessError::Kind;
    switch (kind) {
    case Kind::launchFailed:
        return "launchFailed";
    case Kind::pipeFailed:
        return "pipeFailed";
    case Kind::writeFailed:
        return "writeFailed";
    case Kind::readFailed:
        return "readFailed";
    }
    return "unknown";
}

} // namespace lumora::process
