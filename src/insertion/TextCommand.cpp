/*
 * Converts text commands to and from their raw strings, and builds title keys and transform
 * identities from such strings.
 */
#include "insertion/TextCommand.hpp"

namespace lumora {
namespace {

// In the order of the enum, whose value is the index; reordering one alone would mislabel
// commands.
constexpr std::array<std::string_view, 6> raws { "email", "summarize", "concise", "removeFillers", "numberedList",
    "rewind" };

} // namespace

std::string_view rawValue(TextCommand command) { return raws.at(static_cast<std::size_t>(command)); }

std::optional<TextCommand> textCommandFromRaw(std::string_view raw)
{
    for (auto const command : allTextCommands) {
        if (rawValue(command) == raw) {
            return command;
        }
    }
    return std::nullopt;
}

std::string titleKey(TextCommand command) { return "transforms.command." + std::string(rawValue(command)); }

std::string transformIdentity(std::string_view action, std::optional<std::string> const& instruction)
{
    // An empty instruction counts as none, so no bare "#" is appended.
    if (!instruction || instruction->empty()) {
        return std::string(action);
    }
    return std::string(action) + "#" + *instruction;
}

} // namespace lumora
