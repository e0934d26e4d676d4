/*
 * Builds the message once, so that `what()` can return a pointer into a member.
 */
#include "engine/foundation/download/HttpStatusError.hpp"

namespace velquor {

HttpStatusError::HttpStatusError(int code)
    : code_(code)
    , description_("The operation couldn\u2019t be completed. (HTTP error " + std::to_string(code) + ".)")
{
}

} // namespace velquor
