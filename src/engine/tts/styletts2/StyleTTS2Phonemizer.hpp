#pragma once

#include "engine/foundation/AppLogger.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velquor {

// English text to the phoneme string the StyleTTS2 symbol table encodes: numbers rewritten as words, then each word
// from the case-sensitive or lower-case lexicon, by its letter names (the override words and short capitals), or
// from the English grapheme-to-phoneme model; a word nothing resolves passes as its own letters. An immutable value;
// may be shared between threads (the word model serialises its own calls).
class StyleTTS2Phonemizer {
public:
    using WordMap = std::unordered_map<std::string, std::vector<std::string>>;
    // One word to its phoneme symbols, nothing, or a thrown error.
    using WordModel = std::function<std::optional<std::vector<std::string>>(std::string const& word)>;

    // Without `wordModel`, the process-wide English grapheme-to-phoneme model.
    StyleTTS2Phonemizer(WordMap wordToPhonemes, WordMap caseSensitiveWordToPhonemes, WordModel wordModel = {});

    // One group of symbols per word or punctuation token, separated by single spaces; "" for blank text. Throws
    // StyleTTS2Error::phonemizationFailed when no token resolved. The word model's errors never pass: the word then
    // passes as its letters.
    std::string phonemize(std::string_view text) const;
    // The phonemes' symbol ids, the pad id first.
    std::vector<std::int32_t> encode(std::string_view text) const;

    // Words (letters, numbers, "'" and "-") and every other non-blank character on its own.
    static std::vector<std::string> tokenize(std::string_view text);
    // The word's entry: the case-sensitive map by the word, then by its key, then the lower-case map by its key.
    std::optional<std::vector<std::string>> lookup(std::string const& word) const;
    // The letters' names from the case-sensitive map, joined by spaces; nothing when one is missing or empty.
    std::optional<std::string> spellLetterNames(std::string_view word) const;
    // The diphthong capitals A, I, O, W and Y as their two symbols.
    static std::string expandDiphthongs(std::string_view phonemes);

    WordMap const& wordToPhonemes() const { return wordToPhonemes_; }
    WordMap const& caseSensitiveWordToPhonemes() const { return caseSensitiveWordToPhonemes_; }

private:
    struct Walk;
    void resolveWord(std::string const& token, Walk& walk) const;

    AppLogger logger_;
    WordMap wordToPhonemes_;
    WordMap caseSensitiveWordToPhonemes_;
    WordModel wordModel_;
};

} // namespace velquor
