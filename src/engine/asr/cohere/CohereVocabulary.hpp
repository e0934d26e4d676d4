#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <unordered_map>

namespace velquor {

// Token id to token text, as "vocab.json" holds it.
using CohereVocabulary = std::unordered_map<std::int64_t, std::string>;

// Reads "vocab.json" of `folder`: one object of texts under decimal keys (keys that are no decimal integer skipped).
// The file's and the JSON reader's errors pass unchanged; any other shape throws CohereAsrError::modelNotFound
// ("Invalid vocab.json format").
CohereVocabulary loadCohereVocabulary(std::filesystem::path const& folder);

// The text of generated ids: special ids (0 to 4, negatives), unknown ids and control pieces ("<|...") skipped,
// byte pieces ("<0xHH>") gathered and decoded as UTF-8 (U+FFFD per ill-formed subpart), "▁" as a space, and the
// ends trimmed of horizontal white space. Pure.
std::string cohereDetokenize(std::span<std::int64_t const> ids, CohereVocabulary const& vocabulary);

} // namespace velquor
