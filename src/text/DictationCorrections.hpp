#pragma once

// The correction pipeline that turns each text update of the recogniser into the dictation's transcript, with
// one record per step that changed it. Pure functions, callable from any thread.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/Snippet.hpp"
#include "text/AppliedDictationCorrection.hpp"

namespace lumora {

struct DictationCorrectionResult {
    std::string text;
    std::vector<AppliedDictationCorrection> corrections; // in the order the steps ran
};

struct WholeWordReplacement {
    std::string text;
    int count = 0;
};

// Script filter; with `autoFormat` the clean-up, lists, addresses and paragraphs; then aliases (longer spoken
// forms first) and an utterance that is exactly a snippet's trigger.
DictationCorrectionResult applyDictationCorrections(std::string_view text, bool autoFormat,
    std::map<std::string, std::string> const& aliases, std::vector<Snippet> const& snippets,
    std::string_view languageIdentifier);

// Every whole-word occurrence of `spokenForm` (case and diacritics ignored, with the language's rules) replaced
// by `term` as stored.
WholeWordReplacement replacingWholeWords(
    std::string_view spokenForm, std::string_view term, std::string_view text, std::string_view languageIdentifier);

} // namespace lumora
