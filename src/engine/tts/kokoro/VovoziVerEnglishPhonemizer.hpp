#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velquor {

// English text to the Kokoro phoneme string: words and punctuation split apart, each word found in the custom
// lexicon, spelled by its letter names, found in the two pronunciation lexicons, or given to the English
// grapheme-to-phoneme model. An immutable value; may be shared between threads.
class VovoziVerEnglishPhonemizer {
public:
    using WordMap = std::unordered_map<std::string, std::vector<std::string>>;
    using CustomLexicon = std::unordered_map<std::string, std::string>;
    using PunctuationSet = std::set<std::string, std::less<>>;
    // One lower-case word to its phoneme tokens, nothing, or a thrown error.
    using WordModel = std::function<std::optional<std::vector<std::string>>(std::string const& word)>;

    // Without `wordModel`, the process-wide English grapheme-to-phoneme model.
    VovoziVerEnglishPhonemizer(WordMap wordToPhonemes, WordMap caseSensitiveWordToPhonemes, CustomLexicon customLexicon,
        PunctuationSet allowedPunctuation, WordModel wordModel = {});

    // Words separated by single spaces, allowed punctuation attached to the piece before it. Throws VovoziVerError
    // (inputProcessingFailed: "(empty input)", or no phonemes produced) and the word model's errors.
    std::string phonemize(std::string_view text) const;

    // Words (letters, numbers, hyphens, inner apostrophes, the leading-apostrophe words) and single other characters.
    static std::vector<std::string> tokenize(std::string_view text);
    // The word's phonemes, or nothing. Throws the word model's errors.
    std::optional<std::string> phonemizeWord(std::string const& word) const;
    // Lower case, keeping only letters, decimal digits and "'": the key of the lexicons and the model's input.
    static std::string lookupForm(std::string_view word);
    // The letter names of the word's characters joined by spaces, or nothing when one is missing or empty.
    std::optional<std::string> spellLetters(std::string_view word) const;
    // Whether the apostrophe at byte `offset` of `text` starts "'twas", "'em" and the like.
    static bool isLeadingApostropheWord(std::string_view text, std::size_t offset);

    WordMap const& wordToPhonemes() const { return wordToPhonemes_; }
    WordMap const& caseSensitiveWordToPhonemes() const { return caseSensitiveWordToPhonemes_; }
    CustomLexicon const& customLexicon() const { return customLexicon_; }
    PunctuationSet const& allowedPunctuation() const { return allowedPunctuation_; }

private:
    std::optional<std::string> lexiconEntry(std::string const& word, std::string const& key) const;
    std::optional<std::string> modelPhonemes(std::string const& key) const;

    WordMap wordToPhonemes_;
    WordMap caseSensitiveWordToPhonemes_;
    CustomLexicon customLexicon_;
    PunctuationSet allowedPunctuation_;
    WordModel wordModel_;
};

} // namespace velquor
