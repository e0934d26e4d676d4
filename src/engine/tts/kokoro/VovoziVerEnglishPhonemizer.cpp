/*
 * Converts English text to a single phoneme string with spaces between words. The text is trimmed
 * and split into tokens; punctuation is glued to the piece before it, and each word passes through
 * a chain of sources until one answers. The chain runs from the custom lexicon through letter-name
 * overrides, the bundled lexicons and the spelling of short capitalised words to the word model. A
 * word that no source can voice is dropped, while a model exception ends the whole call.
 */
#include "engine/tts/kokoro/VovoziVerEnglishPhonemizer.hpp"

#include "engine/foundation/AppLogger.hpp"
#include "engine/tts/g2p/G2PModel.hpp"
#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "engine/tts/text/TextChunking.hpp"
#include "engine/tts/text/detail/TextScalars.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "platform/text/TextFolding.hpp"

#include <exception>

namespace velquor {

namespace {

AppLogger const& phonemizerLogger()
{
    static AppLogger const logger("VovoziVerEnglishPhonemizer");
    return logger;
}

std::set<std::string, std::less<>> const& leadingApostropheWords()
{
    static std::set<std::string, std::less<>> const words { "'cause", "'em", "'til", "'tis", "'twas", "'twere" };
    return words;
}

bool isLetterOrNumber(std::string_view character)
{
    return lumora::text::isLetter(character) || lumora::text::isNumber(character);
}

std::string joinedTokens(std::vector<std::string> const& tokens)
{
    std::string text;
    for (auto const& token : tokens)
        text += token;
    return text;
}

} // namespace

VovoziVerEnglishPhonemizer::VovoziVerEnglishPhonemizer(WordMap wordToPhonemes, WordMap caseSensitiveWordToPhonemes,
    CustomLexicon customLexicon, PunctuationSet allowedPunctuation, WordModel wordModel)
    : wordToPhonemes_(std::move(wordToPhonemes))
    , caseSensitiveWordToPhonemes_(std::move(caseSensitiveWordToPhonemes))
    , customLexicon_(std::move(customLexicon))
    , allowedPunctuation_(std::move(allowedPunctuation))
    , wordModel_(std::move(wordModel))
{
    // An empty function would throw when called, so the shared network stands in. It is looked up
    // inside the lambda, so constructing a phonemizer does not touch it.
    if (!wordModel_)
        wordModel_ = [](std::string const& word) { return G2PModel::shared().phonemize(word); };
}

std::string VovoziVerEnglishPhonemizer::phonemize(std::string_view text) const
{
    auto const trimmed = detail::trimmedWhitespaceAndNewlines(text);
    if (trimmed.empty())
        throw VovoziVerError::inputProcessingFailed("(empty input)");
    std::vector<std::string> pieces;
    for (auto const& token : tokenize(trimmed)) {
        if (token.empty())
            continue;
        // A lone hyphen or apostrophe also lands here, since neither is a letter or number.
        if (lumora::text::CharacterView(token).count() == 1 && !isLetterOrNumber(token)) {
            if (!allowedPunctuation_.contains(token))
                continue;
            // With "hi, there" the comma joins the first word's phonemes and the space follows it.
            // Punctuation at the very start has nothing to join and becomes its own piece.
            if (pieces.empty())
                pieces.push_back(token);
            else
                pieces.back() += token;
            continue;
        }
        if (auto phonemes = phonemizeWord(token))
            pieces.push_back(std::move(*phonemes));
    }
    std::string result;
    for (auto const& piece : pieces) {
        if (!result.empty())
            result += ' ';
        result += piece;
    }
    // Reached when every token was dropped, for example when the input holds just punctuation that
    // is not allowed.
    if (result.empty())
        throw VovoziVerError::inputProcessingFailed("produced no phonemes for input '" + std::string(trimmed) + "'");
    return result;
}

std::vector<std::string> VovoziVerEnglishPhonemizer::tokenize(std::string_view text)
{
    std::vector<std::string> tokens;
    std::string current;
    auto const emitCurrent = [&] {
        if (!current.empty())
            tokens.push_back(std::exchange(current, {}));
    };
    lumora::text::CharacterView const characters(text);
    for (std::size_t index = 0; index < characters.count(); ++index) {
        auto const character = characters[index];
        if (lumora::text::isWhitespace(character)) {
            emitCurrent();
        } else if (isLetterOrNumber(character) || character == "-") {
            current += character;
        } else if (character == "'") {
            // An apostrophe has four outcomes: inside "don't" it stays in the word; after "dogs"
            // with no letter following it ends the word and stands alone; before "tis" it opens
            // the word; before "hello" it becomes a separate token.
            auto const followed = index + 1 < characters.count() && isLetterOrNumber(characters[index + 1]);
            if (!current.empty() && followed) {
                current += character;
            } else if (!current.empty()) {
                emitCurrent();
                tokens.emplace_back("'");
            } else if (isLeadingApostropheWord(text, characters.offset(index))) {
                current += character;
            } else {
                tokens.emplace_back("'");
            }
        } else {
            emitCurrent();
            tokens.emplace_back(character);
        }
    }
    emitCurrent();
    return tokens;
}

// The offset counts bytes, not characters, which is why tokenize() converts its index before
// calling.
bool VovoziVerEnglishPhonemizer::isLeadingApostropheWord(std::string_view text, std::size_t offset)
{
    if (offset >= text.size() || text[offset] != '\'')
        return false;
    // Takes the full run of letters after the apostrophe, so "'Tis" matches through lowercasing
    // but "'tissue" does not match "'tis".
    lumora::text::CharacterView const rest(text.substr(offset + 1));
    std::string letters;
    for (std::size_t index = 0; index < rest.count() && lumora::text::isLetter(rest[index]); ++index)
        letters += rest[index];
    return leadingApostropheWords().contains("'" + lumora::text::lowercased(letters));
}

std::string VovoziVerEnglishPhonemizer::lookupForm(std::string_view word)
{
    std::string form;
    // Reduces a word to its lookup key: "Well-Known" becomes "wellknown" and "Don't" becomes
    // "don't". A token of hyphens alone gives an empty key.
    for (auto const scalar : lumora::text::unicodeScalars(lumora::text::lowercased(word))) {
        if (scalar == U'\'' || lumora::text::isLetterOrMarkScalar(scalar) || lumora::text::isDecimalDigitScalar(scalar))
            form += detail::encodedScalar(scalar);
    }
    return form;
}

std::optional<std::string> VovoziVerEnglishPhonemizer::spellLetters(std::string_view word) const
{
    lumora::text::CharacterView const characters(word);
    if (characters.count() == 0)
        return std::nullopt;
    std::string spelled;
    // Each character is looked up in its exact case, so "US" needs entries for "U" and "S". One
    // missing or empty entry rejects the whole word, so a partial spelling is never returned.
    for (std::size_t index = 0; index < characters.count(); ++index) {
        auto const found = caseSensitiveWordToPhonemes_.find(std::string(characters[index]));
        if (found == caseSensitiveWordToPhonemes_.end() || found->second.empty())
            return std::nullopt;
        if (index > 0)
            spelled += ' ';
        spelled += joinedTokens(found->second);
    }
    return spelled;
}

std::optional<std::string> VovoziVerEnglishPhonemizer::lexiconEntry(
    std::string const& word, std::string const& key) const
{
    // The exact spelling wins over the normalised key, and the case-sensitive map over the general
    // one.
    auto found = caseSensitiveWordToPhonemes_.find(word);
    if (found == caseSensitiveWordToPhonemes_.end())
        found = caseSensitiveWordToPhonemes_.find(key);
    if (found == caseSensitiveWordToPhonemes_.end()) {
        found = wordToPhonemes_.find(key);
        if (found == wordToPhonemes_.end())
            return std::nullopt;
    }
    // The first entry found settles the search: if it has no tokens, the later maps are not
    // consulted and the caller moves on to its next source.
    if (found->second.empty())
        return std::nullopt;
    return joinedTokens(found->second);
}

std::optional<std::string> VovoziVerEnglishPhonemizer::phonemizeWord(std::string const& word) const
{
    auto const key = lookupForm(word);
    // Custom entries come first so that they can override every other source; their text is
    // returned as it stands.
    if (!customLexicon_.empty()) {
        auto found = customLexicon_.find(word);
        if (found == customLexicon_.end())
            found = customLexicon_.find(key);
        if (found != customLexicon_.end())
            return found->second;
    }
    // Runs before the bundled lexicon, which would otherwise answer with its own pronunciation for
    // these words. Matching is by exact case.
    if (letterNameOverrideWords().contains(word)) {
        if (auto spelled = spellLetters(word))
            return spelled;
        phonemizerLogger().warning("Letter-name override '" + word
            + "' unspellable (missing per-letter lexicon entries); falling back to the bundled pronunciation");
    }
    if (auto entry = lexiconEntry(word, key))
        return entry;
    lumora::text::CharacterView const characters(word);
    // Comes after the lexicon, so a known word in capitals keeps its entry. An unknown "XKCD" has
    // four capitals and is spelled out, while a mixed-case or six-letter word goes to the model,
    // as does one that cannot be spelled.
    if (characters.count() >= 2 && characters.count() <= 5) {
        bool capitals = true;
        for (std::size_t index = 0; index < characters.count() && capitals; ++index)
            capitals = lumora::text::isUppercaseLetter(characters[index]);
        if (capitals) {
            if (auto spelled = spellLetters(word))
                return spelled;
        }
    }
    // Nothing pronounceable is left, as with "--", so the model is not asked.
    if (key.empty())
        return std::nullopt;
    return modelPhonemes(key);
}

std::optional<std::string> VovoziVerEnglishPhonemizer::modelPhonemes(std::string const& key) const
{
    std::optional<std::vector<std::string>> tokens;
    try {
        tokens = wordModel_(key);
    } catch (std::exception const& error) {
        phonemizerLogger().warning("G2P failed on word '" + key + "': " + error.what());
        // The log names the word, then the same exception continues to the caller. That differs
        // from an empty answer below, which costs just this word.
        throw;
    }
    if (!tokens || tokens->empty()) {
        phonemizerLogger().warning("G2P returned nil for word '" + key + "' — skipping");
        return std::nullopt;
    }
    return joinedTokens(*tokens);
}

} // namespace velquor
