#include "platform/defaults/DefaultsError.hpp"

namespace lumora {
namespace {

std::string describeDefaultsError(DefaultsError::Kind kind, std::string const& subject, std::string const& detail)
{
    std::string text;
    switch (kind) {
    case DefaultsError::Kind::managedKeyReadOnly:
        text = "managed key is read-only: ";
        break;
    case DefaultsError::Kind::invalidValue:
        text = "value cannot be stored: ";
        break;
    case DefaultsError::Kind::unreadable:
        text = "defaults file unreadable: ";
        break;
    case DefaultsError::Kind::damaged:
        text = "defaults file damaged: ";
        break;
    case DefaultsError::Kind::writeFailed:
        text = "defaults not saved: ";
        break;
    }
    text += subject;
    // An empty detail leaves out the brackets altogether.
    if (!detail.empty()) {
        text += " (" + detail + ")";
    }
    return text;
}

} // namespace

// The message is built before the members are initialised, so `subject` is still intact when it is
// read and can be moved afterwards.
DefaultsError::DefaultsError(Kind kind, std::string subject, std::string const& detail)
    : std::runtime_error(describeDefaultsError(kind, subject, detail))
    , kind_(kind)
    , subject_(std::move(subject))
{
}

} // namespace lumora
