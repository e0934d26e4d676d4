/*
 * Builds the text that what() returns by putting a phrase for the kind of failure before the
 * caller's context, and keeps both parts for callers that handle or reword the error.
 */
#include "platform/coreml/MLModelError.hpp"

namespace lumora::coreml {
namespace {

std::string describeModelError(MLModelError::Kind kind, std::string const& context)
{
    switch (kind) {
    case MLModelError::Kind::invalidArray:
        return "invalid multi-array: " + context;
    case MLModelError::Kind::io:
        return "cannot read model: " + context;
    case MLModelError::Kind::invalidDescription:
        return "invalid model description: " + context;
    case MLModelError::Kind::featureType:
        return "feature mismatch: " + context;
    case MLModelError::Kind::predictionFailed:
        return "model runtime failed: " + context;
    }
    return context;
}

} // namespace

// The base class is initialized first, so the message is made before `context` is moved into the
// member.
MLModelError::MLModelError(Kind kind, std::string context)
    : std::runtime_error(describeModelError(kind, context))
    , kind_(kind)
    , context_(std::move(context))
{
}

} // namespace lumora::coreml
