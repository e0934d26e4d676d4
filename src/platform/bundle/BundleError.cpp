/*
 * Builds the message of a bundle error from its kind, place and detail, and keeps kind and place
 * apart for callers that branch on them.
 */
#include "platform/bundle/BundleError.hpp"

namespace lumora {
namespace {

std::string describeBundleError(BundleError::Kind kind, std::string const& where, std::string const& detail)
{
    std::string text;
    switch (kind) {
    case BundleError::Kind::notFound:
        text = "application information file not found: ";
        break;
    case BundleError::Kind::unreadable:
        text = "application information file unreadable: ";
        break;
    case BundleError::Kind::malformed:
        text = "application information file malformed: ";
        break;
    case BundleError::Kind::runtimeFileMissing:
        text = "run-time file missing: ";
        break;
    case BundleError::Kind::runtimeFileDamaged:
        text = "run-time file damaged: ";
        break;
    }
    text += where;
    // An empty detail adds no brackets; otherwise "run-time file missing: lib/x" is followed by "
    // (detail)".
    if (!detail.empty()) {
        text += " (" + detail + ")";
    }
    return text;
}

} // namespace

// The base is initialised first, so the message is built before `where` is moved into its member.
BundleError::BundleError(Kind kind, std::string where, std::string const& detail)
    : std::runtime_error(describeBundleError(kind, where, detail))
    , kind_(kind)
    , where_(std::move(where))
{
}

} // namespace lumora
