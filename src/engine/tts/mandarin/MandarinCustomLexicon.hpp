#pragma once

#include "engine/tts/mandarin/MandarinPinyinNormalizer.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velquor {

// Word pronunciations a caller fixes, each a list of pinyin syllables or pieces of the voice's bopomofo symbols.
// Texts that fail to build throw VovoziVerError::inputProcessingFailed; a failed build yields nothing.
class MandarinCustomLexicon {
public:
    // Symbols copied unchanged into the phoneme string (without the "@" of the file).
    struct Bopomofo {
        std::string symbols;
        friend bool operator==(Bopomofo const&, Bopomofo const&) = default;
    };
    using Token = std::variant<MandarinPinyinNormalizer::Syllable, Bopomofo>;
    // Keyed by the word's NFC form, so canonically equivalent spellings are one word.
    using Entries = std::map<std::string, std::vector<Token>>;

    static MandarinCustomLexicon const& empty();
    // The characters a bopomofo token may hold: the symbol tables, the tone digits and the allowed punctuation.
    static std::set<std::string> const& symbolCharacters();

    MandarinCustomLexicon() = default;
    explicit MandarinCustomLexicon(Entries entries);
    explicit MandarinCustomLexicon(std::map<std::string, std::vector<std::string>> const& entries);

    // Lines of "word token token ..."; "#" starts a comment line. A line's trailing carriage return is dropped.
    static MandarinCustomLexicon parse(std::string_view text);
    // A read failure is the file error, unchanged.
    static MandarinCustomLexicon load(std::filesystem::path const& from);

    // The other lexicon's entries replace this one's for the same word.
    MandarinCustomLexicon merged(MandarinCustomLexicon const& with) const;

    Entries const& entries() const { return entries_; }
    std::int64_t maxKeyCharCount() const { return maxKeyCharCount_; }
    std::size_t count() const { return entries_.size(); }
    bool isEmpty() const { return entries_.empty(); }

    friend bool operator==(MandarinCustomLexicon const&, MandarinCustomLexicon const&) = default;

private:
    static MandarinCustomLexicon fromTokenStrings(
        std::vector<std::pair<std::string, std::vector<std::string>>> const& entries);

    Entries entries_;
    std::int64_t maxKeyCharCount_ = 0;
};

} // namespace velquor
