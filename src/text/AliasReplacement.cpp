/*
 * Replaces spoken forms in a text with their terms, comparing without case or accents and on whole
 * words, and counts the replacements. The aliases are first ordered and put in a trie, and the
 * last such table is kept under a mutex for the next call. The text is then folded, the trie is
 * walked from each character where a match may begin, and overlaps are settled by alias order. The
 * output is cut from the original bytes, so text outside the matches keeps its case and accents.
 */
#include "text/AliasReplacement.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {

namespace {

// The largest size_t, which no character index reaches.
constexpr std::size_t noAliasCharacter = static_cast<std::size_t>(-1);

// A text folded character by character, with where each character starts in the original and in the folded
// form, so that a match in the folded bytes answers whole characters of the original.
struct FoldedCharacters {
    // For "Été" with precomposed letters, folded is "ete", originalStarts is 0, 2, 3, 5 and
    // foldedStarts is 0, 1, 2, 3.
    std::string folded;
    std::vector<std::size_t> originalStarts; // per character, then the end
    std::vector<std::size_t> foldedStarts; // per character, then the end
    std::vector<std::size_t> characterAt; // folded offset -> the first character starting there, or noAliasCharacter
    std::vector<bool> word; // per character

    std::size_t count() const { return word.size(); }
};

// Hyphen and apostrophe count as word bytes, so "l'api" is a single run. That is why elisions and
// possessives need their own checks below.
bool isAsciiWordByte(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '_'
        || byte == '-' || byte == '\'';
}

FoldedCharacters foldedCharacters(std::string_view text, std::string_view localeId)
{
    FoldedCharacters result;
    result.originalStarts = text::characterBoundaries(text);
    auto const count = result.originalStarts.size() - 1;
    // Most characters are single ASCII bytes: those are folded here rather than through ICU one by one.
    auto const asciiFoldsToLower = text::foldCase("I", localeId) == "i";
    result.folded.reserve(text.size());
    result.foldedStarts.reserve(count + 1);
    result.word.reserve(count);
    std::map<std::string, std::pair<std::string, bool>, std::less<>> foldedOthers;
    for (std::size_t i = 0; i < count; ++i) {
        result.foldedStarts.push_back(result.folded.size());
        auto const character
            = text.substr(result.originalStarts[i], result.originalStarts[i + 1] - result.originalStarts[i]);
        auto const byte = static_cast<unsigned char>(character.front());
        // A letter followed by a combining mark is one character of several bytes, so it takes the
        // other branch.
        if (character.size() == 1 && byte < 0x80) {
            bool const upper = byte >= 'A' && byte <= 'Z';
            result.folded.push_back(upper && asciiFoldsToLower ? static_cast<char>(byte - 'A' + 'a') : character[0]);
            if (upper && !asciiFoldsToLower) {
                result.folded.back() = text::foldCaseAndDiacritics(character, localeId).front();
            }
            result.word.push_back(isAsciiWordByte(byte));
        } else {
            // The same few accented letters come back all through a dictation.
            auto known = foldedOthers.find(character);
            if (known == foldedOthers.end()) {
                known = foldedOthers
                            .emplace(std::string(character),
                                std::pair(
                                    text::foldCaseAndDiacritics(character, localeId), text::isWordCharacter(character)))
                            .first;
            }
            result.folded += known->second.first;
            result.word.push_back(known->second.second);
        }
    }
    result.foldedStarts.push_back(result.folded.size());
    result.characterAt.assign(result.folded.size() + 1, noAliasCharacter);
    // Runs backwards so that the first of several characters sharing a folded offset wins. If the
    // second of three characters folds to nothing, foldedStarts is 0, 1, 1, 2 and offset 1 answers
    // character 1. The end offset is included, so a match can finish at the end of the text.
    for (std::size_t i = count + 1; i-- > 0;) {
        result.characterAt[result.foldedStarts[i]] = i;
    }
    return result;
}

// «l'», «d'», «qu'»…: the word after the apostrophe stands on its own.
bool followsElision(FoldedCharacters const& characters, std::size_t at)
{
    static std::array<std::string_view, 13> const elisions { "l", "d", "j", "m", "n", "s", "t", "c", "qu", "jusqu",
        "lorsqu", "puisqu", "quoiqu" };
    // An elision needs at least one letter and the apostrophe before `at`.
    if (at < 2) {
        return false;
    }
    auto const apostrophe
        = std::string_view(characters.folded)
              .substr(characters.foldedStarts[at - 1], characters.foldedStarts[at] - characters.foldedStarts[at - 1]);
    if (apostrophe != "'" && apostrophe != "\u2019") {
        return false;
    }
    auto start = at - 1;
    // Goes back at most seven characters before the apostrophe, enough for the longest elisions,
    // which have six. In "aujourd'hui" it collects "aujourd", which is not listed, so "hui" does
    // not start a word.
    while (start > 0 && characters.word[start - 1] && at - start <= 7) {
        --start;
    }
    // The run is longer than the limit, so what was collected is only the tail of a word.
    if (start > 0 && characters.word[start - 1]) {
        return false;
    }
    auto const before
        = std::string_view(characters.folded)
              .substr(characters.foldedStarts[start], characters.foldedStarts[at - 1] - characters.foldedStarts[start]);
    return std::find(elisions.begin(), elisions.end(), before) != elisions.end();
}

// «github's»: a possessive ends the word before it.
bool isPossessiveAt(FoldedCharacters const& characters, std::size_t at)
{
    if (at + 1 >= characters.count()) {
        return false;
    }
    auto const character = [&](std::size_t i) {
        return std::string_view(characters.folded)
            .substr(characters.foldedStarts[i], characters.foldedStarts[i + 1] - characters.foldedStarts[i]);
    };
    auto const apostrophe = character(at);
    // The "s" has to end the word. The match stops before the apostrophe, so the "'s" stays in the
    // text after the term.
    return (apostrophe == "'" || apostrophe == "\u2019") && character(at + 1) == "s"
        && (at + 2 >= characters.count() || !characters.word[at + 2]);
}

// The characters of the words that are addresses («contact@orvalin.io», «www.orvalin.fr»): aliases leave them.
std::vector<bool> addressCharacters(std::string_view text, FoldedCharacters const& characters)
{
    std::vector<bool> result(characters.count(), false);
    std::size_t wordBegin = 0;
    for (std::size_t i = 0; i <= characters.count(); ++i) {
        // The extra round at i == count closes a last word that has no blank after it.
        auto const at = i < characters.count() ? characters.originalStarts[i] : text.size();
        bool const blank = i == characters.count() || text[at] == ' ' || text[at] == '\t' || text[at] == '\n';
        if (!blank) {
            continue;
        }
        // After a trailing blank, wordBegin equals count; originalStarts still has that entry, and
        // the word is empty.
        auto const word = text.substr(characters.originalStarts[wordBegin], at - characters.originalStarts[wordBegin]);
        if (word.find('@') != std::string_view::npos || word.find("://") != std::string_view::npos
            || word.starts_with("www.") || word.starts_with("WWW.")) {
            std::fill(result.begin() + static_cast<std::ptrdiff_t>(wordBegin),
                result.begin() + static_cast<std::ptrdiff_t>(i), true);
        }
        wordBegin = i + 1;
    }
    return result;
}

// An alias's index in the ordered vector is its priority, 0 being the strongest. The term is not
// owned and lives in the map the vector was built from.
struct OrderedAlias {
    std::string spokenForm; // folded, trimmed
    std::string const* term = nullptr;
};

// The folded spoken forms as a trie over bytes; a node ends the spoken forms listed there, in priority order.
class SpokenFormTrie {
public:
    // A node's number is its index in ends_, so each new edge takes the current size just before
    // the list grows. Aliases are added in ascending priority, which leaves each node's list
    // sorted, as endingAt needs. Two spoken forms that fold alike end at the same node.
    explicit SpokenFormTrie(std::vector<OrderedAlias> const& aliases)
    {
        ends_.emplace_back();
        for (std::size_t priority = 0; priority < aliases.size(); ++priority) {
            std::uint32_t node = 0;
            for (auto const byte : aliases[priority].spokenForm) {
                auto const key = edge(node, byte);
                auto found = edges_.find(key);
                if (found == edges_.end()) {
                    found = edges_.emplace(key, static_cast<std::uint32_t>(ends_.size())).first;
                    ends_.emplace_back();
                }
                node = found->second;
            }
            ends_[node].push_back(priority);
        }
    }

    static constexpr std::uint32_t root = 0;

    std::optional<std::uint32_t> next(std::uint32_t node, char byte) const
    {
        auto const found = edges_.find(edge(node, byte));
        return found == edges_.end() ? std::nullopt : std::optional(found->second);
    }

    // The first alias ending at the node whose priority is at least `minimum`.
    std::optional<std::size_t> endingAt(std::uint32_t node, std::size_t minimum) const
    {
        auto const& priorities = ends_[node];
        // With priorities 2 and 5 at a node, a minimum of 3 gives 5 and a minimum of 6 gives
        // nothing.
        auto const found = std::lower_bound(priorities.begin(), priorities.end(), minimum);
        return found == priorities.end() ? std::nullopt : std::optional(*found);
    }

private:
    static std::uint64_t edge(std::uint32_t node, char byte)
    {
        // Node 3 with 'a' (97) gives 3 * 256 + 97 = 865. Without the unsigned cast, a negative
        // char would be sign-extended over the node's bits.
        return (static_cast<std::uint64_t>(node) << 8) | static_cast<unsigned char>(byte);
    }

    std::unordered_map<std::uint64_t, std::uint32_t> edges_;
    std::vector<std::vector<std::size_t>> ends_;
};

// Covers the characters from begin up to, but not including, end; these are character indexes, not
// bytes.
struct AliasSlot {
    std::size_t priority = 0;
    std::size_t begin = 0; // characters
    std::size_t end = 0;
};

std::vector<OrderedAlias> orderedAliases(std::map<std::string, std::string> const& aliases, std::string_view localeId);

// The aliases in their order and their spoken forms as a trie, over a copy of the aliases they were built from.
struct AliasTable {
    AliasTable(std::map<std::string, std::string> const& from, std::string_view locale)
        : source(from)
        , localeId(locale)
        , aliases(orderedAliases(source, localeId))
        , trie(aliases)
    {
    }

    // The declaration order matters: source must exist before aliases point into it, and aliases
    // before the trie is built from them. Building from the caller's map instead would leave the
    // terms pointing at strings the table does not own.
    std::map<std::string, std::string> const source;
    std::string const localeId;
    std::vector<OrderedAlias> const aliases; // terms point into `source`
    SpokenFormTrie const trie;
};

// Each partial result of a dictation comes with the same aliases: the table is built again only when they or the
// language change.
std::shared_ptr<AliasTable const> aliasTable(
    std::map<std::string, std::string> const& aliases, std::string_view localeId)
{
    static std::mutex mutex;
    static std::shared_ptr<AliasTable const> last;
    {
        std::lock_guard const lock(mutex);
        // The returned shared_ptr keeps this table alive for its user even if another call
        // replaces `last` meanwhile.
        if (last && last->localeId == localeId && last->source == aliases) {
            return last;
        }
    }
    // Built outside the lock so that other callers do not wait for it. Two threads may then build
    // equal tables; the later one stays cached and both remain usable.
    auto built = std::make_shared<AliasTable const>(aliases, localeId);
    std::lock_guard const lock(mutex);
    last = built;
    return built;
}

// Works for one call and only refers to the table, which must outlive it.
class AliasReplacer {
public:
    explicit AliasReplacer(AliasTable const& table)
        : aliases_(table.aliases)
        , trie_(table.trie)
        , localeId_(table.localeId)
    {
    }

    // The aliases of priority `minimum` and later over the text, as if applied one after the other.
    AliasReplacement replaced(std::string_view text, std::size_t minimum)
    {
        auto const characters = foldedCharacters(text, localeId_);
        auto const slots = chosenSlots(characters, addressCharacters(text, characters), minimum);
        if (slots.empty()) {
            return { std::string(text), 0 };
        }
        AliasReplacement result;
        result.text.reserve(text.size() + text.size() / 4);
        std::size_t copied = 0;
        for (auto const& slot : slots) {
            auto const begin = characters.originalStarts[slot.begin];
            // The reference stays valid while later slots add terms, because unordered_map does
            // not move its elements when it grows.
            auto const& term = termAfterLaterAliases(slot.priority);
            result.text.append(text.substr(copied, begin - copied)).append(term.text);
            result.count += 1 + term.count;
            // Slots are sorted and do not overlap, so the next begin is never before `copied`.
            copied = characters.originalStarts[slot.end];
        }
        result.text.append(text.substr(copied));
        return result;
    }

private:
    // What a term becomes under the aliases after its own, worked out once per alias.
    AliasReplacement const& termAfterLaterAliases(std::size_t priority)
    {
        auto found = terms_.find(priority);
        if (found == terms_.end()) {
            // The minimum rises with each nested call, so the recursion ends even when aliases
            // lead back to one another. With "pull request" to "PR" and "pr" to "merge", the
            // longer form comes first, and "pull request" becomes "merge" with a count of 2. The
            // nested call may add to terms_, so `found` is set anew afterwards.
            auto term = replaced(*aliases_[priority].term, priority + 1);
            found = terms_.emplace(priority, std::move(term)).first;
        }
        return found->second;
    }

    // Every whole-word occurrence of every spoken form, the earlier alias taking the text it covers.
    std::vector<AliasSlot> chosenSlots(
        FoldedCharacters const& characters, std::vector<bool> const& inAddress, std::size_t minimum) const
    {
        std::vector<AliasSlot> found;
        auto const count = characters.count();
        for (std::size_t begin = 0; begin < count; ++begin) {
            // A character that folds to nothing shares its offset with the next one; starting
            // there would make the slot swallow it too.
            bool const emptyFold = characters.foldedStarts[begin] == characters.foldedStarts[begin + 1];
            if (emptyFold || inAddress[begin]
                || (begin > 0 && characters.word[begin - 1] && !followsElision(characters, begin))) {
                continue;
            }
            auto node = SpokenFormTrie::root;
            for (auto at = characters.foldedStarts[begin]; at < characters.folded.size();) {
                auto const next = trie_.next(node, characters.folded[at++]);
                if (!next) {
                    break;
                }
                node = *next;
                auto const end = characters.characterAt[at];
                // The match may end only between characters, before a non-word character, at the
                // end of the text or before a possessive. Otherwise the walk goes on, since a
                // longer spoken form may still fit.
                if (end == noAliasCharacter
                    || (end < count && characters.word[end] && !isPossessiveAt(characters, end))) {
                    continue;
                }
                // One alias per node is enough: later ones with the same folded form would cover
                // the same characters and lose.
                if (auto const priority = trie_.endingAt(node, minimum)) {
                    found.push_back({ *priority, begin, end });
                }
            }
        }
        // Priority decides before position. In "new york city", "york city" is longer than "new
        // york" and takes characters 4 to 12, so "new york" at 0 to 7 is dropped and "new" stays.
        std::sort(found.begin(), found.end(), [](AliasSlot const& a, AliasSlot const& b) {
            return std::tie(a.priority, a.begin) < std::tie(b.priority, b.begin);
        });
        std::vector<bool> taken(count, false);
        std::vector<AliasSlot> chosen;
        for (auto const& slot : found) {
            if (std::any_of(taken.begin() + static_cast<std::ptrdiff_t>(slot.begin),
                    taken.begin() + static_cast<std::ptrdiff_t>(slot.end), [](bool t) { return t; })) {
                continue;
            }
            std::fill(taken.begin() + static_cast<std::ptrdiff_t>(slot.begin),
                taken.begin() + static_cast<std::ptrdiff_t>(slot.end), true);
            chosen.push_back(slot);
        }
        // Back to text order, which replaced() relies on when copying from left to right.
        std::sort(
            chosen.begin(), chosen.end(), [](AliasSlot const& a, AliasSlot const& b) { return a.begin < b.begin; });
        return chosen;
    }

    std::vector<OrderedAlias> const& aliases_;
    SpokenFormTrie const& trie_;
    std::string const& localeId_;
    // Keyed by priority alone, since a term's expansion depends on nothing else within one table.
    std::unordered_map<std::size_t, AliasReplacement> terms_;
};

// Puts longer spoken forms first, so that "visual studio code" is tried before "visual studio".
// Equal lengths follow the locale's comparison, and the stable sort leaves remaining ties in the
// map's key order. The result points into `aliases`, which must outlive it.
std::vector<OrderedAlias> orderedAliases(std::map<std::string, std::string> const& aliases, std::string_view localeId)
{
    struct Entry {
        std::string const* original;
        std::size_t length;
        OrderedAlias alias;
    };
    std::vector<Entry> entries;
    for (auto const& [spoken, term] : aliases) {
        auto folded = text::foldCaseAndDiacritics(text::trimmingWhitespaceAndNewlines(spoken), localeId);
        // A form that is blank or folds to nothing is dropped, as it has no bytes to match.
        if (!folded.empty()) {
            entries.push_back({ &spoken, text::graphemeCount(spoken), { std::move(folded), &term } });
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [&](Entry const& a, Entry const& b) {
        if (a.length != b.length) {
            return a.length > b.length;
        }
        return text::localizedCaseInsensitiveCompare(*a.original, *b.original, localeId) < 0;
    });
    std::vector<OrderedAlias> result;
    result.reserve(entries.size());
    for (auto& entry : entries) {
        result.push_back(std::move(entry.alias));
    }
    return result;
}

} // namespace

AliasReplacement replacingAliases(
    std::string_view text, std::map<std::string, std::string> const& aliases, std::string_view languageIdentifier)
{
    if (aliases.empty() || text.empty()) {
        return { std::string(text), 0 };
    }
    // Held until the return, because the replacer keeps references into the table.
    auto const table = aliasTable(aliases, languageIdentifier);
    // Reached when every spoken form was dropped while ordering.
    if (table->aliases.empty()) {
        return { std::string(text), 0 };
    }
    return AliasReplacer(*table).replaced(text, 0);
}

} // namespace lumora
