/*
 * Turns a phoneme string into the integer ids the models take. The symbol table is a list put
 * together from the pad, punctuation, letters and IPA letters, and a symbol's id is its position
 * in that list. It is built once on first use and shared by the accessors and encode. Inserting or
 * moving a symbol shifts the ids after it, which a trained model would then misread.
 */
#include "engine/tts/styletts2/StyleTTS2TextCleaner.hpp"

#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"

namespace velquor {

namespace {

// ASCII needs no composition; anything else is looked up by its composed form.
std::string symbolKey(std::string_view character)
{
    bool const ascii = character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80;
    return ascii ? std::string(character) : lumora::text::nfc(character);
}

void appendClusters(std::vector<std::string>& into, std::string_view text)
{
    lumora::text::CharacterView const characters(text);
    for (std::size_t index = 0; index < characters.count(); ++index) {
        into.emplace_back(characters[index]);
    }
}

struct SymbolTable {
    std::vector<std::string> symbols;
    std::unordered_map<std::string, std::int32_t> dictionary;

    SymbolTable()
    {
        // The pad must come first, because encode writes a literal 0 for it. Punctuation follows
        // from 1, so ";" is 1 and "?" is 6.
        symbols.emplace_back(StyleTTS2TextCleaner::padSymbol);
        appendClusters(symbols, StyleTTS2TextCleaner::punctuation());
        appendClusters(symbols, StyleTTS2TextCleaner::letters);
        appendClusters(symbols, StyleTTS2TextCleaner::ipaLetters());
        for (std::size_t index = 0; index < symbols.size(); ++index) {
            // Assignment lets the later position win when two symbols share a key, while the list
            // keeps both.
            dictionary[symbolKey(symbols[index])] = static_cast<std::int32_t>(index);
        }
    }
};

SymbolTable const& symbolTable()
{
    // Initialisation of a local static is thread-safe, and references into the table stay valid
    // until the program ends.
    static SymbolTable const built;
    return built;
}

} // namespace

std::string_view StyleTTS2TextCleaner::punctuation()
{
    return ";:,.!?\u00A1\u00BF\u2014\u2026\"\u00AB\u00BB\u201C\u201D ";
}

std::string_view StyleTTS2TextCleaner::ipaLetters()
{
    return "\u0251\u0250\u0252\u00E6\u0253\u0299\u03B2\u0254\u0255\u00E7\u0257\u0256\u00F0\u02A4\u0259\u0258\u025A"
           "\u025B\u025C\u025D\u025E\u025F\u0284\u0261\u0260\u0262\u029B\u0266\u0267\u0127\u0265\u029C\u0268\u026A"
           "\u029D\u026D\u026C\u026B\u026E\u029F\u0271\u026F\u0270\u014B\u0273\u0272\u0274\u00F8\u0275\u0278\u03B8"
           "\u0153\u0276\u0298\u0279\u027A\u027E\u027B\u0280\u0281\u027D\u0282\u0283\u0288\u02A7\u0289\u028A\u028B"
           "\u2C71\u028C\u0263\u0264\u028D\u03C7\u028E\u028F\u0291\u0290\u0292\u0294\u02A1\u0295\u02A2\u01C0\u01C1"
           "\u01C2\u01C3\u02C8\u02CC\u02D0\u02D1\u02BC\u02B4\u02B0\u02B1\u02B2\u02B7\u02E0\u02E4\u02DE\u2193\u2191"
           "\u2192\u2197\u2198'\u0329'\u1D7B";
}

std::vector<std::string> const& StyleTTS2TextCleaner::symbols() { return symbolTable().symbols; }

std::unordered_map<std::string, std::int32_t> const& StyleTTS2TextCleaner::dictionary()
{
    return symbolTable().dictionary;
}

// Counted from the list, not the dictionary, so it stays one above the highest id even if keys
// coincide.
int StyleTTS2TextCleaner::vocabularySize() { return static_cast<int>(symbolTable().symbols.size()); }

std::vector<std::int32_t> StyleTTS2TextCleaner::encode(std::string_view phonemes, bool prependPad)
{
    auto const& lookup = symbolTable().dictionary;
    lumora::text::CharacterView const characters(phonemes);
    std::vector<std::int32_t> ids;
    ids.reserve(characters.count() + (prependPad ? 1 : 0));
    if (prependPad) {
        ids.push_back(0);
    }
    for (std::size_t index = 0; index < characters.count(); ++index) {
        // A character without an entry is dropped silently, so the result can be shorter than the
        // input; ";?" with the pad gives 0, 1, 6.
        if (auto const found = lookup.find(symbolKey(characters[index])); found != lookup.end()) {
            ids.push_back(found->second);
        }
    }
    return ids;
}

} // namespace velquor
