#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "platform/text/RegularExpression.hpp"
#include "platform/text/TextFolding.hpp"
#include "text/VoiceTextFormatter.hpp"

namespace lumora::VoiceTextFormatter {

namespace {

using text::RegularExpression;

// One spoken word, or a phrase of several, as the assembler sees it.
struct VariableToken {
    std::size_t begin = 0; // bytes of the line, opening and closing marks included
    std::size_t end = 0;
    std::optional<std::string> translation;
    std::string prefix; // opening marks, as spoken
    std::string suffix; // closing marks, as spoken
    bool spokenAtWord = false; // the English "at", which is also an everyday preposition
    std::string core; // the word folded, without its marks
};

struct SpokenAddressPhrase {
    std::vector<std::string> words;
    std::string piece;
};

using WordSet = std::set<std::string, std::less<>>;

// "chez" is no at-sign: «je reste chez moi point final» is prose.
WordSet const& atWords()
{
    static WordSet const words { "arobase", "at" };
    return words;
}

WordSet const& dotWords()
{
    static WordSet const words { "point", "dot" };
    return words;
}

WordSet const& dashWords()
{
    static WordSet const words { "tiret", "dash", "hyphen" };
    return words;
}

WordSet const& underscoreWords()
{
    static WordSet const words { "souligne", "tiret bas", "underscore" };
    return words;
}

std::vector<SpokenAddressPhrase> const& spokenAddressPhrases()
{
    static std::vector<SpokenAddressPhrase> const phrases {
        { { "double", "v", "double", "v", "double", "v" }, "www." },
        { { "triple", "double", "v" }, "www." },
        { { "tiret", "bas" }, "_" },
    };
    return phrases;
}

bool isAddressStart(std::string_view piece)
{
    return piece == "www." || piece.starts_with("http://") || piece.starts_with("https://");
}

bool isSymbol(std::string_view piece)
{
    return piece == "@" || piece == "." || piece == "-" || piece == "_" || piece == "www." || piece == "http://"
        || piece == "https://";
}

WordSet const& topLevelDomains()
{
    static WordSet const domains { "com", "fr", "net", "org", "io", "dev", "ai", "app", "co", "eu", "de", "uk", "ca",
        "ch", "be" };
    return domains;
}

// English words that stand before the preposition "at" in everyday sentences («I work at Google dot com»,
// «meet me at…»): never the whole name before a spoken at-sign.
WordSet const& proseWordsBeforeAt()
{
    static WordSet const words { "i", "me", "you", "he", "him", "she", "her", "it", "we", "us", "they", "them", "who",
        "one", "someone", "everyone", "anyone", "people", "is", "are", "was", "were", "be", "been", "am", "work",
        "works", "worked", "working", "look", "looks", "looked", "looking", "meet", "met", "meeting", "arrive",
        "arrived", "stay", "stayed", "live", "lives", "lived", "study", "studied", "shop", "eat", "stop", "start",
        "started", "begin", "end", "ends", "sit", "stand", "wait", "waiting", "aim", "point", "laugh", "smile", "stare",
        "good", "bad", "better", "best", "great", "home", "here", "there", "back", "least", "all", "once", "not",
        "only", "even", "still", "up", "down", "out", "off", "in", "and", "or", "but", "that", "this", "what", "now",
        "then", "today", "tomorrow", "tonight", "late", "early", "open", "available", "online", "hosted", "posted",
        "published", "sold", "bought", "found", "go", "went", "come", "came", "job", "engineer", "intern", "manager",
        "developer", "signed", "logged", "reach", "reached", "call", "called" };
    return words;
}

// Words that announce an e-mail address a few words ahead: «write to john at example dot com».
WordSet const& mailWords()
{
    static WordSet const words { "email", "e-mail", "emails", "emailed", "mail", "mailed", "write", "writes", "wrote",
        "address", "contact", "reach", "cc", "bcc", "send", "sent", "message", "reply" };
    return words;
}

// The English "at" is a preposition far more often than an at-sign («the news at CNN dot com»): it makes an address
// only when the name itself is spelt out with a symbol («john dot smith at…») or a word about mail comes just
// before it.
bool spokenAtMakesAddress(std::vector<VariableToken> const& tokens, std::size_t from, std::size_t at)
{
    for (auto i = from; i < at; ++i) {
        if (*tokens[i].translation == "." || *tokens[i].translation == "-" || *tokens[i].translation == "_") {
            return true;
        }
    }
    for (std::size_t back = 1; back <= 3 && back <= from; ++back) {
        if (mailWords().contains(tokens[from - back].core)) {
            return true;
        }
    }
    return false;
}

RegularExpression const& emailPattern()
{
    static auto const pattern = RegularExpression::create("^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$");
    return pattern;
}

RegularExpression const& webAddressPattern()
{
    static auto const pattern = RegularExpression::create("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$");
    return pattern;
}

bool hasPrefix(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool hasSuffix(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The marks, all but the plain ASCII ones written in UTF-8.
constexpr std::array<std::string_view, 7> openingMarks { "«", "“", "\"", "'", "(", "[", "{" };
constexpr std::array<std::string_view, 14> closingMarks { ",", ".", ":", ";", "!", "?", "…", "»", "”", "\"", "'", ")",
    "]", "}" };

struct SplitWord {
    std::string_view prefix;
    std::string_view core;
    std::string_view suffix;
};

SplitWord splitAddressPunctuation(std::string_view word)
{
    auto const whole = word;
    for (bool dropped = true; dropped && !word.empty();) {
        dropped = false;
        for (auto const mark : openingMarks) {
            if (hasPrefix(word, mark)) {
                word.remove_prefix(mark.size());
                dropped = true;
                break;
            }
        }
    }
    auto core = word;
    for (bool moved = true; moved && !core.empty();) {
        moved = false;
        for (auto const mark : closingMarks) {
            if (hasSuffix(core, mark)) {
                core.remove_suffix(mark.size());
                moved = true;
                break;
            }
        }
    }
    return { whole.substr(0, whole.size() - word.size()), core, word.substr(core.size()) };
}

bool isPlainAddressCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '%' || c == '+'
        || c == '-' || c == '_';
}

bool isPlain(std::string_view core)
{
    return !core.empty() && std::all_of(core.begin(), core.end(), isPlainAddressCharacter);
}

std::optional<std::string> addressPiece(std::string const& core)
{
    if (atWords().contains(core)) {
        return "@";
    }
    if (dotWords().contains(core)) {
        return ".";
    }
    if (dashWords().contains(core)) {
        return "-";
    }
    if (underscoreWords().contains(core)) {
        return "_";
    }
    if (core == "www") {
        return "www.";
    }
    if (core == "http" || core == "https") {
        return core + "://";
    }
    // A scheme the recogniser wrote itself, followed by a first name of the host.
    for (std::string_view const scheme : { "http://", "https://" }) {
        if (hasPrefix(core, scheme) && isPlain(std::string_view(core).substr(scheme.size()))) {
            return core;
        }
    }
    if (isPlain(core)) {
        return core;
    }
    return std::nullopt;
}

struct LineWord {
    std::string_view text;
    std::size_t begin = 0;
};

std::optional<std::size_t> matchingPhrase(
    std::vector<std::string> const& foldedWords, std::size_t at, SpokenAddressPhrase const& phrase)
{
    if (at + phrase.words.size() > foldedWords.size()) {
        return std::nullopt;
    }
    for (std::size_t k = 0; k < phrase.words.size(); ++k) {
        if (foldedWords[at + k] != phrase.words[k]) {
            return std::nullopt;
        }
    }
    return phrase.words.size();
}

// Most words are plain ASCII, which folds to lower case without a trip through ICU.
std::string foldedAddressWord(std::string_view word)
{
    if (std::any_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return text::foldCaseAndDiacritics(word);
    }
    std::string result(word);
    std::transform(result.begin(), result.end(), result.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

std::vector<VariableToken> variableTokens(std::vector<LineWord> const& words)
{
    std::vector<std::string> foldedWords;
    foldedWords.reserve(words.size());
    for (auto const& word : words) {
        foldedWords.push_back(foldedAddressWord(word.text));
    }
    std::vector<VariableToken> tokens;
    tokens.reserve(words.size());
    for (std::size_t i = 0; i < words.size();) {
        bool matched = false;
        for (auto const& phrase : spokenAddressPhrases()) {
            if (auto const length = matchingPhrase(foldedWords, i, phrase)) {
                auto const& last = words[i + *length - 1];
                tokens.push_back({ words[i].begin, last.begin + last.text.size(), phrase.piece, {}, {}, false, {} });
                i += *length;
                matched = true;
                break;
            }
        }
        if (!matched) {
            auto const split = splitAddressPunctuation(words[i].text);
            auto const core = foldedAddressWord(split.core);
            tokens.push_back({ words[i].begin, words[i].begin + words[i].text.size(), addressPiece(core),
                std::string(split.prefix), std::string(split.suffix), core == "at", core });
            ++i;
        }
    }
    return tokens;
}

// The end of the run that starts at `start`: tokens with a translation, no two plain words side by side, and
// closing punctuation ends it after its word. Runs cut the line into pieces, so every start inside a run shares
// its end and the line is walked once.
std::size_t runEnd(std::vector<VariableToken> const& tokens, std::size_t start)
{
    auto end = start;
    while (end < tokens.size() && tokens[end].translation) {
        if (end > start && !isSymbol(*tokens[end].translation) && !isSymbol(*tokens[end - 1].translation)) {
            break;
        }
        // Opening marks start a run, closing marks end one.
        if (end > start && !tokens[end].prefix.empty()) {
            break;
        }
        if (!tokens[end++].suffix.empty()) {
            break;
        }
    }
    return end;
}

std::string candidateOf(std::vector<VariableToken> const& tokens, std::size_t from, std::size_t to)
{
    std::string candidate;
    for (auto i = from; i < to; ++i) {
        candidate += *tokens[i].translation;
    }
    return text::lowercased(candidate);
}

struct FoundAddress {
    std::size_t from = 0; // tokens
    std::size_t to = 0;
    std::string address;
};

// An e-mail address around the run's last spoken at-sign: the name runs back to the at-sign before it.
std::optional<FoundAddress> emailIn(std::vector<VariableToken> const& tokens, std::size_t begin, std::size_t end)
{
    std::optional<std::size_t> at;
    auto from = begin;
    for (auto i = begin; i < end; ++i) {
        if (*tokens[i].translation == "@") {
            from = at ? *at + 1 : begin;
            at = i;
        }
    }
    if (!at || *at == from || *at + 1 >= end || isSymbol(*tokens[from].translation)
        || isSymbol(*tokens[*at - 1].translation) || isSymbol(*tokens[*at + 1].translation)) {
        return std::nullopt;
    }
    if (tokens[*at].spokenAtWord) {
        bool const singleWordName = *at == from + 1;
        auto const& domain = *tokens[end - 1].translation;
        if ((singleWordName && proseWordsBeforeAt().contains(text::lowercased(*tokens[from].translation)))
            || *tokens[end - 2].translation != "." || !topLevelDomains().contains(text::lowercased(domain))
            || !spokenAtMakesAddress(tokens, from, *at)) {
            return std::nullopt;
        }
    }
    auto candidate = candidateOf(tokens, from, end);
    if (!emailPattern().matchesWhole(candidate)) {
        return std::nullopt;
    }
    return FoundAddress { from, end, std::move(candidate) };
}

// A web address from a spoken "www" or scheme to the end of the run.
std::optional<FoundAddress> webAddressIn(std::vector<VariableToken> const& tokens, std::size_t begin, std::size_t end)
{
    for (auto from = begin; from < end; ++from) {
        auto const& piece = *tokens[from].translation;
        if (piece == "@") {
            begin = from + 1;
        }
    }
    for (auto from = begin; from < end; ++from) {
        if (!isAddressStart(*tokens[from].translation)) {
            continue;
        }
        auto candidate = candidateOf(tokens, from, end);
        // «www dot example dot com» says the dot that "www" already brings.
        if (candidate.starts_with("www..")) {
            candidate.erase(4, 1);
        }
        auto const scheme = candidate.find("://");
        auto const host = scheme == std::string::npos ? std::string_view(candidate)
                                                      : std::string_view(candidate).substr(scheme + 3);
        if (!webAddressPattern().matchesWhole(host)) {
            return std::nullopt;
        }
        // After "www" alone, a host needs its spoken dot and a known domain: «the www was invented» is prose.
        auto const lastDot = host.rfind('.');
        if (scheme == std::string::npos
            && (host.find('.', 4) == std::string_view::npos
                || !topLevelDomains().contains(std::string(host.substr(lastDot + 1))))) {
            return std::nullopt;
        }
        return FoundAddress { from, end, std::move(candidate) };
    }
    return std::nullopt;
}

std::string assembleLine(std::string_view line)
{
    std::vector<LineWord> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ' || line[i] == '\t') {
            if (i > start) {
                words.push_back({ line.substr(start, i - start), start });
            }
            start = i + 1;
        }
    }
    auto const tokens = variableTokens(words);
    // Only a spoken at-sign, "www" or a scheme starts an address.
    if (std::none_of(tokens.begin(), tokens.end(), [](VariableToken const& token) {
            return token.translation && (*token.translation == "@" || isAddressStart(*token.translation));
        })) {
        return std::string(line);
    }
    std::string result;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < tokens.size();) {
        if (!tokens[i].translation) {
            ++i;
            continue;
        }
        auto const end = runEnd(tokens, i);
        auto address = emailIn(tokens, i, end);
        if (!address) {
            address = webAddressIn(tokens, i, end);
        }
        if (address) {
            // Only the address's own words change: the marks around it and the rest of the line stay as spoken.
            auto const& first = tokens[address->from];
            auto const& last = tokens[address->to - 1];
            result.append(line.substr(copied, first.begin - copied))
                .append(first.prefix)
                .append(address->address)
                .append(last.suffix);
            copied = last.end;
        }
        i = end;
    }
    if (copied == 0) {
        return std::string(line);
    }
    return result.append(line.substr(copied));
}

} // namespace

std::string assembleSpokenAddresses(std::string_view text)
{
    std::string result;
    std::size_t start = 0;
    while (true) {
        auto const end = text.find('\n', start);
        result
            += assembleLine(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return result;
        }
        result += '\n';
        start = end + 1;
    }
}

} // namespace lumora::VoiceTextFormatter
