/*
 * Builds the error for a model output that is absent, keeping the output's name both in the text
 * and as a field.
 */
#include "engine/asr/streaming/RnntDecoderError.hpp"

namespace velquor {

RnntDecoderError::RnntDecoderError(Kind kind, std::string featureName)
    : std::runtime_error("RNNT decoder missing expected output: " + featureName)
    , kind_(kind)
    , featureName_(std::move(featureName))
{
}

RnntDecoderError RnntDecoderError::missingOutput(std::string featureName)
{
    return { Kind::missingOutput, std::move(featureName) };
}

} // namespace velquor
