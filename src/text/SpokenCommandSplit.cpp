/*
 * Splits a dictated utterance into the text to act on and the instruction after a trigger word.
 * The entry point trims the utterance, normalises the trigger words, then tries a trigger at the
 * very start before one inside the text; the first accepted split wins. Matching runs on a
 * lower-cased copy held as one string per character, while the results are cut from the original
 * characters at the same indices, so they keep their spoken case.
 */
#include "text/SpokenCommandSplit.hpp"

#include <cctype>

#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {

namespace {

// CR LF is listed as a pair because it forms one grapheme, which neither single test would match.
bool isLineBreakCharacter(std::string_view character)
{
    return character == "\n" || character == "\r" || character == "\r\n" || character == "\v" || character == "\f"
        || character == "\u0085" || character == "\u2028" || character == "\u2029";
}

// The text without leading and trailing characters that `strip` accepts.
template <typename Predicate>
std::string_view trimmingSplitCharacters(std::string_view text, Predicate strip)
{
    text::CharacterView const characters(text);
    std::size_t first = 0;
    std::size_t last = characters.count();
    while (first < last && strip(characters[first])) {
        ++first;
    }
    while (last > first && strip(characters[last - 1])) {
        --last;
    }
    return characters.slice(first, last);
}

// Colons go as well as blanks, so "command : buy milk", matched by the trigger and a space, leaves
// ": buy milk" and then "buy milk".
std::string_view trimmingInstruction(std::string_view text)
{
    return trimmingSplitCharacters(text, [](std::string_view c) { return text::isWhitespace(c) || c == ":"; });
}

bool isAcceptedInstruction(std::string_view instruction)
{
    return !instruction.empty() && text::graphemeCount(instruction) <= SpokenCommandSplit::instructionLimit;
}

// The utterance character by character, each lower-cased on its own so that matches keep the spoken offsets.
struct LoweredUtterance {
    explicit LoweredUtterance(std::string_view text)
        : characters(text)
    {
        lowered.reserve(characters.count());
        for (std::size_t index = 0; index < characters.count(); ++index) {
            auto const character = characters[index];
            bool const ascii = character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80;
            // One slot per character even if lower-casing changes its byte length, so an index
            // here is also an index in `characters`. The ASCII test keeps bytes of 0x80 and above
            // away from std::tolower.
            lowered.push_back(ascii ? std::string(1, char(std::tolower(character[0]))) : text::lowercased(character));
        }
    }

    // Compares exactly, so the candidate must already be in lower case. A candidate that would run
    // past the end fails before any slot is read.
    bool matchesAt(std::size_t index, std::vector<std::string> const& candidate) const
    {
        if (index + candidate.size() > lowered.size()) {
            return false;
        }
        for (std::size_t offset = 0; offset < candidate.size(); ++offset) {
            if (lowered[index + offset] != candidate[offset]) {
                return false;
            }
        }
        return true;
    }

    text::CharacterView characters;
    std::vector<std::string> lowered;
};

std::vector<std::string> candidateCharacters(std::string const& candidate)
{
    text::CharacterView const characters(candidate);
    std::vector<std::string> pieces;
    pieces.reserve(characters.count());
    for (std::size_t index = 0; index < characters.count(); ++index) {
        pieces.emplace_back(characters[index]);
    }
    return pieces;
}

std::vector<std::string> preparedTriggerWords(std::vector<std::string> const& triggerWords)
{
    std::vector<std::string> prepared;
    for (auto const& word : triggerWords) {
        auto const trimmed = trimmingSplitCharacters(
            word, [](std::string_view c) { return text::isWhitespace(c) && !isLineBreakCharacter(c); });
        // A blank trigger would leave a bare ":" or " " as the candidate, and an utterance opening
        // with a colon would then pass as a command.
        if (!trimmed.empty()) {
            prepared.push_back(text::lowercased(trimmed));
        }
    }
    return prepared;
}

// The separator is part of the match, so "commander" does not trigger "command". A rejected
// instruction only moves the search on to the next separator or trigger.
std::optional<SpokenCommandSplit::Parts> prefixFormCommand(
    LoweredUtterance const& utterance, std::vector<std::string> const& triggers)
{
    for (auto const& trigger : triggers) {
        for (char const* separator : { ":", " " }) {
            auto const candidate = candidateCharacters(trigger + separator);
            if (!utterance.matchesAt(0, candidate)) {
                continue;
            }
            auto const rest = utterance.characters.slice(candidate.size(), utterance.characters.count());
            auto const instruction = trimmingInstruction(rest);
            if (isAcceptedInstruction(instruction)) {
                return SpokenCommandSplit::Parts { {}, std::string(instruction) };
            }
        }
    }
    return std::nullopt;
}

std::optional<SpokenCommandSplit::Parts> innerFormCommand(
    LoweredUtterance const& utterance, std::vector<std::string> const& triggers)
{
    auto const count = utterance.characters.count();
    for (auto const& trigger : triggers) {
        for (char const* separator : { " :", ":" }) {
            auto const candidate = candidateCharacters(trigger + separator);
            std::size_t at = 0;
            while (at < count && !utterance.matchesAt(at, candidate)) {
                ++at;
            }
            // Only the first occurrence counts, and it must start a word after some dictated text.
            if (at >= count || at == 0) {
                continue;
            }
            auto const before = utterance.characters[at - 1];
            // Rejects a trigger that is the tail of a longer word, as in "telecommand:".
            if (text::isLetter(before) || text::isNumber(before)) {
                continue;
            }
            // In "Hello all command: translate", `at` is 10 and the candidate has 8 characters, so
            // the instruction is cut from 18 and the content is "Hello all".
            auto const instruction = trimmingInstruction(utterance.characters.slice(at + candidate.size(), count));
            auto const content = text::trimmingWhitespaceAndNewlines(utterance.characters.slice(0, at));
            if (isAcceptedInstruction(instruction) && !content.empty()) {
                return SpokenCommandSplit::Parts { content, std::string(instruction) };
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<SpokenCommandSplit::Parts> SpokenCommandSplit::split(
    std::string_view text, std::vector<std::string> const& triggerWords)
{
    auto const spoken = text::trimmingWhitespaceAndNewlines(text);
    auto const triggers = preparedTriggerWords(triggerWords);
    if (spoken.empty() || triggers.empty()) {
        return std::nullopt;
    }
    LoweredUtterance const utterance(spoken);
    // Going first, the prefix form takes "command: write command: x" whole, with "write command:
    // x" as the instruction.
    if (auto command = prefixFormCommand(utterance, triggers)) {
        return command;
    }
    return innerFormCommand(utterance, triggers);
}

} // namespace lumora
