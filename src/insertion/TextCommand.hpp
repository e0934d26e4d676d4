#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lumora {

// The command palette's text commands: the first three ask the AI service, the others rewrite the transcript here.
enum class TextCommand { email, summarize, concise, removeFillers, numberedList, rewind };

inline constexpr std::array<TextCommand, 6> allTextCommands { TextCommand::email, TextCommand::summarize,
    TextCommand::concise, TextCommand::removeFillers, TextCommand::numberedList, TextCommand::rewind };

std::string_view rawValue(TextCommand command);
std::optional<TextCommand> textCommandFromRaw(std::string_view raw);
// "transforms.command." + the raw value.
std::string titleKey(TextCommand command);

// The identity of an AI transform: the action's wire value, then "#" and the instruction when one is given.
std::string transformIdentity(std::string_view action, std::optional<std::string> const& instruction);

} // namespace lumora
