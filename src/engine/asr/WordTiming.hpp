#pragma once

#include "engine/asr/ASRResult.hpp"

#include <nlohmann/json_fwd.hpp>

#include <span>
#include <string>
#include <vector>

namespace velquor {

// One word and where it lies in the audio.
struct WordTiming {
    std::string word;
    double startTime = 0; // seconds
    double endTime = 0; // seconds

    friend bool operator==(WordTiming const&, WordTiming const&) = default;
};

// Groups token pieces into words: a piece that begins with the word-boundary mark or a space starts a word (that one
// leading character dropped); "<blank>", "<pad>" and empty pieces are skipped; words are trimmed of spaces and tabs,
// and one left empty is dropped. Confidences are not used.
std::vector<WordTiming> buildWordTimings(std::span<TokenTiming const> tokenTimings);

void to_json(nlohmann::json& json, WordTiming const& timing);
void from_json(nlohmann::json const& json, WordTiming& timing);

} // namespace velquor
