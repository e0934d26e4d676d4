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

// One spoken word as the assembler sees it.
struct VariableToken {
    std::string word;
    std::optional<std::string> translation;
    std::string suffix;
};

struct SpokenAddressPhrase {
    std::vector<std::string> words;
    std::string piece;
};

using WordSet = std::set<std::string, std::less<>>;

WordSet const& atWords()
{
    static WordSet const words { "arobase", "at", "chez" };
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

WordSet const& addressSymbols()
{
    static WordSet const symbols { "@", ".", "-", "_", "www." };
    return symbols;
}

WordSet const& topLevelDomains()
{
    static WordSet const domains { "com", "fr", "net", "org", "io", "dev", "ai", "app", "co", "eu", "de", "uk", "ca",
        "ch", "be" };
    return domains;
}

// Domains that are everyday French words («le point de vue», «un point ça»): taken only after "www.".
WordSet const& wordLikeDomains()
{
    static WordSet const domains { "de", "ca" };
    return domains;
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

std::pair<std::string, std::string> splitAddressPunctuation(std::string_view word)
{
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
        if (!moved && hasSuffix(core, " ")) {
            core.remove_suffix(1);
            moved = true;
        }
    }
    return { std::string(core), std::string(word.substr(core.size())) };
}

bool isPlainAddressCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '%' || c == '+'
        || c == '-' || c == '_';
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
    if (!core.empty() && std::all_of(core.begin(), core.end(), isPlainAddressCharacter)) {
        return core;
    }
    return std::nullopt;
}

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

std::vector<VariableToken> variableTokens(std::vector<std::string_view> const& words)
{
    std::vector<std::string> foldedWords;
    foldedWords.reserve(words.size());
    for (auto const word : words) {
        foldedWords.push_back(text::foldCaseAndDiacritics(word));
    }
    std::vector<VariableToken> tokens;
    for (std::size_t i = 0; i < words.size();) {
        bool matched = false;
        for (auto const& phrase : spokenAddressPhrases()) {
            if (auto const length = matchingPhrase(foldedWords, i, phrase)) {
                std::string joined;
                for (std::size_t k = 0; k < *length; ++k) {
                    joined += (k == 0 ? "" : " ") + std::string(words[i + k]);
                }
                tokens.push_back({ std::move(joined), phrase.piece, {} });
                i += *length;
                matched = true;
                break;
            }
        }
        if (!matched) {
            auto [core, suffix] = splitAddressPunctuation(foldedWords[i]);
            tokens.push_back({ std::string(words[i]), addressPiece(core), std::move(suffix) });
            ++i;
        }
    }
    return tokens;
}

bool isSymbol(std::string const& piece) { return addressSymbols().contains(piece); }

// The index just after the run that starts at `start`.
std::size_t runEnd(std::vector<VariableToken> const& tokens, std::size_t start)
{
    auto end = start;
    while (end < tokens.size() && tokens[end].translation) {
        if (end > start && !isSymbol(*tokens[end].translation) && !isSymbol(*tokens[end - 1].translation)) {
            break;
        }
        // Closing punctuation ends a sentence or a clause, so it ends the address too.
        if (!tokens[end++].suffix.empty()) {
            break;
        }
    }
    return end;
}

bool qualifiesAsWebAddress(std::vector<std::string> const& pieces)
{
    if (pieces.front() == "www.") {
        return true;
    }
    auto const count = pieces.size();
    return count >= 2 && pieces[count - 2] == "." && topLevelDomains().contains(pieces.back())
        && !wordLikeDomains().contains(pieces.back());
}

std::optional<std::pair<std::string, std::size_t>> assembleAddress(
    std::vector<VariableToken> const& tokens, std::size_t start)
{
    if (!tokens[start].translation) {
        return std::nullopt;
    }
    auto const end = runEnd(tokens, start);
    std::vector<std::string> pieces;
    std::string candidate;
    for (auto i = start; i < end; ++i) {
        pieces.push_back(*tokens[i].translation);
        candidate += *tokens[i].translation;
    }
    candidate = text::lowercased(candidate);
    auto const ats = std::count(pieces.begin(), pieces.end(), "@");
    bool valid = false;
    if (ats == 1) {
        valid = pieces.front() != "@" && pieces.back() != "@" && emailPattern().matchesWhole(candidate);
    } else if (ats == 0) {
        valid = qualifiesAsWebAddress(pieces) && webAddressPattern().matchesWhole(candidate);
    }
    if (!valid) {
        return std::nullopt;
    }
    return std::pair(candidate + tokens[end - 1].suffix, end);
}

std::string assembleLine(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ' ' || line[i] == '\t') {
            if (i > start) {
                words.push_back(line.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    auto const tokens = variableTokens(words);
    if (std::none_of(tokens.begin(), tokens.end(), [](auto const& token) { return token.translation.has_value(); })) {
        return std::string(line);
    }
    std::string result;
    for (std::size_t i = 0; i < tokens.size();) {
        result += result.empty() ? "" : " ";
        if (auto address = assembleAddress(tokens, i)) {
            result += address->first;
            i = address->second;
        } else {
            result += tokens[i++].word;
        }
    }
    return result;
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
