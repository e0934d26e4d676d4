/*
 * Returns by value, so a caller's changes leave the shared preset alone.
 */
#include "engine/asr/TdtConfig.hpp"

namespace velquor {

TdtConfig TdtConfig::defaults()
{
    static TdtConfig const preset {};
    return preset;
}

} // namespace velquor
