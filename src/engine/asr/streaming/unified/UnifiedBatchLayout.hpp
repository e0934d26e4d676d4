#pragma once

#include "engine/asr/streaming/unified/UnifiedConfig.hpp"

namespace velquor {

// The window plan of the offline Unified recogniser over its config.
struct UnifiedBatchLayout {
    UnifiedConfig config;
};

} // namespace velquor
