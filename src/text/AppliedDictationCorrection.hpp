#pragma once

#include <string>
#include <string_view>

namespace lumora {

// The step of the correction pipeline that changed a text; the raw value is the case name.
enum class DictationCorrectionKind {
    hesitation,
    repetition,
    spokenCorrection,
    punctuationAndNormalization,
    aliasOrEntity,
    snippetExpansion,
};

std::string_view rawValue(DictationCorrectionKind kind);

// One step that changed the dictation's text: the whole text before and after it (for a snippet, its trigger
// and its content) and how many places it changed.
struct AppliedDictationCorrection {
    DictationCorrectionKind kind = DictationCorrectionKind::hesitation;
    std::string originalText;
    std::string correctedText;
    int occurrenceCount = 0;

    // "kind:original:corrected".
    std::string id() const;

    friend bool operator==(AppliedDictationCorrection const&, AppliedDictationCorrection const&) = default;
};

} // namespace lumora
