/*
 * Overwrites the blank id with 1024 whatever the caller passed.
 */
#include "engine/asr/TdtDecoderV2.hpp"

namespace velquor {

TdtDecoderV2::TdtDecoderV2(ASRConfig config)
    : config(std::move(config))
{
    this->config.tdtConfig.blankId = 1024;
}

} // namespace velquor
