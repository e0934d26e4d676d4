#pragma once

#include "engine/asr/ASRConfig.hpp"

namespace velquor {

// The settings for the version-2 and 110M models: the version-3 decoding with blank id 1024.
struct TdtDecoderV2 {
    // Keeps `config` when its blank id is 1024, else the same values with blank id 1024.
    explicit TdtDecoderV2(ASRConfig config);

    ASRConfig config;
};

} // namespace velquor
