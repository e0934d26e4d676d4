/*
 * Makes the state a signal starts from, zeros at full length throughout.
 */
#include "engine/asr/vad/VadState.hpp"

namespace velquor {

VadState VadState::initial()
{
    return { std::vector<float>(stateLength, 0.0F), std::vector<float>(stateLength, 0.0F),
        std::vector<float>(contextLength, 0.0F) };
}

} // namespace velquor
