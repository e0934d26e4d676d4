/*
 * Recognises a transcript as a voice command by comparing it with French and English phrase
 * tables. Parsing trims the text, then tries four groups in a fixed order: prefix phrases with an
 * argument; language, undo and argument patterns; a closing press-return phrase; exact phrases.
 * The first hit wins. The language mode decides which tables are read and in what order.
 * Comparisons ignore case, while arguments are cut from the trimmed transcript and keep theirs.
 * Compiled patterns and sorted prefix lists are built once, on first use, and shared by later
 * calls.
 */
#include "text/VoiceCommand.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "platform/text/Characters.hpp"
#include "platform/text/FoldedText.hpp"
#include "platform/text/RegularExpression.hpp"
#include "platform/text/TextError.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {

namespace {

using Kind = VoiceCommand::Kind;
using text::RegularExpression;

struct Phrase {
    std::string_view text;
    Kind kind;
};

struct LanguagePhrase {
    std::string_view text;
    LanguageMode mode;
};

// One language's tables.
struct PhraseTables {
    std::span<Phrase const> exact;
    std::span<Phrase const> prefixes;
    std::span<LanguagePhrase const> languages; // selecting French first, then English
    std::string_view undo;
    // Needs two capture groups, passed on in this order; with fewer, the command is never
    // produced.
    std::string_view replacePattern;
    std::string_view writePattern;
};

constexpr std::array frenchExact { Phrase { "nouveau paragraphe", Kind::newParagraph },
    Phrase { "liste numérotée", Kind::numberedList }, Phrase { "liste à puces", Kind::bulletList },
    Phrase { "reviens en arrière", Kind::backtrack }, Phrase { "supprime les hésitations", Kind::removeFillers },
    Phrase { "arrête la dictée", Kind::stop } };
constexpr std::array englishExact { Phrase { "new paragraph", Kind::newParagraph },
    Phrase { "numbered list", Kind::numberedList }, Phrase { "bullet list", Kind::bulletList },
    Phrase { "go back", Kind::backtrack }, Phrase { "remove fillers", Kind::removeFillers },
    Phrase { "stop dictation", Kind::stop } };

// A prefix must match at the very start, so "en camel case" needs an entry of its own beside
// "camel case".
constexpr std::array frenchPrefixes { Phrase { "en camel case", Kind::camelCase },
    Phrase { "camel case", Kind::camelCase }, Phrase { "en snake case", Kind::snakeCase },
    Phrase { "snake case", Kind::snakeCase }, Phrase { "en kebab case", Kind::kebabCase },
    Phrase { "kebab case", Kind::kebabCase }, Phrase { "code littéral", Kind::literalCode },
    Phrase { "insère littéralement", Kind::literalCode }, Phrase { "littéral", Kind::literalCode } };
constexpr std::array englishPrefixes { Phrase { "in camel case", Kind::camelCase },
    Phrase { "camel case", Kind::camelCase }, Phrase { "in snake case", Kind::snakeCase },
    Phrase { "snake case", Kind::snakeCase }, Phrase { "in kebab case", Kind::kebabCase },
    Phrase { "kebab case", Kind::kebabCase }, Phrase { "literal code", Kind::literalCode },
    Phrase { "insert literally", Kind::literalCode }, Phrase { "literal", Kind::literalCode } };

constexpr std::array frenchLanguages { LanguagePhrase { "parle français", LanguageMode::french },
    LanguagePhrase { "changer en français", LanguageMode::french },
    LanguagePhrase { "parle anglais", LanguageMode::english },
    LanguagePhrase { "changer en anglais", LanguageMode::english } };
constexpr std::array englishLanguages { LanguagePhrase { "speak french", LanguageMode::french },
    LanguagePhrase { "change to french", LanguageMode::french },
    LanguagePhrase { "speak english", LanguageMode::english },
    LanguagePhrase { "change to english", LanguageMode::english } };

// Fields are filled by position, and the last three are all string views, so swapping two of them
// would still compile. The first (.+) is greedy: "remplace a par b par c" gives "a par b" and "c".
constexpr PhraseTables french { frenchExact, frenchPrefixes, frenchLanguages, "annule la dernière correction",
    "^remplace (.+) par (.+)$", "^écris (.+)$" };
constexpr PhraseTables english { englishExact, englishPrefixes, englishLanguages, "undo last correction",
    "^replace (.+) with (.+)$", "^write (.+)$" };

// Longest first, so that "appuyer sur entree" is not read as "… appuie"-less "sur entree".
constexpr std::array<std::string_view, 4> pressReturnPhrases { "appuyer sur entree", "appuie sur entree", "press enter",
    "hit enter" };

// The order is the priority: in a mode other than the two single languages, French is tried before
// English. The pointers refer to the constants above, which patternsOf tells apart by address.
std::vector<PhraseTables const*> chosenTables(LanguageMode mode)
{
    switch (mode) {
    case LanguageMode::french:
        return { &french };
    case LanguageMode::english:
        return { &english };
    default:
        return { &french, &english };
    }
}

// An empty member stands for a pattern that failed to compile; blockCommand then skips that
// command instead of failing.
struct CompiledPatterns {
    std::optional<RegularExpression> replace;
    std::optional<RegularExpression> write;
};

std::optional<RegularExpression> compiledCommandPattern(std::string_view pattern)
{
    try {
        return RegularExpression::create(pattern, RegularExpression::Matching::caseInsensitive);
    } catch (text::TextError const&) {
        return std::nullopt;
    }
}

// Chooses by address, so a copy of the French tables would get the English patterns. The first
// call compiles both languages.
CompiledPatterns const& patternsOf(PhraseTables const& tables)
{
    static CompiledPatterns const frenchPatterns { compiledCommandPattern(french.replacePattern),
        compiledCommandPattern(french.writePattern) };
    static CompiledPatterns const englishPatterns { compiledCommandPattern(english.replacePattern),
        compiledCommandPattern(english.writePattern) };
    return &tables == &french ? frenchPatterns : englishPatterns;
}

// The prefix phrases of the chosen tables, longest first; table order among equal lengths.
std::vector<Phrase> const& prefixesByLength(LanguageMode mode)
{
    auto sorted = [](std::vector<PhraseTables const*> const& tables) {
        std::vector<Phrase> phrases;
        for (auto const* table : tables) {
            phrases.insert(phrases.end(), table->prefixes.begin(), table->prefixes.end());
        }
        // "literal code foo" begins with both "literal code" (12 characters) and "literal" (7).
        // Trying the longer one first gives the argument "foo" instead of "code foo".
        std::stable_sort(phrases.begin(), phrases.end(),
            [](Phrase const& a, Phrase const& b) { return text::graphemeCount(a.text) > text::graphemeCount(b.text); });
        return phrases;
    };
    static std::vector<Phrase> const frenchOnly = sorted({ &french });
    static std::vector<Phrase> const englishOnly = sorted({ &english });
    static std::vector<Phrase> const both = sorted({ &french, &english });
    switch (mode) {
    case LanguageMode::french:
        return frenchOnly;
    case LanguageMode::english:
        return englishOnly;
    default:
        return both;
    }
}

std::string_view droppingLeadingWhitespace(std::string_view text)
{
    while (!text.empty() && text::isWhitespace(text::firstCharacter(text))) {
        text.remove_prefix(text::firstCharacter(text).size());
    }
    return text;
}

// The argument after `phrase` at the start of `transcript`, or nothing.
std::optional<std::string> argumentAfterPrefix(
    text::FoldedText const& folded, std::string_view transcript, std::string_view phrase)
{
    auto const found = folded.find(phrase);
    // The found range is applied to `transcript`, so `folded` must have been built from that same
    // text.
    if (!found || found->begin != 0) {
        return std::nullopt;
    }
    auto rest = transcript.substr(found->end);
    // The phrase must end at a blank or a colon: "camel cases" leaves "s" and is refused, as is
    // the phrase alone.
    if (rest.empty() || !(text::isWhitespace(text::firstCharacter(rest)) || rest.front() == ':')) {
        return std::nullopt;
    }
    rest = droppingLeadingWhitespace(rest);
    // One colon is dropped with the blanks around it: "camel case : total amount" gives "total
    // amount".
    if (!rest.empty() && rest.front() == ':') {
        rest = droppingLeadingWhitespace(rest.substr(1));
    }
    if (rest.empty()) {
        return std::nullopt;
    }
    return std::string(rest);
}

std::optional<VoiceCommand> prefixCommand(std::string_view transcript, LanguageMode mode)
{
    text::FoldedText const folded(transcript, text::Folding::caseOnly);
    for (auto const& phrase : prefixesByLength(mode)) {
        if (auto argument = argumentAfterPrefix(folded, transcript, phrase.text)) {
            return VoiceCommand::withArgument(phrase.kind, std::move(*argument));
        }
    }
    return std::nullopt;
}

std::string trimmedGroup(std::string_view transcript, std::optional<text::TextRange> const& group)
{
    return text::trimmingWhitespaceAndNewlines(group->of(transcript));
}

// The language, undo and argument patterns of one block.
std::optional<VoiceCommand> blockCommand(PhraseTables const& tables, std::string_view transcript,
    std::string_view lowered, bool commandScopeActive, bool languagesOnly)
{
    // Tested before the two early exits, so a language change works outside a command scope and in
    // a block limited to languages.
    for (auto const& phrase : tables.languages) {
        if (lowered == phrase.text) {
            return VoiceCommand::changeLanguage(phrase.mode);
        }
    }
    if (languagesOnly) {
        return std::nullopt;
    }
    if (lowered == tables.undo) {
        return VoiceCommand::plain(Kind::undoLastCorrection);
    }
    // "write to me tomorrow" would match the write pattern, so the argument patterns wait for an
    // active scope; undo does not, as it needs its full phrase.
    if (!commandScopeActive) {
        return std::nullopt;
    }
    auto const& patterns = patternsOf(tables);
    if (patterns.replace) {
        // Runs on the transcript, not on `lowered`, so "Replace Tea with Coffee" yields "Tea" and
        // "Coffee". groups[0] is the first capture, not the whole match.
        if (auto match = patterns.replace->firstMatch(transcript);
            match && match->groups.size() >= 2 && match->groups[0] && match->groups[1]) {
            return VoiceCommand::replace(
                trimmedGroup(transcript, match->groups[0]), trimmedGroup(transcript, match->groups[1]));
        }
    }
    if (patterns.write) {
        if (auto match = patterns.write->firstMatch(transcript); match && !match->groups.empty() && match->groups[0]) {
            return VoiceCommand::withArgument(Kind::write, trimmedGroup(transcript, match->groups[0]));
        }
    }
    return std::nullopt;
}

std::optional<VoiceCommand> languageUndoOrArgumentCommand(
    std::string_view transcript, std::string_view lowered, LanguageMode mode, bool commandScopeActive)
{
    // French mode also accepts the English language phrases, such as "speak english", but not the
    // English undo, replace or write.
    if (mode == LanguageMode::french) {
        if (auto command = blockCommand(french, transcript, lowered, commandScopeActive, false)) {
            return command;
        }
        return blockCommand(english, transcript, lowered, commandScopeActive, true);
    }
    for (auto const* tables : chosenTables(mode)) {
        if (auto command = blockCommand(*tables, transcript, lowered, commandScopeActive, false)) {
            return command;
        }
    }
    return std::nullopt;
}

bool isSentenceEnd(std::string_view character)
{
    return character == "." || character == "!" || character == "?" || character == "…";
}

std::string_view trimmingSentenceEnds(std::string_view text)
{
    text::CharacterView const characters(text);
    std::size_t from = 0;
    std::size_t to = characters.count();
    while (from < to && isSentenceEnd(characters[from])) {
        ++from;
    }
    while (to > from && isSentenceEnd(characters[to - 1])) {
        --to;
    }
    return characters.slice(from, to);
}

// The whole text must be the phrase: "Stop dictation!" arrives in lower case and loses its mark
// here, but "new paragraph please" matches nothing.
std::optional<VoiceCommand> exactCommand(std::string_view lowered, LanguageMode mode)
{
    auto const key = trimmingSentenceEnds(lowered);
    for (auto const* tables : chosenTables(mode)) {
        for (auto const& phrase : tables->exact) {
            if (key == phrase.text) {
                return VoiceCommand::plain(phrase.kind);
            }
        }
    }
    return std::nullopt;
}

bool isTrailingPressReturnNoise(std::string_view character)
{
    return text::isWhitespace(character) || isSentenceEnd(character) || character == "," || character == ";"
        || character == ":";
}

} // namespace

std::optional<VoiceCommand> VoiceCommand::parse(std::string_view transcript, LanguageMode languageMode,
    bool developerMode, bool commandScopeActive, bool pressReturnDetection)
{
    auto const trimmed = text::trimmingWhitespaceAndNewlines(transcript);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    // Prefixes go before the press-return check, so "camel case press enter" is a camel-case
    // command with the argument "press enter".
    if (developerMode && commandScopeActive) {
        if (auto command = prefixCommand(trimmed, languageMode)) {
            return command;
        }
    }
    auto const lowered = text::lowercased(trimmed);
    if (auto command = languageUndoOrArgumentCommand(trimmed, lowered, languageMode, commandScopeActive)) {
        return command;
    }
    // Holds for a transcript that merely ends with the phrase, and the command is built from the
    // kind alone, without the text before it. "press enter" alone counts too, since an empty
    // remainder is still a value.
    if (pressReturnDetection && removingPressReturnPhrase(trimmed)) {
        return plain(Kind::pressReturn);
    }
    return exactCommand(lowered, languageMode);
}

// Nothing means no closing phrase; an empty string means the phrase was all there was. In "Thanks,
// press enter." the full stop goes first, the phrase is found from 8 to 19, the length of the
// body, and "Thanks," is returned.
std::optional<std::string> VoiceCommand::removingPressReturnPhrase(std::string_view text)
{
    text::CharacterView const characters(text);
    auto end = characters.count();
    while (end > 0 && isTrailingPressReturnNoise(characters[end - 1])) {
        --end;
    }
    auto const body = characters.slice(0, end);
    // Diacritics are folded so that "entrée" matches the unaccented table entries.
    text::FoldedText const folded(body, text::Folding::caseAndDiacritics);
    for (auto const phrase : pressReturnPhrases) {
        std::optional<text::TextRange> last;
        // Keeps the last occurrence, because an earlier one may sit mid-sentence: in "press enter
        // then press enter" only the one at 17 reaches the end. Starting again at begin + 1
        // guarantees progress.
        for (auto found = folded.find(phrase); found; found = folded.find(phrase, found->begin + 1)) {
            last = found;
        }
        if (!last || last->end != body.size()) {
            continue;
        }
        // Refuses the tail of a longer word, as in "express enter". At offset 0 there is no
        // previous character, and count() - 1 would wrap around.
        if (last->begin > 0) {
            text::CharacterView const before(body.substr(0, last->begin));
            auto const previous = before[before.count() - 1];
            if (text::isLetter(previous) || text::isNumber(previous)) {
                continue;
            }
        }
        auto kept = std::string(body.substr(0, last->begin));
        text::CharacterView const keptCharacters(kept);
        auto keptEnd = keptCharacters.count();
        while (keptEnd > 0 && text::isWhitespace(keptCharacters[keptEnd - 1])) {
            --keptEnd;
        }
        return std::string(keptCharacters.slice(0, keptEnd));
    }
    return std::nullopt;
}

} // namespace lumora
