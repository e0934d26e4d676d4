#pragma once

#include <cstdint>

namespace velquor {

// The pair of rescoring settings chosen for a vocabulary of a given size.
struct VocabSizeConfig {
    float minSimilarity = 0;
    float cbw = 0;

    bool operator==(VocabSizeConfig const&) const = default;
};

// Every tuning value of custom-vocabulary boosting. The fixed values never change; the five environment-backed ones
// read the process environment at every call, so a change is seen by the next read. Any thread (the environment is
// read, never written).
class ContextBiasingConstants {
public:
    ContextBiasingConstants() = delete;

    static constexpr std::int64_t wildcardTokenId = -1;
    static constexpr std::int64_t defaultBlankId = 1024;
    static constexpr float defaultMinSpotterScore = -15.0f;
    static constexpr float defaultMinVocabCtcScore = -12.0f;
    static constexpr float ctcTemperature = 1.0f;
    static constexpr float blankBias = 0.0f;
    static constexpr float minSimilarityFloor = 0.5f;
    static constexpr float defaultMinSimilarity = 0.52f;
    static constexpr float defaultMinCombinedConfidence = 0.54f;
    static constexpr float lengthRatioThreshold = 0.75f;
    static constexpr float shortWordSimilarity = 0.8f;
    static constexpr float stopwordSpanSimilarity = 0.85f;
    static constexpr float defaultCbw = 3.0f;
    static constexpr float defaultAlpha = 0.5f;
    static constexpr double defaultMarginSeconds = 0.1;
    static constexpr std::int64_t largeVocabThreshold = 10;
    static constexpr std::int64_t extraLargeVocabThreshold = 100;
    static constexpr std::int64_t baselineTokenCountForThreshold = 3;
    static constexpr float thresholdRelaxationPerToken = 1.0f;
    static constexpr std::int64_t defaultReferenceTokenCount = 3;
    static constexpr bool defaultUseAdaptiveThresholds = true;
    static constexpr std::int64_t shortWordMaxLength = 4;
    static constexpr bool useBkTree = false;
    static constexpr std::int64_t bkTreeMaxDistance = 3;

    // "MIRLO_CBW_TAPER_PIVOT": a whole base-10 integer with an optional sign; else 1.
    static std::int64_t defaultShortTermCbwTaperPivot();
    // "MIRLO_CBW_TAPER_EXP": a whole C-locale float (hexadecimal, inf and nan too), no leading blank; else 2.0.
    static float defaultShortTermCbwTaperExponent();
    // "MIRLO_SPOTTER_MIN_SIM", the same form; else 0.0.
    static float defaultSpotterRescueMinSimilarity();
    // "MIRLO_SPOTTER_MIN_SIM_MULTI", the same form; else 0.0.
    static float defaultSpotterRescueMultiWordMinSimilarity();
    // "MIRLO_SPOTTER_RESCUE", lower-cased: "1", "true", "yes", "on" or "0", "false", "no", "off"; else true.
    static bool defaultSpotterRescueEnabled();

    // The tier of a vocabulary of `vocabSize` terms: 0.50 up to 10 terms, 0.55 up to 100, 0.60 beyond; weight 4.5.
    static VocabSizeConfig rescorerConfig(std::int64_t vocabSize);
};

} // namespace velquor
