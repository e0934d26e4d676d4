#pragma once

#include "runtime/ComponentError.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velquor {

// The ARPA loader's error: the file could not be opened or read to its end.
class ARPAError : public std::runtime_error, public lumora::ComponentError {
public:
    enum class Kind { cannotOpen };

    static ARPAError cannotOpen(std::string path);

    Kind kind() const noexcept { return kind_; }
    std::string const& path() const noexcept { return path_; }
    std::string errorDescription() const { return what(); }

private:
    ARPAError(Kind kind, std::string description, std::string path);

    Kind kind_;
    std::string path_;
};

// A word bigram model with back-off read from an ARPA file, every value a natural logarithm. Words are compared
// exactly. A plain value: once loaded it may be read from any number of threads.
class ARPALanguageModel {
public:
    class Entry {
    public:
        float logProb() const { return logProb_; }
        float backoff() const { return backoff_; }

    private:
        friend class ARPALanguageModel;
        Entry(float logProb, float backoff)
            : logProb_(logProb)
            , backoff_(backoff)
        {
        }

        float logProb_;
        float backoff_;
    };

    static constexpr float log10ToNat = 2.3025851F;
    static constexpr float unkLogProb = -23.026F;
    // Bytes of one unfinished line beyond which the line is dropped as malformed, so a file without line feeds never
    // fills memory.
    static constexpr std::size_t maximumLineBytes = 1 << 20;

    // Lookups by std::string_view, without making a string.
    struct WordHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view word) const noexcept { return std::hash<std::string_view> {}(word); }
    };
    template <typename Value>
    using WordMap = std::unordered_map<std::string, Value, WordHash, std::equal_to<>>;

    // One entry per word of "\1-grams:"; per first word, one per second word of "\2-grams:".
    WordMap<Entry> const& unigrams() const { return unigrams_; }
    WordMap<WordMap<Entry>> const& bigrams() const { return bigrams_; }
    void setUnigrams(WordMap<Entry> unigrams);
    void setBigrams(WordMap<WordMap<Entry>> bigrams);
    // Bytes of the longest word of either map: a longer word matches no entry.
    std::size_t longestWordBytes() const { return longestWordBytes_; }

    // Reads the "\1-grams:" and "\2-grams:" sections, in chunks, up to "\end\" or the end of the file; malformed lines
    // are skipped with a warning. Invalid UTF-8 reads as U+FFFD. Throws ARPAError::cannotOpen when the file cannot be
    // opened or a read fails part-way (no partial model).
    static ARPALanguageModel load(std::filesystem::path const& path);

    // The pair's log-probability when the bigram is known, else the previous word's back-off plus the word's
    // unigram log-probability (unkLogProb for an unknown word).
    float score(std::string_view word, std::optional<std::string_view> prev = std::nullopt) const;

private:
    void readEntry(std::string_view section, std::string_view line);
    void measureLongestWord();

    WordMap<Entry> unigrams_;
    WordMap<WordMap<Entry>> bigrams_;
    std::size_t longestWordBytes_ = 0;
};

} // namespace velquor
