/*
 * Converts English text to a space-separated phoneme string and, on request, to token ids. Text is
 * trimmed, normalised and split; punctuation the cleaner knows passes through, and other tokens go
 * through a chain of lexicon, letter spelling and word model, ending with the raw spelling. A
 * per-call Walk gathers the output and records whether anything was resolved, so the object itself
 * is not changed by a call. Phonemes from the lexicon or model have their one-letter diphthong
 * codes expanded before they are joined.
 */
#include "engine/tts/styletts2/StyleTTS2Phonemizer.hpp"

#include "engine/tts/g2p/G2PModel.hpp"
#include "engine/tts/kokoro/VovoziVerEnglishPhonemizer.hpp"
#include "engine/tts/styletts2/StyleTTS2Error.hpp"
#include "engine/tts/styletts2/StyleTTS2TextCleaner.hpp"
#include "engine/tts/text/EnglishTextNormalizer.hpp"
#include "engine/tts/text/TextChunking.hpp"
#include "engine/tts/text/detail/TextScalars.hpp"
#include "platform/text/Characters.hpp"

#include <algorithm>
#include <exception>
#include <string>

namespace velquor {

namespace {

// Compares whole characters, not bytes, so punctuation of several bytes matches as one unit.
bool isStyleTTS2PassThrough(std::string_view character)
{
    lumora::text::CharacterView const punctuation(StyleTTS2TextCleaner::punctuation());
    for (std::size_t index = 0; index < punctuation.count(); ++index) {
        if (punctuation[index] == character) {
            return true;
        }
    }
    return false;
}

// True for an empty token as well, which is why the caller skips those first.
bool isAllPassThrough(std::string_view token)
{
    lumora::text::CharacterView const characters(token);
    for (std::size_t index = 0; index < characters.count(); ++index) {
        if (!isStyleTTS2PassThrough(characters[index])) {
            return false;
        }
    }
    return true;
}

// Accepts two to five ASCII capitals: "NASA" passes, while "A", "Nasa" and "USA1" do not. The size
// test rejects accented capitals, which take more than one byte.
bool isShortCapitalWord(std::string_view token)
{
    lumora::text::CharacterView const characters(token);
    if (characters.count() < 2 || characters.count() > 5) {
        return false;
    }
    for (std::size_t index = 0; index < characters.count(); ++index) {
        auto const character = characters[index];
        if (character.size() != 1 || character[0] < 'A' || character[0] > 'Z') {
            return false;
        }
    }
    return true;
}

std::string concatenated(std::vector<std::string> const& symbols)
{
    std::string joined;
    for (auto const& symbol : symbols) {
        joined += symbol;
    }
    return joined;
}

} // namespace

// Collects the results of one phonemize call. The flag resolved is separate from output because
// raw spellings are also added to output without counting as a success.
struct StyleTTS2Phonemizer::Walk {
    std::vector<std::string> output;
    int lexiconHits = 0;
    int g2pFallbacks = 0;
    bool resolved = false;
};

StyleTTS2Phonemizer::StyleTTS2Phonemizer(
    WordMap wordToPhonemes, WordMap caseSensitiveWordToPhonemes, WordModel wordModel)
    : logger_(AppLogger::defaultSubsystem(), "StyleTTS2Phonemizer")
    , wordToPhonemes_(std::move(wordToPhonemes))
    , caseSensitiveWordToPhonemes_(std::move(caseSensitiveWordToPhonemes))
    , wordModel_(std::move(wordModel))
{
    // With no model given, words go to the shared G2P model, which is looked up at each call and
    // not during construction.
    if (!wordModel_) {
        wordModel_ = [](std::string const& word) { return G2PModel::shared().phonemize(word); };
    }
}

std::string StyleTTS2Phonemizer::phonemize(std::string_view text) const
{
    auto const trimmed = detail::trimmedWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        return {};
    }
    auto const tokens = tokenize(EnglishTextNormalizer::normalize(trimmed));
    Walk walk;
    walk.output.reserve(tokens.size());
    for (auto const& token : tokens) {
        if (token.empty()) {
            continue;
        }
        if (isAllPassThrough(token)) {
            walk.output.push_back(token);
            // Punctuation counts as resolved, so text made only of known punctuation does not
            // throw.
            walk.resolved = true;
            continue;
        }
        resolveWord(token, walk);
    }
    if (!wordToPhonemes_.empty()) {
        logger_.debug("Phonemized " + std::to_string(tokens.size()) + " tokens \u2014 lexicon hits: "
            + std::to_string(walk.lexiconHits) + ", G2P fallback: " + std::to_string(walk.g2pFallbacks));
    }
    // Reached when every token fell back to its raw spelling, or when there were no tokens; the
    // collected output is then discarded.
    if (!walk.resolved) {
        lumora::text::CharacterView const characters(text);
        // Cuts by characters, so the quoted input never ends inside a multi-byte one.
        auto const quoted = characters.slice(0, std::min<std::size_t>(characters.count(), 40));
        throw StyleTTS2Error::phonemizationFailed(
            "no words resolved by lexicon or G2P (input='" + std::string(quoted) + "')");
    }
    std::string joined;
    for (auto const& group : walk.output) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += group;
    }
    return joined;
}

// Tries the sources in a fixed order and stops at the first that yields phonemes. Exactly one
// group is added to the output whichever way it ends.
void StyleTTS2Phonemizer::resolveWord(std::string const& token, Walk& walk) const
{
    auto const take = [&](std::string phonemes, int& counter) {
        walk.output.push_back(std::move(phonemes));
        ++counter;
        walk.resolved = true;
    };
    // Comes before the lexicon because these words must be spelled out even when they have an
    // entry. If a letter has none, the word continues down the chain.
    if (letterNameOverrideWords().contains(token)) {
        if (auto spelled = spellLetterNames(token)) {
            take(std::move(*spelled), walk.lexiconHits);
            return;
        }
        logger_.notice("Letter-name override '" + token
            + "' unspellable (missing per-letter lexicon entries); falling back to the bundled pronunciation");
    }
    // An entry without symbols is treated as a miss, so later sources still get their turn.
    if (auto entry = lookup(token); entry && !entry->empty()) {
        take(expandDiphthongs(concatenated(*entry)), walk.lexiconHits);
        return;
    }
    // Placed after the lexicon, so an acronym with its own pronunciation keeps it and only unknown
    // ones are read letter by letter.
    if (isShortCapitalWord(token)) {
        if (auto spelled = spellLetterNames(token)) {
            take(std::move(*spelled), walk.lexiconHits);
            return;
        }
    }
    try {
        auto const symbols = wordModel_(token);
        if (symbols && !symbols->empty()) {
            take(expandDiphthongs(concatenated(*symbols)), walk.g2pFallbacks);
            return;
        }
        // Both this case and an exception end at the raw spelling, so one difficult word does not
        // fail the whole text.
        logger_.notice("G2P returned nil for '" + token + "'; passing graphemes");
    } catch (std::exception const& error) {
        logger_.warning("G2P failed for '" + token + "': " + error.what() + "; passing graphemes");
    }
    // The spelling is added without diphthong expansion, since its capitals are ordinary letters
    // and not codes. The resolved flag is left alone.
    walk.output.push_back(token);
}

// Letters, numbers, apostrophes and hyphens build words; whitespace ends one, and any other
// character becomes a token of its own. "don't stop, co-op!" gives "don't", "stop", ",", "co-op"
// and "!".
std::vector<std::string> StyleTTS2Phonemizer::tokenize(std::string_view text)
{
    std::vector<std::string> tokens;
    std::string current;
    auto const emitCurrent = [&] {
        if (!current.empty()) {
            tokens.push_back(std::exchange(current, {}));
        }
    };
    lumora::text::CharacterView const characters(text);
    for (std::size_t index = 0; index < characters.count(); ++index) {
        auto const character = characters[index];
        if (lumora::text::isWhitespace(character)) {
            emitCurrent();
        } else if (lumora::text::isLetter(character) || lumora::text::isNumber(character) || character == "'"
            || character == "-") {
            current += character;
        } else {
            emitCurrent();
            tokens.emplace_back(character);
        }
    }
    // Emits a word that runs to the end of the text, which no separator has closed.
    emitCurrent();
    return tokens;
}

// The exact spelling is tried first, so words that differ only in case can sound different. The
// lookup form is then tried in the case-sensitive map before the general one.
std::optional<std::vector<std::string>> StyleTTS2Phonemizer::lookup(std::string const& word) const
{
    if (!caseSensitiveWordToPhonemes_.empty()) {
        if (auto const found = caseSensitiveWordToPhonemes_.find(word); found != caseSensitiveWordToPhonemes_.end()) {
            return found->second;
        }
    }
    auto const key = VovoziVerEnglishPhonemizer::lookupForm(word);
    if (key.empty()) {
        return std::nullopt;
    }
    if (auto const found = caseSensitiveWordToPhonemes_.find(key); found != caseSensitiveWordToPhonemes_.end()) {
        return found->second;
    }
    if (auto const found = wordToPhonemes_.find(key); found != wordToPhonemes_.end()) {
        return found->second;
    }
    return std::nullopt;
}

// All or nothing: one letter without a usable entry gives nullopt, so a word is never half
// spelled. Letters are looked up in the case they are written in, and their names are joined by
// spaces.
std::optional<std::string> StyleTTS2Phonemizer::spellLetterNames(std::string_view word) const
{
    if (caseSensitiveWordToPhonemes_.empty()) {
        return std::nullopt;
    }
    lumora::text::CharacterView const characters(word);
    if (characters.count() == 0) {
        return std::nullopt;
    }
    std::string spelled;
    for (std::size_t index = 0; index < characters.count(); ++index) {
        auto const found = caseSensitiveWordToPhonemes_.find(std::string(characters[index]));
        if (found == caseSensitiveWordToPhonemes_.end() || found->second.empty()) {
            return std::nullopt;
        }
        if (index > 0) {
            spelled += ' ';
        }
        spelled += expandDiphthongs(concatenated(found->second));
    }
    return spelled;
}

std::string StyleTTS2Phonemizer::expandDiphthongs(std::string_view phonemes)
{
    std::string expanded;
    // Each replacement adds two or three bytes; the spare eight cover a few, and the string grows
    // if there are more.
    expanded.reserve(phonemes.size() + 8);
    lumora::text::CharacterView const characters(phonemes);
    for (std::size_t index = 0; index < characters.count(); ++index) {
        auto const character = characters[index];
        if (character == "A") {
            expanded += "e\u026A";
        } else if (character == "I") {
            expanded += "a\u026A";
        } else if (character == "O") {
            expanded += "o\u028A";
        } else if (character == "W") {
            expanded += "a\u028A";
        } else if (character == "Y") {
            expanded += "\u0254\u026A";
        } else {
            expanded += character;
        }
    }
    return expanded;
}

// Blank text reaches the cleaner as an empty string, while text with nothing resolved throws
// before it.
std::vector<std::int32_t> StyleTTS2Phonemizer::encode(std::string_view text) const
{
    return StyleTTS2TextCleaner::encode(phonemize(text), true);
}

} // namespace velquor
