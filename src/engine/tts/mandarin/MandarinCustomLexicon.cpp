/*
 * Builds word pronunciations from a file, from token strings or from ready-made entries, and
 * checks the textual forms before any object exists. A file goes through load and parse, which cut
 * each line into a word and its token strings. fromTokenStrings then turns each string into a
 * syllable or a piece of symbols, and the Entries constructor stores the words under their NFC
 * form. That constructor also records the longest word's length in characters, which bounds the
 * search of the segmenter in MandarinG2P. A failed check throws, so one bad line discards the
 * whole build.
 */
#include "engine/tts/mandarin/MandarinCustomLexicon.hpp"

#include "engine/tts/kokoro/VovoziVerError.hpp"
#include "engine/tts/mandarin/MandarinBopomofoMap.hpp"
#include "engine/tts/text/detail/TextScalars.hpp"
#include "platform/files/Files.hpp"
#include "platform/text/Characters.hpp"
#include "platform/text/ScalarProperties.hpp"
#include "platform/text/TextFolding.hpp"

#include <algorithm>
#include <unordered_map>

namespace velquor {

namespace {

constexpr std::string_view prefix = "MandarinCustomLexicon: ";

VovoziVerError failure(std::string message)
{
    return VovoziVerError::inputProcessingFailed(std::string(prefix) + message);
}

// The lexicon's white space: the space separators and the tab.
bool isBlank(char32_t scalar) { return scalar == U'\t' || lumora::text::isSpaceSeparatorScalar(scalar); }

// The runs of non-blank text, in order.
std::vector<std::string_view> fields(std::string_view line)
{
    // Steps by whole scalars, not bytes, so multi-byte spaces separate too. With "好", U+3000 and
    // "hao3" in a row, the space is bytes 3 to 5 and the fields are bytes 0 to 2 and 6 to 9. The
    // results are views into the line.
    std::vector<std::string_view> out;
    std::size_t at = 0;
    std::optional<std::size_t> start;
    while (at < line.size()) {
        auto const [scalar, length] = detail::decodeScalarAt(line, at);
        if (isBlank(scalar)) {
            if (start)
                out.push_back(line.substr(*start, at - *start));
            start.reset();
        } else if (!start) {
            start = at;
        }
        at += length;
    }
    // Text that does not end in a blank leaves its last field open, so it is closed here.
    if (start)
        out.push_back(line.substr(*start));
    return out;
}

std::int64_t keyCharacterCount(std::string_view text)
{
    return static_cast<std::int64_t>(lumora::text::CharacterView(text).count());
}

// Counts characters, not bytes, because lexiconMatch in MandarinG2P advances by characters. A
// count that is too low would keep longer words from being tried.
std::int64_t longestKey(MandarinCustomLexicon::Entries const& entries)
{
    std::int64_t longest = 0;
    for (auto const& [word, tokens] : entries)
        longest = std::max(longest, keyCharacterCount(word));
    return longest;
}

MandarinCustomLexicon::Token token(std::string const& word, std::string_view text)
{
    if (text.empty())
        throw failure("'" + word + "' has an empty token");
    if (text.front() == '@') {
        auto const symbols = text.substr(1);
        if (symbols.empty())
            throw failure("'" + word + "' has a bare '@' token");
        lumora::text::CharacterView const characters(symbols);
        auto const& allowed = MandarinCustomLexicon::symbolCharacters();
        for (std::size_t i = 0; i < characters.count(); ++i) {
            if (!allowed.contains(lumora::text::nfc(characters[i])))
                throw failure("'" + word + "' bopomofo token contains char '" + std::string(characters[i])
                    + "' that is not in the v1.1-zh vocab");
        }
        return MandarinCustomLexicon::Bopomofo { std::string(symbols) };
    }
    auto const syllable = MandarinPinyinNormalizer::parseDigitForm(text);
    if (!syllable)
        throw failure("'" + word + "' has invalid pinyin token '" + std::string(text)
            + "' (expected base+tone-digit, e.g. 'zi4')");
    // The symbols are discarded. The call only proves at build time that the syllable can be
    // written; flushG2PSyllables would otherwise drop it with a warning during synthesis.
    if (!MandarinBopomofoMap::encode(syllable->base, syllable->tone, false))
        throw failure(
            "'" + word + "' token '" + std::string(text) + "' parsed but MandarinBopomofoMap can't encode it");
    return *syllable;
}

} // namespace

MandarinCustomLexicon const& MandarinCustomLexicon::empty()
{
    static MandarinCustomLexicon const lexicon;
    return lexicon;
}

std::set<std::string> const& MandarinCustomLexicon::symbolCharacters()
{
    static std::set<std::string> const characters = [] {
        std::set<std::string> out(
            MandarinBopomofoMap::allowedPunctuation().begin(), MandarinBopomofoMap::allowedPunctuation().end());
        // A table symbol may hold several characters. They are split because token() checks a
        // bopomofo piece one character at a time.
        for (auto const* table : { &MandarinBopomofoMap::initials(), &MandarinBopomofoMap::finals() }) {
            for (auto const& [pinyin, symbol] : *table) {
                lumora::text::CharacterView const view(symbol);
                for (std::size_t i = 0; i < view.count(); ++i)
                    out.emplace(view[i]);
            }
        }
        for (char digit = '1'; digit <= '5'; ++digit)
            out.emplace(1, digit);
        return out;
    }();
    return characters;
}

// The initialiser list measures the words before the body moves the token lists out. If two
// spellings share an NFC form, the one later in map order wins.
MandarinCustomLexicon::MandarinCustomLexicon(Entries entries)
    : maxKeyCharCount_(longestKey(entries))
{
    for (auto& [word, tokens] : entries)
        entries_.insert_or_assign(lumora::text::nfc(word), std::move(tokens));
}

MandarinCustomLexicon::MandarinCustomLexicon(std::map<std::string, std::vector<std::string>> const& entries)
    : MandarinCustomLexicon(fromTokenStrings({ entries.begin(), entries.end() }))
{
}

MandarinCustomLexicon MandarinCustomLexicon::fromTokenStrings(
    std::vector<std::pair<std::string, std::vector<std::string>>> const& entries)
{
    Entries built;
    for (auto const& [word, texts] : entries) {
        if (word.empty())
            throw failure("empty word");
        if (texts.empty())
            throw failure("'" + word + "' has no tokens");
        std::vector<Token> tokens;
        tokens.reserve(texts.size());
        for (auto const& text : texts)
            tokens.push_back(token(word, text));
        // Words are still as spelled here; the constructor normalises them. A repeated word keeps
        // its last token list, but parse rejects repeats before this point.
        built.insert_or_assign(word, std::move(tokens));
    }
    return MandarinCustomLexicon(std::move(built));
}

MandarinCustomLexicon MandarinCustomLexicon::parse(std::string_view text)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> recorded;
    std::unordered_map<std::string, std::size_t> seen;
    std::size_t number = 0;
    std::size_t at = 0;
    // The bound includes the size itself: "a\n" gives the line "a" and then an empty line, which
    // is skipped. The loop ends when at is one past the size.
    while (at <= text.size()) {
        auto const end = std::min(text.find('\n', at), text.size());
        auto line = text.substr(at, end - at);
        at = end + 1;
        // Blank and comment lines count too, so the numbers in messages match the file.
        ++number;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        auto const content = detail::trimmedBlanks(line);
        if (content.empty() || content.front() == '#')
            continue;
        auto const parts = fields(content);
        if (parts.size() < 2)
            throw failure("line " + std::to_string(number) + " has no tokens: '" + std::string(content) + "'");
        std::string word(parts.front());
        // Compared in NFC, so two canonically equivalent spellings are reported as duplicates
        // instead of one silently replacing the other in the constructor.
        if (!seen.emplace(lumora::text::nfc(word), number).second)
            throw failure("duplicate word '" + word + "' on line " + std::to_string(number));
        recorded.emplace_back(std::move(word), std::vector<std::string>(parts.begin() + 1, parts.end()));
    }
    return fromTokenStrings(recorded);
}

MandarinCustomLexicon MandarinCustomLexicon::load(std::filesystem::path const& from)
{
    auto const bytes = lumora::files::readFile(from);
    std::string_view const text(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    // Must come before parse, which decodes the text scalar by scalar.
    if (!lumora::text::isValidUtf8(text))
        throw failure("file is not valid UTF-8 at " + from.string());
    return parse(text);
}

MandarinCustomLexicon MandarinCustomLexicon::merged(MandarinCustomLexicon const& with) const
{
    auto entries = entries_;
    for (auto const& [word, tokens] : with.entries_)
        entries.insert_or_assign(word, tokens);
    // Goes through the constructor so that the longest word length is recomputed over both sets of
    // entries.
    return MandarinCustomLexicon(std::move(entries));
}

} // namespace velquor
