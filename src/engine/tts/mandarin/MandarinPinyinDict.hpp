#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velquor {

// The pinyin readings of single Han characters and of words, from "pinyin_single.bin" and "pinyin_phrases.bin":
// headerless records of little-endian integers and length-prefixed UTF-8. Immutable once built.
class MandarinPinyinDict {
public:
    class LoadError : public std::runtime_error {
    public:
        enum class Kind { truncated };
        static LoadError truncated(std::string name);

        Kind kind() const { return Kind::truncated; }
        // The part of the file whose reading failed ("singles pinyin payload").
        std::string const& name() const { return name_; }

    private:
        explicit LoadError(std::string name);
        std::string name_;
    };

    // Looked up by any string view, without a copy.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    // Words keyed by their NFC form, so a canonically equivalent spelling finds its word.
    using Phrases = std::unordered_map<std::string, std::vector<std::string>, TextHash, std::equal_to<>>;
    // Keyed by the character's first scalar as stored, never checked or normalised.
    using Singles = std::unordered_map<std::uint32_t, std::vector<std::string>>;

    MandarinPinyinDict(Phrases phrases, Singles singles);

    // Reads and parses the single-character file, then the word file; the first failure ends the load (the word file
    // is not read when the first fails). A read failure is the file error, unchanged.
    static MandarinPinyinDict load(std::filesystem::path const& singlesURL, std::filesystem::path const& phrasesURL);
    // The last record for a key wins. Throw LoadError naming where the data ends early or is not UTF-8.
    static Singles parseSingles(std::string_view data);
    static Phrases parsePhrases(std::string_view data);

    Phrases const& phrases() const { return phrases_; }
    Singles const& singles() const { return singles_; }
    // Characters of the longest word, at least 1.
    std::int64_t maxPhraseCharCount() const { return maxPhraseCharCount_; }

private:
    Phrases phrases_;
    Singles singles_;
    std::int64_t maxPhraseCharCount_ = 1;
};

} // namespace velquor
