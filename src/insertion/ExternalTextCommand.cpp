/*
 * Turns a spoken phrase into a text command by comparing whole strings, so a phrase inside a
 * longer sentence gives no command. The speech is normalized once, then compared with the fixed
 * table and after that with the names of the custom transforms; a built-in phrase therefore wins
 * over a transform.
 */
#include "insertion/ExternalTextCommand.hpp"

#include <array>

#include "platform/text/Characters.hpp"
#include "platform/text/TextFolding.hpp"

namespace lumora {
namespace {

struct FixedPhrases {
    ExternalTextCommand command;
    std::array<std::string_view, 3> phrases;
};

std::array<FixedPhrases, 3> const& fixedPhrases()
{
    // Phrases are compared with normalized speech, so each must be written in lower case, without
    // punctuation at its ends.
    static std::array<FixedPhrases, 3> const table { {
        { { ExternalTextCommand::Concise {} }, { "rends ceci concis", "rends ce texte concis", "make this concise" } },
        { { ExternalTextCommand::Summarize {} }, { "résume ceci", "résume ce texte", "summarize this" } },
        { { ExternalTextCommand::Email {} },
            { "transforme ceci en e-mail", "transforme ce texte en e-mail", "turn this into an email" } },
    } };
    return table;
}

bool isTrimmed(std::string_view character)
{
    return text::isWhitespace(character) || character == "." || character == "!" || character == "?"
        || character == "…";
}

// Trims both ends and leaves the inside alone: " Résume ceci !" loses the "!", then the spaces,
// and gives "résume ceci". Speech made only of trimmed characters gives an empty string.
std::string normalized(std::string_view spoken)
{
    auto const lower = text::lowercased(spoken);
    text::CharacterView const characters(lower);
    std::size_t first = 0;
    std::size_t last = characters.count();
    while (first < last && isTrimmed(characters[first])) {
        ++first;
    }
    while (last > first && isTrimmed(characters[last - 1])) {
        --last;
    }
    return std::string(characters.slice(first, last));
}

} // namespace

std::optional<ExternalTextCommand> ExternalTextCommand::parse(
    std::string_view spoken, std::vector<CustomTransform> const& transforms)
{
    auto const text = normalized(spoken);
    for (auto const& entry : fixedPhrases()) {
        for (auto const phrase : entry.phrases) {
            if (text == phrase) {
                return entry.command;
            }
        }
    }
    for (auto const& transform : transforms) {
        auto const name = text::lowercased(transform.name);
        // A transform named "Ton Formel" answers to "applique ton formel" and "apply ton formel".
        if (text == "applique " + name || text == "apply " + name) {
            return ExternalTextCommand { Custom { transform.instruction } };
        }
    }
    return std::nullopt;
}

} // namespace lumora
