/*
 * Composes the error's text once, at construction, from the number of its kind: invalidChunkSkip
 * gives error 1.
 */
#include "engine/foundation/AudioStreamError.hpp"

namespace velquor {

AudioStreamError::AudioStreamError(Kind kind)
    : kind_(kind)
    , description_("The operation couldn\u2019t be completed. (Velquor.AudioStreamError error "
          + std::to_string(static_cast<int>(kind)) + ".)")
{
}

} // namespace velquor
