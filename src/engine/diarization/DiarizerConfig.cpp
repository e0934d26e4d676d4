/*
 * Hands out one shared, immutable set of default settings, built on first use.
 */
#include "engine/diarization/DiarizerConfig.hpp"

namespace velquor {

DiarizerConfig const& DiarizerConfig::defaultConfig()
{
    static DiarizerConfig const config {};
    return config;
}

} // namespace velquor
