#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velquor {

// The symbol table the StyleTTS2 models were trained on. A character is one extended grapheme cluster; two
// characters are the same symbol when they are canonically equivalent.
struct StyleTTS2TextCleaner {
    StyleTTS2TextCleaner() = delete;

    static constexpr std::string_view padSymbol = "$";
    static std::string_view punctuation();
    static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    static std::string_view ipaLetters();

    // Built once, on first use from any thread.
    static std::vector<std::string> const& symbols();
    // Keyed by each symbol's composed (NFC) form.
    static std::unordered_map<std::string, std::int32_t> const& dictionary();
    static int vocabularySize();

    // The ids of the characters of `phonemes` that are symbols, others skipped; 0 (the pad) first when asked.
    static std::vector<std::int32_t> encode(std::string_view phonemes, bool prependPad);
};

} // namespace velquor
