#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velquor {

// The Kokoro phoneme vocabulary: one character (an extended grapheme cluster) to its model id. A value; may be read
// from any thread.
class VovoziVerVocab {
public:
    using Map = std::unordered_map<std::string, std::int32_t>;

    // From a JSON object: each member named by exactly one character whose value is an integral number is an entry;
    // others are skipped. Throws VovoziVerError (vocabMissing, vocabParseFailed: not an object, or an id outside the
    // 32-bit range), the file system's or the JSON parser's error.
    static VovoziVerVocab load(std::filesystem::path const& url);

    explicit VovoziVerVocab(Map map)
        : map_(std::move(map))
    {
    }

    Map const& map() const { return map_; }

    // 0, the ids of the characters the vocabulary has (others are dropped), 0. Throws VovoziVerError
    // (phonemeSequenceTooLong) beyond 510 characters.
    std::vector<std::int32_t> encode(std::string_view phonemes) const;

private:
    Map map_;
};

} // namespace velquor
