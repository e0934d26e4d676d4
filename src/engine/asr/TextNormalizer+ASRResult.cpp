/*
 * Normalizes a result's text with normalizeSentence; an unchanged text returns the result as it
 * is, a changed one drops the performance metrics.
 */
#include "engine/asr/ASRResult.hpp"
#include "engine/foundation/TextNormalizer.hpp"

namespace velquor {

ASRResult TextNormalizer::normalize(ASRResult const& result) const
{
    auto text = normalizeSentence(result.text);
    if (text == result.text) {
        return result;
    }
    ASRResult normalized = result;
    normalized.text = std::move(text);
    normalized.performanceMetrics.reset();
    return normalized;
}

} // namespace velquor
