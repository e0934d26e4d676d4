#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace lumora {

// The commands that reach the application from outside its windows: intents and command links.
enum class OrvalinCommand { toggleDictation, copyLastTranscript, openScratchpad };

std::span<OrvalinCommand const> allOrvalinCommands();
// "dictate", "copy-last", "scratchpad".
std::string_view rawValue(OrvalinCommand command);
// Exact, case-sensitive comparison with the raw values.
std::optional<OrvalinCommand> orvalinCommandFromRaw(std::string_view raw);

} // namespace lumora
