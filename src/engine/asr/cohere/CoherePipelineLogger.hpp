#pragma once

#include "engine/foundation/AppLogger.hpp"

namespace velquor {

// The recogniser's one logger ("CoherePipeline"), made on first use.
inline AppLogger const& coherePipelineLogger()
{
    static AppLogger const logger("CoherePipeline");
    return logger;
}

} // namespace velquor
